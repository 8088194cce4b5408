#include "host/HiddenLineRemoval.h"

#include "host/ChildProcess.h"
#include "host/ParallelHlr.h"
#include "host/ViewProjection.h"

#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRep_Builder.hxx>
#include <BinTools.hxx>
#include <BRep_Tool.hxx>
#include <OSD_Parallel.hxx>
#include <OSD_ThreadPool.hxx>
#include <TopoDS_Compound.hxx>
#include <Geom2d_Curve.hxx>
#include <Precision.hxx>
#include <Bnd_Box.hxx>
#include <Bnd_Box2d.hxx>
#include <HLRAlgo_EdgeIterator.hxx>
#include <HLRAlgo_Projector.hxx>
#include <HLRBRep_Algo.hxx>
#include <HLRBRep_Curve.hxx>
#include <HLRBRep_Data.hxx>
#include <HLRBRep_EdgeData.hxx>
#include <HLRBRep_PolyAlgo.hxx>
#include <HLRBRep_ShapeBounds.hxx>
#include <HLRTopoBRep_Data.hxx>
#include <HLRTopoBRep_OutLiner.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopTools_DataMapOfShapeInteger.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Iterator.hxx>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <type_traits>
#include <unistd.h>
#include <gp_Circ.hxx>
#include <gp_Elips.hxx>

namespace zelhost {
namespace {

struct SourceRef {
    SourceKind kind = SourceKind::Unknown;
    int index = 0;
    int number = 0;
    bool smooth = false; // an edge between tangent-continuous faces, or a seam
};

// A projected piece smaller than this fraction of the tolerance is a point: an edge along the
// line of sight.
constexpr double kDegenerate = 1e-2;

// The time budget of hidden-line removal when none is set: a floor (a minute: the heavier
// packaged models take seconds on a busy machine), and a share for every edge of the model and
// for every twentieth control point of its free-form faces.
constexpr double kBudgetBase = 60;
constexpr double kBudgetPerEdge = 5e-3;
constexpr double kWeightPerPole = 1.0 / 20;

// Diagonal of the box around all parts, by which the relative tolerance is multiplied. An empty,
// zero-sized or unbounded model gives 1, so that the tolerance stays a finite number above zero
// for a positive option.
double ModelSize(const std::vector<TopoDS_Shape>& parts)
{
    Bnd_Box box;
    for (const TopoDS_Shape& part : parts)
        BRepBndLib::Add(part, box);
    if (box.IsVoid())
        return 1;
    const double size = std::sqrt(box.SquareExtent());
    return size > 0 && std::isfinite(size) ? size : 1;
}

// The foot of the perpendicular is clamped to the segment. For p at (5, 3) and a segment from (0,
// 0) to (4, 0), t is 20/16 = 1.25, becomes 1, and the distance is taken to (4, 0). A segment of no
// length is treated as the point a.
double DistanceToSegment(const gp_Pnt2d& p, const gp_Pnt2d& a, const gp_Pnt2d& b)
{
    const gp_Vec2d ab(a, b);
    const gp_Vec2d ap(a, p);
    const double length2 = ab.SquareMagnitude();
    if (length2 <= 0)
        return ap.Magnitude();
    const double t = std::clamp(ap.Dot(ab) / length2, 0.0, 1.0);
    return p.Distance(gp_Pnt2d(a.XY() + ab.XY() * t));
}

// Polyline of the curve between the parameters, within tolerance of it.
class CurveSampler {
public:
    // Keeps references to the curve and the projector, so both must outlive the sampler.
    CurveSampler(const HLRBRep_Curve& curve, const HLRAlgo_Projector& projector, double tolerance)
        : m_curve(curve), m_projector(projector), m_tolerance(tolerance)
    {
    }

    gp_Pnt2d At(double u) const
    {
        gp_Pnt2d point;
        m_projector.Project(m_curve.Value3D(u), point);
        return point;
    }

    // The points, and when asked for their parameters.
    void Sample(double a, double b, std::vector<gp_Pnt2d>& out, std::vector<double>* parameters = nullptr) const
    {
        constexpr int kInitial = 8;
        gp_Pnt2d previous = At(a);
        out.push_back(previous);
        if (parameters)
            parameters->push_back(a);
        for (int i = 0; i < kInitial; ++i) {
            const double u0 = a + (b - a) * i / kInitial;
            const double u1 = i + 1 == kInitial ? b : a + (b - a) * (i + 1) / kInitial;
            const gp_Pnt2d next = At(u1);
            Refine(u0, previous, u1, next, 0, out, parameters);
            previous = next;
        }
    }

private:
    // Bounded depth: at most 2^kMaxDepth pieces per initial piece.
    static constexpr int kMaxDepth = 8;

    void Refine(double u0, const gp_Pnt2d& p0, double u1, const gp_Pnt2d& p1, int depth, std::vector<gp_Pnt2d>& out,
                std::vector<double>* parameters) const
    {
        const double um = 0.5 * (u0 + u1);
        const gp_Pnt2d pm = At(um);
        if (depth < kMaxDepth && DistanceToSegment(pm, p0, p1) > m_tolerance) {
            Refine(u0, p0, um, pm, depth + 1, out, parameters);
            Refine(um, pm, u1, p1, depth + 1, out, parameters);
            return;
        }
        out.push_back(p1);
        if (parameters)
            parameters->push_back(u1);
    }

