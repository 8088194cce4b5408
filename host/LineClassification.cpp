#include "host/LineClassification.h"

#include "host/LineChaining.h"
#include "host/ViewProjection.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRep_Tool.hxx>
#include <Geom2d_Curve.hxx>
#include <gp_Circ.hxx>
#include <gp_Elips.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <limits>
#include <vector>

namespace zelhost {
namespace {

// Below this sine a face is taken as seen edge-on, and an edge as seen end-on.
constexpr double kEdgeOn = 0.02;

// The view's projection of points and directions, as RemoveHiddenLines gives its coordinates.
struct Projection {
    HLRAlgo_Projector projector;
    gp_Vec2d shift;
    gp_Pnt2d zero; // where the model's origin projects to

    explicit Projection(const gp_Ax2& view) : projector(MakeProjector(view))
    {
        gp_Pnt2d origin;
        projector.Project(view.Location(), origin);
        shift = gp_Vec2d(origin, gp_Pnt2d(0, 0));
        projector.Project(gp_Pnt(0, 0, 0), zero);
    }
    gp_Pnt2d Point(const gp_Pnt& p) const
    {
        gp_Pnt2d q;
        projector.Project(p, q);
        return q.Translated(shift);
    }
    // The projection is parallel: a direction projects as the point it leads to from the origin.
    gp_Vec2d Direction(const gp_Vec& v) const
    {
        gp_Pnt2d q;
        projector.Project(gp_Pnt(v.XYZ()), q);
        return gp_Vec2d(zero, q);
    }
};

// One face along an edge: its surface, the edge's curve on it, and which side of that curve (in
// the surface's parameters) the face lies on.
struct FaceSide {
    Handle(BRepAdaptor_Surface) surface;
    Handle(Geom2d_Curve) pcurve;
    double side = 0; // +1: left of the curve's direction, -1: right; 0 unknown
};

// A source edge of a part with what classifying its points needs.
struct EdgeGeometry {
    Handle(BRepAdaptor_Curve) curve;
    std::vector<double> u;          // parameters of the samples
    std::vector<gp_Pnt2d> projected; // the samples in the view
    std::vector<FaceSide> faces;
    bool usable = false;  // false: every point is interior
    bool boundary = false; // bounds one face only: every point is an outline
};

// Which side of the edge's curve on the face the face lies, in the surface's parameters: left of
// the edge where the face's wires (the face taken forward) run it forward, the convention of the
// boundary representation.
double SideOfFace(const TopoDS_Face& face, const TopoDS_Edge& edge)
{
    for (TopExp_Explorer it(face.Oriented(TopAbs_FORWARD), TopAbs_EDGE); it.More(); it.Next())
        if (it.Current().IsSame(edge))
            return it.Current().Orientation() == TopAbs_FORWARD    ? 1
                   : it.Current().Orientation() == TopAbs_REVERSED ? -1
                                                                   : 0;
    return 0;
}

// The parts' edges, read as they are first asked for.
class EdgeCatalogue {
public:
    EdgeCatalogue(const TopoDS_Shape& part, const Projection& projection) : m_part(part), m_projection(projection)
    {
    }

