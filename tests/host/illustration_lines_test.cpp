// The populated lines as an illustrator draws them: pieces of one source line joined, a hidden
// line along a visible one drawn once, outlines told from interior edges, curves as arcs and
// Bézier paths, and cutaways (parts hidden whole left out of the hidden-line removal).
#include "host/CurveFitting.h"
#include "host/Cutaway.h"
#include "host/LineChaining.h"
#include "host/LineClasses.h"
#include "host/LineClassification.h"
#include "host/OcctPopulator.h"
#include "host/ViewProjection.h"
#include "host/ScenePopulation.h"
#include "tests/host/HostTestSupport.h"
#include "tests/support/Fig2dRun.h"

#include <zelservices/operations/OperationHandler.h>
#include <zelservices/platform/services/LineStyles.h>

#include <BRepAdaptor_Curve.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using namespace zelhost;
using namespace zelk;
using namespace zelk::illustration2d;

constexpr double kPi = 3.141592653589793;
constexpr const char* kMissing = "Open CASCADE's sample models are not installed (Debian package occt-misc)";

ProjectedCurve Polyline(std::vector<gp_Pnt2d> points, bool visible = true, int edge = 1)
{
    ProjectedCurve curve;
    curve.visible = visible;
    curve.source = SourceKind::Edge;
    curve.source_index = edge;
    curve.points = std::move(points);
    return curve;
}

ProjectedCurve Arc(double start, double end, bool visible = true, int edge = 1)
{
    ProjectedCurve curve = Polyline({}, visible, edge);
    curve.is_arc = true;
    curve.center = gp_Pnt2d(0, 0);
    curve.axis1 = gp_Vec2d(10, 0);
    curve.axis2 = gp_Vec2d(0, 5);
    curve.start = start;
    curve.end = end;
    return curve;
}

double Length(const std::vector<gp_Pnt2d>& points)
{
    double length = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        length += points[i - 1].Distance(points[i]);
    return length;
}

TEST(LineChaining, PiecesOfOneSourceLineJoinInAnyOrderAndDirection)
{
    ProjectedPart part;
    // One edge in three pieces, given out of order and one reversed; another edge and a hidden
    // piece of the first touch them but stay apart.
    part.curves = {Polyline({{2, 0}, {3, 1}}), Polyline({{1, 0}, {0, 0}}), Polyline({{1, 0}, {2, 0}}),
                   Polyline({{3, 1}, {4, 1}}, true, 2), Polyline({{3, 1}, {3, 5}}, false)};
    ChainPieces(part, 1e-6);
    ASSERT_EQ(part.curves.size(), 3u);
    const ProjectedCurve& joined = part.curves[0];
    ASSERT_EQ(joined.points.size(), 4u);
    EXPECT_NEAR(Length(joined.points), 2 + std::sqrt(2.0), 1e-12);
    // The ends are the chain's ends, whichever way it runs.
    const bool forwards = joined.points.front().Distance(gp_Pnt2d(0, 0)) < 1e-12;
    EXPECT_TRUE(forwards || joined.points.back().Distance(gp_Pnt2d(0, 0)) < 1e-12);
    EXPECT_LT((forwards ? joined.points.back() : joined.points.front()).Distance(gp_Pnt2d(3, 1)), 1e-12);
    EXPECT_EQ(part.curves[1].source_index, 2);
    EXPECT_FALSE(part.curves[2].visible);
}

TEST(LineChaining, ArcsOfOneEllipseJoinAcrossTheFullTurn)
{
    ProjectedPart part;
    part.curves = {Arc(5.5, 2 * kPi), Arc(0, 1), Arc(2, 3), Arc(1, 1.5, false)};
    ChainPieces(part, 1e-6);
    ASSERT_EQ(part.curves.size(), 3u);
    double sweeps = 0;
    for (const ProjectedCurve& curve : part.curves) {
        ASSERT_TRUE(curve.is_arc);
        if (curve.visible && curve.end - curve.start > 1.5) {
            EXPECT_NEAR(curve.start, 5.5, 1e-12);
            EXPECT_NEAR(curve.end, 2 * kPi + 1, 1e-12);
        }
        sweeps += curve.end - curve.start;
    }
    EXPECT_NEAR(sweeps, (2 * kPi - 5.5) + 1 + 1 + 0.5, 1e-12);
}

TEST(LineChaining, PiecesOfNoLengthAreDropped)
{
    ProjectedPart part;
    part.curves = {Polyline({{1, 1}, {1, 1}}), Polyline({{1, 1}}), Arc(1, 1)};
    ChainPieces(part, 1e-6);
    EXPECT_TRUE(part.curves.empty());
}

