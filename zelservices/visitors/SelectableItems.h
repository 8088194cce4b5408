// SelectableItems: the node visitor that collects what a user can pick in a 2D figure: the
// elements inside bill-of-material instances that are not hidden themselves, and the markups of
// annotations.
#pragma once

#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/NodeVisitor.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/SelectionItem.h>

#include <deque>
#include <vector>

namespace zelservices {

using zelk::SmartPtr;

// Build it on the host's list and let a scene or document accept it once; items are appended
// (the list is not cleared). By default only an element that carries the hidden class name is
// left out: the walk goes below hidden nodes, so the elements of a hidden instance are items of
// that instance, and an annotation yields its markups whatever its visibility.
class ZEL_EXPORT SelectableItems : public zelk::illustration2d::BaseNodeVisitor {
public:
    using BaseNodeVisitor::EndVisit;
    using BaseNodeVisitor::Visit;

    // What the walk does at a hidden node.
    enum class HiddenNodes {
        LeaveOutTheElement, // the element alone yields no item; what is below it is walked
        SkipWithContent,    // nothing at or below it yields an item, annotations included
    };

    // Refers to the list, which must outlive the collector; does not own it.
    explicit SelectableItems(std::vector<SmartPtr<zelk::SelectionItem>>& items,
                             HiddenNodes hidden = HiddenNodes::LeaveOutTheElement);
    // Appends to the same list, with the same stack and current instance.
    SelectableItems(const SelectableItems& other);
    ~SelectableItems() override;

    bool Visit(const SmartPtr<zelk::illustration2d::Text2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::SbomInstance2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::Root2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::Polyline2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::Inset2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::EllipticalArc2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::Callout2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::BezierPath2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::Annotation2D>& node) override;
    bool Visit(const SmartPtr<zelk::illustration2d::AnnoSet2D>& node) override;
    void EndVisit(const SmartPtr<zelk::illustration2d::SbomInstance2D>& node) override;

private:
    // An item for the element in the current instance, unless it is hidden or there is none.
    void AddElement(const SmartPtr<zelk::illustration2d::Element2D>& element);
    // An item for each markup of the annotation, in its order.
    void AddAnnotation(const SmartPtr<zelk::Annotation>& annotation);

    std::vector<SmartPtr<zelk::SelectionItem>>& m_items;
    std::deque<SmartPtr<zelk::illustration2d::SbomInstance2D>> m_stack;
    SmartPtr<zelk::illustration2d::SbomInstance2D> m_current;
};

} // namespace zelservices
