// OperationHandler: the host's entry point for the undoable scene edits (delete, hide or show,
// isolate, show all, background colour); each becomes one named operation of one step in the
// kernel's undo history.
#pragma once

#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/illustration2d/Settings2D.h>
#include <zelservices/platform/services/Export.h>

#include <vector>

namespace zelservices {

// Holds nothing; create, copy and assign it freely. Every method performs the edit at once,
// then records it (without an installed kernel the edit is done and nothing is recorded).
class ZEL_EXPORT OperationHandler {
public:
    using Element2D = zelk::illustration2d::Element2D;
    using Scene2D = zelk::illustration2d::Scene2D;
    using Elements = std::vector<zelk::SmartPtr<Element2D>>;

    // The string table the operation names come from.
    static constexpr const char* kStringTable = "zelplugins/marlinstartup:marlinAppStrings";

    void DeleteElements(const zelk::SmartPtr<Scene2D>& scene, const Elements& elements);
    // hide false with an empty list shows every hidden element.
    void HideElements(const zelk::SmartPtr<Scene2D>& scene, const Elements& elements, bool hide);
    void IsolateElements(const zelk::SmartPtr<Scene2D>& scene, const Elements& elements);
    void ShowAll(const zelk::SmartPtr<Scene2D>& scene);
    // Undo restores previousColour.
    void SetBackgroundColor(const zelk::SmartPtr<Scene2D>& scene, const zelk::Color& newColour,
                            const zelk::Color& previousColour, zelk::illustration2d::BaseSettingValue2D::Level level);
};

} // namespace zelservices
