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

namespace zelhost {

struct PopulateOptions {
    ViewSpec view;
    HlrOptions hlr;
};

// Projects the model for the view and builds the figure into the scene (BuildFigure), with
// coordinates in the figure's 3D-pixel units: model millimetres mapped by the inverse of
// pixelToMm. On failure (an unknown view, a degenerate camera, an empty model, a failed
// hidden-line removal, a transform without inverse) answers false with a message and leaves
// the scene as it was. figureParts, one per part, gives the id paths and boxes the figure
// records for the parts (by default their own).
bool PopulateScene(zelk::illustration2d::Scene2D& scene, const OcctModel& model, const PopulateOptions& options,
                   const zelk::DMat33& pixelToMm, std::string& message,
                   const std::vector<FigurePart>& figureParts = {});

} // namespace zelhost