TEST(LineChaining, HiddenLineAlongAVisibleOneIsDrawnOnce)
{
    struct Case {
        const char* name;
        std::vector<gp_Pnt2d> hidden;
        std::size_t pieces_left;
        double length_left;
    };
    const double tolerance = 0.01;
    const std::vector<Case> cases = {
        // A circle seen edge-on: its back half lies on its front half.
        {"on it", {{0, 0.001}, {10, 0.001}}, 0, 0},
        {"crossing it", {{5, -3}, {5, 3}}, 1, 6},
        {"along part of it", {{-4, 0}, {6, 0}}, 1, 4},
        {"parallel, apart", {{0, 1}, {10, 1}}, 1, 10},
        {"touching at its end", {{10, 0}, {14, 0}}, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ProjectedPart> parts(2);
        parts[0].curves = {Polyline({{0, 0}, {10, 0}})};
        parts[1].curves = {Polyline(c.hidden, false)};
        DropHiddenUnderVisible(parts, tolerance);
        ASSERT_EQ(parts[0].curves.size(), 1u);
        ASSERT_EQ(parts[1].curves.size(), c.pieces_left);
        if (c.pieces_left) {
            EXPECT_NEAR(Length(parts[1].curves[0].points), c.length_left, 6 * tolerance);
        }
    }
}

TEST(LineChaining, HiddenArcUnderAVisibleLineKeepsItsOtherStretch)
{
    std::vector<ProjectedPart> parts(1);
    // A visible line along the ellipse's flat side at the top: the arc near t = π/2 there is
    // not along it except where it is nearly flat.
    parts[0].curves = {Polyline({{-10, -5}, {10, -5}}), Arc(0, 2 * kPi, false)};
    DropHiddenUnderVisible(parts, 0.05);
    double sweep = 0;
    for (const ProjectedCurve& curve : parts[0].curves)
        if (!curve.visible) {
            ASSERT_TRUE(curve.is_arc);
            sweep += curve.end - curve.start;
            // What is left does not run along the line at the bottom (t = 3π/2).
            EXPECT_FALSE(curve.start < 1.5 * kPi - 0.05 && curve.end > 1.5 * kPi + 0.05);
        }
    EXPECT_GT(sweep, 1.5 * kPi);
    EXPECT_LT(sweep, 2 * kPi - 0.01);
}

TEST(LineChaining, VisibleLineDrawnTwiceIsDrawnOnceAsTheOutline)
{
    struct Case {
        const char* name;
        std::vector<gp_Pnt2d> other;
        bool other_outline;
        double length_left; // of the line that is not the outline along y = 0 (of either part)
    };
    const double tolerance = 0.01;
    const std::vector<Case> cases = {
        // An edge two parts share, and the same edge given the other way round.
        {"the same", {{0, 0.001}, {10, 0.001}}, false, 0},
        {"reversed", {{10, 0}, {0, 0}}, false, 0},
        // The interior line is the longer one, yet the outline stays whole.
        {"along part of it", {{-4, 0}, {6, 0}}, false, 4},
        {"crossing it", {{5, -3}, {5, 3}}, false, 6},
        {"parallel, apart", {{0, 0.02}, {10, 0.02}}, false, 10},
        {"touching at its end", {{10, 0}, {14, 0}}, false, 4},
        // Two outlines: the longer is kept, the shorter cut where it runs along it.
        {"two outlines", {{2, 0}, {14, 0}}, true, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ProjectedPart> parts(2);
        parts[0].curves = {Polyline({{0, 0}, {10, 0}})};
        parts[0].curves[0].outline = true;
        parts[1].curves = {Polyline(c.other), Polyline({{0, 5}, {10, 5}}, false)};
        parts[1].curves[0].outline = c.other_outline;
        DropRepeatedVisible(parts, tolerance);
        // Hidden lines are left as they are.
        ASSERT_FALSE(parts[1].curves.empty());
        EXPECT_FALSE(parts[1].curves.back().visible);
        EXPECT_NEAR(Length(parts[1].curves.back().points), 10, 1e-12);
        double outline = 0, other = 0;
        for (const ProjectedPart& part : parts)
            for (const ProjectedCurve& curve : part.curves)
                if (curve.visible)
                    (&part == &parts[0] ? outline : other) += Length(curve.points);
        if (c.other_outline) {
            // The other outline is longer: it is the one kept whole.
            EXPECT_NEAR(other, 12, 1e-9);
            EXPECT_NEAR(outline, 2, 4 * tolerance);
        } else {
            EXPECT_NEAR(outline, 10, 1e-9);
            EXPECT_NEAR(other, c.length_left, 4 * tolerance);
        }
    }
}

TEST(LineChaining, ArcTangentToAVisibleLineKeepsWhatShows)
{
    // A circle of radius 10 resting on a line: near where they touch the circle lies within half
    // the tolerance of the line; only that stretch may go, and it stays under the line's stroke.
    std::vector<ProjectedPart> parts(1);
    parts[0].curves = {Polyline({{-20, -10}, {20, -10}}), Arc(0, 2 * kPi)};
    parts[0].curves[0].outline = true;
    parts[0].curves[1].axis2 = gp_Vec2d(0, 10);
    const double tolerance = 0.01;
    DropRepeatedVisible(parts, tolerance);
    double sweep = 0;
    for (const ProjectedCurve& curve : parts[0].curves)
        if (curve.is_arc)
            sweep += curve.end - curve.start;
    // What may go: where the circle lies within half the tolerance of the line.
    const double touching = 2 * std::acos(1 - 0.5 * tolerance / 10);
    EXPECT_GE(sweep, 2 * kPi - touching - 1e-3);
}

// The largest distance from points sampled on the Bézier path to the curve given.
template <class Distance> double PathDeviation(const std::vector<gp_Pnt2d>& path, Distance distance)
{
    double worst = 0;
    for (std::size_t i = 0; i + 3 < path.size(); i += 3)
        for (int k = 0; k <= 32; ++k) {
            const double t = k / 32.0, s = 1 - t;
            const gp_XY p = path[i].XY() * (s * s * s) + path[i + 1].XY() * (3 * s * s * t) +
                            path[i + 2].XY() * (3 * s * t * t) + path[i + 3].XY() * (t * t * t);
            worst = std::max(worst, distance(p));
        }
    return worst;
}

TEST(CurveFitting, CurvesAreFittedWithinTheToleranceWithFewSegments)
{
    const double tolerance = 0.01;
    // A full circle of radius 10 sampled finely, and a sine wave.
    std::vector<gp_Pnt2d> circle, wave;
    for (int i = 0; i <= 400; ++i) {
        const double t = 2 * kPi * i / 400;
        circle.emplace_back(10 * std::cos(t), 10 * std::sin(t));
        wave.emplace_back(t * 3, 2 * std::sin(t));
    }
    circle.back() = circle.front();
    const std::vector<gp_Pnt2d> round = FitBezierPath(circle, tolerance);
    ASSERT_EQ((round.size() - 1) % 3, 0u);
    EXPECT_LE(round.size(), 1 + 3 * 12u);
    EXPECT_LT(round.front().Distance(circle.front()), 1e-9);
    EXPECT_LT(round.back().Distance(circle.front()), 1e-9);
    EXPECT_LE(PathDeviation(round, [](const gp_XY& p) { return std::fabs(p.Modulus() - 10); }), 2 * tolerance);
    // Closed smoothly: the tangents at the closure are opposite.
    const gp_Vec2d out(round[0], round[1]), in(round[round.size() - 1], round[round.size() - 2]);
    EXPECT_NEAR(out.Normalized().Dot(in.Normalized()), -1, 1e-6);

    const std::vector<gp_Pnt2d> waved = FitBezierPath(wave, tolerance);
    EXPECT_LE(waved.size(), 1 + 3 * 12u);
    EXPECT_LE(PathDeviation(waved,
                            [](const gp_XY& p) {
                                double best = 1e9;
                                for (int i = 0; i <= 4000; ++i) {
                                    const double t = 2 * kPi * i / 4000;
                                    best = std::min(best, (p - gp_XY(t * 3, 2 * std::sin(t))).Modulus());
                                }
                                return best;
                            }),
              2 * tolerance);
}

TEST(CurveFitting, CornersStayCornersAndStraightLinesStayLines)
{
    ProjectedPart part;
    part.curves = {Polyline({{0, 0}, {5, 0.001}, {10, 0}}), Polyline({{0, 0}, {5, 0}, {5, 5}}),
                   Polyline({{0, 0}, {10, 0}})};
    FitCurves(part, 0.01);
    ASSERT_EQ(part.curves.size(), 3u);
    EXPECT_FALSE(part.curves[0].is_bezier);
    EXPECT_EQ(part.curves[0].points.size(), 2u);
    ASSERT_TRUE(part.curves[1].is_bezier);
    // The corner is a point of the path, where the path's tangent turns.
    const std::vector<gp_Pnt2d>& corner = part.curves[1].points;
    ASSERT_EQ(corner.size(), 7u);
    EXPECT_LT(corner[3].Distance(gp_Pnt2d(5, 0)), 1e-12);
    EXPECT_NEAR(gp_Vec2d(corner[2], corner[3]).Normalized().Dot(gp_Vec2d(corner[3], corner[4]).Normalized()), 0,
                1e-9);
    EXPECT_EQ(part.curves[2].points.size(), 2u);
}

TEST(CurveFitting, DegenerateInputGivesAPathOfItsPoint)
{
    const std::vector<gp_Pnt2d> path = FitBezierPath({{1, 1}, {1, 1}, {1, 1}}, 0.01);
    ASSERT_EQ(path.size(), 4u);
    for (const gp_Pnt2d& p : path)
        EXPECT_EQ(p.Distance(gp_Pnt2d(1, 1)), 0);
}

gp_Ax2 View(const std::string& name)
{
    ViewSpec spec;
    spec.view = name;
    gp_Ax2 axes;
    std::string message;
    EXPECT_TRUE(ViewAxes(spec, axes, message)) << message;
    return axes;
}

// The part's lines after the passes a population runs.
std::vector<ProjectedPart> Illustrate(const std::vector<TopoDS_Shape>& shapes, const std::string& view,
                                      HlrMethod method = HlrMethod::Exact)
{
    HlrOptions options;
    options.method = method;
    std::vector<ProjectedPart> projected;
    std::string message;
    EXPECT_TRUE(RemoveHiddenLines(shapes, View(view), options, projected, message)) << message;
    const double tolerance = HlrTolerance(shapes, options);
    for (ProjectedPart& part : projected)
        ChainPieces(part, tolerance * 1e-3);
    DropHiddenUnderVisible(projected, tolerance);
    ClassifyLines(shapes, View(view), tolerance, projected);
    DropRepeatedVisible(projected, tolerance);
    return projected;
}

TEST(LineClassification, BoxSeenFromTheCornerHasAHexagonOfOutlines)
{
    for (HlrMethod method : {HlrMethod::Exact, HlrMethod::Polygonal}) {
        SCOPED_TRACE(method == HlrMethod::Exact ? "exact" : "polygonal");
        const std::vector<ProjectedPart> projected = Illustrate({zeltest::Box(0, 0, 0, 10, 10, 10)}, "iso", method);
        std::size_t outline = 0, interior = 0, hidden = 0;
        for (const ProjectedCurve& curve : projected.at(0).curves) {
            if (!curve.visible)
                ++hidden;
            else
                ++(curve.outline ? outline : interior);
        }
        EXPECT_EQ(outline, 6u);
        EXPECT_EQ(interior, 3u);
        EXPECT_EQ(hidden, 3u);
    }
}

TEST(LineClassification, BoxSeenFaceOnIsAllOutline)
{
    const std::vector<ProjectedPart> projected = Illustrate({zeltest::Box(0, 0, 0, 10, 10, 10)}, "front");
    std::size_t visible = 0;
    for (const ProjectedCurve& curve : projected.at(0).curves)
        if (curve.visible) {
            ++visible;
            EXPECT_TRUE(curve.outline);
        }
    EXPECT_EQ(visible, 4u);
}

TEST(LineClassification, EdgeTwoBoxesShareIsDrawnOnce)
{
    // Two boxes side by side seen face on: eight outline edges, of which the two at x = 10 lie
    // in one place.
    for (HlrMethod method : {HlrMethod::Exact, HlrMethod::Polygonal}) {
        SCOPED_TRACE(method == HlrMethod::Exact ? "exact" : "polygonal");
        const std::vector<TopoDS_Shape> boxes = {zeltest::Box(0, 0, 0, 10, 10, 10), zeltest::Box(10, 0, 0, 10, 10, 10)};
        const std::vector<ProjectedPart> projected = Illustrate(boxes, "front", method);
        std::size_t visible = 0;
        double length = 0;
        for (const ProjectedPart& part : projected)
            for (const ProjectedCurve& curve : part.curves)
                if (curve.visible) {
                    ++visible;
                    length += Length(Flatten(curve, 1e-3));
                    EXPECT_TRUE(curve.outline);
                }
        EXPECT_EQ(visible, 7u);
        EXPECT_NEAR(length, 70, 1e-6);
    }
}

TEST(LineClassification, CylinderTopIsOutlineOnItsFarSideOnly)
{
    const std::vector<ProjectedPart> projected = Illustrate({zeltest::Cylinder(0, 0, 10, 20)}, "iso");
    std::size_t silhouettes = 0, outline_arcs = 0, interior_arcs = 0;
    for (const ProjectedCurve& curve : projected.at(0).curves) {
        if (!curve.visible)
            continue;
        if (curve.source == SourceKind::Outline) {
            ++silhouettes;
            EXPECT_TRUE(curve.outline);
        } else if (curve.is_arc) {
            ++(curve.outline ? outline_arcs : interior_arcs);
        }
    }
    EXPECT_EQ(silhouettes, 2u);
    // The top circle: its far half and the visible half of the bottom circle bound the picture;
    // its near half lies between the top face and the side.
    EXPECT_GE(outline_arcs, 2u);
    EXPECT_EQ(interior_arcs, 1u);
}

TEST(LineClassification, PolygonalCirclesBecomeTheirArcs)
{
    const double radius = 10;
    const std::vector<ProjectedPart> projected =
        Illustrate({zeltest::Cylinder(0, 0, radius, 20)}, "iso", HlrMethod::Polygonal);
    std::size_t arcs = 0;
    for (const ProjectedCurve& curve : projected.at(0).curves) {
        if (curve.source != SourceKind::Edge)
            continue;
        // The cylinder's edges are its two circles; their chords become the circles' arcs.
        ASSERT_TRUE(curve.is_arc);
        ++arcs;
        // Its axes are conjugate; the major semi-axis of a circle seen at a slant is its radius.
        const double sum = curve.axis1.SquareMagnitude() + curve.axis2.SquareMagnitude();
        const double area = curve.axis1.Crossed(curve.axis2);
        EXPECT_NEAR(std::sqrt(0.5 * (sum + std::sqrt(sum * sum - 4 * area * area))), radius, 1e-6);
    }
    EXPECT_GE(arcs, 3u);
}

TEST(LineClassification, AShortPieceOfACircleStaysShort)
{
    // A piece of the top circle so short that its ends lie within the tolerance of each other.
    const TopoDS_Shape cylinder = zeltest::Cylinder(0, 0, 10, 20);
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(cylinder, TopAbs_EDGE, edges);
    int circle = 0;
    for (int i = 1; i <= edges.Extent() && !circle; ++i) {
        BRepAdaptor_Curve curve(TopoDS::Edge(edges(i)));
        if (curve.GetType() == GeomAbs_Circle && curve.Value(curve.FirstParameter()).Z() > 10)
            circle = i;
    }
    ASSERT_NE(circle, 0);
    const gp_Ax2 view = View("top");
    const HLRAlgo_Projector projector = MakeProjector(view);
    std::vector<gp_Pnt2d> points;
    BRepAdaptor_Curve curve(TopoDS::Edge(edges(circle)));
    for (double u : {1.0, 1.004, 1.008}) {
        gp_Pnt2d q;
        projector.Project(curve.Value(u), q);
        points.push_back(q);
    }
    std::vector<ProjectedPart> projected(1);
    projected[0].curves = {Polyline(points, true, circle)};
    const double tolerance = 0.2;
    ASSERT_LT(points.front().Distance(points.back()), tolerance);
    ClassifyLines({cylinder}, view, tolerance, projected);
    ASSERT_EQ(projected[0].curves.size(), 1u);
    const ProjectedCurve& arc = projected[0].curves[0];
    ASSERT_TRUE(arc.is_arc);
    EXPECT_NEAR(arc.end - arc.start, 0.008, 1e-3);
}

// The figure's lines of a part instance (its element children).
std::vector<const Element2D*> LinesOf(const Scene2D& scene, const std::string& idPath)
{
    std::vector<const Element2D*> lines;
    for (const SmartPtr<Node2D>& child : scene.GetDocument2D()->GetTree()->GetChildren())
        if (auto* instance = dynamic_cast<SbomInstance2D*>(child.get()); instance && instance->GetIDPath().view() == idPath)
            for (const SmartPtr<Node2D>& line : instance->GetChildren())
                if (const Element2D* element = line->AsElement())
                    lines.push_back(element);
    return lines;
}

std::size_t VisibleLines(const Scene2D& scene, const std::string& idPath)
{
    const SmartPtr<Layer2D> hidden = scene.GetDocument2D()->FindLayer(Document2D::HiddenLinesLayerName);
    std::size_t visible = 0;
    for (const Element2D* line : LinesOf(scene, idPath))
        visible += line->IsInLayer(hidden) ? 0 : 1;
    return visible;
}

TEST(Cutaway, BoxInsideABoxIsDrawnVisibleOnceTheOuterIsHiddenWhole)
{
    const OcctModel model =
        zeltest::BrepModel({zeltest::Box(0, 0, 0, 30, 30, 30), zeltest::Box(10, 10, 10, 10, 10, 10)});
    ASSERT_EQ(model.GetParts().size(), 2u);
    const std::string outer = model.GetParts()[0].id_path, inner = model.GetParts()[1].id_path;
    ScopedKernel kernel;
    const SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    std::string message;
    PopulateOptions options;
    ASSERT_TRUE(PopulateScene(*scene, model, options, DMat33::IDENTITY, message)) << message;
    EXPECT_EQ(VisibleLines(*scene, inner), 0u);
    EXPECT_TRUE(PartsHiddenWhole(*scene).empty());

    // Hidden whole: the instance itself, or each of its lines.
    zelservices::OperationHandler handler;
    SmartPtr<Element2D> outer_instance;
    for (const SmartPtr<Node2D>& child : scene->GetDocument2D()->GetTree()->GetChildren())
        if (auto* instance = dynamic_cast<SbomInstance2D*>(child.get()); instance && instance->GetIDPath().view() == outer)
            outer_instance = SmartPtr<Element2D>(instance);
    ASSERT_TRUE(outer_instance);
    handler.HideElements(scene, {outer_instance}, true);
    EXPECT_EQ(PartsHiddenWhole(*scene), std::set<std::string>{outer});

    options.left_out = PartsHiddenWhole(*scene);
    std::vector<std::string> left_out;
    ASSERT_TRUE(PopulateScene(*scene, model, options, DMat33::IDENTITY, message, {}, &left_out)) << message;
    EXPECT_EQ(left_out, std::vector<std::string>{outer});
    // Seen from the corner, the inner box shows nine edges; the outer keeps its own lines.
    EXPECT_EQ(VisibleLines(*scene, inner), 9u);
    EXPECT_EQ(VisibleLines(*scene, outer), 9u);
    EXPECT_EQ(LinesOf(*scene, outer).size(), 12u);

    // Every line hidden one by one counts as hidden whole too; one shown again does not.
    std::vector<SmartPtr<Element2D>> lines;
    for (const Element2D* line : LinesOf(*scene, inner))
        lines.push_back(SmartPtr<Element2D>(const_cast<Element2D*>(line)));
    handler.HideElements(scene, lines, true);
    EXPECT_EQ(PartsHiddenWhole(*scene), std::set<std::string>{inner});
    handler.HideElements(scene, {lines.front()}, false);
    EXPECT_TRUE(PartsHiddenWhole(*scene).empty());

    // An instance without lines is not hidden whole until it is hidden itself.
    const SmartPtr<SbomInstance2D> empty = Kernel2D::GetSingleton()->GetKernelFactory()->CreateSbomInstance2D(
        MakeSmart<PartInstance>(Symbol("/empty:1"), "empty"));
    scene->GetDocument2D()->GetTree()->AppendChild(empty);
    EXPECT_TRUE(PartsHiddenWhole(*scene).empty());
    empty->AddClassName(Element2D::HiddenClassName);
    EXPECT_EQ(PartsHiddenWhole(*scene), std::set<std::string>{"/empty:1"});
    scene->GetDocument2D()->GetTree()->RemoveChild(empty);

    // Every part left out: nothing would show, and they are projected together as before.
    options.left_out = {outer, inner};
    ASSERT_TRUE(PopulateScene(*scene, model, options, DMat33::IDENTITY, message, {}, &left_out)) << message;
    EXPECT_TRUE(left_out.empty());
    EXPECT_EQ(VisibleLines(*scene, inner), 0u);
}

TEST(Cutaway, MotorWithItsHousingHiddenShowsWhatTheHousingHid)
{
    const std::string path = "occ/Motor-c.brep";
    if (!zeltest::HaveSample(path))
        GTEST_SKIP() << kMissing;
    ScopedKernel kernel;
    const auto populator = MakeSmart<OcctPopulator>(zeltest::SampleModel(path), PopulateOptions());
    zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(populator);
    const SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    ASSERT_TRUE(zeltest::PopulateThroughDelta(scene, kernel.Get()));
    // The box the motor stands in.
    const std::string housing = "/solid-F34E85V50L5348.35:1";
    std::map<std::string, std::size_t> before;
    SmartPtr<Element2D> housing_instance;
    for (const SmartPtr<Node2D>& child : scene->GetDocument2D()->GetTree()->GetChildren())
        if (auto* instance = dynamic_cast<SbomInstance2D*>(child.get())) {
            before[instance->GetIDPath().str()] = VisibleLines(*scene, instance->GetIDPath().str());
            if (instance->GetIDPath().view() == housing)
                housing_instance = SmartPtr<Element2D>(instance);
        }
    ASSERT_TRUE(housing_instance);
    zelservices::OperationHandler handler;
    handler.HideElements(scene, {housing_instance}, true);

    PopulateOptions options;
    options.left_out = PartsHiddenWhole(*scene);
    ASSERT_EQ(options.left_out, std::set<std::string>{housing});
    populator->SetOptions(options);
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    const auto done = MakeSmart<AsyncEvent>();
    document->Regenerate(done.get());
    kernel->RunPending();
    ASSERT_TRUE(done->IsComplete());
    ASSERT_EQ(done->GetEventStatus(), BaseAsyncEvent::EVENT_COMPLETED) << populator->GetMessage();
    EXPECT_EQ(populator->GetLeftOut(), std::vector<std::string>{housing});
    for (const Delta2DReport& report : document->ReportDeltas())
        EXPECT_NE(report.resolution, Delta2D::Resolution::Unresolved) << report.type.view();

    // The housing is still there, hidden by its edit; parts it hid gained visible lines, and no
    // other part lost any.
    std::size_t gained = 0;
    for (const SmartPtr<Node2D>& child : document->GetTree()->GetChildren())
        if (auto* instance = dynamic_cast<SbomInstance2D*>(child.get())) {
            const std::string id = instance->GetIDPath().str();
            if (id == housing) {
                EXPECT_TRUE(instance->IsHidden());
                continue;
            }
            const std::size_t now = VisibleLines(*scene, id);
            EXPECT_GE(now + 1, before[id]) << id;
            gained += now > before[id] ? 1 : 0;
        }
    EXPECT_GE(gained, 3u);

    // Shown again: the next regeneration brings the figure back.
    handler.ShowAll(scene);
    options.left_out = PartsHiddenWhole(*scene);
    EXPECT_TRUE(options.left_out.empty());
    populator->SetOptions(options);
    const auto again = MakeSmart<AsyncEvent>();
    document->Regenerate(again.get());
    kernel->RunPending();
    ASSERT_EQ(again->GetEventStatus(), BaseAsyncEvent::EVENT_COMPLETED);
    EXPECT_TRUE(populator->GetLeftOut().empty());
    for (const auto& [id, count] : before)
        EXPECT_EQ(VisibleLines(*scene, id), count) << id;
    zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(nullptr);
}

TEST(Cutaway, RegenerateLeavesOutWhatIsHiddenWholeAndSaysSo)
{
    const zeltest::ScratchDir dir("cutaway");
    OcctModel model = zeltest::BrepModel({zeltest::Box(0, 0, 0, 30, 30, 30), zeltest::Box(10, 10, 10, 10, 10, 10)});
    const std::string brep = dir.File("boxes.brep"), doc = dir.File("boxes.doc"), hidden = dir.File("hidden.doc");
    std::string message;
    ASSERT_TRUE(model.Write(brep, message)) << message;
    const std::string outer = model.GetParts()[0].id_path;
    using zeltest::Fig2d;
    using zeltest::Quoted;
    zeltest::ToolRun run = Fig2d("populate " + Quoted(brep) + " -o " + Quoted(doc));
    ASSERT_EQ(run.status, 0) << run.output;
    // Seen from the corner the inner box's front edges lie along the outer box's inner edges,
    // so three of its twelve hidden edges are not drawn.
    EXPECT_NE(run.output.find("9 visible and 12 hidden lines"), std::string::npos) << run.output;
    ASSERT_EQ(Fig2d("document edit-parts " + Quoted(doc) + " --hide 1 -o " + Quoted(hidden)).status, 0);

    const std::string cut = dir.File("cut.doc");
    run = Fig2d("regenerate " + Quoted(hidden) + " " + Quoted(brep) + " -o " + Quoted(cut));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("left out of hidden-line removal (hidden whole): " + outer + "\n"), std::string::npos)
        << run.output;
    // Both boxes drawn as if alone: nine visible edges each.
    EXPECT_NE(run.output.find("figure: 2 parts, 18 visible and 6 hidden lines"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("regenerated: 2 deltas, 2 resolved, 0 partly resolved, 0 unresolved (kept)\n"), std::string::npos)
        << run.output;

    run = Fig2d("regenerate " + Quoted(hidden) + " " + Quoted(brep) + " --no-cutaway -o " + Quoted(cut));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("left out"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("figure: 2 parts, 9 visible and 12 hidden lines"), std::string::npos) << run.output;
}

// The packaged models with cylinders, seen from the corner by the exact algorithm.
class CylinderSample : public testing::TestWithParam<const char*> {};

TEST_P(CylinderSample, CurvesAreArcsOrBezierPaths)
{
    if (!zeltest::HaveSample(GetParam()))
        GTEST_SKIP() << kMissing;
    OcctModel model;
    std::string message;
    ASSERT_TRUE(model.Read(zeltest::SampleModel(GetParam()), message)) << message;
    const SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    ASSERT_TRUE(PopulateScene(*scene, model, PopulateOptions(), DMat33::IDENTITY, message)) << message;
    std::size_t arcs = 0, paths = 0, classified = 0, outlines = 0, lines = 0;
    std::vector<SmartPtr<Element2D>> elements;
    GatherElementsVisitor gather(elements, Element2D::PolylineTypeBit | Element2D::EllipticalArcTypeBit |
                                               Element2D::BezierPathTypeBit);
    scene->Accept(gather);
    for (const SmartPtr<Element2D>& element : elements) {
        ++lines;
        arcs += element->GetTypeBit() == Element2D::EllipticalArcTypeBit;
        paths += element->GetTypeBit() == Element2D::BezierPathTypeBit;
        const bool outline = element->HasFunction(LineClassNames::Outline);
        classified += outline != element->HasFunction(LineClassNames::Interior);
        outlines += outline;
        // Polylines are straight lines now: every curve is an arc or a path.
        if (auto* polyline = dynamic_cast<Polyline2D*>(element.get())) {
            EXPECT_EQ(polyline->GetPoints().size(), 2u);
        }
    }
    EXPECT_GT(arcs + paths, 0u);
    EXPECT_EQ(classified, lines);
    EXPECT_GT(outlines, 0u);
    EXPECT_LT(outlines, lines);

    // A stored figure keeps the classes and the kinds of its lines.
    const SmartPtr<Scene2D> read = zeltest::ReadFigure(*zeltest::WriteFigure(*scene), MakeSbomTree(model.GetParts()));
    ASSERT_TRUE(read);
    std::vector<SmartPtr<Element2D>> again;
    GatherElementsVisitor gather_again(again, Element2D::PolylineTypeBit | Element2D::EllipticalArcTypeBit |
                                                  Element2D::BezierPathTypeBit);
    read->Accept(gather_again);
    ASSERT_EQ(again.size(), elements.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i]->GetTypeBit(), elements[i]->GetTypeBit());
        EXPECT_EQ(LineClassOf(*again[i]), LineClassOf(*elements[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, CylinderSample,
                         testing::Values("occ/Pump_Nut.brep", "occ/Pump_TopCover.brep", "occ/bottle.brep",
                                         "occ/Axis_of_bearing.brep", "occ/Motor-c.brep", "step/screw.step"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = std::filesystem::path(info.param).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// The length of a populated line in figure units.
double LineLength(const Element2D& element)
{
    if (auto* arc = dynamic_cast<const EllipticalArc2D*>(&element)) {
        double length = 0;
        DPoint2D last = arc->PointAt(arc->GetArc().start);
        for (int k = 1; k <= 256; ++k) {
            const DPoint2D p = arc->PointAt(arc->GetArc().start + (arc->GetArc().end - arc->GetArc().start) * k / 256);
            length += std::hypot(p.x - last.x, p.y - last.y);
            last = p;
        }
        return length;
    }
    std::vector<gp_Pnt2d> points;
    if (auto* polyline = dynamic_cast<const Polyline2D*>(&element))
        for (const DPoint2D& p : polyline->GetPoints())
            points.emplace_back(p.x, p.y);
    if (auto* path = dynamic_cast<const BezierPath2D*>(&element)) {
        ProjectedCurve curve;
        curve.is_bezier = true;
        for (const DPoint2D& p : path->GetPoints())
            curve.points.emplace_back(p.x, p.y);
        points = Flatten(curve, 1e-3);
    }
    return Length(points);
}

TEST(LineChaining, PolygonalBearingHasFewHiddenLinesShorterThanADash)
{
    const std::string path = "occ/Axis_of_bearing.brep";
    if (!zeltest::HaveSample(path))
        GTEST_SKIP() << kMissing;
    OcctModel model;
    std::string message;
    ASSERT_TRUE(model.Read(zeltest::SampleModel(path), message)) << message;
    PopulateOptions options;
    options.hlr.method = HlrMethod::Polygonal;
    const SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    // Figure units are model millimetres, in which the hidden line style's dashes are given.
    ASSERT_TRUE(PopulateScene(*scene, model, options, DMat33::IDENTITY, message)) << message;
    const SmartPtr<NamedLineStyle> style =
        World::GetWorld()->GetLineStyleCollection(false)->FindStyle(Symbol("Hidden"));
    ASSERT_TRUE(style);
    // One dash of the pattern: a line shorter than that shows no gap, so it cannot tell hidden
    // from visible. (Of the 13 lines of 107 still shorter than the whole period in model
    // millimetres, 10 are whole silhouettes of narrow bands and chamfers of the rings, 2 run on
    // into another part's silhouette and 1 is a stretch of a circle hidden between visible ones;
    // the picture on its page is measured against the whole period in pictures_test.cpp.)
    ASSERT_FALSE(style->GetDashes().empty());
    const double period = style->GetDashes().front();
    ASSERT_GT(period, 0);
    const SmartPtr<Layer2D> hidden = scene->GetDocument2D()->FindLayer(Document2D::HiddenLinesLayerName);
    std::vector<SmartPtr<Element2D>> elements;
    GatherElementsVisitor gather(elements, Element2D::PolylineTypeBit | Element2D::EllipticalArcTypeBit |
                                               Element2D::BezierPathTypeBit);
    scene->Accept(gather);
    std::size_t hidden_lines = 0, short_lines = 0;
    for (const SmartPtr<Element2D>& element : elements) {
        if (!element->IsInLayer(hidden))
            continue;
        ++hidden_lines;
        short_lines += LineLength(*element) < period ? 1 : 0;
    }
    ASSERT_GT(hidden_lines, 20u);
    EXPECT_LE(short_lines * 10, hidden_lines) << short_lines << " of " << hidden_lines << " hidden lines are shorter than "
                                              << period;
}

} // namespace
