// Hidden-line removal over models built in code: the visible/hidden split of a box behind a
// box, arcs and outlines of a cylinder, stable source numbers, and the views.
#include "host/HiddenLineRemoval.h"
#include "host/ViewProjection.h"
#include "tests/host/HostTestSupport.h"

#include <HLRAlgo_Projector.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <set>

namespace {

using namespace zelhost;
using zeltest::Box;
using zeltest::BrepModel;
using zeltest::Cylinder;

using zeltest::Axes;
using zeltest::Shapes;

double Length(const ProjectedCurve& curve)
{
    if (curve.is_arc) {
        double length = 0;
        constexpr int kSteps = 256;
        for (int i = 0; i < kSteps; ++i) {
            auto at = [&](int k) {
                const double t = curve.start + (curve.end - curve.start) * k / kSteps;
                return gp_Pnt2d(curve.center.XY() + curve.axis1.XY() * std::cos(t) + curve.axis2.XY() * std::sin(t));
            };
            length += at(i).Distance(at(i + 1));
        }
        return length;
    }
    double length = 0;
    for (std::size_t i = 1; i < curve.points.size(); ++i)
        length += curve.points[i - 1].Distance(curve.points[i]);
    return length;
}

struct Split {
    double visible = 0;
    double hidden = 0;
};

Split SplitOf(const ProjectedPart& part)
{
    Split split;
    for (const ProjectedCurve& curve : part.curves)
        (curve.visible ? split.visible : split.hidden) += Length(curve);
    return split;
}

// Box A in front (x, z in [0, 10]); box B behind it (x, z in [5, 15]), seen from the front: a
// quarter of B's front outline is behind A.
OcctModel BoxBehindBox() { return BrepModel({Box(0, 0, 0, 10, 10, 10), Box(5, 20, 5, 10, 10, 10)}); }

class HiddenLineRemovalMethods : public testing::TestWithParam<HlrMethod> {};

TEST_P(HiddenLineRemovalMethods, BoxBehindBoxSplitsVisibleAndHidden)
{
    const OcctModel model = BoxBehindBox();
    HlrOptions options;
    options.method = GetParam();
    std::vector<ProjectedPart> result;
    std::string message;
    ASSERT_TRUE(RemoveHiddenLines(Shapes(model), Axes("front"), options, result, message)) << message;
    ASSERT_EQ(result.size(), 2u);

    // A: its front face visible, its back face behind it. B: 30 of its front outline visible, the
    // 10 behind A and its back face hidden. The edges along the line of sight draw nothing.
    const Split a = SplitOf(result[0]);
    const Split b = SplitOf(result[1]);
    EXPECT_NEAR(a.visible, 40, 1e-6);
    EXPECT_NEAR(a.hidden, 40, 1e-6);
    EXPECT_NEAR(b.visible, 30, 1e-6);
    EXPECT_NEAR(b.hidden, 50, 1e-6);

    // The hidden piece of B's left front edge runs from z 5 to z 10 on x 5.
    bool found = false;
    for (const ProjectedCurve& curve : result[1].curves) {
        if (curve.visible || curve.points.size() != 2)
            continue;
        const gp_Pnt2d lo = curve.points[0].Y() < curve.points[1].Y() ? curve.points[0] : curve.points[1];
        const gp_Pnt2d hi = curve.points[0].Y() < curve.points[1].Y() ? curve.points[1] : curve.points[0];
        if (std::fabs(lo.X() - 5) < 1e-6 && std::fabs(hi.X() - 5) < 1e-6 && std::fabs(lo.Y() - 5) < 1e-6 &&
            std::fabs(hi.Y() - 10) < 1e-6)
            found = true;
    }
    EXPECT_TRUE(found);

    // Every line names an edge of its part.
    for (std::size_t p = 0; p < result.size(); ++p) {
        TopTools_IndexedMapOfShape edges;
        TopExp::MapShapes(model.GetParts()[p].shape, TopAbs_EDGE, edges);
        for (const ProjectedCurve& curve : result[p].curves) {
            EXPECT_EQ(curve.source, SourceKind::Edge);
            EXPECT_GE(curve.source_index, 1);
            EXPECT_LE(curve.source_index, edges.Extent());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Both, HiddenLineRemovalMethods, testing::Values(HlrMethod::Exact, HlrMethod::Polygonal),
                         [](const testing::TestParamInfo<HlrMethod>& info) {
                             return info.param == HlrMethod::Exact ? "Exact" : "Polygonal";
                         });

TEST(HiddenLineRemoval, CylinderGivesExactArcsAndOutlines)
{
    const OcctModel model = BrepModel({Cylinder(0, 0, 5, 10)});
    std::vector<ProjectedPart> result;
    std::string message;
    ASSERT_TRUE(RemoveHiddenLines(Shapes(model), Axes("iso"), HlrOptions(), result, message)) << message;
    ASSERT_EQ(result.size(), 1u);
    int arcs = 0, outlines = 0;
    for (const ProjectedCurve& curve : result[0].curves) {
        if (curve.is_arc) {
            ++arcs;
            // A circle of radius 5 seen at an angle: the major half axis keeps the radius.
            EXPECT_NEAR(std::max(curve.axis1.Magnitude(), curve.axis2.Magnitude()), 5, 1e-6);
        }
        if (curve.source == SourceKind::Outline) {
            ++outlines;
            EXPECT_TRUE(curve.visible);
        }
    }
    EXPECT_GE(arcs, 2);        // the top circle, the front of the bottom one
    EXPECT_EQ(outlines, 2);    // the two silhouette lines of the side face
    const Split split = SplitOf(result[0]);
    // Top circle (2π·5 as an ellipse) and the front half of the bottom one are visible.
    EXPECT_GT(split.visible, split.hidden);
}

TEST(HiddenLineRemoval, SourceNumbersDoNotChangeWhenThePartMoves)
{
    auto sources = [](const OcctModel& model) {
        std::vector<ProjectedPart> result;
        std::string message;
        EXPECT_TRUE(RemoveHiddenLines(Shapes(model), Axes("iso"), HlrOptions(), result, message)) << message;
        std::multiset<std::pair<int, int>> ids;
        for (const ProjectedCurve& curve : result.at(0).curves)
            ids.insert({static_cast<int>(curve.source) * 1000 + curve.source_index, curve.source_number});
        return ids;
    };
    OcctModel model = BrepModel({Cylinder(0, 0, 5, 10)});
    const auto before = sources(model);
    gp_Trsf move;
    move.SetTranslation(gp_Vec(100, -20, 3));
    ASSERT_TRUE(model.TransformPart(0, move));
    EXPECT_EQ(sources(model), before);
}

TEST(HiddenLineRemoval, EmptyPartListGivesNothing)
{
    std::vector<ProjectedPart> result;
    std::string message;
    EXPECT_TRUE(RemoveHiddenLines({}, Axes("top"), HlrOptions(), result, message));
    EXPECT_TRUE(result.empty());
}

TEST(ViewProjection, NamedViewsAndCameraProjectAsExpected)
{
    const double r2 = std::sqrt(2.0), r6 = std::sqrt(6.0);
    struct Case {
        const char* view;
        double x, y; // where (1, 2, 3) lands
    };
    const Case cases[] = {
        {"front", 1, 3}, {"back", -1, 3}, {"top", 1, 2}, {"bottom", 1, -2},
        {"left", -2, 3}, {"right", 2, 3}, {"iso", 3 / r2, 7 / r6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        gp_Pnt2d point;
        MakeProjector(Axes(c.view)).Project(gp_Pnt(1, 2, 3), point);
        EXPECT_NEAR(point.X(), c.x, 1e-9);
        EXPECT_NEAR(point.Y(), c.y, 1e-9);
    }

}

TEST(ViewProjection, CameraLooksAtItsTarget)
{
    // A camera in front of a box, up along Z, aimed at the middle of its front face: the front
    // view with the face centred on the drawing's origin.
    ViewSpec camera;
    camera.has_camera = true;
    camera.eye = gp_Pnt(5, -50, 5);
    camera.target = gp_Pnt(5, 0, 5);
    camera.up = gp_Vec(0, 0, 2);
    gp_Ax2 axes;
    std::string message;
    ASSERT_TRUE(ViewAxes(camera, axes, message)) << message;
    const OcctModel model = BrepModel({Box(0, 0, 0, 10, 10, 10)});
    std::vector<ProjectedPart> result;
    ASSERT_TRUE(RemoveHiddenLines(Shapes(model), axes, HlrOptions(), result, message)) << message;
    double lo = 1e9, hi = -1e9;
    for (const ProjectedCurve& curve : result.at(0).curves) {
        for (const gp_Pnt2d& point : curve.points) {
            lo = std::min({lo, point.X(), point.Y()});
            hi = std::max({hi, point.X(), point.Y()});
        }
    }
    EXPECT_NEAR(lo, -5, 1e-9);
    EXPECT_NEAR(hi, 5, 1e-9);
}

TEST(ViewProjection, BadViewsAreRefusedWithAMessage)
{
    struct Case {
        const char* name;
        ViewSpec spec;
        const char* message;
    };
    ViewSpec unknown;
    unknown.view = "sideways";
    ViewSpec on_target;
    on_target.has_camera = true;
    on_target.eye = on_target.target = gp_Pnt(1, 1, 1);
    ViewSpec up_along_sight;
    up_along_sight.has_camera = true;
    up_along_sight.eye = gp_Pnt(0, 0, 10);
    up_along_sight.up = gp_Vec(0, 0, 1);
    const Case cases[] = {
        {"unknown view", unknown, "unknown view \"sideways\" (the views are front, back, top, bottom, left, right, iso)"},
        {"eye on target", on_target, "the camera's eye is on its target"},
        {"up along the sight", up_along_sight, "the camera's up direction lies along its line of sight"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gp_Ax2 axes;
        std::string message;
        EXPECT_FALSE(ViewAxes(c.spec, axes, message));
        EXPECT_EQ(message, c.message);
    }
}

TEST(ViewProjection, ParseTripleTakesThreeFiniteNumbers)
{
    double x = 0, y = 0, z = 0;
    EXPECT_TRUE(ParseTriple("1,-2.5,3e2", x, y, z));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, -2.5);
    EXPECT_EQ(z, 300);
    for (const char* bad : {"", "1,2", "1,2,3,", "1,,3", "a,b,c", "1,2,inf", "1,2,nan", "1 ,2,3"})
        EXPECT_FALSE(ParseTriple(bad, x, y, z)) << bad;
}

} // namespace

namespace {

TEST(ViewProjection, ViewsComeBackFromTheDocumentsCamera)
{
    // Named views come back by name (so a regeneration projects exactly as before).
    for (const char* name : {"front", "back", "top", "bottom", "left", "right", "iso"}) {
        SCOPED_TRACE(name);
        const ViewSpec back = ViewFromCamera(ViewCamera(Axes(name)));
        EXPECT_FALSE(back.has_camera);
        EXPECT_EQ(back.view, name);
    }
    // A camera comes back as a camera with the same directions, to single precision.
    ViewSpec camera;
    camera.has_camera = true;
    camera.eye = gp_Pnt(3, -40, 12);
    camera.target = gp_Pnt(1, 2, 3);
    camera.up = gp_Vec(0.1, 0, 1);
    gp_Ax2 axes, again;
    std::string message;
    ASSERT_TRUE(ViewAxes(camera, axes, message)) << message;
    const ViewSpec back = ViewFromCamera(ViewCamera(axes));
    ASSERT_TRUE(back.has_camera);
    ASSERT_TRUE(ViewAxes(back, again, message)) << message;
    EXPECT_TRUE(again.Direction().IsEqual(axes.Direction(), 1e-6));
    EXPECT_TRUE(again.XDirection().IsEqual(axes.XDirection(), 1e-6));
    EXPECT_LT(again.Location().Distance(axes.Location()), 1e-12);
}

} // namespace


namespace {

// Every number of every piece, for comparing two results exactly.
std::vector<double> Numbers(const std::vector<ProjectedPart>& parts)
{
    std::vector<double> numbers;
    for (const ProjectedPart& part : parts) {
        numbers.push_back(static_cast<double>(part.curves.size()));
        for (const ProjectedCurve& c : part.curves) {
            numbers.insert(numbers.end(), {double(c.visible), double(c.is_arc), double(c.smooth), double(c.source),
                                           double(c.source_index), double(c.source_number), c.center.X(),
                                           c.center.Y(), c.axis1.X(), c.axis1.Y(), c.axis2.X(), c.axis2.Y(), c.start,
                                           c.end, double(c.points.size())});
            for (const gp_Pnt2d& p : c.points)
                numbers.insert(numbers.end(), {p.X(), p.Y()});
        }
    }
    return numbers;
}

// A host whose other threads may hold locks has hidden lines removed by a worker program started
// anew; it must draw what a forked child draws, number for number.
TEST(HiddenLineRemoval, AWorkerProgramRemovesTheSameLinesAsAForkedChild)
{
    struct Case {
        const char* name;
        OcctModel model;
        const char* view;
        HlrMethod method;
        bool smooth;
    };
    std::vector<Case> cases;
    cases.push_back({"boxes, front, exact", BoxBehindBox(), "front", HlrMethod::Exact, false});
    cases.push_back({"boxes, iso, polygonal", BoxBehindBox(), "iso", HlrMethod::Polygonal, false});
    cases.push_back({"cylinder moved far, left, exact, smooth edges", BrepModel({Cylinder(1e5, -2e5, 5, 10)}), "left",
                     HlrMethod::Exact, true});
    if (zeltest::HaveSample("occ/Motor-c.brep")) {
        for (HlrMethod method : {HlrMethod::Exact, HlrMethod::Polygonal}) {
            OcctModel motor;
            std::string message;
            ASSERT_TRUE(motor.Read(zeltest::SampleModel("occ/Motor-c.brep"), message)) << message;
            cases.push_back({method == HlrMethod::Exact ? "Motor-c, iso, exact" : "Motor-c, iso, polygonal",
                             std::move(motor), "iso", method, false});
        }
    } else {
        std::cout << "occt-misc is not installed: Motor-c is left out\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HlrOptions options;
        options.method = c.method;
        options.smooth_edges = c.smooth;
        std::vector<ProjectedPart> forked, started;
        std::string message;
        ASSERT_TRUE(RemoveHiddenLines(Shapes(c.model), Axes(c.view), options, forked, message)) << message;
        options.worker_program = ZEL_BINARY_DIR "/tools/fig2d";
        ASSERT_TRUE(RemoveHiddenLines(Shapes(c.model), Axes(c.view), options, started, message)) << message;
        ASSERT_EQ(started.size(), forked.size());
        EXPECT_FALSE(started.front().curves.empty());
        EXPECT_EQ(Numbers(started), Numbers(forked));
    }
}

TEST(HiddenLineRemoval, AWorkerProgramThatIsNotThereFailsWithTheReason)
{
    HlrOptions options;
    options.worker_program = "/nonexistent/fig2d";
    std::vector<ProjectedPart> result;
    std::string message;
    EXPECT_FALSE(RemoveHiddenLines(Shapes(BoxBehindBox()), Axes("iso"), options, result, message));
    EXPECT_EQ(message, "hidden-line removal could not start its process (No such file or directory), so its time "
                       "budget could not be kept");
    EXPECT_TRUE(result.empty());
}

} // namespace
