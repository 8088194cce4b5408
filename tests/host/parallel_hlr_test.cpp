// Hidden-line removal with any number of threads gives the lines of one thread, piece for piece:
// same pieces per part and source line, in the same order, at the same places.
#include "host/HiddenLineRemoval.h"
#include "host/OcctModel.h"
#include "host/ParallelHlr.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace zelhost;

void ExpectSamePieces(const std::vector<ProjectedPart>& one, const std::vector<ProjectedPart>& many)
{
    ASSERT_EQ(one.size(), many.size());
    for (std::size_t p = 0; p < one.size(); ++p) {
        SCOPED_TRACE("part " + std::to_string(p + 1));
        ASSERT_EQ(one[p].curves.size(), many[p].curves.size());
        for (std::size_t c = 0; c < one[p].curves.size(); ++c) {
            SCOPED_TRACE("piece " + std::to_string(c + 1));
            const ProjectedCurve& a = one[p].curves[c];
            const ProjectedCurve& b = many[p].curves[c];
            EXPECT_EQ(a.visible, b.visible);
            EXPECT_EQ(a.is_arc, b.is_arc);
            EXPECT_EQ(a.smooth, b.smooth);
            EXPECT_EQ(a.source, b.source);
            EXPECT_EQ(a.source_index, b.source_index);
            EXPECT_EQ(a.source_number, b.source_number);
            ASSERT_EQ(a.points.size(), b.points.size());
            for (std::size_t k = 0; k < a.points.size(); ++k)
                EXPECT_TRUE(a.points[k].IsEqual(b.points[k], 0)) << "point " << k;
            EXPECT_TRUE(a.center.IsEqual(b.center, 0));
            EXPECT_EQ(a.start, b.start);
            EXPECT_EQ(a.end, b.end);
        }
    }
}

struct Case {
    const char* name;
    std::string model; // a packaged model, or empty for the 3 x 3 grid of the bench assembly
    HlrMethod method;
    const char* view = "iso";
    // The least number of shares of parts that cannot hide one another in the view.
    std::size_t shares = 1;
};

TEST(ParallelHiddenLineRemoval, AnyNumberOfThreadsGivesTheLinesOfOne)
{
    zeltest::ScratchDir dir("parallel-hlr");
    const std::string bench = dir.File("bench.step");
    ASSERT_TRUE(zeltest::WriteBenchAssembly(bench));
    const Case cases[] = {
        {"bench grid, exact", "", HlrMethod::Exact},
        {"bench grid, polygonal", "", HlrMethod::Polygonal},
        {"Motor-c, exact", "occ/Motor-c.brep", HlrMethod::Exact},
        {"Motor-c, polygonal", "occ/Motor-c.brep", HlrMethod::Polygonal},
        {"bearing, polygonal", "occ/Axis_of_bearing.brep", HlrMethod::Polygonal},
        {"Motor-c 3 x 3 grid, polygonal", "grid:occ/Motor-c.brep", HlrMethod::Polygonal},
        // Views in which the copies lie apart, so that workers remove them each alone.
        {"bench grid, exact, top", "", HlrMethod::Exact, "top", 9},
        {"bench grid, polygonal, front", "", HlrMethod::Polygonal, "front", 3},
        {"Motor-c 3 x 3 grid, polygonal, top", "grid:occ/Motor-c.brep", HlrMethod::Polygonal, "top", 9},
        // One group in the view, cut into tiles.
        {"Motor-c 3 x 3 grid, exact", "grid:occ/Motor-c.brep", HlrMethod::Exact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool grid = c.model.empty() || c.model.rfind("grid:", 0) == 0;
        const std::string relative = c.model.empty() ? "" : c.model.substr(grid ? 5 : 0);
        if (!relative.empty() && !zeltest::HaveSample(relative)) {
            std::printf("skipped %s: %s is not installed (occt-misc)\n", c.name, zeltest::SampleModel(relative).c_str());
            continue;
        }
        OcctModel source, model;
        std::string message;
        ASSERT_TRUE(source.Read(relative.empty() ? bench : zeltest::SampleModel(relative), message)) << message;
        if (grid) {
            ASSERT_TRUE(model.SetGrid(source, 3, "copy"));
        }
        const std::vector<TopoDS_Shape> shapes = zeltest::Shapes(grid ? model : source);
        gp_Ax2 view;
        ViewSpec spec;
        spec.view = c.view;
        ASSERT_TRUE(ViewAxes(spec, view, message)) << message;
        HlrOptions options;
        options.method = c.method;
        EXPECT_GE(SeparateShares(shapes, view, 2 * HlrTolerance(shapes, options)).size(), c.shares);
        options.jobs = 1;
        std::vector<ProjectedPart> one;
        ASSERT_TRUE(RemoveHiddenLines(shapes, view, options, one, message)) << message;
        std::size_t pieces = 0;
        for (const ProjectedPart& part : one)
            pieces += part.curves.size();
        EXPECT_GT(pieces, shapes.size());
        for (const int jobs : {2, 7}) {
            SCOPED_TRACE(std::to_string(jobs) + " threads");
            options.jobs = jobs;
            std::vector<ProjectedPart> many;
            ASSERT_TRUE(RemoveHiddenLines(shapes, view, options, many, message)) << message;
            ExpectSamePieces(one, many);
        }
    }
}

} // namespace

