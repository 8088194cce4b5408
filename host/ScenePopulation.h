// ScenePopulation: the whole population of a 2D scene from a model: the view, hidden-line
// removal and the figure, with one message for whatever went wrong.
#pragma once

#include "host/FigureBuilder.h"
#include "host/HiddenLineRemoval.h"
#include "host/OcctModel.h"
#include "host/ViewProjection.h"

#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Geometry.h>

#include <string>
#include <vector>

namespace zelhost {

struct PopulateOptions {
    ViewSpec view;
    HlrOptions hlr;
    // Parts the scene shows hidden whole are left out of the hidden-line removal (a cutaway).
    bool cutaway = true;
};

// Projects the model for the view and builds the figure into the scene (BuildFigure), with
// coordinates in the figure's 3D-pixel units: model millimetres mapped by the inverse of
// pixelToMm. On failure (an unknown view, a degenerate camera, an empty model, a failed
// hidden-line removal, a transform without inverse) answers false with a message and leaves
// the scene as it was.
// The lines are drawn as an illustrator draws them: the pieces of one source line joined, a
// hidden line along a visible one left out, outlines told from interior edges, and curves that
// are not arcs fitted as Bézier paths. With options.cutaway, the parts that the scene's figure
// shows hidden whole (PartsHiddenWhole) are projected apart from the others, which are then
// drawn as if those parts were not there; their id paths go to leftOut when given.
bool PopulateScene(zelk::illustration2d::Scene2D& scene, const OcctModel& model, const PopulateOptions& options,
                   const zelk::DMat33& pixelToMm, std::string& message, std::vector<std::string>* leftOut = nullptr);

} // namespace zelhost
