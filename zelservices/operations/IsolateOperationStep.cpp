/*
 * Shows the hidden part of a selection, hides the visible elements outside it, and can take both
 * back. The constructor fixes the two element lists and the deltas, then applies them through
 * Redo; Undo withdraws the deltas and resets the hidden class name by walking the lists. Without a
 * scene nothing is collected and both directions do nothing.
 */
#include <zelservices/operations/IsolateOperationStep.h>

#include <zelservices/operations/ElementCollectors.h>

namespace zelservices {

using namespace zelk::illustration2d;

const zelk::Symbol IsolateOperationStep::s_type{"IsolateOperationStep"};

IsolateOperationStep::IsolateOperationStep(const zelk::SmartPtr<Scene2D>& scene,
                                           const std::vector<zelk::SmartPtr<Element2D>>& elements)
    : m_scene(scene)
{
    if (!m_scene)
        return;
    // Only selected elements that are hidden now are listed, so Undo hides just these again: with
    // A hidden and B visible in the selection, m_to_show holds A alone.
    for (const zelk::SmartPtr<Element2D>& element : elements)
        if (element && element->IsHidden())
            m_to_show.push_back(element);
    UnselectedVisibleElementsVisitor visitor(elements);
    std::vector<zelk::SmartPtr<Element2D>> forDelta;
    visitor.m_also = &forDelta;
    m_scene->Accept(visitor);
    m_to_hide = std::move(visitor.m_elements);
    const zelk::SmartPtr<Document2D>& document = m_scene->GetDocument2D();
    // Passed without a move because Undo still walks m_to_show; forDelta has no later use here and
    // is moved.
    if (!m_to_show.empty())
        m_show_delta = zelk::MakeSmart<HideElementsDelta>(document, m_to_show, false);
    if (!m_to_hide.empty())
        m_hide_delta = zelk::MakeSmart<HideElementsDelta>(document, std::move(forDelta), true);
    Redo();
}

IsolateOperationStep::~IsolateOperationStep()
{
    zelk::ClearReferenceList(m_to_show);
    zelk::ClearReferenceList(m_to_hide);
}

zelk::Symbol IsolateOperationStep::Type() const { return s_type; }

void IsolateOperationStep::Redo()
{
    if (!m_scene)
        return;
    if (m_show_delta)
        m_scene->GetDocument2D()->AddAndApplyDelta(m_show_delta, false);
    if (m_hide_delta)
        m_scene->GetDocument2D()->AddAndApplyDelta(m_hide_delta, false);
}

void IsolateOperationStep::Undo()
{
    if (!m_scene)
        return;
    if (m_show_delta) {
        m_scene->GetDocument2D()->RemoveDelta(m_show_delta);
        for (const zelk::SmartPtr<Element2D>& element : m_to_show)
            element->AddClassName(Element2D::HiddenClassName);
    }
    if (m_hide_delta) {
        m_scene->GetDocument2D()->RemoveDelta(m_hide_delta);
        for (const zelk::SmartPtr<Element2D>& element : m_to_hide)
            element->RemoveClassName(Element2D::HiddenClassName);
    }
    m_scene->PostEventType(Scene2D::ILLUSTRATION2D_VIEW_VISIBILITY_CHANGED_EVENT);
}

} // namespace zelservices
