/*
 * Finds a root's descendants by type bit and gives the structural elements their type names. Each
 * name is a Symbol built on the first call and copied out on later ones.
 */
#include <zelservices/platform/illustration2d/Root2D.h>

#include <vector>

namespace zelk::illustration2d {

Symbol Root2D::GetTypeName() const
{
    static const Symbol name("root");
    return name;
}

SmartPtr<Element2D> Root2D::GetUniqueChild(unsigned typeBit, bool recursive) const
{
    if (!recursive) {
        for (const SmartPtr<Node2D>& child : GetChildren())
            if (Element2D* element = child->AsElement(); element && (element->GetTypeBit() & typeBit) != 0)
                return SmartPtr<Element2D>(element);
        return {};
    }
    // Pre-order walk; the stack holds the nodes still to look at, next on top.
    std::vector<Node2D*> work;
    // Children go on in reverse so that the first is popped first. With children A and B, where A
    // holds A1, the stack yields A, A1, B. The root itself is not pushed, so it can never be the
    // answer, even when typeBit includes its own bit.
    for (auto it = GetChildren().rbegin(); it != GetChildren().rend(); ++it)
        work.push_back(it->get());
    while (!work.empty()) {
        Node2D* node = work.back();
        work.pop_back();
        if (Element2D* element = node->AsElement(); element && (element->GetTypeBit() & typeBit) != 0)
            return SmartPtr<Element2D>(element);
        for (auto it = node->GetChildren().rbegin(); it != node->GetChildren().rend(); ++it)
            work.push_back(it->get());
    }
    return {};
}

Symbol AnnoSet2D::GetTypeName() const
{
    static const Symbol name("anno_set");
    return name;
}

Symbol Caption2D::GetTypeName() const
{
    static const Symbol name("caption");
    return name;
}

Symbol PageBorder2D::GetTypeName() const
{
    static const Symbol name("page_border");
    return name;
}

} // namespace zelk::illustration2d
