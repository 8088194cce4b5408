/*
 * Turns a walk over a 2D figure into a flat list of selection items. Drawing elements go through
 * AddElement, which ties each one to the bill-of-material instance open at that moment;
 * annotations go through AddAnnotation and need no open instance. Visit and EndVisit of an
 * instance must come in pairs, because they keep the current instance and the stack of enclosing
 * ones in step.
 */
#include <zelservices/visitors/SelectableItems.h>

#include <zelservices/platform/illustration2d/SbomInstanceSelectionItem2D.h>

namespace zelservices {

using namespace zelk::illustration2d;

SelectableItems::SelectableItems(std::vector<SmartPtr<zelk::SelectionItem>>& items, HiddenNodes hidden)
    : BaseNodeVisitor(hidden == HiddenNodes::LeaveOutTheElement, true, false), m_items(items)
{
}

SelectableItems::SelectableItems(const SelectableItems& other)
    : BaseNodeVisitor(other), m_items(other.m_items), m_stack(other.m_stack), m_current(other.m_current)
{
}

SelectableItems::~SelectableItems() = default;

void SelectableItems::AddElement(const SmartPtr<Element2D>& element)
{
    // Outside an instance there is nothing to tie the element to, so it yields no item.
    if (!m_current || !element || element->HasClassName(Element2D::HiddenClassName))
        return;
    if (SmartPtr<SbomInstanceSelectionItem2D> item = SbomInstanceSelectionItem2D::Create(m_current, element))
        m_items.push_back(item);
}

void SelectableItems::AddAnnotation(const SmartPtr<zelk::Annotation>& annotation)
{
    if (!annotation)
        return;
    std::vector<SmartPtr<zelk::Markup>> markups, unused;
    annotation->GetMarkups(markups, unused);
    for (const SmartPtr<zelk::Markup>& markup : markups)
        m_items.push_back(SmartPtr<zelk::SelectionItem>(new zelk::ObjectSelectionItem(markup)));
}

bool SelectableItems::Visit(const SmartPtr<Text2D>& node) { AddElement(node); return true; }
bool SelectableItems::Visit(const SmartPtr<Polyline2D>& node) { AddElement(node); return true; }
bool SelectableItems::Visit(const SmartPtr<Inset2D>& node) { AddElement(node); return true; }
bool SelectableItems::Visit(const SmartPtr<EllipticalArc2D>& node) { AddElement(node); return true; }
bool SelectableItems::Visit(const SmartPtr<Callout2D>& node) { AddElement(node); return true; }
bool SelectableItems::Visit(const SmartPtr<BezierPath2D>& node) { AddElement(node); return true; }
bool SelectableItems::Visit(const SmartPtr<Root2D>&) { return true; }
bool SelectableItems::Visit(const SmartPtr<AnnoSet2D>&) { return true; }

bool SelectableItems::Visit(const SmartPtr<SbomInstance2D>& node)
{
    // A nested instance is added before m_current changes, so it becomes an item of its parent.
    // With B inside A, Visit(B) pushes A; EndVisit(B) restores A, and EndVisit(A) finds the stack
    // empty and resets.
    if (m_current) {
        AddElement(node);
        m_stack.push_back(m_current);
    }
    m_current = node;
    return true;
}

void SelectableItems::EndVisit(const SmartPtr<SbomInstance2D>&)
{
    if (!m_stack.empty()) {
        m_current = m_stack.back();
        m_stack.pop_back();
    } else {
        m_current.reset();
    }
}

bool SelectableItems::Visit(const SmartPtr<Annotation2D>& node)
{
    if (node)
        AddAnnotation(node->GetAnnotation());
    // False keeps the walk out of the annotation's children.
    return false;
}

} // namespace zelservices
