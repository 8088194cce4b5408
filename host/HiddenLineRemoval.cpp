#include "host/HiddenLineRemoval.h"

#include "host/ViewProjection.h"

#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <Bnd_Box.hxx>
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
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <gp_Circ2d.hxx>
#include <gp_Elips2d.hxx>

#include <algorithm>
#include <cmath>

namespace zelhost {
namespace {

struct SourceRef {
    SourceKind kind = SourceKind::Unknown;
    int index = 0;
    int number = 0;
    bool smooth = false; // an edge between tangent faces, or a seam: not drawn
};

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

    void Sample(double a, double b, std::vector<gp_Pnt2d>& out) const
    {
        constexpr int kInitial = 8;
        gp_Pnt2d previous = At(a);
        out.push_back(previous);
        for (int i = 0; i < kInitial; ++i) {
            const double u0 = a + (b - a) * i / kInitial;
            const double u1 = i + 1 == kInitial ? b : a + (b - a) * (i + 1) / kInitial;
            const gp_Pnt2d next = At(u1);
            Refine(u0, previous, u1, next, 0, out);
            previous = next;
        }
    }

private:
    // Bounded depth: at most 2^kMaxDepth pieces per initial piece.
    static constexpr int kMaxDepth = 8;

    void Refine(double u0, const gp_Pnt2d& p0, double u1, const gp_Pnt2d& p1, int depth,
                std::vector<gp_Pnt2d>& out) const
    {
        const double um = 0.5 * (u0 + u1);
        const gp_Pnt2d pm = At(um);
        if (depth < kMaxDepth && DistanceToSegment(pm, p0, p1) > m_tolerance) {
            Refine(u0, p0, um, pm, depth + 1, out);
            Refine(um, pm, u1, p1, depth + 1, out);
            return;
        }
        out.push_back(p1);
    }

