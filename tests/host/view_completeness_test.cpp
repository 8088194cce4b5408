// Every named view of the packaged models, exact algorithm: each populates within its time
// budget, and draws at 1200 pixels all the ink of the polygonal figure of the same view (within
// two pixels), but for at most 4% of it. The larger models are timed by bench/population.cpp
// instead. Also the views along an axis of small models made in code, whose lines are known.
#include "host/HiddenLineRemoval.h"
#include "host/ScenePopulation.h"
#include "host/ViewProjection.h"
#include "tests/host/HostTestSupport.h"
#include "tests/host/InkComparison.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <set>

namespace {

using namespace zelhost;

constexpr const char* kMissing = "Open CASCADE's sample models are not installed (Debian package occt-misc)";
constexpr const char* kViews[] = {"front", "back", "top", "bottom", "left", "right", "iso"};
constexpr int kPixels = 1200;
constexpr int kReach = 2;
constexpr double kMostMissing = 0.04;

// Models left to the benchmark: the exact algorithm takes a second or more in some view.
const std::set<std::string> kLarge = {
    "occ/Motor-c.brep", "occ/Top.brep",      "occ/Bottom.brep",    "occ/bottle.brep",     "occ/terrain.brep",
    "occ/hammer.brep",  "occ/MAT.brep",      "occ/shell1.brep",    "iges/hammer.iges",    "iges/bearing.iges",
    "step/linkrods.step", "occ/MODERN_Sink_1.brep", "occ/Pump_TopCover.brep", "occ/Axis_of_bearing.brep",
    "occ/CrankArm.brep", "occ/Ball.brep",
};

// Models whose polygonal figure is no yardstick: the triangulation of four unsewn faces draws
// stray pieces and misses others in the side views, where the exact figure is right.
const std::set<std::string> kNoYardstick = {"occ/wing.brep"};

// Models whose polygonal figure lies farther than the usual two pixels off the exact lines: the
// triangulation's chords of the screw's head stand up to three pixels inside its arcs.
int ReachFor(const std::string& name) { return name == "step/screw.step" ? 3 : kReach; }

// The polygonal figure is drawn on a finer triangulation where the usual one strays: the outline
// of a long thin fillet (Top's ribs, the handle of the IGES hammer) then runs diagonally across a
// strip of long triangles, five pixels off the fillet's true outline at one end.
double YardstickTolerance(const std::string& name)
{
    return name == "occ/Top.brep" || name == "iges/hammer.iges" ? 5e-5 : HlrOptions().relative_tolerance;
}

using zeltest::Axes;
using zeltest::Shapes;

// The packaged models that hold solids, shells or faces, by their path under the data folder.
std::vector<std::string> PackagedModels()
{
    std::vector<std::string> models;
    const std::filesystem::path folder = zeltest::SampleModel("");
    for (const char* kind : {"occ", "step", "iges"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder / kind, error)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".brep" || extension == ".step" || extension == ".iges")
                models.push_back(std::string(kind) + "/" + entry.path().filename().string());
        }
    }
    std::sort(models.begin(), models.end());
    return models;
}

// Compares the exact figure of the view with the polygonal one; writes both pictures when
// ZEL_VIEW_PICTURES names a folder, for a person to look at.
void ExpectComplete(const std::vector<TopoDS_Shape>& shapes, const std::string& name, const char* view)
{
    SCOPED_TRACE(view);
    HlrOptions exact;
    HlrOptions polygonal;
    polygonal.method = HlrMethod::Polygonal;
    polygonal.relative_tolerance = YardstickTolerance(name);
    std::vector<ProjectedPart> drawn, wanted;
    std::string message;
    ASSERT_TRUE(RemoveHiddenLines(shapes, Axes(view), exact, drawn, message)) << message;
    ASSERT_TRUE(RemoveHiddenLines(shapes, Axes(view), polygonal, wanted, message)) << message;
    const double missing = zeltest::MissingInk(wanted, drawn, kPixels, ReachFor(name));
    EXPECT_LE(missing, kMostMissing) << name << " " << view << ": " << missing * 100 << "% of the ink is missing";
    if (const char* folder = std::getenv("ZEL_VIEW_PICTURES")) {
        zeltest::PictureFrame frame;
        if (zeltest::FrameOf(wanted, kPixels, frame)) {
            std::string base = name + "-" + view;
            std::replace(base.begin(), base.end(), '/', '-');
            zeltest::InkRaster exact_picture(frame), polygonal_picture(frame);
            exact_picture.Draw(drawn);
            polygonal_picture.Draw(wanted);
            exact_picture.WritePgm(std::string(folder) + "/" + base + "-exact.pgm");
            polygonal_picture.WritePgm(std::string(folder) + "/" + base + "-polygonal.pgm");
        }
    }
}

