// LineChaining: passes over the projected lines that make each drawn line one element: the
// connected pieces of one source line joined end to end (so that a dash pattern runs through
// them), hidden lines that lie along a visible line left out (drawn once, as visible), and
// visible lines drawn twice in one place drawn once.
#pragma once

#include "host/HiddenLineRemoval.h"

#include <vector>

namespace zelhost {

// Joins the pieces of each source line of the part that meet end to end (within join) and are
// alike in visibility: polylines into one polyline (a piece reversed where needed), arcs of one
// ellipse into one arc. The joined lines keep the order of their first pieces.
void ChainPieces(ProjectedPart& part, double join);

// Cuts out of the hidden lines of all parts the stretches that run along a visible line (of any
// part) within tolerance, longer than a few tolerances: an edge seen both visible and hidden in
// the same place (a circle seen edge-on) is drawn once. Stretches left shorter than the
// tolerance are dropped.
void DropHiddenUnderVisible(std::vector<ProjectedPart>& parts, double tolerance);

// Cuts out of the visible lines of all parts the stretches that run along another visible line
// (of any part) within half the tolerance, longer than a few tolerances: an edge two parts
// share, or an edge on the outline beside the outline itself, is drawn once. Outlines are kept
// before interior lines, longer lines before shorter ones. Run after the lines are classified.
void DropRepeatedVisible(std::vector<ProjectedPart>& parts, double tolerance);

// The points of the curve within tolerance: a polyline's own, an arc's sampled, a Bézier
// path's sampled.
std::vector<gp_Pnt2d> Flatten(const ProjectedCurve& curve, double tolerance);

// How many steps of a count: ceil(count) within [least, most], and least for a count that is not
// a number.
int StepCount(double count, int least, int most);

// The length of the polyline up to each of its points.
std::vector<double> PolylineLengths(const std::vector<gp_Pnt2d>& points);

// The stretch of the polyline from one length along it to another (at: its PolylineLengths).
std::vector<gp_Pnt2d> SubPolyline(const std::vector<gp_Pnt2d>& points, const std::vector<double>& at, double from,
                                  double to);

} // namespace zelhost