    const HLRBRep_Curve& m_curve;
    const HLRAlgo_Projector& m_projector;
    double m_tolerance;
};

// The piece of the curve between the 3D parameters a and b: an arc when the projection is a
// circle or an ellipse that matches the curve's own points, else a line or a polyline.
void AddPiece(const HLRBRep_Curve& curve, const HLRAlgo_Projector& projector, double tolerance, double a, double b,
              bool visible, const SourceRef& source, ProjectedPart& out)
{
    if (!(b > a))
        return;
    ProjectedCurve piece;
    piece.visible = visible;
    piece.source = source.kind;
    piece.source_index = source.index;
    piece.source_number = source.number;
    const CurveSampler sampler(curve, projector, tolerance);
    const GeomAbs_CurveType type = curve.GetType();
    if (type == GeomAbs_Line) {
        piece.points = {sampler.At(a), sampler.At(b)};
        out.curves.push_back(std::move(piece));
        return;
    }
    if (type == GeomAbs_Circle || type == GeomAbs_Ellipse) {
        gp_Pnt2d center;
        gp_Dir2d x, y;
        double r1 = 0, r2 = 0;
        if (type == GeomAbs_Circle) {
            const gp_Circ2d circle = curve.Circle();
            center = circle.Location();
            x = circle.XAxis().Direction();
            y = circle.YAxis().Direction();
            r1 = r2 = circle.Radius();
        } else {
            const gp_Elips2d ellipse = curve.Ellipse();
            center = ellipse.Location();
            x = ellipse.XAxis().Direction();
            y = ellipse.YAxis().Direction();
            r1 = ellipse.MajorRadius();
            r2 = ellipse.MinorRadius();
        }
        const double t0 = curve.Parameter2d(a);
        const double t1 = curve.Parameter2d(b);
        auto on_arc = [&](double t) {
            return gp_Pnt2d(center.XY() + x.XY() * (r1 * std::cos(t)) + y.XY() * (r2 * std::sin(t)));
        };
        const double mid = 0.5 * (a + b);
        if (t1 > t0 && on_arc(t0).Distance(sampler.At(a)) <= tolerance &&
            on_arc(t1).Distance(sampler.At(b)) <= tolerance &&
            on_arc(curve.Parameter2d(mid)).Distance(sampler.At(mid)) <= tolerance) {
            piece.is_arc = true;
            piece.center = center;
            piece.axis1 = gp_Vec2d(x) * r1;
            piece.axis2 = gp_Vec2d(y) * r2;
            piece.start = t0;
            piece.end = t1;
            out.curves.push_back(std::move(piece));
            return;
        }
    }
    sampler.Sample(a, b, piece.points);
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

// The part's lines by their shapes: its edges, and the outlines and internal lines the outliner
// made on its faces. Edges the outliner rebuilt are found through their originals.
class PartSources {
public:
    PartSources(const TopoDS_Shape& part, const HLRTopoBRep_Data* outlines)
    {
        TopExp::MapShapes(part, TopAbs_EDGE, m_edges);
        TopExp::MapShapes(part, TopAbs_FACE, m_faces);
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
    TopTools_DataMapOfShapeInteger m_lines;
    std::vector<SourceRef> m_refs;
};

void RunExact(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, double tolerance,
              std::vector<ProjectedPart>* result)
{
    Handle(HLRBRep_Algo) algo = new HLRBRep_Algo();
    for (const TopoDS_Shape& part : parts)
        algo->Add(part);
    algo->Projector(MakeProjector(view));
    algo->Update();
    algo->Hide();
    if (!result)
        return;

    result->assign(parts.size(), ProjectedPart());
    const Handle(HLRBRep_Data) data = algo->DataStructure();
    if (data.IsNull())
        return;
    const HLRAlgo_Projector& projector = algo->Projector();
    HLRBRep_Array1OfEData& edges = data->EDataArray();
    const TopTools_IndexedMapOfShape& edge_shapes = data->EdgeMap();
    for (int s = 1; s <= algo->NbShapes() && s <= static_cast<int>(parts.size()); ++s) {
        HLRBRep_ShapeBounds& bounds = algo->ShapeBounds(s);
        int v1, v2, e1, e2, f1, f2;
        bounds.Bounds(v1, v2, e1, e2, f1, f2);
        const HLRTopoBRep_Data* outlines = bounds.Shape().IsNull() ? nullptr : &bounds.Shape()->DataStructure();
        const PartSources sources(parts[static_cast<std::size_t>(s - 1)], outlines);
        ProjectedPart& out = (*result)[static_cast<std::size_t>(s - 1)];
        for (int ie = e1; ie <= e2; ++ie) {
            HLRBRep_EdgeData& edge = edges.ChangeValue(ie);
            if (!edge.Selected() || edge.Vertical())
                continue;
            SourceRef source = ie <= edge_shapes.Extent() ? sources.Find(edge_shapes(ie), outlines) : SourceRef();
            if (source.kind == SourceKind::Edge && (edge.Rg1Line() || edge.RgNLine()))
                continue;
            const HLRBRep_Curve& curve = edge.Geometry();
            ForEachInterval(edge.Status(), [&](double start, double end, bool visible) {
                AddPiece(curve, projector, tolerance, start, end, visible, source, out);
            });
        }
    }
}

void RunPolygonal(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, double tolerance,
                  std::vector<ProjectedPart>* result)
{
    Handle(HLRBRep_PolyAlgo) algo = new HLRBRep_PolyAlgo();
    for (const TopoDS_Shape& part : parts) {
        BRepMesh_IncrementalMesh mesh(part, tolerance, false, 0.5, false);
        algo->Load(part);
    }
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
            if (!outline && (reg1 || regn))
                continue;
        }
        const gp_XY p1 = points.PntP12D();
        const gp_XY p2 = points.PntP22D();
        ProjectedPart& out = (*result)[static_cast<std::size_t>(*part)];
        auto add = [&](double a, double b, bool visible) {
            const gp_Pnt2d from(p1 + (p2 - p1) * a);
            const gp_Pnt2d to(p1 + (p2 - p1) * b);
            if (!out.curves.empty()) {
                ProjectedCurve& last = out.curves.back();
                if (!last.is_arc && last.visible == visible && last.source == source.kind &&
                    last.source_index == source.index && last.points.back().Distance(from) <= join) {
                    last.points.push_back(to);
                    return;
                }
            }
            ProjectedCurve piece;
            piece.visible = visible;
            piece.source = source.kind;
            piece.source_index = source.index;
            piece.source_number = source.number;
            piece.points = {from, to};
            out.curves.push_back(std::move(piece));
        };
        ForEachInterval(status, add);
    }
}

} // namespace

bool RemoveHiddenLines(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, const HlrOptions& options,
                       std::vector<ProjectedPart>& result, std::string& message)
{
    result.clear();
    try {
        const double tolerance = options.relative_tolerance * ModelSize(parts);
        if (options.method == HlrMethod::Exact)
            RunExact(parts, view, tolerance, &result);
        else
            RunPolygonal(parts, view, tolerance, &result);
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

double HlrTolerance(const std::vector<TopoDS_Shape>& parts, const HlrOptions& options)
{
    return options.relative_tolerance * ModelSize(parts);
}

void RunHlrAlgorithmOnly(const std::vector<TopoDS_Shape>& parts, const gp_Ax2& view, const HlrOptions& options)
{
    const double tolerance = options.relative_tolerance * ModelSize(parts);
    if (options.method == HlrMethod::Exact)
        RunExact(parts, view, tolerance, nullptr);
    else
        RunPolygonal(parts, view, tolerance, nullptr);
}

} // namespace zelhost