TEST(ViewCompleteness, EveryViewOfEveryPackagedModelDrawsThePolygonalFiguresInk)
{
    if (!std::filesystem::is_directory(zeltest::SampleModel("occ")))
        GTEST_SKIP() << kMissing;
#ifdef ZEL_SANITIZED
    // The checked build runs some ten times slower: a few small models stand for the rest.
    const std::set<std::string> only = {"occ/MODERN_Chair_1.brep", "occ/Pump_Nut.brep", "step/screw.step",
                                        "occ/fuse.brep"};
#endif
    // ZEL_VIEW_ALL_MODELS=1 compares the large models too (minutes; the terrain's side views more).
    const bool all = std::getenv("ZEL_VIEW_ALL_MODELS") != nullptr;
    const char* only_model = std::getenv("ZEL_VIEW_MODEL");
    int compared = 0;
    for (const std::string& name : PackagedModels()) {
        if ((kLarge.count(name) && !all && !(only_model && name == only_model)) || kNoYardstick.count(name) ||
            (only_model && name != only_model))
            continue;
#ifdef ZEL_SANITIZED
        if (!only.count(name))
            continue;
#endif
        SCOPED_TRACE(name);
        OcctModel model;
        std::string message;
        if (!model.Read(zeltest::SampleModel(name), message)) {
            // Only the models without faces (a wire, a point cloud's edges) may be refused.
            EXPECT_EQ(message, "\"" + zeltest::SampleModel(name) + "\" holds no solid, shell or face");
            continue;
        }
        const std::vector<TopoDS_Shape> shapes = Shapes(model);
        for (const char* view : kViews)
            ExpectComplete(shapes, name, view);
        ++compared;
    }
#ifdef ZEL_SANITIZED
    EXPECT_EQ(compared, 4);
#else
    EXPECT_GE(compared, only_model ? 1 : 20);
#endif
}

// A plate 40 x 40 x 10 with a bore of radius 8 along Z at 20, 20, its rim on top (and at the
// bottom too when asked) rounded by a fillet of radius 2.
TopoDS_Shape FilletedBore(bool both_rims)
{
    const TopoDS_Shape plate =
        BRepAlgoAPI_Cut(zeltest::Box(0, 0, 0, 40, 40, 10), zeltest::Cylinder(20, 20, 8, 10)).Shape();
    BRepFilletAPI_MakeFillet fillet(plate);
    for (TopExp_Explorer it(plate, TopAbs_EDGE); it.More(); it.Next()) {
        BRepAdaptor_Curve curve(TopoDS::Edge(it.Current()));
        if (curve.GetType() == GeomAbs_Circle && (both_rims || curve.Circle().Location().Z() > 9))
            fillet.Add(2, TopoDS::Edge(it.Current()));
    }
    return fillet.Shape();
}

// A plate with a filleted bore seen along the bore: the bore's rim is a smooth edge between the
// fillet and the bore, and the bore's own outline; a box with rounded vertical edges seen from
// the top, whose rounds end in faces seen edge-on. Both draw their outlines in every view.
TEST(ViewCompleteness, SmoothEdgesOnTheOutlineAreDrawnInAxisViews)
{
    const TopoDS_Shape plate = FilletedBore(false);
    TopoDS_Shape rounded = zeltest::Box(60, 0, 0, 30, 20, 10);
    {
        BRepFilletAPI_MakeFillet fillet(rounded);
        for (TopExp_Explorer it(rounded, TopAbs_EDGE); it.More(); it.Next()) {
            BRepAdaptor_Curve curve(TopoDS::Edge(it.Current()));
            if (curve.GetType() == GeomAbs_Line && curve.Line().Direction().IsParallel(gp::DZ(), 1e-9))
                fillet.Add(3, TopoDS::Edge(it.Current()));
        }
        rounded = fillet.Shape();
    }
    for (const TopoDS_Shape& shape : {plate, rounded}) {
        for (const char* view : kViews)
            ExpectComplete({shape}, "made in code", view);
    }

    // Smooth edges elsewhere stay undrawn unless asked for, and are then marked.
    HlrOptions options;
    std::vector<ProjectedPart> plain, smooth;
    std::string message;
    ASSERT_TRUE(RemoveHiddenLines({rounded}, Axes("iso"), options, plain, message)) << message;
    options.smooth_edges = true;
    ASSERT_TRUE(RemoveHiddenLines({rounded}, Axes("iso"), options, smooth, message)) << message;
    std::size_t marked = 0;
    for (const ProjectedCurve& curve : plain[0].curves)
        EXPECT_FALSE(curve.smooth);
    for (const ProjectedCurve& curve : smooth[0].curves)
        marked += curve.smooth;
    EXPECT_GT(marked, 0u);
    EXPECT_EQ(smooth[0].curves.size(), plain[0].curves.size() + marked);
}