    const HLRBRep_Curve& m_curve;
    const HLRAlgo_Projector& m_projector;
    double m_tolerance;
};

// The piece of the curve between the 3D parameters a and b, projected by the view's projector:
// an arc when the curve is a circle or an ellipse whose projection is not flat, else a line or a
// polyline. Nothing for a piece that projects to a point (an edge along the line of sight).
void AddPiece(const HLRBRep_Curve& curve, const HLRAlgo_Projector& projector, double tolerance, double a, double b,
              bool visible, const SourceRef& source, ProjectedPart& out)
{
    if (!(b > a))
        return;
    ProjectedCurve piece;
    piece.visible = visible;
    piece.smooth = source.smooth;
    piece.source = source.kind;
    piece.source_index = source.index;
    piece.source_number = source.number;
    const CurveSampler sampler(curve, projector, tolerance);
    const BRepAdaptor_Curve& curve3d = curve.GetCurve();
    const GeomAbs_CurveType type = curve3d.GetType();
    if (type == GeomAbs_Line) {
        piece.points = {sampler.At(a), sampler.At(b)};
        if (piece.points[0].Distance(piece.points[1]) > kDegenerate * tolerance)
            out.curves.push_back(std::move(piece));
        return;
    }
    if (type == GeomAbs_Circle || type == GeomAbs_Ellipse) {
        gp_Ax2 position;
        double r1 = 0, r2 = 0;
        if (type == GeomAbs_Circle) {
            const gp_Circ circle = curve3d.Circle();
            position = circle.Position();
            r1 = r2 = circle.Radius();
        } else {
            const gp_Elips ellipse = curve3d.Ellipse();
            position = ellipse.Position();
            r1 = ellipse.MajorRadius();
            r2 = ellipse.MinorRadius();
        }
        // A linear projection maps C + r1·X·cos t + r2·Y·sin t to P(C) + r1·P(X)·cos t + r2·P(Y)·sin t.
        gp_Pnt2d center, x_end, y_end;
        projector.Project(position.Location(), center);
        projector.Project(position.Location().Translated(gp_Vec(position.XDirection()) * r1), x_end);
        projector.Project(position.Location().Translated(gp_Vec(position.YDirection()) * r2), y_end);
        gp_Vec2d axis1(center, x_end), axis2(center, y_end);
        // The projected X and Y are conjugate half diameters; the ellipse's own axes are those
        // turned by phi, and its parameter runs phi behind.
        const double phi =
            0.5 * std::atan2(2 * axis1.Dot(axis2), axis1.SquareMagnitude() - axis2.SquareMagnitude());
        {
            const gp_Vec2d major = axis1 * std::cos(phi) + axis2 * std::sin(phi);
            const gp_Vec2d minor = axis2 * std::cos(phi) - axis1 * std::sin(phi);
            axis1 = major;
            axis2 = minor;
        }
        auto on_arc = [&](double t) { return gp_Pnt2d(center.XY() + axis1.XY() * std::cos(t) + axis2.XY() * std::sin(t)); };
        // Seen nearly edge-on the arc is a flat ellipse, better drawn as the line it looks like.
        const double thickness = std::fabs(axis1.Crossed(axis2)) / std::max(axis1.Magnitude(), axis2.Magnitude());
        const double mid = 0.5 * (a + b);
        if (thickness > tolerance && on_arc(a - phi).Distance(sampler.At(a)) <= tolerance &&
            on_arc(b - phi).Distance(sampler.At(b)) <= tolerance &&
            on_arc(mid - phi).Distance(sampler.At(mid)) <= tolerance) {
            piece.is_arc = true;
            piece.center = center;
            piece.axis1 = axis1;
            piece.axis2 = axis2;
            piece.start = a - phi;
            piece.end = b - phi;
            out.curves.push_back(std::move(piece));
            return;
        }
    }
    sampler.Sample(a, b, piece.points);
    Bnd_Box2d extent;
    for (const gp_Pnt2d& point : piece.points)
        extent.Add(point);
    if (!extent.IsVoid() && std::sqrt(extent.SquareExtent()) > kDegenerate * tolerance)
        out.curves.push_back(std::move(piece));
}

// Calls piece(start, end, visible) for each visible, then each hidden interval of the status.
template <class Piece> void ForEachInterval(HLRAlgo_EdgeStatus& status, Piece piece)
{
    HLRAlgo_EdgeIterator it;
    double start, end;
    Standard_ShortReal start_tolerance, end_tolerance;
    for (it.InitVisible(status); it.MoreVisible(); it.NextVisible()) {
        it.Visible(start, start_tolerance, end, end_tolerance);
        piece(start, end, true);
    }
    for (it.InitHidden(status); it.MoreHidden(); it.NextHidden()) {
        it.Hidden(start, start_tolerance, end, end_tolerance);
        piece(start, end, false);
    }
}

// The sine of the largest angle between the line of sight and a face, at an edge, for the edge
// to be on the face's outline.
constexpr double kOutlineSine = 1e-3;

// Whether the face is seen edge-on at points along the edge: its normal there is across the
// line of sight.
bool EdgeOnFaceOutline(const TopoDS_Edge& edge, const TopoDS_Face& face, const gp_Dir& sight)
{
    double first = 0, last = 0;
    const Handle(Geom2d_Curve) on_face = BRep_Tool::CurveOnSurface(edge, face, first, last);
    if (on_face.IsNull() || !(last > first) || Precision::IsInfinite(first) || Precision::IsInfinite(last))
        return false;
    const BRepAdaptor_Surface surface(face);
    constexpr int kSamples = 5;
    int tried = 0;
    for (int k = 1; k <= kSamples; ++k) {
        const gp_Pnt2d uv = on_face->Value(first + (last - first) * k / (kSamples + 1));
        gp_Pnt point;
        gp_Vec du, dv;
        surface.D1(uv.X(), uv.Y(), point, du, dv);
        const gp_Vec normal = du.Crossed(dv);
        const double length = normal.Magnitude();
        if (!(length > gp::Resolution()))
            continue; // a pole of the surface says nothing
        if (std::fabs(normal.Dot(gp_Vec(sight))) > kOutlineSine * length)
            return false;
        ++tried;
    }
    return tried > 0;
}

// The part's lines by their shapes: its edges, and the outlines and internal lines the outliner
// made on its faces. Edges the outliner rebuilt are found through their originals.
class PartSources {
public:
    PartSources(const TopoDS_Shape& part, const HLRTopoBRep_Data* outlines)
    {
        TopExp::MapShapes(part, TopAbs_EDGE, m_edges);
        TopExp::MapShapes(part, TopAbs_FACE, m_faces);
        TopExp::MapShapesAndUniqueAncestors(part, TopAbs_EDGE, TopAbs_FACE, m_edge_faces);
        if (!outlines)
            return;
        for (int f = 1; f <= m_faces.Extent(); ++f) {
            const TopoDS_Face& face = TopoDS::Face(m_faces(f));
            // Silhouettes inside the face, then those on its boundary, numbered on from 1.
            int number = 0;
            if (outlines->FaceHasIntL(face))
                AddFaceLines(outlines->FaceIntL(face), f, number);
            if (outlines->FaceHasOutL(face))
                AddFaceLines(outlines->FaceOutL(face), f, number);
        }
    }

    // Tries the shape itself first and then the original it was rebuilt from. If neither is known,
    // the source stays Unknown and the line can still be drawn.
    SourceRef Find(const TopoDS_Shape& shape, const HLRTopoBRep_Data* outlines) const
    {
        SourceRef ref = FindDirect(shape);
        if (ref.kind == SourceKind::Unknown && outlines) {
            const TopoDS_Shape original = outlines->NewSOldS(shape);
            if (!original.IsNull())
                ref = FindDirect(original);
        }
        return ref;
    }

    // Whether the edge (of the part's edge map) lies on the outline of the view looking along
    // sight: a face beside it is seen edge-on all along it (a cylinder along the line of sight,
    // a plane containing it, a fillet running into such a face).
    bool OnOutline(int edge, const gp_Dir& sight) const
    {
        if (edge < 1 || edge > m_edges.Extent())
            return false;
        const TopoDS_Edge& shape = TopoDS::Edge(m_edges(edge));
        const TopTools_ListOfShape* faces = m_edge_faces.Seek(shape);
        if (!faces)
            return false;
        for (const TopoDS_Shape& face : *faces)
            if (EdgeOnFaceOutline(shape, TopoDS::Face(face), sight))
                return true;
        return false;
    }

    // Whether the point of the edge lies behind a face beside it that the view sees edge-on over
    // its whole width (a plane containing the line of sight, a cylinder along it): the far edge
    // of such a face is hidden by the face itself, though the turned view sees it a hair apart.
    bool BehindEdgeOnFace(int edge, const gp_Pnt& point, const gp_Dir& towards_viewer, double step) const
    {
        if (edge < 1 || edge > m_edges.Extent())
            return false;
        const TopTools_ListOfShape* faces = m_edge_faces.Seek(m_edges(edge));
        if (!faces)
            return false;
        const gp_Pnt nearer = point.Translated(gp_Vec(towards_viewer) * step);
        for (const TopoDS_Shape& shape : *faces) {
            const TopoDS_Face& face = TopoDS::Face(shape);
            const BRepAdaptor_Surface surface(face);
            bool edge_on = false;
            if (surface.GetType() == GeomAbs_Plane)
                edge_on = std::fabs(surface.Plane().Axis().Direction().Dot(towards_viewer)) <= kOutlineSine;
            else if (surface.GetType() == GeomAbs_Cylinder)
                edge_on = surface.Cylinder().Axis().Direction().IsParallel(towards_viewer, kOutlineSine);
            if (!edge_on)
                continue;
            BRepClass_FaceClassifier classifier(face, nearer, step * 0.1);
            if (classifier.State() == TopAbs_IN)
                return true;
        }
        return false;
    }

    // Adds the indices of the faces beside the edge (of the part's edge map) to faces.
    void FacesBeside(int edge, std::vector<int>& faces) const
    {
        if (edge < 1 || edge > m_edges.Extent())
            return;
        if (const TopTools_ListOfShape* beside = m_edge_faces.Seek(m_edges(edge)))
            for (const TopoDS_Shape& face : *beside)
                if (const int f = m_faces.FindIndex(face))
                    faces.push_back(f);
    }

    // The number stays 0 because the polygonal method tells which face an outline lies on but not
    // which of its outlines it is.
    SourceRef FindFace(const TopoDS_Shape& face) const
    {
        SourceRef ref;
        if (const int f = m_faces.FindIndex(face)) {
            ref.kind = SourceKind::Outline;
            ref.index = f;
        }
        return ref;
    }

private:
    // The number is passed by reference so that both calls for a face share one count: with two
    // lines inside the face, the first one on its boundary gets number 3.
    void AddFaceLines(const TopTools_ListOfShape& lines, int face, int& number)
    {
        for (const TopoDS_Shape& line : lines) {
            SourceRef ref;
            ref.kind = SourceKind::Outline;
            ref.index = face;
            ref.number = ++number;
            m_lines.Bind(line, static_cast<int>(m_refs.size()));
            m_refs.push_back(ref);
        }
    }

