/*
 * Isolates a selection with two independent deltas, one showing and one hiding. The constructor
 * works out both lists from the scene as it stands, then applies them through Redo. Undo removes
 * each delta that exists and flips the hidden class name back on its elements. The lists cannot
 * overlap, as one holds hidden selected elements and the other visible unselected ones.
 */
#include <zelservices/operations/IsolateOperationStep.h>

#include <zelservices/operations/ElementCollectors.h>
#include <zelservices/platform/illustration2d/NodeFetch.h>

namespace zelservices {

using namespace zelk::illustration2d;

const zelk::Symbol IsolateOperationStep::s_type{"IsolateOperationStep"};

IsolateOperationStep::IsolateOperationStep(const zelk::SmartPtr<Scene2D>& scene,
                                           const std::vector<zelk::SmartPtr<Element2D>>& elements)
    : m_scene(scene)
{
    if (!m_scene)
        return;
    HideElementsDelta::ElementList toShow;
    for (const zelk::SmartPtr<Element2D>& element : elements)
        if (element && element->IsHidden())
            toShow.push_back(element);
    // The walk runs before either delta is applied, so both lists describe the original state.
    // With A hidden and B visible in the selection, and siblings C visible and D hidden outside
    // it, A is shown and C is hidden. D is in neither list, so undo leaves it hidden.
    UnselectedVisibleElementsVisitor visitor(elements);
    m_scene->Accept(visitor);
    const zelk::SmartPtr<Document2D>& document = m_scene->GetDocument2D();
    if (!toShow.empty())
        m_show_delta = zelk::MakeSmart<HideElementsDelta>(document, std::move(toShow), false);
    if (!visitor.m_elements.empty())
        m_hide_delta = zelk::MakeSmart<HideElementsDelta>(document, std::move(visitor.m_elements), true);
    Redo();
}

IsolateOperationStep::~IsolateOperationStep() = default;

zelk::Symbol IsolateOperationStep::Type() const { return s_type; }

const std::vector<zelk::SmartPtr<Element2D>>&
IsolateOperationStep::ElementsOf(const zelk::SmartPtr<HideElementsDelta>& delta)
{
    // Static because the function returns a reference, which must stay valid after the call when
    // there is no delta.
    static const std::vector<zelk::SmartPtr<Element2D>> none;
    return delta ? delta->GetElements() : none;
}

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
        ForEachFetchingAhead(m_show_delta->GetElements(),
                             [](Element2D& element) { element.AddClassName(Element2D::HiddenClassName); });
    }
    if (m_hide_delta) {
        m_scene->GetDocument2D()->RemoveDelta(m_hide_delta);
        ForEachFetchingAhead(m_hide_delta->GetElements(),
                             [](Element2D& element) { element.RemoveClassName(Element2D::HiddenClassName); });
    }
    // Posted once for both deltas, and even when neither exists.
    m_scene->PostEventType(Scene2D::ILLUSTRATION2D_VIEW_VISIBILITY_CHANGED_EVENT);
}

} // namespace zelservices