// The outlines the algorithm found on faces that run along an edge drawn in the view, at 1200
// pixels within two of its ink: lines drawn twice.
int OutlinesAlongEdges(const std::vector<ProjectedPart>& parts)
{
    zeltest::PictureFrame frame;
    if (!zeltest::FrameOf(parts, kPixels, frame))
        return 0;
    int twice = 0;
    for (const ProjectedPart& part : parts) {
        zeltest::InkRaster edges(frame);
        for (const ProjectedCurve& curve : part.curves)
            if (curve.source == SourceKind::Edge)
                edges.Draw(curve);
        const zeltest::InkRaster near = edges.Widened(kReach);
        for (const ProjectedCurve& curve : part.curves) {
            if (curve.source != SourceKind::Outline)
                continue;
            zeltest::InkRaster outline(frame);
            outline.Draw(curve);
            twice += outline.InkCount() > 0 && outline.MissingFrom(near) == 0;
        }
    }
    return twice;
}

// Where a smooth edge is the view's outline (the rim of a filleted bore seen along the bore),
// the line is drawn once: as the edge, not also as the outline of the face beside it.
TEST(ViewCompleteness, AnOutlineOnASmoothEdgeIsDrawnOnce)
{
    const TopoDS_Shape plate = FilletedBore(true);
    // Without a budget the removal runs here, in the turned view only, as it does where the
    // view's own run is too slow.
    HlrOptions here;
    here.time_budget = 0;
    for (const HlrOptions& options : {HlrOptions(), here}) {
        for (const char* view : kViews) {
            SCOPED_TRACE(view);
            std::vector<ProjectedPart> drawn;
            std::string message;
            ASSERT_TRUE(RemoveHiddenLines({plate}, Axes(view), options, drawn, message)) << message;
            EXPECT_EQ(OutlinesAlongEdges(drawn), 0);
        }
    }
}

// Seen along a filleted bore, the rim where the fillet meets the bore is the bore's outline and a
// smooth edge between faces seen edge-on there: a view turned one way sees the fillet hide a part
// of the rim, the view turned the other way another part. In the turned removal alone (no budget)
// as in the race, the whole rim is drawn, once.
TEST(ViewCompleteness, AnEdgeOnAFaceSeenEdgeOnIsDrawnWhole)
{
    const TopoDS_Shape plate = FilletedBore(false);
    HlrOptions here;
    here.time_budget = 0;
    for (const HlrOptions& options : {HlrOptions(), here}) {
        std::vector<ProjectedPart> drawn;
        std::string message;
        ASSERT_TRUE(RemoveHiddenLines({plate}, Axes("top"), options, drawn, message)) << message;
        // The rim is seen as a circle of radius 8: its visible arcs' length.
        double rim = 0;
        for (const ProjectedCurve& curve : drawn[0].curves)
            if (curve.visible && curve.source == SourceKind::Edge && curve.is_arc &&
                std::fabs(curve.axis1.Magnitude() - 8) < 0.05 && std::fabs(curve.axis2.Magnitude() - 8) < 0.05)
                rim += 8 * std::fabs(curve.end - curve.start);
        EXPECT_NEAR(rim, 2 * std::numbers::pi * 8, 0.02 * 8) << "the visible rim of the bore";
    }
}

