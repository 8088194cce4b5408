#include "host/ScenePopulation.h"

namespace zelhost {

bool PopulateScene(zelk::illustration2d::Scene2D& scene, const OcctModel& model, const PopulateOptions& options,
                   const zelk::DMat33& pixelToMm, std::string& message)
{
    if (model.GetParts().empty()) {
        message = "the model holds no solid, shell or face";
        return false;
    }
    gp_Ax2 axes;
    if (!ViewAxes(options.view, axes, message))
        return false;
    zelk::DMat33 to_figure;
    if (!InvertTransform(pixelToMm, to_figure)) {
        message = "the document's pixel-to-millimetre transform cannot be inverted";
        return false;
    }
    std::vector<TopoDS_Shape> shapes;
    shapes.reserve(model.GetParts().size());
    for (const ModelPart& part : model.GetParts())
        shapes.push_back(part.shape);
    std::vector<ProjectedPart> projected;
    if (!RemoveHiddenLines(shapes, axes, options.hlr, projected, message))
        return false;
    BuildFigure(scene, model.GetParts(), projected, to_figure);
    return true;
}

} // namespace zelhost
