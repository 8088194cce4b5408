// HideOperationStep: the undoable step that hides elements of a scene, shows them again, or
// shows every hidden element, through a hide delta.
#pragma once

#include <zelservices/deltas/HideElementsDelta.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/Operation.h>

#include <vector>

namespace zelservices {

// The undoable step that hides or shows elements, or shows all, through a hide delta.
class ZEL_EXPORT HideOperationStep : public zelk::OperationStep {
public:
    using Element2D = zelk::illustration2d::Element2D;
    using Scene2D = zelk::illustration2d::Scene2D;

    // hide true: hides the listed elements that are visible. hide false: shows the listed
    // elements that are hidden; an empty list shows every hidden element but the shadows (show
    // all). Done at once through the step's delta, which the document keeps. A non-empty list to
    // show of which nothing is hidden changes nothing and makes no delta: a stored show delta
    // without targets would read back as show all. Holds the scene and the delta, which holds the
    // elements.
    HideOperationStep(const zelk::SmartPtr<Scene2D>& scene, const std::vector<zelk::SmartPtr<Element2D>>& elements,
                      bool hide);
    ~HideOperationStep() override;

    zelk::Symbol Type() const override;
    // Withdraws the delta and gives back to each element it changed the visibility it had. The
    // elements of a list are those the delta acts on now: after the figure was regenerated, the
    // new figure's.
    void Undo() override;
    // Hands the delta to the document again.
    void Redo() override;

    // The elements the delta acts on (empty in show-all mode and without a delta).
    const std::vector<zelk::SmartPtr<Element2D>>& GetElements() const
    {
        return m_delta ? m_delta->GetElements() : m_elements;
    }
    const std::vector<zelk::SmartPtr<Element2D>>& GetPreviouslyHidden() const { return m_previously_hidden; }
    bool IsShowAll() const { return m_show_all; }
    // Empty for a list to show of which nothing was hidden.
    const zelk::SmartPtr<HideElementsDelta>& GetDelta() const { return m_delta; }

private:
    // Keeps, in order, the listed elements the step acts on: the visible ones when hiding, the
    // hidden ones when showing.
    void CullElements(const std::vector<zelk::SmartPtr<Element2D>>& elements);

    static const zelk::Symbol s_type;

    zelk::SmartPtr<Scene2D> m_scene;
    std::vector<zelk::SmartPtr<Element2D>> m_elements; // culled; handed to the delta when there is one
    bool m_hide;
    zelk::SmartPtr<HideElementsDelta> m_delta;
    bool m_show_all;
    std::vector<zelk::SmartPtr<Element2D>> m_previously_hidden; // show all only
};

} // namespace zelservices
