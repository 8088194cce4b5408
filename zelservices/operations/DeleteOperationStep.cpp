/*
 * Deletes elements through a delta and reinserts them by hand on undo. Parents and child indices
 * are recorded before the first deletion, in three lists that run parallel by index. Undo relies
 * on the children being otherwise as the deletion left them, since the stored indices describe the
 * parent's list before it.
 */
#include <zelservices/operations/DeleteOperationStep.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>

namespace zelservices {

using namespace zelk::illustration2d;

const zelk::Symbol DeleteOperationStep::s_type{"DeleteOperationStep"};

DeleteOperationStep::DeleteOperationStep(const zelk::SmartPtr<Scene2D>& scene,
                                         const std::vector<zelk::SmartPtr<Element2D>>& elements)
    : m_scene(scene)
{
    // Must come before Redo, while the elements still have their parents, and before the delta,
    // which is built from the culled list.
    CullElements(elements);
    if (m_scene)
        m_delta = zelk::MakeSmart<DeleteElementsDelta>(m_scene->GetDocument2D(), m_elements);
    Redo();
}

DeleteOperationStep::~DeleteOperationStep() = default;

zelk::Symbol DeleteOperationStep::Type() const { return s_type; }

void DeleteOperationStep::CullElements(const std::vector<zelk::SmartPtr<Element2D>>& elements)
{
    for (const zelk::SmartPtr<Element2D>& element : elements) {
        if (!element || element->IsHidden())
            continue;
        Node2D* parent = element->GetParent();
        m_elements.push_back(element);
        m_parents.emplace_back(parent);
        // The 0 for a parentless element merely keeps the lists aligned; Undo skips such entries.
        m_places.push_back(parent ? parent->IndexOfChild(element.get()) : 0);
    }
}

void DeleteOperationStep::Redo()
{
    if (m_scene && m_delta)
        m_scene->GetDocument2D()->AddAndApplyDelta(m_delta, false);
}

void DeleteOperationStep::Undo()
{
    if (!m_scene || !m_delta)
        return;
    m_scene->GetDocument2D()->RemoveDelta(m_delta);
    // Each parent gets its elements back in the order of their former places, so that every
    // insertion lands where the element stood (the siblings before it are back already).
    std::vector<std::size_t> order(m_elements.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Take children A, B, C, D with B and D deleted: B goes back at 1, giving A, B, C, and then D
    // at 3. In the other order, index 3 would lie beyond the two remaining children.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (m_parents[a] != m_parents[b])
            return std::less<const Node2D*>()(m_parents[a].get(), m_parents[b].get());
        return m_places[a] < m_places[b];
    });
    std::set<const Element2D*> restored; // an element listed twice goes back once
    for (std::size_t i : order) {
        if (!m_parents[i] || !restored.insert(m_elements[i].get()).second)
            continue;
        m_parents[i]->InsertChild(m_places[i], m_elements[i]);
    }
    // Runs after the insertions, when the elements are back under their parents.
    m_delta->RejoinGroups();
    unsigned char eventType = 0;
    if (m_delta->GetPostCompletionEventType(eventType))
        m_scene->PostEventType(eventType);
}

} // namespace zelservices
