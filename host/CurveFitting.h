// CurveFitting: the projected curves that are neither lines nor elliptical arcs, drawn as cubic
// Bézier paths fitted to their points within the tolerance, so that a picture shows curves, not
// facets.
#pragma once

#include "host/HiddenLineRemoval.h"

#include <vector>

namespace zelhost {

// Control points (start, then three per segment) of a path of cubic Bézier segments that passes
// within tolerance of every point, tangent-continuous except where the polyline turns by more
// than a corner's angle; a closed polyline closes smoothly. At least two points.
std::vector<gp_Pnt2d> FitBezierPath(const std::vector<gp_Pnt2d>& points, double tolerance);

// Each polyline of the part with more than two points: a line when all its points lie within
// tolerance of the line between its ends, else a Bézier path fitted within tolerance.
void FitCurves(ProjectedPart& part, double tolerance);

} // namespace zelhost
