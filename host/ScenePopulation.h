// ScenePopulation: the whole population of a 2D scene from a model: the view, hidden-line
// removal and the figure, with one message for whatever went wrong.
#pragma once

#include "host/FigureBuilder.h"
#include "host/HiddenLineRemoval.h"
#include "host/OcctModel.h"
#include "host/ViewProjection.h"

#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Geometry.h>

#include <set>
#include <string>
#include <vector>

namespace zelhost {

struct PopulateOptions {
    ViewSpec view;
    HlrOptions hlr;
    // The id paths of parts left out of the hidden-line removal of the others (a cutaway: what
    // they cover is drawn visible); their own lines are projected apart. A caller that wants
    // the parts a figure shows hidden whole left out takes them from PartsHiddenWhole before it
    // populates again (a population starts by clearing the figure).
    std::set<std::string> left_out;
};

// Projects the model for the view and builds the figure into the scene (BuildFigure), with
// coordinates in the figure's 3D-pixel units: model millimetres mapped by the inverse of
// pixelToMm. On failure (an unknown view, a degenerate camera, an empty model, a failed
// hidden-line removal, a transform without inverse) answers false with a message and leaves
// the scene as it was. figureParts, one per part, gives the id paths and boxes the figure
// records for the parts (by default their own).
// The lines are drawn as an illustrator draws them: the pieces of one source line joined, a
// hidden line along a visible one left out, outlines told from interior edges, and curves that
// are not arcs fitted as Bézier paths. The parts of options.left_out (named by their figure id
// paths) are projected apart from the others, which are then drawn as if those parts were not
// there (unless that is every part); the id paths of the parts so left out go to leftOut when given.
bool PopulateScene(zelk::illustration2d::Scene2D& scene, const OcctModel& model, const PopulateOptions& options,
                   const zelk::DMat33& pixelToMm, std::string& message,
                   const std::vector<FigurePart>& figureParts = {}, std::vector<std::string>* leftOut = nullptr);

} // namespace zelhost
