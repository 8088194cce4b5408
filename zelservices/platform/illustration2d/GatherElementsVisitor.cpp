/*
 * Appends each visited non-null element that passes the type mask to the caller's list, keeping
 * visiting order.
 */
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>

namespace zelk::illustration2d {

bool GatherElementsVisitor::Visit(const SmartPtr<Element2D>& element)
{
    if (element && (m_type_mask == 0 || (element->GetTypeBit() & m_type_mask) != 0))
        m_elements.push_back(element);
    return true;
}

} // namespace zelk::illustration2d