    const EdgeGeometry& Edge(int index)
    {
        std::unique_ptr<EdgeGeometry>& slot = m_geometry[index];
        if (!slot) {
            slot = std::make_unique<EdgeGeometry>();
            try {
                Read(index, *slot);
            } catch (const Standard_Failure&) {
                *slot = EdgeGeometry();
            }
        }
        return *slot;
    }

private:
    void Read(int index, EdgeGeometry& geometry)
    {
        if (m_edges.IsEmpty()) {
            TopExp::MapShapes(m_part, TopAbs_EDGE, m_edges);
            TopExp::MapShapesAndUniqueAncestors(m_part, TopAbs_EDGE, TopAbs_FACE, m_faces_of);
        }
        if (index < 1 || index > m_edges.Extent())
            return;
        const TopoDS_Edge& edge = TopoDS::Edge(m_edges(index));
        if (BRep_Tool::Degenerated(edge))
            return;
        geometry.curve = new BRepAdaptor_Curve(edge);
        const double first = geometry.curve->FirstParameter(), last = geometry.curve->LastParameter();
        if (!std::isfinite(first) || !std::isfinite(last) || !(last > first))
            return;
        constexpr int kSamples = 64;
        for (int i = 0; i <= kSamples; ++i) {
            const double u = first + (last - first) * i / kSamples;
            geometry.u.push_back(u);
            geometry.projected.push_back(m_projection.Point(geometry.curve->Value(u)));
        }
        const TopTools_ListOfShape* faces = m_faces_of.Seek(edge);
        if (!faces || faces->IsEmpty())
            return;
        for (const TopoDS_Shape& shape : *faces) {
            const TopoDS_Face& face = TopoDS::Face(shape);
            // A seam lies inside its face.
            if (BRep_Tool::IsClosed(edge, face))
                return;
            FaceSide side;
            double f = 0, l = 0;
            side.pcurve = BRep_Tool::CurveOnSurface(edge, face, f, l);
            if (side.pcurve.IsNull())
                return;
            side.surface = new BRepAdaptor_Surface(face, false);
            side.side = SideOfFace(face, edge);
            if (side.side == 0)
                return;
            geometry.faces.push_back(side);
        }
        if (geometry.faces.size() > 2)
            return;
        geometry.boundary = geometry.faces.size() == 1;
        geometry.usable = true;
    }

