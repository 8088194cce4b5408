// Population of a large assembly on every core against the single-threaded hidden-line removal
// it rests on: a 5 x 5 grid of the packaged Motor-c assembly (425 solids, copies named instances
// of one product, as "fig2d model grid" makes it), iso view, exact and polygonal. "population" is
// what a user waits for once the model is read (hidden-line removal in its child processes, the
// pieces collected, the figure built); "alone" is the algorithm's own work on one thread in this
// process (for the polygonal method, the triangulation included). Peak memory is that of a
// process populating the grid once, its children's included, with one thread against all cores.
#include "host/HiddenLineRemoval.h"
#include "host/OcctModel.h"
#include "host/ScenePopulation.h"
#include "host/ViewProjection.h"

#include "bench/MotorModel.h"
#include "bench/RecordingReporter.h"

#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Kernel.h>

#include <benchmark/benchmark.h>

#include <BRepTools.hxx>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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

// The peak resident memory, in kilobytes, of a process that populates the grid once, its
// children's included; 0 when it failed.
long PeakMemory(HlrMethod method, int jobs)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(PopulateOnce(method, jobs) ? 0 : 1);
    if (child < 0)
        return 0;
    int status = 0;
    struct rusage usage = {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return usage.ru_maxrss;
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
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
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
