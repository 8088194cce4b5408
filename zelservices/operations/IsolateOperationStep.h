// IsolateOperationStep: the undoable step that shows a selection of a scene's elements and
// hides every other visible element, through up to two hide deltas.
#pragma once

#include <zelservices/deltas/HideElementsDelta.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/Operation.h>

#include <vector>

namespace zelservices {

// The undoable step that shows a selection and hides every other visible element.
class ZEL_EXPORT IsolateOperationStep : public zelk::OperationStep {
public:
    using Element2D = zelk::illustration2d::Element2D;
    using Scene2D = zelk::illustration2d::Scene2D;

    // Shows the hidden elements of the selection and hides the visible elements outside it (not
    // those that hold a selected element, nor those inside one), at once: a show delta and a
    // hide delta, each only when it has elements, which the document keeps. Holds the scene and
    // the deltas, which hold the elements.
    IsolateOperationStep(const zelk::SmartPtr<Scene2D>& scene, const std::vector<zelk::SmartPtr<Element2D>>& elements);
    ~IsolateOperationStep() override;

    zelk::Symbol Type() const override;
    // Withdraws the deltas, hides the shown elements again and shows the hidden ones; always
    // posts the visibility event. The elements are those the deltas act on now: after the
    // figure was regenerated, the new figure's.
    void Undo() override;
    // Hands the show delta, then the hide delta, to the document again.
    void Redo() override;

    // The elements of the show delta and of the hide delta; empty without the delta.
    const std::vector<zelk::SmartPtr<Element2D>>& GetElementsToShow() const { return ElementsOf(m_show_delta); }
    const std::vector<zelk::SmartPtr<Element2D>>& GetElementsToHide() const { return ElementsOf(m_hide_delta); }
    const zelk::SmartPtr<HideElementsDelta>& GetShowDelta() const { return m_show_delta; }
    const zelk::SmartPtr<HideElementsDelta>& GetHideDelta() const { return m_hide_delta; }

private:
    static const std::vector<zelk::SmartPtr<Element2D>>& ElementsOf(const zelk::SmartPtr<HideElementsDelta>& delta);

    static const zelk::Symbol s_type;

    zelk::SmartPtr<Scene2D> m_scene;
    zelk::SmartPtr<HideElementsDelta> m_show_delta;
    zelk::SmartPtr<HideElementsDelta> m_hide_delta;
};

} // namespace zelservices