    TopoDS_Shape m_part;
    const Projection& m_projection;
    TopTools_IndexedMapOfShape m_edges;
    TopTools_IndexedDataMapOfShapeListOfShape m_faces_of;
    std::map<int, std::unique_ptr<EdgeGeometry>> m_geometry;
};

double Cross(const gp_Vec2d& a, const gp_Vec2d& b) { return a.X() * b.Y() - a.Y() * b.X(); }

// The edge's parameter whose projection lies nearest q, between the samples that lie nearest:
// close enough to tell the faces' sides by, and no curve is evaluated.
double Locate(const EdgeGeometry& edge, const gp_Pnt2d& q)
{
    double best_u = edge.u.front();
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < edge.projected.size(); ++i) {
        const gp_Pnt2d& a = edge.projected[i - 1];
        const gp_Vec2d ab(a, edge.projected[i]);
        const double length2 = ab.SquareMagnitude();
        const double t = length2 > 0 ? std::clamp(gp_Vec2d(a, q).Dot(ab) / length2, 0.0, 1.0) : 0.0;
        const double d = q.SquareDistance(gp_Pnt2d(a.XY() + ab.XY() * t));
        if (d < nearest) {
            nearest = d;
            best_u = edge.u[i - 1] + (edge.u[i] - edge.u[i - 1]) * t;
        }
    }
    return best_u;
}

// Whether the edge is an outline at parameter u.
bool OutlineAt(const EdgeGeometry& edge, const Projection& projection, double u)
{
    if (edge.boundary)
        return true;
    gp_Pnt p;
    gp_Vec tangent;
    edge.curve->D1(u, p, tangent);
    const gp_Vec2d along = projection.Direction(tangent);
    if (along.Magnitude() <= kEdgeOn * tangent.Magnitude())
        return false;
    double sides[2] = {0, 0};
    for (std::size_t k = 0; k < edge.faces.size() && k < 2; ++k) {
        const FaceSide& face = edge.faces[k];
        gp_Pnt2d uv;
        gp_Vec2d duv;
        face.pcurve->D1(u, uv, duv);
        const gp_Vec2d across = gp_Vec2d(-duv.Y(), duv.X()) * face.side;
        gp_Vec du, dv;
        face.surface->D1(uv.X(), uv.Y(), p, du, dv);
        const gp_Vec into = du * across.X() + dv * across.Y();
        const double length = into.Magnitude();
        if (!(length > 0))
            return false;
        const double sine = Cross(along, projection.Direction(into)) / (along.Magnitude() * length);
        if (std::fabs(sine) < kEdgeOn)
            return true;
        sides[k] = sine;
    }
    return (sides[0] > 0) == (sides[1] > 0);
}

// The polyline as the arc of the edge's projected circle or ellipse it follows, within twice the
// tolerance (a polygonal projection's chords); false when the edge is not a conic or the
// polyline strays from it.
bool AsArc(const EdgeGeometry& edge, const Projection& projection, double tolerance, ProjectedCurve& curve)
{
    if (edge.curve.IsNull() || curve.is_arc || curve.is_bezier || curve.points.size() < 3)
        return false;
    const GeomAbs_CurveType type = edge.curve->GetType();
    gp_Ax2 axes;
    double r1 = 0, r2 = 0;
    if (type == GeomAbs_Circle) {
        const gp_Circ circle = edge.curve->Circle();
        axes = circle.Position();
        r1 = r2 = circle.Radius();
    } else if (type == GeomAbs_Ellipse) {
        const gp_Elips ellipse = edge.curve->Ellipse();
        axes = ellipse.Position();
        r1 = ellipse.MajorRadius();
        r2 = ellipse.MinorRadius();
    } else {
        return false;
    }
    ProjectedCurve arc = curve;
    arc.points.clear();
    arc.is_arc = true;
    arc.center = projection.Point(axes.Location());
    arc.axis1 = projection.Direction(gp_Vec(axes.XDirection()) * r1);
    arc.axis2 = projection.Direction(gp_Vec(axes.YDirection()) * r2);
    auto at = [&](double t) {
        return gp_Pnt2d(arc.center.XY() + arc.axis1.XY() * std::cos(t) + arc.axis2.XY() * std::sin(t));
    };
    // The conic's angle is the edge's parameter: checked where the edge is.
    const double middle = 0.5 * (edge.u.front() + edge.u.back());
    if (at(middle).Distance(projection.Point(edge.curve->Value(middle))) > tolerance)
        return false;
    const std::vector<double> lengths = PolylineLengths(curve.points);
    const double u0 = Locate(edge, curve.points.front());
    const double u1 = Locate(edge, curve.points.back());
    const double um = Locate(edge, SubPolyline(curve.points, lengths, 0.5 * lengths.back(), 0.5 * lengths.back()).front());
    const double lo = std::min(u0, u1), hi = std::max(u0, u1);
    // Closed: round the whole conic, not a short piece whose ends lie close together.
    double whole = 0;
    for (std::size_t i = 1; i < edge.projected.size(); ++i)
        whole += edge.projected[i - 1].Distance(edge.projected[i]);
    const bool closed =
        curve.points.front().Distance(curve.points.back()) <= tolerance && lengths.back() > 0.5 * whole;
    if (closed) {
        arc.start = edge.u.front();
        arc.end = edge.u.back();
    } else if (um >= lo && um <= hi) {
        arc.start = lo;
        arc.end = hi;
    } else {
        // Across the conic's seam.
        arc.start = hi;
        arc.end = lo + 2 * M_PI;
    }
    if (!(arc.end > arc.start) || arc.end - arc.start > 2 * M_PI + 1e-9)
        return false;
    for (const gp_Pnt2d& p : curve.points)
        if (at(Locate(edge, p)).Distance(p) > 2 * tolerance)
            return false;
    curve = std::move(arc);
    return true;
}

// A curve's points by a position along it: its angle for an arc, its length for a polyline.
struct Walk {
    const ProjectedCurve& curve;
    std::vector<double> at; // polyline lengths
    double from = 0, to = 0;

