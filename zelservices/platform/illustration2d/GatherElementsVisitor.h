// GatherElementsVisitor: an element visitor that collects the elements it visits into a list.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/illustration2d/NodeVisitor.h>

#include <vector>

namespace zelk::illustration2d {

// Collects every element it visits into a list, in walk order.
class ZEL_EXPORT GatherElementsVisitor : public BaseElementVisitor {
public:
    // Appends to elements (not owned; it must outlive the visitor) every visited element whose
    // type bit shares a bit with typeMask; a mask of 0 collects every element. Walks everything.
    explicit GatherElementsVisitor(std::vector<SmartPtr<Element2D>>& elements, unsigned typeMask = 0)
        : BaseElementVisitor(false), m_elements(elements), m_type_mask(typeMask)
    {
    }
    using BaseElementVisitor::Visit;
    bool Visit(const SmartPtr<Element2D>& element) override;

private:
    std::vector<SmartPtr<Element2D>>& m_elements;
    unsigned m_type_mask;
};

} // namespace zelk::illustration2d
