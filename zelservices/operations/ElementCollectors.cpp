/*
 * Gathers elements in one walk over a scene, for steps that change visibility. The first visitor
 * tests each element by itself, while the second needs the sets its constructor fills from the
 * selection before the walk starts.
 */
#include <zelservices/operations/ElementCollectors.h>

#include <zelservices/platform/illustration2d/Annotations2D.h>

namespace zelservices {

using namespace zelk::illustration2d;

bool HiddenElementsVisitor::Visit(const zelk::SmartPtr<Element2D>& element)
{
    if (element && element->IsHidden() && !element->HasFunction(Annotation2D::Function::Shadow))
        m_elements.push_back(element);
    return true;
}

UnselectedVisibleElementsVisitor::UnselectedVisibleElementsVisitor(const std::vector<zelk::SmartPtr<Element2D>>& selection)
    : BaseElementVisitor(false)
{
    for (const zelk::SmartPtr<Element2D>& element : selection) {
        if (!element || !m_selected.insert(element.get()).second)
            continue;
        // Stops at the first ancestor already in the set, because the climb that inserted it also
        // inserted everything above it. For two selected siblings, the second climb ends at their
        // common parent.
        for (const Node2D* node = element->GetParent(); node && m_holders.insert(node).second; node = node->GetParent()) {
        }
    }
}

bool UnselectedVisibleElementsVisitor::Visit(const zelk::SmartPtr<Element2D>& element)
{
    if (!element || element->IsHidden() || m_selected.count(element.get()) || m_holders.count(element.get()))
        return true;
    // Siblings follow each other in the walk: whether a selected element holds them is found
    // once per parent.
    const Node2D* parent = element->GetParent();
    // An element without a parent always takes this branch, which resets the cached answer to
    // false.
    if (!parent || parent != m_last_parent) {
        m_last_parent = parent;
        m_last_parent_inside = false;
        for (const Node2D* node = parent; node && !m_last_parent_inside; node = node->GetParent())
            m_last_parent_inside = m_selected.count(node) != 0;
    }
    if (m_last_parent_inside)
        return true;
    m_elements.push_back(element);
    return true;
}

} // namespace zelservices