namespace {

using zelhost::SeparateShares;

// Parts meet in a share where their bounds meet in the view, and only there.
TEST(ParallelHiddenLineRemoval, SharesAreThePartsWhoseBoundsMeetInTheView)
{
    const std::vector<TopoDS_Shape> parts = {
        zeltest::Box(0, 0, 0, 10, 10, 10),  // 0
        zeltest::Box(0, 0, 30, 10, 10, 10), // 1: above 0
        zeltest::Box(0, 30, 0, 10, 10, 10), // 2: behind 0 seen from the front
        zeltest::Box(0, 30, 30, 10, 10, 10), // 3: above 2, behind 1
        zeltest::Box(0, 0, 10.001, 2, 2, 2), // 4: on 0, within the margin
    };
    struct Case {
        const char* view;
        std::vector<std::vector<std::size_t>> shares;
    };
    const Case cases[] = {
        {"top", {{0, 1, 4}, {2, 3}}},
        {"front", {{0, 2, 4}, {1, 3}}},
        {"right", {{0, 4}, {1}, {2}, {3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        zelhost::ViewSpec spec;
        spec.view = c.view;
        gp_Ax2 view;
        std::string message;
        ASSERT_TRUE(zelhost::ViewAxes(spec, view, message)) << message;
        EXPECT_EQ(SeparateShares(parts, view, 0.01), c.shares);
    }
}

} // namespace

namespace {

// A row of boxes that overlap one by one, cut into two tiles (for four workers; 20 parts make no
// more): each keeps its own, and loads the parts across the cut that may hide them (not those
// wholly behind), and those that reach farthest out.
TEST(ParallelHiddenLineRemoval, TilesLoadThePartsThatMayHideTheirOwn)
{
    std::vector<TopoDS_Shape> parts;
    for (int i = 0; i < 16; ++i)
        parts.push_back(zeltest::Box(9 * i, 0, 0, 10, 10, 10));
    const std::size_t lid = parts.size(); // over boxes 7 and 8, seen from the top
    parts.push_back(zeltest::Box(70, 2, 20, 6, 4, 2));
    const std::size_t floor = parts.size(); // under them
    parts.push_back(zeltest::Box(70, 2, -5, 6, 4, 2));
    const std::size_t deep = parts.size(); // far under box 0: the lowest
    parts.push_back(zeltest::Box(0, 2, -100, 2, 2, 2));
    const std::size_t tower = parts.size(); // on box 0: the highest
    parts.push_back(zeltest::Box(0, 2, 0, 2, 2, 50));
    zelhost::ViewSpec spec;
    spec.view = "top";
    gp_Ax2 view;
    std::string message;
    ASSERT_TRUE(zelhost::ViewAxes(spec, view, message)) << message;

    const std::vector<zelhost::HlrShare> shares = zelhost::PlanShares(parts, view, 0.01, 4);
    ASSERT_EQ(shares.size(), 2u);
    std::vector<int> kept(parts.size());
    for (const zelhost::HlrShare& share : shares) {
        EXPECT_TRUE(std::is_sorted(share.loaded.begin(), share.loaded.end()));
        EXPECT_TRUE(std::includes(share.loaded.begin(), share.loaded.end(), share.kept.begin(), share.kept.end()));
        for (const std::size_t p : share.kept)
            ++kept[p];
        for (const std::size_t p : {std::size_t(0), std::size_t(15), deep, tower})
            EXPECT_TRUE(std::binary_search(share.loaded.begin(), share.loaded.end(), p)) << "part " << p;
    }
    EXPECT_EQ(kept, std::vector<int>(parts.size(), 1));
    const zelhost::HlrShare& first = shares[0];
    ASSERT_TRUE(std::binary_search(first.kept.begin(), first.kept.end(), 7)) << "box 7 kept by the first tile";
    ASSERT_FALSE(std::binary_search(first.kept.begin(), first.kept.end(), lid));
    EXPECT_TRUE(std::binary_search(first.loaded.begin(), first.loaded.end(), lid));
    EXPECT_FALSE(std::binary_search(first.loaded.begin(), first.loaded.end(), floor));
    EXPECT_FALSE(std::binary_search(first.loaded.begin(), first.loaded.end(), 12));
}

} // namespace

namespace {

// The processes of the session, this one aside.
int OthersInSession(pid_t session)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stol(name) == ::getpid())
            continue;
        std::ifstream stat(entry.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t name_end = text.rfind(')');
        if (name_end == std::string::npos)
            continue;
        std::istringstream fields(text.substr(name_end + 2));
        std::string state;
        long parent = 0, group = 0, sid = 0;
        if (fields >> state >> parent >> group >> sid && sid == session && state != "Z")
            ++count;
    }
    return count;
}

// Removal stopped at its time budget leaves none of its workers running: in a session of its own,
// nothing is left once it has failed.
TEST(ParallelHiddenLineRemoval, WorkersStopWithTheRemovalPastItsBudget)
{
    const std::string motor = "occ/Motor-c.brep";
    if (!zeltest::HaveSample(motor)) {
        GTEST_SKIP() << zeltest::SampleModel(motor) << " is not installed (occt-misc)";
    }
    OcctModel source, grid;
    std::string message;
    ASSERT_TRUE(source.Read(zeltest::SampleModel(motor), message)) << message;
    ASSERT_TRUE(grid.SetGrid(source, 3, "copy"));
    const std::vector<TopoDS_Shape> shapes = zeltest::Shapes(grid);
    ViewSpec spec;
    spec.view = "iso"; // two tiles, each taking seconds
    gp_Ax2 view;
    ASSERT_TRUE(ViewAxes(spec, view, message)) << message;
    HlrOptions options;
    options.jobs = 4;
    options.time_budget = 1;
    ASSERT_EQ(PlanShares(shapes, view, 2 * HlrTolerance(shapes, options), 4).size(), 2u);

    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        ::setsid();
        std::vector<ProjectedPart> result;
        std::string said;
        const bool removed = RemoveHiddenLines(shapes, view, options, result, said);
        // Given the moment a killed worker takes to end, how many of the session are left.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        int left = OthersInSession(::getpid());
        while (left > 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            left = OthersInSession(::getpid());
        }
        const char answer[2] = {removed ? 'y' : 'n', static_cast<char>('0' + std::min(left, 9))};
        const bool written = ::write(channel[1], answer, 2) == 2;
        ::_exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    char answer[2] = {};
    const bool read = ::read(channel[0], answer, 2) == 2;
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(read);
    EXPECT_EQ(answer[0], 'n') << "the removal should have run past its budget";
    EXPECT_EQ(answer[1], '0') << "workers left running";
}

} // namespace
