/*
 * Changes the visibility of elements through one hide delta and keeps what is needed to reverse
 * it. The constructor culls the list, builds the delta, takes a snapshot of hidden elements for
 * show all, and then runs the edit through Redo. Undo removes the delta from the document and sets
 * or clears the hidden class name on the elements itself. Without a scene or a delta, both do
 * nothing.
 */
#include <zelservices/operations/HideOperationStep.h>

#include <zelservices/operations/ElementCollectors.h>
#include <zelservices/platform/illustration2d/NodeFetch.h>

#include <utility>

namespace zelservices {

using namespace zelk::illustration2d;

const zelk::Symbol HideOperationStep::s_type{"HideOperationStep"};

HideOperationStep::HideOperationStep(const zelk::SmartPtr<Scene2D>& scene,
                                     const std::vector<zelk::SmartPtr<Element2D>>& elements, bool hide)
    : m_scene(scene), m_hide(hide), m_show_all(!hide && elements.empty())
{
    CullElements(elements);
    if (!m_scene)
        return;
    // Only the caller's empty list means show all; one that culls to nothing shows nothing.
    bool showsNothing = !m_hide && !m_show_all && m_elements.empty();
    // The exchange leaves m_elements empty, so from here on the delta holds the only list. In
    // show-all mode that list is empty.
    if (!showsNothing)
        m_delta = zelk::MakeSmart<HideElementsDelta>(m_scene->GetDocument2D(), std::exchange(m_elements, {}), m_hide);
    // The snapshot must be taken before Redo, since afterwards the elements are no longer hidden
    // and the walk would miss them.
    if (m_show_all) {
        HiddenElementsVisitor visitor;
        m_scene->Accept(visitor);
        m_previously_hidden = std::move(visitor.m_elements);
    }
    Redo();
}

HideOperationStep::~HideOperationStep() = default;

zelk::Symbol HideOperationStep::Type() const { return s_type; }

void HideOperationStep::CullElements(const std::vector<zelk::SmartPtr<Element2D>>& elements)
{
    for (const zelk::SmartPtr<Element2D>& element : elements)
        if (element && element->IsHidden() != m_hide)
            m_elements.push_back(element);
}

void HideOperationStep::Redo()
{
    if (m_scene && m_delta)
        m_scene->GetDocument2D()->AddAndApplyDelta(m_delta, false);
}

void HideOperationStep::Undo()
{
    if (!m_scene || !m_delta)
        return;
    m_scene->GetDocument2D()->RemoveDelta(m_delta);
    // Undoing a hide needs no snapshot: culling kept only visible elements, so removing the class
    // name from each restores its state.
    if (m_hide)
        ForEachFetchingAhead(m_delta->GetElements(),
                             [](Element2D& element) { element.RemoveClassName(Element2D::HiddenClassName); });
    else
        ForEachFetchingAhead(m_show_all ? m_previously_hidden : m_delta->GetElements(),
                             [](Element2D& element) { element.AddClassName(Element2D::HiddenClassName); });
    unsigned char eventType = 0;
    if (m_delta->GetPostCompletionEventType(eventType))
        m_scene->PostEventType(eventType);
}

} // namespace zelservices