    // The part's own edges come first, so a line found in both tables is reported as an edge.
    SourceRef FindDirect(const TopoDS_Shape& shape) const
    {
        SourceRef ref;
        if (const int e = m_edges.FindIndex(shape)) {
            ref.kind = SourceKind::Edge;
            ref.index = e;
            return ref;
        }
        if (const int* at = m_lines.Seek(shape))
            return m_refs[static_cast<std::size_t>(*at)];
        return ref;
    }

    TopTools_IndexedMapOfShape m_edges;
    TopTools_IndexedMapOfShape m_faces;
    TopTools_IndexedDataMapOfShapeListOfShape m_edge_faces;
    // Maps a line to its position in m_refs, since the map can hold integers but not SourceRef
    // values.
    TopTools_DataMapOfShapeInteger m_lines;
    std::vector<SourceRef> m_refs;
};

// Views along a model's axes are where the exact algorithm meets its degenerate cases: faces
// seen edge-on, smooth edges that are themselves the outline, edges along the line of sight,
// coincident projected lines. It then loses outlines (reporting them as smooth edges, or not at
// all), and its intersections of coincident lines run for many minutes (near-coincident ones
// cost less the farther apart they are: a view turned 0.005 rad off takes twice as long as one
// turned 0.05). So visibility is also computed in the view turned by a small angle about a
// direction in the view plane that models are not aligned with, once either way, and every line
// is projected by the view's own projector. An edge is visible where either turned view sees it:
// one that lies on a face seen edge-on in the view (the far rim of a bore seen along it) is hidden
// by that face in one of the two. The splits into visible and hidden pieces are moved from where
// the turned view has them (off by the angle times the depth between a line and what hides it)
// to where the view itself has them (SplitSnapper).
constexpr double kTurn = 0.05;      // radians
constexpr double kTurnAxis = 0.7;   // radians from the view's X direction, in the view plane
constexpr int kTurnedRuns = 2;      // turned either way
// How far, in turns times the model's size, a split of the turned view may move to the view's own.
constexpr double kSnapReach = 8;
// How much more work than one turned view's the view's own removal may take before it counts as
// stalled: axis views that stall take many times more, others about the same; the margin is wide,
// so that the processor time's own noise on a loaded machine never tips the choice.
constexpr double kOwnWorkShare = 2.0;
constexpr double kOwnWorkSlack = 0.1; // seconds

// The view turned by the angle about the turn's axis (the other way for a negative angle).
gp_Ax2 TurnedView(const gp_Ax2& view, double sign = 1)
{
    const gp_Dir axis(gp_Vec(view.XDirection()) * std::cos(kTurnAxis) + gp_Vec(view.YDirection()) * std::sin(kTurnAxis));
    return view.Rotated(gp_Ax1(view.Location(), axis), sign * kTurn);
}

// The piece as a polyline within the tolerance of it.
std::vector<gp_Pnt2d> PolylineOf(const ProjectedCurve& piece, double tolerance)
{
    if (!piece.is_arc)
        return piece.points;
    const double radius = std::max(piece.axis1.Magnitude(), piece.axis2.Magnitude());
    const double step = radius > tolerance ? 2 * std::acos(1 - tolerance / radius) : std::numbers::pi / 4;
    const int count = std::clamp(static_cast<int>(std::ceil(std::fabs(piece.end - piece.start) / step)), 1, 1024);
    std::vector<gp_Pnt2d> points;
    points.reserve(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i <= count; ++i) {
        const double t = piece.start + (piece.end - piece.start) * i / count;
        points.emplace_back(piece.center.XY() + piece.axis1.XY() * std::cos(t) + piece.axis2.XY() * std::sin(t));
    }
    return points;
}

double DistanceToPolyline(const gp_Pnt2d& point, const std::vector<gp_Pnt2d>& line)
{
    double nearest = line.empty() ? HUGE_VAL : point.Distance(line.front());
    for (std::size_t i = 1; i < line.size(); ++i)
        nearest = std::min(nearest, DistanceToSegment(point, line[i - 1], line[i]));
    return nearest;
}

// How near, in tolerances, an outline the algorithm found on a face runs along a smooth edge
// drawn as the view's outline to be the same line: the turned view sees a face's outline a
// little beside the edge where the view itself has it on the edge.
constexpr double kAlong = 2;

// Leaves out the outlines of the faces that run all their length along the pieces of smooth
// edges beside those faces drawn as the view's outline, so that the line is drawn once.
void DropOutlinesAlongEdges(ProjectedPart& part, const std::vector<std::size_t>& edge_pieces,
                            const std::vector<int>& faces, double reach)
{
    if (edge_pieces.empty())
        return;
    std::vector<std::vector<gp_Pnt2d>> edges;
    std::vector<Bnd_Box2d> boxes;
    for (const std::size_t i : edge_pieces) {
        edges.push_back(PolylineOf(part.curves[i], reach / kAlong));
        Bnd_Box2d box;
        for (const gp_Pnt2d& point : edges.back())
            box.Add(point);
        box.Enlarge(reach);
        boxes.push_back(box);
    }
    auto along = [&](const ProjectedCurve& piece) {
        if (piece.source != SourceKind::Outline || std::find(faces.begin(), faces.end(), piece.source_index) == faces.end())
            return false;
        const std::vector<gp_Pnt2d> line = PolylineOf(piece, reach / kAlong);
        auto near = [&](const gp_Pnt2d& point) {
            for (std::size_t e = 0; e < edges.size(); ++e)
                if (!boxes[e].IsOut(point) && DistanceToPolyline(point, edges[e]) <= reach)
                    return true;
            return false;
        };
        if (line.empty() || !near(line.front()))
            return false;
        // Points every few reaches along it, not only its corners (a straight outline has two).
        for (std::size_t i = 1; i < line.size(); ++i) {
            const int steps = std::clamp(static_cast<int>(line[i - 1].Distance(line[i]) / (4 * reach)), 1, 4096);
            for (int k = 1; k <= steps; ++k)
                if (!near(gp_Pnt2d(line[i - 1].XY() + (line[i].XY() - line[i - 1].XY()) * (double(k) / steps))))
                    return false;
        }
        return true;
    };
    part.curves.erase(std::remove_if(part.curves.begin(), part.curves.end(), along), part.curves.end());
}

// The largest width of the parts' bounding box seen in the view, over the box's diagonal: at
// most 1, and small for a long model seen end-on, whose picture is scaled to its narrow width.
double ViewShare(const std::vector<TopoDS_Shape>& parts, const HLRAlgo_Projector& projector)
{
    Bnd_Box box;
    for (const TopoDS_Shape& part : parts)
        BRepBndLib::Add(part, box);
    if (box.IsVoid() || !(box.SquareExtent() > 0))
        return 1;
    double x[2], y[2], z[2];
    box.Get(x[0], y[0], z[0], x[1], y[1], z[1]);
    Bnd_Box2d seen;
    for (int corner = 0; corner < 8; ++corner) {
        gp_Pnt2d point;
        projector.Project(gp_Pnt(x[corner & 1], y[(corner >> 1) & 1], z[corner >> 2]), point);
        seen.Add(point);
    }
    double u0, v0, u1, v1;
    seen.Get(u0, v0, u1, v1);
    const double share = std::max(u1 - u0, v1 - v0) / std::sqrt(box.SquareExtent());
    return std::isfinite(share) ? std::clamp(share, 1e-3, 1.0) : 1;
}

// A stretch of an edge seen whole or hidden whole, by its parameters.
struct Interval {
    double start = 0, end = 0;
    bool visible = true;
};

std::vector<Interval> IntervalsOf(HLRAlgo_EdgeStatus& status)
{
    std::vector<Interval> intervals;
    ForEachInterval(status, [&](double start, double end, bool visible) { intervals.push_back({start, end, visible}); });
    std::sort(intervals.begin(), intervals.end(), [](const Interval& a, const Interval& b) { return a.start < b.start; });
    return intervals;
}

// Moves the points where the turned view splits an edge into visible and hidden stretches to
// where the view itself splits it. A split is where the edge passes behind a line nearer the
// viewer (an edge or outline) in the turned projection; in the view's own projection the two
// lines cross elsewhere, off by the turn times the depth between them. So the line behind which
// the edge passes is found in the turned projection, and the split moved to the nearest crossing
// of the two in the view's own, between the edge's neighbouring splits. A split with no such line
// (where an edge runs into a face) or no such crossing stays.
class SplitSnapper {
public:
    SplitSnapper(HLRBRep_Data& data, const gp_Ax2& view, const gp_Ax2& turned, double sampling, double depth_margin,
                 double reach)
        : m_turned(turned), m_near(3 * sampling), m_depth_margin(depth_margin), m_reach(reach)
    {
        const HLRAlgo_Projector projector = MakeProjector(view);
        HLRBRep_Array1OfEData& edges = data.EDataArray();
        m_lines.resize(static_cast<std::size_t>(data.NbEdges()) + 1);
        Bnd_Box2d extent;
        for (int ie = 1; ie <= data.NbEdges(); ++ie) {
            HLRBRep_EdgeData& edge = edges.ChangeValue(ie);
            Line& line = m_lines[static_cast<std::size_t>(ie)];
            line.intervals = IntervalsOf(edge.Status());
            if (!edge.Selected() || edge.Vertical() || line.intervals.empty())
                continue;
            const HLRBRep_Curve& curve = edge.Geometry();
            double first = line.intervals.front().start, last = first;
            for (const Interval& interval : line.intervals)
                last = std::max(last, interval.end);
            if (!(last > first))
                continue;
            CurveSampler(curve, projector, sampling).Sample(first, last, line.own, &line.parameters);
            for (const double u : line.parameters) {
                line.turned.push_back(Turned(curve.Value3D(u)));
                extent.Add(gp_Pnt2d(line.turned.back().X(), line.turned.back().Y()));
            }
        }
        if (extent.IsVoid())
            return;
        double x1, y1;
        extent.Get(m_x0, m_y0, x1, y1);
        m_cell = std::max({(x1 - m_x0) / kCells, (y1 - m_y0) / kCells, m_near, 1e-12});
        m_grid.assign(static_cast<std::size_t>(kCells + 1) * (kCells + 1), {});
        for (std::size_t l = 1; l < m_lines.size(); ++l) {
            const std::vector<gp_XYZ>& points = m_lines[l].turned;
            for (std::size_t i = 1; i < points.size(); ++i) {
                const gp_XY a(points[i - 1].X(), points[i - 1].Y()), b(points[i].X(), points[i].Y());
                const int steps = static_cast<int>(std::min(4.0 * kCells, (b - a).Modulus() / (0.5 * m_cell))) + 1;
                std::size_t last = SIZE_MAX;
                for (int k = 0; k <= steps; ++k) {
                    const std::size_t cell = Cell(a + (b - a) * (double(k) / steps));
                    if (cell != last)
                        m_grid[cell].push_back({static_cast<int>(l), static_cast<int>(i - 1)});
                    last = cell;
                }
            }
        }
    }

