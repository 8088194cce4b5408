// HiddenLineRemoval: projects the parts of a model for a view and splits every line into its
// visible and hidden pieces, exactly (HLRBRep_Algo) or on a triangulation (HLRBRep_PolyAlgo),
// in a child process under a time budget. Each piece keeps the part and the source line it comes from.
#pragma once

#include <TopoDS_Shape.hxx>
#include <gp_Ax2.hxx>
#include <gp_Pnt2d.hxx>
#include <gp_Vec2d.hxx>

#include <string>
#include <vector>

namespace zelhost {

enum class HlrMethod { Exact, Polygonal };

// What a projected line comes from, in the part's own numbering (stable for a given part).
enum class SourceKind : unsigned {
    Unknown = 0,
    Edge = 1,         // an edge: index in the part's edge map (TopExp::MapShapes), from 1
    Outline = 2,      // a silhouette of a face: face index in the part's face map, and its number
};

struct ProjectedCurve {
    bool visible = true;
    bool is_arc = false;
    // A cubic Bézier path: points are its control points, the start and then three per segment.
    bool is_bezier = false;
    // An outline of its part (a silhouette, or an edge between the part and what lies beyond
    // it), not an interior edge; set by ClassifyLines.
    bool outline = false;
    bool smooth = false; // an edge between tangent-continuous faces (only there when asked for)
    // Polyline: its points. Arc: center + axis1·cos t + axis2·sin t for t from start to end.
    std::vector<gp_Pnt2d> points;
    gp_Pnt2d center;
    gp_Vec2d axis1, axis2;
    double start = 0, end = 0;
    SourceKind source = SourceKind::Unknown;
    int source_index = 0;
    int source_number = 0; // the outline's number on its face, from 1 (0 when not numbered)
};

struct ProjectedPart {
    std::vector<ProjectedCurve> curves;
};

struct HlrOptions {
    HlrMethod method = HlrMethod::Exact;
    // Largest distance between a curve and the polyline standing for it, as a fraction of the
    // model's size; also the triangulation's deflection for the polygonal method.
    double relative_tolerance = 1e-3;
    // Also the edges between tangent-continuous faces (fillets, seams) that are not the outline.
    bool smooth_edges = false;
    // Seconds the algorithm may take: below 0 a budget scaled with the model (HlrTimeBudget),
    // 0 no limit (it then runs in this process).
    double time_budget = -1;
    // Workers the work may use, where its result does not depend on their number: the polygonal
    // method's triangulation, and the removal split into shares of parts (ParallelHlr); 0 one per
    // core the process may use, 1 the removal over all the parts at once.
    int jobs = 0;
    // When set, the algorithm's processes are this program started anew ("PROGRAM hlr-worker",
    // which runs RunHlrWorker), not forks of this one: a process with other threads must not
    // fork, since its child may wait forever for a lock one of them held.
    std::string worker_program;
};

// The word after the program's path that makes a worker program run RunHlrWorker.
inline constexpr const char* kHlrWorkerCommand = "hlr-worker";

// The worker program's side of HlrOptions::worker_program: reads the parts, the view and the
// options the host sent, removes hidden lines and hands the result back, then ends the process
// with status 0 when it succeeded (with _exit: nothing of the program's own runs after it).
[[noreturn]] void RunHlrWorker();

// The seconds the algorithm may take over the parts under the options.
double HlrTimeBudget(const std::vector<TopoDS_Shape>& parts, const HlrOptions& options);

// Runs hidden-line removal over the parts (in model space) for the view (Z towards the viewer).
// The result has one entry per part, in order; coordinates are the view's X and Y in model
// units, with the view's origin (a camera's target) at 0, 0. False and a message when the
// algorithm fails, crashes, or runs past its time budget (it is then stopped).
bool RemoveHiddenLines(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, const HlrOptions& options,
                       std::vector<ProjectedPart>& result, std::string& message);

// The largest distance between a curve and the polyline standing for it, in model units, that
// RemoveHiddenLines works to for these parts.
double HlrTolerance(const std::vector<TopoDS_Shape>& parts, const HlrOptions& options);

// The algorithm's own work alone (set-up and hiding in the view itself, and the triangulation for
// the polygonal method), in this process, with nothing collected: the yardstick of the
// population benchmark.
void RunHlrAlgorithmOnly(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, const HlrOptions& options);

// What the lines of a model, and of any share of its parts, are worked to: the whole model's
// tolerance, and the sampling of curves to the model's share of the picture.
struct HlrScale {
    double tolerance = 0;
    double sampling = 0;
};
HlrScale HlrScaleOf(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, const HlrOptions& options);

// The view the exact algorithm computes visibility in: the view itself, or turned by a hair.
gp_Ax2 HidingView(const gp_Ax2& view, bool turned);

// The removal over a share of a model's parts alone, on this thread, to the model's scale, with
// the exact method's visibility in HidingView(view, turned) (the polygonal method's is in the
// view itself); the view's origin is not moved to 0, 0. The polygonal method expects the share
// triangulated (TriangulateForRemoval). Throws Open CASCADE's failures.
void RemoveShareHere(const std::vector<TopoDS_Shape>& share, const gp_Ax2& view, const HlrOptions& options,
                     const HlrScale& scale, bool turned, std::vector<ProjectedPart>& result);

// The projected parts as bytes, and back, for the way back from another process: false when the
// bytes are not a whole result for that many parts.
void EncodeProjectedParts(const std::vector<ProjectedPart>& parts, std::string& out);
bool DecodeProjectedParts(const std::string& in, std::size_t count, std::vector<ProjectedPart>& parts);

// The polygonal method's triangulation of the parts, on options.jobs threads (nothing for the
// exact method).
void TriangulateForRemoval(const std::vector<TopoDS_Shape>& parts, const HlrOptions& options, const HlrScale& scale);

} // namespace zelhost
