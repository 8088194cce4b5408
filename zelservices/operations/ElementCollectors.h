// The element visitors the hide and isolate steps collect elements with; used once, on the stack.
#pragma once

#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/illustration2d/NodeVisitor.h>

#include <set>
#include <vector>

namespace zelservices {

// Collects, in visiting order, the hidden elements that do not have the shadow function: those
// that showing all makes visible.
class HiddenElementsVisitor : public zelk::illustration2d::BaseElementVisitor {
public:
    using BaseElementVisitor::Visit;
    HiddenElementsVisitor() : BaseElementVisitor(false) {}
    // Always true: the walk goes over the whole scene.
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Element2D>& element) override;
    std::vector<zelk::SmartPtr<zelk::illustration2d::Element2D>> m_elements;
};

// Collects, in visiting order, the visible elements that isolating a selection hides: those
// outside the selection, except the ones that hold a selected element (hiding the root or an
// instance would hide the selection with it) and the ones inside a selected element (they are
// drawn as part of it).
class UnselectedVisibleElementsVisitor : public zelk::illustration2d::BaseElementVisitor {
public:
    using BaseElementVisitor::Visit;
    explicit UnselectedVisibleElementsVisitor(const std::vector<zelk::SmartPtr<zelk::illustration2d::Element2D>>& selection);
    // Always true: the walk goes over the whole scene.
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Element2D>& element) override;
    std::vector<zelk::SmartPtr<zelk::illustration2d::Element2D>> m_elements;

private:
    std::set<const zelk::illustration2d::Node2D*> m_selected; // by object identity; the caller's list holds them
    std::set<const zelk::illustration2d::Node2D*> m_holders; // strict ancestors of selected elements
    const zelk::illustration2d::Node2D* m_last_parent = nullptr; // of the element visited last
    bool m_last_parent_inside = false; // whether it is or stands in a selected element
};

} // namespace zelservices
