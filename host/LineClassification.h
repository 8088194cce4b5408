// LineClassification: which projected lines are outlines of their part and which interior
// edges, as an illustrator weights them. A silhouette is an outline; an edge is an outline where
// both its faces lie on one side of it in the view (the part ends there and what is beyond shows
// on the other side), where a face is seen edge-on, or where it bounds a single face; elsewhere it
// is interior. A line whose class changes along it is split where it changes. A polyline that
// follows an edge's projected circle or ellipse becomes that arc first.
#pragma once

#include "host/HiddenLineRemoval.h"

#include <TopoDS_Shape.hxx>
#include <gp_Ax2.hxx>

#include <vector>

namespace zelhost {

// Sets ProjectedCurve::outline on the lines of each part (projected for the view, as
// RemoveHiddenLines gives them, before their polylines are fitted), splitting lines where their
// class changes; tolerance is the projection's, in model units.
void ClassifyLines(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, double tolerance,
                   std::vector<ProjectedPart>& projected);

} // namespace zelhost
