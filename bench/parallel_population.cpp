// Population of a large assembly on every core against the single-threaded hidden-line removal
// it rests on: a 5 x 5 grid of the packaged Motor-c assembly (425 solids, copies named instances
// of one product, as "fig2d model grid" makes it), iso view, exact and polygonal. "population" is
// what a user waits for once the model is read (hidden-line removal in its child processes, the
// pieces collected, the figure built); "alone" is the algorithm's own work on one thread in this
// process (for the polygonal method, the triangulation included). Peak memory is that of a
// process populating the grid once and of all the processes it runs at once (their proportional
// set sizes summed), with one worker against all cores.
#include "host/HiddenLineRemoval.h"
#include "host/OcctModel.h"
#include "host/ParallelHlr.h"
#include "host/ScenePopulation.h"
#include "host/ViewProjection.h"

#include "bench/MotorModel.h"
#include "bench/RecordingReporter.h"

#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Kernel.h>

#include <benchmark/benchmark.h>

#include <BRepTools.hxx>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace zelhost;
using namespace zelk;
using namespace zelk::illustration2d;

using zelbench::Iso;
using zelbench::kMotor;
using zelbench::Motor;
using zelbench::Shapes;

constexpr int kCopies = 5;

const OcctModel& Grid()
{
    static const OcctModel grid = [] {
        OcctModel made;
        if (!made.SetGrid(Motor(), kCopies, "Motor-c"))
            std::fprintf(stderr, "no grid of %s\n", kMotor);
        return made;
    }();
    return grid;
}

// Triangulations are kept on the shapes: each run starts from shapes without them.
void ForgetTriangulations(const OcctModel& model)
{
    for (const ModelPart& part : model.GetParts())
        BRepTools::Clean(part.shape);
}

void Alone(benchmark::State& state, HlrMethod method)
{
    const std::vector<TopoDS_Shape> shapes = Shapes(Grid());
    HlrOptions options;
    options.method = method;
    options.jobs = 1;
    for (auto _ : state) {
        state.PauseTiming();
        ForgetTriangulations(Grid());
        state.ResumeTiming();
        RunHlrAlgorithmOnly(shapes, Iso(), options);
    }
}

bool PopulateOnce(HlrMethod method, int jobs)
{
    PopulateOptions options;
    options.view.view = "iso";
    options.hlr.method = method;
    options.hlr.jobs = jobs;
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    std::string message;
    if (!PopulateScene(*scene, Grid(), options, DMat33::Scale(25.4 / 96, 25.4 / 96), message)) {
        std::fprintf(stderr, "population failed: %s\n", message.c_str());
        return false;
    }
    return true;
}

void Population(benchmark::State& state, HlrMethod method)
{
    for (auto _ : state)
        if (!PopulateOnce(method, 0)) {
            state.SkipWithError("population failed");
            break;
        }
}

void BM_GridExactAlone(benchmark::State& state) { Alone(state, HlrMethod::Exact); }
void BM_GridExactPopulation(benchmark::State& state) { Population(state, HlrMethod::Exact); }
void BM_GridPolygonalAlone(benchmark::State& state) { Alone(state, HlrMethod::Polygonal); }
void BM_GridPolygonalPopulation(benchmark::State& state) { Population(state, HlrMethod::Polygonal); }

BENCHMARK(BM_GridExactAlone)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GridExactPopulation)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GridPolygonalAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_GridPolygonalPopulation)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The processes below root (its children, theirs, and so on) and root itself.
std::vector<pid_t> ProcessTree(pid_t root)
{
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t name_end = text.rfind(')');
        if (name_end == std::string::npos)
            continue;
        std::istringstream fields(text.substr(name_end + 2));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent)
            children[parent].push_back(static_cast<pid_t>(std::stol(name)));
    }
    std::vector<pid_t> tree = {root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const pid_t child : children[tree[i]])
            tree.push_back(child);
    return tree;
}

// The memory a process holds, in kilobytes: its proportional set size (pages shared with its
// forked relatives counted by share), 0 once it is gone.
long ProportionalMemory(pid_t pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long kilobytes = 0;
    while (rollup >> key) {
        if (key == "Pss:" && rollup >> kilobytes)
            return kilobytes;
        rollup.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

// The peak memory, in kilobytes, of a process that populates the grid once together with the
// processes it starts at the same time (hidden-line removal's children and their workers),
// sampled every few milliseconds; 0 when it failed.
long PeakMemory(HlrMethod method, int jobs)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(PopulateOnce(method, jobs) ? 0 : 1);
    if (child < 0)
        return 0;
    long peak = 0;
    int status = 0;
    struct rusage usage = {};
    pid_t done = 0;
    while ((done = wait4(child, &status, WNOHANG, &usage)) == 0) {
        long sum = 0;
        for (const pid_t pid : ProcessTree(child))
            sum += ProportionalMemory(pid);
        peak = std::max(peak, sum);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (done != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return peak > 0 ? peak : usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!std::filesystem::is_regular_file(kMotor)) {
        std::printf("summary: parallel population: not run (%s is missing; install occt-misc)\n", kMotor);
        return 0;
    }
    const unsigned cores = static_cast<unsigned>(HlrWorkers(HlrOptions()));
    std::printf("grid: %zu solids, %u cores\n", Grid().GetParts().size(), cores);
    std::fflush(stdout); // before the children are forked
    // Memory first, before this process holds the benchmarks' results.
    const long single = PeakMemory(HlrMethod::Exact, 1);
    const long parallel = PeakMemory(HlrMethod::Exact, 0);
    zelbench::RecordingReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double exactAlone = reporter.Seconds("BM_GridExactAlone/");
    const double exactPopulation = reporter.Seconds("BM_GridExactPopulation/");
    const double polyAlone = reporter.Seconds("BM_GridPolygonalAlone/");
    const double polyPopulation = reporter.Seconds("BM_GridPolygonalPopulation/");
    if (exactAlone > 0 && exactPopulation > 0)
        std::printf("summary: parallel population / single-threaded hidden-line removal (5 x 5 Motor-c grid, 425 "
                    "solids, iso, exact): %.2f on %u cores\n",
                    exactPopulation / exactAlone, cores);
    if (polyAlone > 0 && polyPopulation > 0)
        std::printf("summary: parallel polygonal population / single-threaded polygonal removal (5 x 5 Motor-c grid, "
                    "425 solids, iso, meshing included): %.2f on %u cores\n",
                    polyPopulation / polyAlone, cores);
    if (single > 0 && parallel > 0)
        std::printf("summary: peak memory parallel / single-threaded population (same grid): %.2f\n",
                    static_cast<double>(parallel) / static_cast<double>(single));
    std::printf("exact: population %.2f s, alone %.2f s; polygonal: population %.2f s, alone %.2f s; peak memory "
                "%ld KB parallel, %ld KB single-threaded\n",
                exactPopulation, exactAlone, polyPopulation, polyAlone, parallel, single);
    return 0;
}