    // Moves the splits of every edge.
    void Snap()
    {
        for (std::size_t l = 1; l < m_lines.size(); ++l)
            SnapLine(static_cast<int>(l));
    }

    const std::vector<Interval>& Intervals(int ie) const { return m_lines[static_cast<std::size_t>(ie)].intervals; }

private:
    static constexpr int kCells = 256;

    struct Segment {
        int line, index;
    };
    struct Line {
        std::vector<Interval> intervals;
        std::vector<double> parameters;
        std::vector<gp_Pnt2d> own;
        std::vector<gp_XYZ> turned; // X and Y in the turned view, and Z towards its viewer
    };

    gp_XYZ Turned(const gp_Pnt& point) const
    {
        const gp_Vec v(m_turned.Location(), point);
        return gp_XYZ(v.Dot(gp_Vec(m_turned.XDirection())), v.Dot(gp_Vec(m_turned.YDirection())),
                      v.Dot(gp_Vec(m_turned.Direction())));
    }

    // The grid's column or row of the coordinate (clamped before it becomes an integer).
    int CellIndex(double coordinate, double origin) const
    {
        const double at = (coordinate - origin) / m_cell;
        return std::isfinite(at) ? static_cast<int>(std::clamp(at, 0.0, double(kCells))) : 0;
    }

    std::size_t Cell(const gp_XY& p) const
    {
        return static_cast<std::size_t>(CellIndex(p.Y(), m_y0)) * (kCells + 1) +
               static_cast<std::size_t>(CellIndex(p.X(), m_x0));
    }

    // Where the parameter falls on the line's polylines: after point i - 1, t of the way to point i.
    static std::size_t Locate(const Line& line, double u, double& t)
    {
        const auto at = std::upper_bound(line.parameters.begin(), line.parameters.end(), u);
        const std::size_t i = std::clamp<std::size_t>(static_cast<std::size_t>(at - line.parameters.begin()), 1,
                                                      line.parameters.size() - 1);
        const double span = line.parameters[i] - line.parameters[i - 1];
        t = span > 0 ? std::clamp((u - line.parameters[i - 1]) / span, 0.0, 1.0) : 0.0;
        return i;
    }
    static gp_XYZ TurnedAt(const Line& line, double u)
    {
        double t = 0;
        const std::size_t i = Locate(line, u, t);
        return line.turned[i - 1] + (line.turned[i] - line.turned[i - 1]) * t;
    }
    static gp_Pnt2d OwnAt(const Line& line, double u)
    {
        double t = 0;
        const std::size_t i = Locate(line, u, t);
        return gp_Pnt2d(line.own[i - 1].XY() + (line.own[i].XY() - line.own[i - 1].XY()) * t);
    }

    // The lines that pass, in the turned view, through the edge's point at the parameter and
    // nearer the viewer than it.
    std::vector<int> InFront(int l, double u) const
    {
        const gp_XYZ point = TurnedAt(m_lines[static_cast<std::size_t>(l)], u);
        const gp_XY at(point.X(), point.Y());
        std::vector<int> found;
        const int ci = CellIndex(at.X(), m_x0), cj = CellIndex(at.Y(), m_y0);
        for (int j = std::max(cj - 1, 0); j <= std::min(cj + 1, kCells); ++j) {
            for (int i = std::max(ci - 1, 0); i <= std::min(ci + 1, kCells); ++i) {
                for (const Segment& segment : m_grid[static_cast<std::size_t>(j) * (kCells + 1) + static_cast<std::size_t>(i)]) {
                    if (segment.line == l || std::find(found.begin(), found.end(), segment.line) != found.end())
                        continue;
                    const std::vector<gp_XYZ>& points = m_lines[static_cast<std::size_t>(segment.line)].turned;
                    const gp_XYZ& a = points[static_cast<std::size_t>(segment.index)];
                    const gp_XYZ& b = points[static_cast<std::size_t>(segment.index) + 1];
                    const gp_XY ab(b.X() - a.X(), b.Y() - a.Y()), ap(at.X() - a.X(), at.Y() - a.Y());
                    const double length2 = ab.SquareModulus();
                    const double t = length2 > 0 ? std::clamp(ap.Dot(ab) / length2, 0.0, 1.0) : 0.0;
                    if ((ap - ab * t).Modulus() > m_near)
                        continue;
                    if (a.Z() + (b.Z() - a.Z()) * t > point.Z() + m_depth_margin)
                        found.push_back(segment.line);
                }
            }
        }
        return found;
    }