    explicit Walk(const ProjectedCurve& c) : curve(c)
    {
        if (c.is_arc) {
            from = c.start;
            to = c.end;
        } else {
            at = PolylineLengths(c.points);
            to = at.empty() ? 0 : at.back();
        }
    }
    bool Closed() const
    {
        if (curve.is_arc)
            return to - from >= 2 * M_PI - 1e-9;
        return curve.points.size() > 2 && curve.points.front().Distance(curve.points.back()) <= 1e-9 * to;
    }
    gp_Pnt2d At(double s) const
    {
        if (curve.is_arc)
            return gp_Pnt2d(curve.center.XY() + curve.axis1.XY() * std::cos(s) + curve.axis2.XY() * std::sin(s));
        return SubPolyline(curve.points, at, s, s).front();
    }
    ProjectedCurve Piece(double a, double b, bool outline) const
    {
        ProjectedCurve piece = curve;
        piece.outline = outline;
        if (curve.is_arc) {
            piece.start = a;
            piece.end = b;
        } else {
            piece.points = SubPolyline(curve.points, at, a, b);
        }
        return piece;
    }
};

void ClassifyPart(EdgeCatalogue& edges, const Projection& projection, double tolerance, ProjectedPart& part)
{
    std::vector<ProjectedCurve> out;
    out.reserve(part.curves.size());
    for (ProjectedCurve& curve : part.curves) {
        if (curve.source != SourceKind::Edge || curve.is_bezier) {
            curve.outline = curve.source == SourceKind::Outline;
            out.push_back(std::move(curve));
            continue;
        }
        const EdgeGeometry& edge = edges.Edge(curve.source_index);
        try {
            AsArc(edge, projection, tolerance, curve);
        } catch (const Standard_Failure&) {
        }
        const Walk walk(curve);
        if (!edge.usable || !(walk.to > walk.from)) {
            curve.outline = edge.usable && edge.boundary;
            out.push_back(std::move(curve));
            continue;
        }
        auto outline = [&](double s) {
            try {
                return OutlineAt(edge, projection, Locate(edge, walk.At(s)));
            } catch (const Standard_Failure&) {
                return false;
            }
        };
        // Samples in the middle of equal stretches, more of them on longer curves.
        const double length = curve.is_arc ? (walk.to - walk.from) * std::max(curve.axis1.Magnitude(), curve.axis2.Magnitude())
                                           : walk.to;
        const int samples =
            curve.points.size() == 2 ? 3 : StepCount(length / (20 * tolerance), 3, 24);
        std::vector<double> at;
        std::vector<bool> classes;
        for (int k = 0; k < samples; ++k) {
            at.push_back(walk.from + (walk.to - walk.from) * (k + 0.5) / samples);
            classes.push_back(outline(at.back()));
        }
        // A hidden line is drawn thin whatever its class: it stays whole (its dashes run
        // through), of the class most of it has.
        if (!curve.visible) {
            curve.outline = 2 * std::count(classes.begin(), classes.end(), true) > samples;
            out.push_back(std::move(curve));
            continue;
        }
        // Where the class changes, found by halving the stretch between two samples.
        const std::size_t first_piece = out.size();
        double begin = walk.from;
        for (int k = 0; k + 1 < samples; ++k) {
            if (classes[k] == classes[k + 1])
                continue;
            double a = at[k], b = at[k + 1];
            for (int i = 0; i < 12; ++i) {
                const double m = 0.5 * (a + b);
                (outline(m) == classes[k] ? a : b) = m;
            }
            const double split = 0.5 * (a + b);
            out.push_back(walk.Piece(begin, split, classes[k]));
            begin = split;
        }
        out.push_back(walk.Piece(begin, walk.to, classes.back()));
        // A closed line that starts and ends in one class: its last piece runs on into its first.
        if (out.size() - first_piece > 2 && classes.front() == classes.back() && walk.Closed()) {
            ProjectedCurve& head = out[first_piece];
            ProjectedCurve& tail = out.back();
            if (curve.is_arc)
                tail.end += head.end - head.start;
            else
                tail.points.insert(tail.points.end(), head.points.begin() + 1, head.points.end());
            head = std::move(tail);
            out.pop_back();
        }
    }
    part.curves = std::move(out);
}

} // namespace

void ClassifyLines(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, double tolerance,
                   std::vector<ProjectedPart>& projected)
{
    const Projection projection(view);
    for (std::size_t p = 0; p < parts.size() && p < projected.size(); ++p) {
        EdgeCatalogue edges(parts[p], projection);
        ClassifyPart(edges, projection, tolerance, projected[p]);
    }
}

} // namespace zelhost
