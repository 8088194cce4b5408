/*
 * Turns a model into figure content by running the view set-up, hidden-line removal and line
 * clean-up in sequence, then handing the result to BuildFigure. Parts are split into a shown and a
 * left-out group, and each group is projected on its own, so neither hides lines of the other.
 * Both groups share one tolerance, measured over all shapes, and their results meet again in one
 * list indexed by model part.
 */
#include "host/ScenePopulation.h"

#include "host/CurveFitting.h"
#include "host/LineChaining.h"
#include "host/LineClassification.h"

namespace zelhost {
namespace {

// The projected lines of a group of parts, drawn as an illustrator draws them, worked to the
// whole model's tolerance (the group's own size would change how its curves are sampled).
bool ProjectGroup(const std::vector<TopoDS_Shape>& shapes, const gp_Ax2& axes, const HlrOptions& options,
                  double tolerance, std::vector<ProjectedPart>& projected, std::string& message)
{
    HlrOptions group = options;
    const double own = HlrTolerance(shapes, options);
    // Scales the relative tolerance by the ratio of the two sizes: with 0.001 given, a whole-model
    // tolerance of 0.5 and an own one of 0.1, the group works with 0.005. A zero on either side
    // keeps the caller's value and avoids dividing by zero.
    if (own > 0 && tolerance > 0)
        group.relative_tolerance = options.relative_tolerance * tolerance / own;
    if (!RemoveHiddenLines(shapes, axes, group, projected, message))
        return false;
    const double join = tolerance * 1e-3;
    for (ProjectedPart& part : projected)
        ChainPieces(part, join);
    DropHiddenUnderVisible(projected, tolerance);
    ClassifyLines(shapes, axes, tolerance, projected);
    DropRepeatedVisible(projected, tolerance);
    for (ProjectedPart& part : projected)
        FitCurves(part, 0.5 * tolerance);
    return true;
}

} // namespace

bool PopulateScene(zelk::illustration2d::Scene2D& scene, const OcctModel& model, const PopulateOptions& options,
                   const zelk::DMat33& pixelToMm, std::string& message,
                   const std::vector<FigurePart>& figureParts, std::vector<std::string>* leftOut)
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
    const std::vector<ModelPart>& parts = model.GetParts();
    // The id path the figure gives a part: the paired earlier one during a regeneration.
    auto FigureIdPath = [&](std::size_t p) -> const std::string& {
        return p < figureParts.size() ? figureParts[p].id_path : parts[p].id_path;
    };
    std::vector<TopoDS_Shape> shapes;
    shapes.reserve(parts.size());
    for (const ModelPart& part : parts)
        shapes.push_back(part.shape);
    const double tolerance = HlrTolerance(shapes, options.hlr);

    // The parts shown, and those hidden whole (unless that is every part: nothing would show).
    const std::set<std::string>& hidden = options.left_out;
    std::vector<std::size_t> groups[2];
    for (std::size_t p = 0; p < parts.size(); ++p)
        groups[hidden.count(FigureIdPath(p)) ? 1 : 0].push_back(p);
    // When every part is hidden, the swap makes them all shown and leaves the second group empty,
    // so leftOut then reports nothing.
    if (groups[0].empty())
        std::swap(groups[0], groups[1]);

    std::vector<ProjectedPart> projected(parts.size());
    for (const std::vector<std::size_t>& group : groups) {
        if (group.empty())
            continue;
        std::vector<TopoDS_Shape> group_shapes;
        for (std::size_t p : group)
            group_shapes.push_back(shapes[p]);
        std::vector<ProjectedPart> group_projected;
        if (!ProjectGroup(group_shapes, axes, options.hlr, tolerance, group_projected, message))
            return false;
        // Results come back in group order and return to their model index: with part 1 of four
        // hidden, the shown group is 0, 2, 3, and its second result goes to slot 2.
        for (std::size_t k = 0; k < group.size() && k < group_projected.size(); ++k)
            projected[group[k]] = std::move(group_projected[k]);
    }
    // Filled only after both groups have succeeded, so a failure leaves the caller's list
    // untouched.
    if (leftOut) {
        leftOut->clear();
        for (std::size_t p : groups[1])
            leftOut->push_back(FigureIdPath(p));
    }
    // The scene is first touched here, after the last step that can return false.
    BuildFigure(scene, parts, projected, to_figure, figureParts);
    return true;
}

} // namespace zelhost