    // The parameter of the line l where it crosses the line c in the view's own projection,
    // strictly between low and high, nearest u; NaN when there is none.
    double NearestCrossing(int l, int c, double u, double low, double high) const
    {
        const Line& line = m_lines[static_cast<std::size_t>(l)];
        const Line& other = m_lines[static_cast<std::size_t>(c)];
        Bnd_Box2d other_box;
        for (const gp_Pnt2d& p : other.own)
            other_box.Add(p);
        double best = std::numeric_limits<double>::quiet_NaN();
        for (std::size_t i = 1; i < line.own.size(); ++i) {
            if (line.parameters[i] <= low || line.parameters[i - 1] >= high)
                continue;
            const gp_XY a = line.own[i - 1].XY(), b = line.own[i].XY();
            Bnd_Box2d box;
            box.Add(line.own[i - 1]);
            box.Add(line.own[i]);
            if (box.IsOut(other_box))
                continue;
            for (std::size_t k = 1; k < other.own.size(); ++k) {
                const gp_XY p = other.own[k - 1].XY(), q = other.own[k].XY();
                const gp_XY r = b - a, s = q - p;
                const double denominator = r.Crossed(s);
                if (std::fabs(denominator) <= 1e-12 * r.Modulus() * s.Modulus())
                    continue; // parallel: no single crossing
                const double t = (p - a).Crossed(s) / denominator;
                const double w = (p - a).Crossed(r) / denominator;
                if (t < 0 || t > 1 || w < 0 || w > 1)
                    continue;
                const double at = line.parameters[i - 1] + (line.parameters[i] - line.parameters[i - 1]) * t;
                if (at <= low || at >= high)
                    continue;
                if (std::isnan(best) || std::fabs(at - u) < std::fabs(best - u))
                    best = at;
            }
        }
        return best;
    }

    void SnapLine(int l)
    {
        Line& line = m_lines[static_cast<std::size_t>(l)];
        if (line.own.size() < 2)
            return;
        std::vector<Interval>& intervals = line.intervals;
        for (std::size_t i = 1; i < intervals.size(); ++i) {
            Interval& before = intervals[i - 1];
            Interval& after = intervals[i];
            const double split = after.start;
            if (before.visible == after.visible || std::fabs(before.end - split) > 1e-9 * (1 + std::fabs(split)))
                continue;
            const double low = before.start, high = after.end;
            const gp_Pnt2d here = OwnAt(line, split);
            double best = std::numeric_limits<double>::quiet_NaN();
            for (const int c : InFront(l, split)) {
                const double at = NearestCrossing(l, c, split, low, high);
                if (!std::isnan(at) && OwnAt(line, at).Distance(here) <= m_reach &&
                    (std::isnan(best) || std::fabs(at - split) < std::fabs(best - split)))
                    best = at;
            }
            if (std::isnan(best))
                continue;
            before.end = best;
            after.start = best;
        }
    }

