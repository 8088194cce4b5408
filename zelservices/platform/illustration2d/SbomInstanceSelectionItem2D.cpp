/*
 * Pairs an instance with an element and describes the pair as text; Create refuses an empty
 * pointer, which lets Describe dereference both members unchecked.
 */
#include <zelservices/platform/illustration2d/SbomInstanceSelectionItem2D.h>

namespace zelk::illustration2d {

SmartPtr<SbomInstanceSelectionItem2D> SbomInstanceSelectionItem2D::Create(const SmartPtr<SbomInstance2D>& instance,
                                                                          const SmartPtr<Element2D>& element)
{
    if (!instance || !element)
        return {};
    return SmartPtr<SbomInstanceSelectionItem2D>(new SbomInstanceSelectionItem2D(instance, element));
}

std::string SbomInstanceSelectionItem2D::Describe() const
{
    // A caption with id 7 under path "a/b" gives "instance a/b: caption 7".
    return "instance " + m_instance->GetIDPath().str() + ": " + m_element->GetTypeName().str() + " " +
           std::to_string(m_element->GetId());
}

} // namespace zelk::illustration2d