// Seen from the front, a bar lies far behind a post: the bar's top edge is hidden where it runs
// behind the post, from x = 0 to 10 exactly. The turned view splits it off by the turn times the
// depth between them; the removal moves the splits back to where the view itself has them.
TEST(ViewCompleteness, SplitsOfTheTurnedViewLieWhereTheViewSplits)
{
    const TopoDS_Shape post = zeltest::Box(0, -60, 0, 10, 5, 40);
    const TopoDS_Shape bar = zeltest::Box(-40, 60, 20, 90, 5, 10);
    HlrOptions here;
    here.time_budget = 0;
    std::vector<ProjectedPart> drawn;
    std::string message;
    ASSERT_TRUE(RemoveHiddenLines({post, bar}, Axes("front"), here, drawn, message)) << message;
    const double tolerance = HlrTolerance({post, bar}, here);
    std::vector<double> ends;
    for (const ProjectedCurve& curve : drawn[1].curves) {
        // The bar's top front edge, at z = 30.
        if (curve.source != SourceKind::Edge || curve.is_arc || curve.points.size() != 2 ||
            std::fabs(curve.points[0].Y() - 30) > tolerance || std::fabs(curve.points[1].Y() - 30) > tolerance)
            continue;
        for (const gp_Pnt2d& point : curve.points)
            if (point.X() > -39 && point.X() < 49)
                ends.push_back(point.X());
    }
    ASSERT_FALSE(ends.empty());
    for (const double x : ends)
        EXPECT_TRUE(std::fabs(x) <= tolerance || std::fabs(x - 10) <= tolerance) << "a split at x = " << x;
}

// A camera exactly along an axis draws what the named view does.
TEST(ViewCompleteness, ACameraAlongAnAxisDrawsTheNamedView)
{
    const OcctModel model = zeltest::BrepModel({zeltest::Box(0, 0, 0, 10, 10, 10), zeltest::Cylinder(20, 5, 4, 12)});
    ViewSpec camera;
    camera.has_camera = true;
    camera.eye = gp_Pnt(0, -50, 0);
    camera.target = gp_Pnt(0, 0, 0);
    gp_Ax2 axes;
    std::string message;
    ASSERT_TRUE(ViewAxes(camera, axes, message)) << message;
    std::vector<ProjectedPart> along, named;
    ASSERT_TRUE(RemoveHiddenLines(Shapes(model), axes, HlrOptions(), along, message)) << message;
    ASSERT_TRUE(RemoveHiddenLines(Shapes(model), Axes("front"), HlrOptions(), named, message)) << message;
    EXPECT_LE(zeltest::MissingInk(named, along, kPixels, 1), 0.001);
    EXPECT_LE(zeltest::MissingInk(along, named, kPixels, 1), 0.001);
}

// Past its budget the removal fails with a message that says so, and answers nothing.
TEST(ViewCompleteness, RemovalPastItsBudgetFailsClearly)
{
    BRep_Builder builder;
    TopoDS_Compound many;
    builder.MakeCompound(many);
    for (int i = 0; i < 400; ++i)
        builder.Add(many, zeltest::Cylinder(i % 20 * 3.0, i / 20 * 3.0, 1.2, 5 + i % 7));
    HlrOptions options;
    options.time_budget = 0.05;
    std::vector<ProjectedPart> result;
    std::string message;
    EXPECT_FALSE(RemoveHiddenLines({many}, Axes("iso"), options, result, message));
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(message, "hidden-line removal took longer than its time budget of 0.05 s for this model "
                       "(--hlr-timeout SECONDS sets another, 0 none)");
    // A population past its budget leaves the scene's figure as it was.
    const OcctModel small = zeltest::BrepModel({zeltest::Box(0, 0, 0, 10, 10, 10)});
    zelk::SmartPtr<zelk::illustration2d::Scene2D> scene = zelk::MakeSmart<zelk::illustration2d::Scene2D>();
    ASSERT_TRUE(PopulateScene(*scene, small, PopulateOptions(), zelk::DMat33::IDENTITY, message)) << message;
    const std::size_t before = zeltest::PopulatedElements(*scene).size();
    OcctModel heavy;
    heavy.SetBrepShape(many);
    PopulateOptions late;
    late.hlr.time_budget = 0.05;
    EXPECT_FALSE(PopulateScene(*scene, heavy, late, zelk::DMat33::IDENTITY, message));
    EXPECT_EQ(message.rfind("hidden-line removal took longer than its time budget of 0.05 s", 0), 0u) << message;
    EXPECT_EQ(zeltest::PopulatedElements(*scene).size(), before);

    // The budget scales with the model.
    EXPECT_GT(HlrTimeBudget({many}, HlrOptions()), HlrTimeBudget({zeltest::Box(0, 0, 0, 1, 1, 1)}, HlrOptions()));
    EXPECT_EQ(HlrTimeBudget({many}, options), 0.05);
}

} // namespace