    gp_Ax2 m_turned;
    double m_near, m_depth_margin, m_reach;
    double m_x0 = 0, m_y0 = 0, m_cell = 1;
    std::vector<Line> m_lines;
    std::vector<std::vector<Segment>> m_grid;
};

// The algorithm run over the parts seen in the frame.
Handle(HLRBRep_Algo) HideIn(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& frame)
{
    Handle(HLRBRep_Algo) algo = new HLRBRep_Algo();
    for (const TopoDS_Shape& part : parts)
        algo->Add(part);
    algo->Projector(MakeProjector(frame));
    algo->Update();
    algo->Hide();
    return algo;
}

// The stretches of the algorithm's edges, run in the turned frame, with their splits moved to the view's.
SplitSnapper SnappedSplits(HLRBRep_Data& data, const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view,
                           const gp_Ax2& turned, double sampling, double tolerance)
{
    SplitSnapper snapper(data, view, turned, sampling, tolerance,
                         kSnapReach * kTurn * ModelSize(parts) + 4 * sampling);
    snapper.Snap();
    return snapper;
}

// Calls visit(s, first edge, last edge, outlines, sources) for each part s (from 1) that the
// algorithm holds: the range of its edges in the algorithm's data, the outliner's lines on it.
template <class Visit>
void ForEachPart(const Handle(HLRBRep_Algo)& algo, const std::vector<TopoDS_Shape>& parts, Visit visit)
{
    for (int s = 1; s <= algo->NbShapes() && s <= static_cast<int>(parts.size()); ++s) {
        HLRBRep_ShapeBounds& bounds = algo->ShapeBounds(s);
        int v1, v2, e1, e2, f1, f2;
        bounds.Bounds(v1, v2, e1, e2, f1, f2);
        const HLRTopoBRep_Data* outlines = bounds.Shape().IsNull() ? nullptr : &bounds.Shape()->DataStructure();
        const PartSources sources(parts[static_cast<std::size_t>(s - 1)], outlines);
        visit(s, e1, e2, outlines, sources);
    }
}

// The stretches of an edge seen in either of two runs over it: visible where one of them sees it,
// hidden elsewhere, over the stretch the first covers.
std::vector<Interval> SeenInEither(const std::vector<Interval>& first, const std::vector<Interval>& second)
{
    if (second.empty())
        return first;
    std::vector<double> cuts;
    for (const std::vector<Interval>* run : {&first, &second})
        for (const Interval& interval : *run) {
            cuts.push_back(interval.start);
            cuts.push_back(interval.end);
        }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    auto seen = [](const std::vector<Interval>& run, double u, bool& covered) {
        covered = false;
        for (const Interval& interval : run) {
            if (u >= interval.start && u <= interval.end) {
                covered = true;
                if (interval.visible)
                    return true;
            }
        }
        return false;
    };
    std::vector<Interval> merged;
    for (std::size_t i = 1; i < cuts.size(); ++i) {
        const double mid = 0.5 * (cuts[i - 1] + cuts[i]);
        bool in_first = false, in_second = false;
        const bool visible = seen(first, mid, in_first);
        if (!in_first)
            continue;
        const bool also = seen(second, mid, in_second);
        const bool either = visible || also;
        if (!merged.empty() && merged.back().visible == either && merged.back().end == cuts[i - 1])
            merged.back().end = cuts[i];
        else
            merged.push_back({cuts[i - 1], cuts[i], either});
    }
    return merged;
}

// The stretches of each edge of each part in a run turned the other way, by the edge's part and index.
std::map<std::pair<int, int>, std::vector<Interval>> OppositeIntervals(const std::vector<TopoDS_Shape>& parts,
                                                                       const gp_Ax2& view, double tolerance)
{
    std::map<std::pair<int, int>, std::vector<Interval>> found;
    const gp_Ax2 opposite = TurnedView(view, -1);
    const Handle(HLRBRep_Algo) algo = HideIn(parts, opposite);
    const Handle(HLRBRep_Data) data = algo->DataStructure();
    if (data.IsNull())
        return found;
    const SplitSnapper snapper =
        SnappedSplits(*data, parts, view, opposite, tolerance * ViewShare(parts, MakeProjector(view)), tolerance);
    const TopTools_IndexedMapOfShape& edge_shapes = data->EdgeMap();
    ForEachPart(algo, parts, [&](int s, int e1, int e2, const HLRTopoBRep_Data* outlines, const PartSources& sources) {
        for (int ie = e1; ie <= e2 && ie <= edge_shapes.Extent(); ++ie) {
            const SourceRef source = sources.Find(edge_shapes(ie), outlines);
            // Several of the algorithm's edges may stand for one edge of the part (pieces of it).
            if (source.kind == SourceKind::Edge) {
                const std::vector<Interval>& intervals = snapper.Intervals(ie);
                std::vector<Interval>& all = found[{s, source.index}];
                all.insert(all.end(), intervals.begin(), intervals.end());
            }
        }
    });
    return found;
}

void RunExact(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, double tolerance, double sampling,
              bool smooth_edges, bool turned, std::vector<ProjectedPart>* result)
{
    const Handle(HLRBRep_Algo) algo = HideIn(parts, turned ? TurnedView(view) : view);
    if (!result)
        return;

    result->assign(parts.size(), ProjectedPart());
    const Handle(HLRBRep_Data) data = algo->DataStructure();
    if (data.IsNull())
        return;
    const HLRAlgo_Projector projector = MakeProjector(view);
    // Turned, the stretches of the edges with their splits moved to the view's, and those the
    // view turned the other way sees.
    std::optional<SplitSnapper> snapper;
    std::map<std::pair<int, int>, std::vector<Interval>> opposite;
    if (turned) {
        snapper.emplace(SnappedSplits(*data, parts, view, TurnedView(view), sampling, tolerance));
        opposite = OppositeIntervals(parts, view, tolerance);
    }
    HLRBRep_Array1OfEData& edges = data->EDataArray();
    const TopTools_IndexedMapOfShape& edge_shapes = data->EdgeMap();
    ForEachPart(algo, parts, [&](int s, int e1, int e2, const HLRTopoBRep_Data* outlines, const PartSources& sources) {
        ProjectedPart& out = (*result)[static_cast<std::size_t>(s - 1)];
        // The pieces of smooth edges drawn as the view's outline, and the faces beside them.
        std::vector<std::size_t> outline_edges;
        std::vector<int> outline_faces;
        for (int ie = e1; ie <= e2; ++ie) {
            HLRBRep_EdgeData& edge = edges.ChangeValue(ie);
            if (!edge.Selected() || edge.Vertical())
                continue;
            SourceRef source = ie <= edge_shapes.Extent() ? sources.Find(edge_shapes(ie), outlines) : SourceRef();
            // A smooth edge is drawn where it is the outline of the view itself (which the turned
            // view may see a hair beside it, or not at all).
            const bool smooth = source.kind == SourceKind::Edge && (edge.Rg1Line() || edge.RgNLine());
            const bool on_outline = smooth && sources.OnOutline(source.index, view.Direction());
            if (smooth && !on_outline) {
                if (!smooth_edges)
                    continue;
                source.smooth = true;
            }
            if (on_outline)
                sources.FacesBeside(source.index, outline_faces);
            const std::size_t first_piece = out.curves.size();
            const HLRBRep_Curve& curve = edge.Geometry();
            std::vector<Interval> intervals = snapper ? snapper->Intervals(ie) : IntervalsOf(edge.Status());
            if (source.kind == SourceKind::Edge && !opposite.empty()) {
                const auto other = opposite.find({s, source.index});
                if (other != opposite.end())
                    intervals = SeenInEither(intervals, other->second);
            }
            // The visible pieces first, then the hidden ones.
            for (const bool wanted : {true, false}) {
                for (const Interval& interval : intervals) {
                    if (interval.visible != wanted)
                        continue;
                    bool visible = interval.visible;
                    if (visible && source.kind == SourceKind::Edge &&
                        sources.BehindEdgeOnFace(source.index, curve.Value3D(0.5 * (interval.start + interval.end)),
                                                 view.Direction(), tolerance))
                        visible = false;
                    AddPiece(curve, projector, sampling, interval.start, interval.end, visible, source, out);
                }
            }
            if (on_outline)
                for (std::size_t i = first_piece; i < out.curves.size(); ++i)
                    outline_edges.push_back(i);
        }
        DropOutlinesAlongEdges(out, outline_edges, outline_faces, kAlong * tolerance);
    });
}

// Triangulates the parts, on jobs threads: each face is triangulated alone to the same
// deflection, so the triangles do not depend on how many threads share the faces.
void Triangulate(const std::vector<TopoDS_Shape>& parts, double tolerance, int jobs)
{
    if (jobs == 1) {
        for (const TopoDS_Shape& part : parts)
            BRepMesh_IncrementalMesh mesh(part, tolerance, false, 0.5, false);
        return;
    }
    TopoDS_Compound all;
    BRep_Builder builder;
    builder.MakeCompound(all);
    for (const TopoDS_Shape& part : parts)
        builder.Add(all, part);
    // Open CASCADE's own pool, so that the number of threads is the one asked for.
    OSD_Parallel::SetUseOcctThreads(true);
    const Handle(OSD_ThreadPool)& pool = OSD_ThreadPool::DefaultPool();
    const int threads = jobs > 0 ? jobs : OSD_Parallel::NbLogicalProcessors();
    if (pool->NbThreads() != threads && !pool->IsInUse())
        pool->Init(threads);
    BRepMesh_IncrementalMesh mesh(all, tolerance, false, 0.5, true);
}

// Over parts triangulated to the tolerance.
void RunPolygonal(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, double tolerance, bool smooth_edges,
                  std::vector<ProjectedPart>* result)
{
    Handle(HLRBRep_PolyAlgo) algo = new HLRBRep_PolyAlgo();
    for (const TopoDS_Shape& part : parts)
        algo->Load(part);
    algo->Projector(MakeProjector(view));
    algo->Update();
    if (!result)
        return;

    result->assign(parts.size(), ProjectedPart());
    // Which part a shape (edge or face) belongs to.
    TopTools_DataMapOfShapeInteger owner;
    std::vector<PartSources> sources;
    sources.reserve(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        sources.emplace_back(parts[p], nullptr);
        TopTools_IndexedMapOfShape shapes;
        TopExp::MapShapes(parts[p], TopAbs_EDGE, shapes);
        TopExp::MapShapes(parts[p], TopAbs_FACE, shapes);
        for (int i = 1; i <= shapes.Extent(); ++i)
            if (!owner.IsBound(shapes(i)))
                owner.Bind(shapes(i), static_cast<int>(p));
    }
    const double join = tolerance * 1e-6;
    for (algo->InitHide(); algo->MoreHide(); algo->NextHide()) {
        HLRAlgo_EdgeStatus status;
        TopoDS_Shape shape;
        Standard_Boolean reg1 = false, regn = false, outline = false, internal = false;
        const HLRAlgo_BiPoint::PointsT& points = algo->Hide(status, shape, reg1, regn, outline, internal);
        const int* part = owner.Seek(shape);
        if (!part)
            continue;
        SourceRef source;
        if (shape.ShapeType() == TopAbs_FACE) {
            source = sources[static_cast<std::size_t>(*part)].FindFace(shape);
        } else {
            source = sources[static_cast<std::size_t>(*part)].Find(shape, nullptr);
            if (!outline && (reg1 || regn)) {
                if (!smooth_edges)
                    continue;
                source.smooth = true;
            }
        }
        const gp_XY p1 = points.PntP12D();
        const gp_XY p2 = points.PntP22D();
        ProjectedPart& out = (*result)[static_cast<std::size_t>(*part)];
        auto add = [&](double a, double b, bool visible) {
            const gp_Pnt2d from(p1 + (p2 - p1) * a);
            const gp_Pnt2d to(p1 + (p2 - p1) * b);
            if (!out.curves.empty()) {
                ProjectedCurve& last = out.curves.back();
                if (!last.is_arc && last.visible == visible && last.smooth == source.smooth && last.source == source.kind &&
                    last.source_index == source.index && last.points.back().Distance(from) <= join) {
                    last.points.push_back(to);
                    return;
                }
            }
            ProjectedCurve piece;
            piece.visible = visible;
            piece.smooth = source.smooth;
            piece.source = source.kind;
            piece.source_index = source.index;
            piece.source_number = source.number;
            piece.points = {from, to};
            out.curves.push_back(std::move(piece));
        };
        ForEachInterval(status, add);
    }
}

// The projected parts as bytes, for the way back from a child process.
class ResultWriter {
public:
    explicit ResultWriter(std::string& out) : m_out(out) {}
    template <class T> void Put(const T& value)
    {
        m_out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void Put(const gp_Pnt2d& p)
    {
        Put(p.X());
        Put(p.Y());
    }
    void Put(const gp_Vec2d& v)
    {
        Put(v.X());
        Put(v.Y());
    }

private:
    std::string& m_out;
};

class ResultReader {
public:
    explicit ResultReader(const std::string& in) : m_in(in) {}
    template <class T> bool Get(T& value)
    {
        if (m_in.size() - m_at < sizeof value)
            return false;
        std::memcpy(&value, m_in.data() + m_at, sizeof value);
        m_at += sizeof value;
        return true;
    }
    bool Get(gp_Pnt2d& p)
    {
        double x, y;
        if (!Get(x) || !Get(y))
            return false;
        p.SetCoord(x, y);
        return true;
    }
    bool Get(gp_Vec2d& v)
    {
        double x, y;
        if (!Get(x) || !Get(y))
            return false;
        v.SetCoord(x, y);
        return true;
    }
    std::size_t Left() const { return m_in.size() - m_at; }

private:
    const std::string& m_in;
    std::size_t m_at = 0;
};

constexpr std::uint32_t kResultMark = 0x524c485a; // "ZHLR"

void EncodeResult(const std::vector<ProjectedPart>& parts, std::string& out)
{
    ResultWriter put(out);
    put.Put(kResultMark);
    put.Put(static_cast<std::uint64_t>(parts.size()));
    for (const ProjectedPart& part : parts) {
        put.Put(static_cast<std::uint64_t>(part.curves.size()));
        for (const ProjectedCurve& curve : part.curves) {
            put.Put(static_cast<std::uint8_t>((curve.visible ? 1 : 0) | (curve.is_arc ? 2 : 0) | (curve.smooth ? 4 : 0)));
            put.Put(static_cast<std::uint8_t>(curve.source));
            put.Put(static_cast<std::int32_t>(curve.source_index));
            put.Put(static_cast<std::int32_t>(curve.source_number));
            if (curve.is_arc) {
                put.Put(curve.center);
                put.Put(curve.axis1);
                put.Put(curve.axis2);
                put.Put(curve.start);
                put.Put(curve.end);
            } else {
                put.Put(static_cast<std::uint64_t>(curve.points.size()));
                for (const gp_Pnt2d& point : curve.points)
                    put.Put(point);
            }
        }
    }
    put.Put(kResultMark);
}

// False when the bytes are not a whole result for that many parts.
bool DecodeResult(const std::string& in, std::size_t count, std::vector<ProjectedPart>& parts)
{
    ResultReader get(in);
    std::uint32_t mark = 0;
    std::uint64_t stored_parts = 0;
    if (!get.Get(mark) || mark != kResultMark || !get.Get(stored_parts) || stored_parts != count)
        return false;
    parts.assign(count, ProjectedPart());
    for (ProjectedPart& part : parts) {
        std::uint64_t curves = 0;
        if (!get.Get(curves) || curves > get.Left())
            return false;
        part.curves.resize(curves);
        for (ProjectedCurve& curve : part.curves) {
            std::uint8_t flags = 0, source = 0;
            std::int32_t index = 0, number = 0;
            if (!get.Get(flags) || !get.Get(source) || !get.Get(index) || !get.Get(number) ||
                source > static_cast<unsigned>(SourceKind::Outline))
                return false;
            curve.visible = flags & 1;
            curve.is_arc = flags & 2;
            curve.smooth = flags & 4;
            curve.source = static_cast<SourceKind>(source);
            curve.source_index = index;
            curve.source_number = number;
            if (curve.is_arc) {
                if (!get.Get(curve.center) || !get.Get(curve.axis1) || !get.Get(curve.axis2) || !get.Get(curve.start) ||
                    !get.Get(curve.end))
                    return false;
            } else {
                std::uint64_t points = 0;
                if (!get.Get(points) || points > get.Left() / (2 * sizeof(double)))
                    return false;
                curve.points.resize(points);
                for (gp_Pnt2d& point : curve.points)
                    if (!get.Get(point))
                        return false;
            }
        }
    }
    return get.Get(mark) && mark == kResultMark && get.Left() == 0;
}

// What the algorithm's time grows with: the model's edges, and the control points of its
// free-form faces (a terrain of one face with 100,000 of them takes longer than a motor).
double ModelWeight(const std::vector<TopoDS_Shape>& parts)
{
    double weight = 0;
    for (const TopoDS_Shape& part : parts) {
        TopTools_IndexedMapOfShape edges, faces;
        TopExp::MapShapes(part, TopAbs_EDGE, edges);
        TopExp::MapShapes(part, TopAbs_FACE, faces);
        weight += edges.Extent();
        for (int f = 1; f <= faces.Extent(); ++f) {
            const BRepAdaptor_Surface surface(TopoDS::Face(faces(f)), false);
            if (surface.GetType() == GeomAbs_BSplineSurface || surface.GetType() == GeomAbs_BezierSurface)
                weight += static_cast<double>(surface.NbUPoles()) * surface.NbVPoles() * kWeightPerPole;
        }
    }
    return weight;
}

bool RemoveHere(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, const HlrOptions& options, bool turned,
                std::vector<ProjectedPart>& result, std::string& message)
{
    result.clear();
    try {
        const HlrScale scale = HlrScaleOf(parts, view, options);
        if (!RemoveInShares(parts, view, options, scale, turned, result)) {
            TriangulateForRemoval(parts, options, scale);
            RemoveShareHere(parts, view, options, scale, turned, result);
        }
        // The projector works with directions only; the view's origin is moved to 0, 0 here.
        gp_Pnt2d origin;
        MakeProjector(view).Project(view.Location(), origin);
        const gp_Vec2d shift(origin, gp_Pnt2d(0, 0));
        if (shift.SquareMagnitude() > 0) {
            for (ProjectedPart& part : result) {
                for (ProjectedCurve& curve : part.curves) {
                    curve.center.Translate(shift);
                    for (gp_Pnt2d& point : curve.points)
                        point.Translate(shift);
                }
            }
        }
        return true;
    } catch (const Standard_Failure& failure) {
        message = std::string("hidden-line removal failed: ") +
                  (failure.GetMessageString() ? failure.GetMessageString() : "an Open CASCADE error");
    } catch (const std::exception& failure) {
        message = std::string("hidden-line removal failed: ") + failure.what();
    }
    result.clear();
    return false;
}

} // namespace

double HlrTolerance(const std::vector<TopoDS_Shape>& parts, const HlrOptions& options)
{
    return options.relative_tolerance * ModelSize(parts);
}

double HlrTimeBudget(const std::vector<TopoDS_Shape>& parts, const HlrOptions& options)
{
    if (options.time_budget >= 0)
        return options.time_budget;
    return kBudgetBase + kBudgetPerEdge * ModelWeight(parts);
}

namespace {

// What a child's failure says to the user.
std::string FailureMessage(const ChildResult& child, double budget)
{
    switch (child.outcome) {
    case ChildOutcome::Succeeded: return "hidden-line removal failed: its result came back incomplete";
    case ChildOutcome::Failed:
        return child.output.empty() ? std::string("hidden-line removal failed") : child.output;
    case ChildOutcome::Crashed:
        return "hidden-line removal crashed on the model (signal " + std::to_string(child.signal) + ")";
    case ChildOutcome::TimedOut:
        return "hidden-line removal took longer than its time budget of " + FormatSeconds(budget) +
               " for this model (--hlr-timeout SECONDS sets another, 0 none)";
    case ChildOutcome::NoChild: break;
    }
    return "hidden-line removal could not start its process (" + std::string(std::strerror(child.error)) +
           "), so its time budget could not be kept";
}

} // namespace

namespace {

// The work a worker program is sent: the options, the view, and the parts as one compound in
// Open CASCADE's binary form, which keeps every number and the sharing of sub-shapes, so that the
// worker removes hidden lines from the very shapes a forked child would have.
constexpr std::uint32_t kWorkMark = 0x574c485a; // "ZHLW"
// The view goes as its bytes: the worker is this program, and the axes built anew from their
// directions could differ in the last bits.
static_assert(std::is_trivially_copyable_v<gp_Ax2>);

void EncodeWork(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, const HlrOptions& options, bool turned,
                std::string& out)
{
    ResultWriter put(out);
    put.Put(kWorkMark);
    put.Put(static_cast<std::uint8_t>(turned));
    put.Put(static_cast<std::uint8_t>(options.method));
    put.Put(static_cast<std::uint8_t>(options.smooth_edges));
    put.Put(options.relative_tolerance);
    put.Put(static_cast<std::int32_t>(options.jobs));
    put.Put(view);
    put.Put(static_cast<std::uint64_t>(parts.size()));
    BRep_Builder builder;
    TopoDS_Compound all;
    builder.MakeCompound(all);
    for (const TopoDS_Shape& part : parts) {
        put.Put(static_cast<std::uint8_t>(part.IsNull()));
        if (!part.IsNull())
            builder.Add(all, part);
    }
    std::ostringstream shapes;
    BinTools::Write(all, shapes);
    const std::string bytes = shapes.str();
    put.Put(static_cast<std::uint64_t>(bytes.size()));
    out += bytes;
}

bool DecodeWork(const std::string& in, std::vector<TopoDS_Shape>& parts, gp_Ax2& view, HlrOptions& options,
                bool& turned)
{
    ResultReader get(in);
    std::uint32_t mark = 0;
    std::uint8_t turn = 0, method = 0, smooth = 0;
    std::int32_t jobs = 0;
    std::uint64_t count = 0, size = 0;
    if (!get.Get(mark) || mark != kWorkMark || !get.Get(turn) || !get.Get(method) || !get.Get(smooth) ||
        !get.Get(options.relative_tolerance) || !get.Get(jobs) || !get.Get(view) || !get.Get(count) ||
        count > get.Left() || method > static_cast<unsigned>(HlrMethod::Polygonal))
        return false;
    turned = turn != 0;
    options.method = static_cast<HlrMethod>(method);
    options.smooth_edges = smooth != 0;
    options.jobs = jobs;
    std::vector<bool> empty(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t null = 0;
        if (!get.Get(null))
            return false;
        empty[i] = null != 0;
    }
    if (!get.Get(size) || size != get.Left())
        return false;
    std::istringstream shapes(in.substr(in.size() - size));
    TopoDS_Shape all;
    BinTools::Read(all, shapes);
    parts.assign(count, TopoDS_Shape());
    TopoDS_Iterator part(all);
    for (std::size_t i = 0; i < count; ++i) {
        if (empty[i])
            continue;
        if (!part.More())
            return false;
        parts[i] = part.Value();
        part.Next();
    }
    return !part.More();
}

} // namespace

void RunHlrWorker()
{
    std::string in;
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(kChildInputFd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        in.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    std::string out;
    bool ok = false;
    try {
        std::vector<TopoDS_Shape> parts;
        gp_Ax2 view;
        HlrOptions options;
        bool turned = false;
        if (!DecodeWork(in, parts, view, options, turned)) {
            out = "hidden-line removal failed: its process was sent incomplete work";
        } else {
            std::vector<ProjectedPart> projected;
            ok = RemoveHere(parts, view, options, turned, projected, out);
            if (ok)
                EncodeResult(projected, out);
        }
    } catch (const Standard_Failure& failure) {
        out = std::string("hidden-line removal failed: ") +
              (failure.GetMessageString() ? failure.GetMessageString() : "an Open CASCADE error");
    } catch (const std::exception& failure) {
        out = std::string("hidden-line removal failed: ") + failure.what();
    }
    LeaveChild(kChildOutputFd, out, ok);
}

bool RemoveHiddenLines(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, const HlrOptions& options,
                       std::vector<ProjectedPart>& result, std::string& message)
{
    result.clear();
    const double budget = HlrTimeBudget(parts, options);
    if (!(budget > 0))
        return RemoveHere(parts, view, options, true, result, message);
    // Open CASCADE's algorithms cannot be interrupted: they run in children that are killed
    // when their time is up, and hand their result back. The exact algorithm runs twice at
    // once, in the view and in the turned view: the view's own result (it splits lines exactly)
    // is taken unless its work runs past a share more than the turned one's, which is when the
    // view meets the algorithm's degenerate cases. Work is the children's processor time, not
    // the time they take: the choice, and so the figure, must not change with the machine's load.
    auto work = [&](bool turned) {
        return [&, turned](std::string& out) {
            std::vector<ProjectedPart> projected;
            std::string said;
            if (!RemoveHere(parts, view, options, turned, projected, said)) {
                out = said;
                return false;
            }
            EncodeResult(projected, out);
            return true;
        };
    };
    const bool race = options.method == HlrMethod::Exact;
    std::string sent; // the work as a worker program is sent it; its first flag says "turned"
    if (!options.worker_program.empty())
        EncodeWork(parts, view, options, false, sent);
    auto start = [&](ChildProcess& child, bool turned) {
        if (options.worker_program.empty())
            return child.Start(work(turned));
        sent[sizeof kWorkMark] = turned ? 1 : 0;
        return child.StartProgram({options.worker_program, kHlrWorkerCommand}, sent);
    };
    ChildProcess own, turned;
    if (!start(turned, true) || (race && !start(own, false))) {
        message = FailureMessage(turned.Running() ? own.Finish() : turned.Finish(), budget);
        return false;
    }
    auto accept = [&](const ChildResult& child) {
        return child.outcome == ChildOutcome::Succeeded && DecodeResult(child.output, parts.size(), result);
    };
    // The most work the view's own removal may take, against the turned one's.
    // The turned child removes hidden lines twice, turned either way: the view's own is held
    // against one of those.
    auto ownMayTake = [](double turnedWork) { return kOwnWorkShare * turnedWork / kTurnedRuns + kOwnWorkSlack; };
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(budget));
    ChildResult own_result, turned_result;
    bool turned_done = false, own_done = !race, own_wanted = race;
    while (Clock::now() < deadline) {
        const int slice = static_cast<int>(std::clamp<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count(), 0, 20));
        if (!own_done && own.Wait(slice)) {
            own_done = true;
            own_result = own.Finish();
        }
        if (!turned_done && turned.Wait(own_done ? slice : 0)) {
            turned_done = true;
            turned_result = turned.Finish();
        }
        const bool turned_ok = turned_done && turned_result.outcome == ChildOutcome::Succeeded;
        // The turned view's work so far is no more than its whole work.
        const double turned_work = turned_done ? turned_result.cpu_seconds : turned.CpuSeconds();
        if (own_wanted && own_done) {
            // A turned view that failed leaves the view's own result, whatever its work.
            const bool within = (turned_done && !turned_ok) || own_result.cpu_seconds <= ownMayTake(turned_work);
            if (own_result.outcome != ChildOutcome::Succeeded) {
                own_wanted = false;
            } else if (within) {
                if (accept(own_result))
                    return true;
                result.clear();
                own_wanted = false;
            } else if (turned_done) {
                own_wanted = false;
            }
        } else if (own_wanted && turned_ok && own.CpuSeconds() > ownMayTake(turned_work)) {
            own_wanted = false;
            own.Finish(); // stalled: its processor is the turned result's no more
            own_done = true;
        }
        if (turned_done && !own_wanted)
            break;
        if (turned_done && !turned_ok && own_done)
            break;
    }
    if (!turned_done)
        turned_result = turned.Finish();
    if (accept(turned_result))
        return true;
    result.clear();
    message = FailureMessage(turned_result, budget);
    return false;
}

void RunHlrAlgorithmOnly(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, const HlrOptions& options)
{
    const double tolerance = options.relative_tolerance * ModelSize(parts);
    if (options.method == HlrMethod::Exact)
        RunExact(parts, view, tolerance, tolerance, options.smooth_edges, false, nullptr);
    else {
        Triangulate(parts, tolerance, options.jobs);
        RunPolygonal(parts, view, tolerance, options.smooth_edges, nullptr);
    }
}

HlrScale HlrScaleOf(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, const HlrOptions& options)
{
    HlrScale scale;
    scale.tolerance = options.relative_tolerance * ModelSize(parts);
    // Curves are sampled to the tolerance's share of the picture, not of the model's diagonal.
    scale.sampling = options.method == HlrMethod::Exact ? scale.tolerance * ViewShare(parts, MakeProjector(view))
                                                         : scale.tolerance;
    return scale;
}

gp_Ax2 HidingView(const gp_Ax2& view, bool turned) { return turned ? TurnedView(view) : view; }

void RemoveShareHere(const std::vector<TopoDS_Shape>& share, const gp_Ax2& view, const HlrOptions& options,
                     const HlrScale& scale, bool turned, std::vector<ProjectedPart>& result)
{
    if (options.method == HlrMethod::Exact)
        RunExact(share, view, scale.tolerance, scale.sampling, options.smooth_edges, turned, &result);
    else
        RunPolygonal(share, view, scale.tolerance, options.smooth_edges, &result);
}

void EncodeProjectedParts(const std::vector<ProjectedPart>& parts, std::string& out) { EncodeResult(parts, out); }

bool DecodeProjectedParts(const std::string& in, std::size_t count, std::vector<ProjectedPart>& parts)
{
    return DecodeResult(in, count, parts);
}

void TriangulateForRemoval(const std::vector<TopoDS_Shape>& parts, const HlrOptions& options, const HlrScale& scale)
{
    if (options.method == HlrMethod::Polygonal)
        Triangulate(parts, scale.tolerance, options.jobs);
}

} // namespace zelhost
