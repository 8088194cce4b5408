// DeleteOperationStep: the undoable step that deletes the visible elements of a list from a
// scene through a delete delta, and puts them back in place on undo.
#pragma once

#include <zelservices/deltas/DeleteElementsDelta.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/Operation.h>

#include <cstddef>
#include <vector>

namespace zelservices {

// The undoable step that deletes visible elements through a delete delta and puts them back on undo.
class ZEL_EXPORT DeleteOperationStep : public zelk::OperationStep {
public:
    using Element2D = zelk::illustration2d::Element2D;
    using Node2D = zelk::illustration2d::Node2D;
    using Scene2D = zelk::illustration2d::Scene2D;

    // Deletes the elements of the list that are not hidden, at once, through the step's delta,
    // which the document keeps. Holds the scene, the deleted elements, their parents and their
    // places there, and the delta, so that undo can put every element back where it was.
    DeleteOperationStep(const zelk::SmartPtr<Scene2D>& scene, const std::vector<zelk::SmartPtr<Element2D>>& elements);
    ~DeleteOperationStep() override;

    zelk::Symbol Type() const override;
    // Withdraws the delta and puts each deleted element back at its former place among its
    // parent's children, so that the drawing order is what it was, and back into its groups.
    void Undo() override;
    // Hands the delta to the document again, which deletes the elements again.
    void Redo() override;

    const std::vector<zelk::SmartPtr<Element2D>>& GetDeletedElements() const { return m_elements; }
    const zelk::SmartPtr<DeleteElementsDelta>& GetDelta() const { return m_delta; }

private:
    // Keeps the visible elements of the list, in order, with their current parents and places.
    void CullElements(const std::vector<zelk::SmartPtr<Element2D>>& elements);

    static const zelk::Symbol s_type;

    zelk::SmartPtr<Scene2D> m_scene;
    std::vector<zelk::SmartPtr<Element2D>> m_elements;
    std::vector<zelk::SmartPtr<Node2D>> m_parents; // one per element; may be empty
    std::vector<std::size_t> m_places;             // index among the parent's children before deletion
    zelk::SmartPtr<DeleteElementsDelta> m_delta;
};

} // namespace zelservices
