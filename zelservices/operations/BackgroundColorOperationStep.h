// BackgroundColorOperationStep: the undoable step that gives a figure document a background
// colour through a background colour delta.
#pragma once

#include <zelservices/deltas/BackgroundColorDelta.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/illustration2d/Settings2D.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/Operation.h>

namespace zelservices {

// The undoable step that sets a document's background colour through a background colour delta.
class ZEL_EXPORT BackgroundColorOperationStep : public zelk::OperationStep {
public:
    using Document2D = zelk::illustration2d::Document2D;
    using Level = zelk::illustration2d::BaseSettingValue2D::Level;

    // Sets the new colour at once: a colour setting of that level goes onto the root through the
    // step's delta, which the document keeps. Undo brings back the previous colour (white: no
    // background setting at all). Holds the document's scene and the delta.
    BackgroundColorOperationStep(const zelk::SmartPtr<Document2D>& document, const zelk::Color& newColour,
                                 const zelk::Color& previousColour, Level level);
    ~BackgroundColorOperationStep() override;

    zelk::Symbol Type() const override;
    void Undo() override;
    void Redo() override;

    const zelk::SmartPtr<BackgroundColorDelta>& GetDelta() const { return m_delta; }

private:
    // A fresh setting for the new (true) or previous colour becomes the delta's and the document
    // applies the delta.
    void _ApplyColor(bool useNewColour);
    // Replaces setting with a new colour setting (background key, the step's level, inheritable).
    void _CreateSetting(zelk::SmartPtr<zelk::illustration2d::Setting2D>& setting, const zelk::Color& colour);

    static const zelk::Symbol s_type;

    zelk::SmartPtr<zelk::illustration2d::Scene2D> m_scene;
    zelk::SmartPtr<BackgroundColorDelta> m_delta;
    zelk::Color m_new_colour;
    zelk::Color m_previous_colour;
    Level m_level;
};

} // namespace zelservices
