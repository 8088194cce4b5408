// Figure content write and read in memory: the writer's tree of a sample figure, read back
// through the reader front into a fresh scene and dropped again, at 100k and 1M elements; main()
// prints the cost per element, how the round trip and the read scale, and what dropping a read
// scene costs against reading it.
#include <zelservices/content/Deserialize2DContent.h>
#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include "bench/RecordingReporter.h"
#include "samples/builder/SampleFigure.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>

namespace {

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::illustration2d::Deserialize2DContent;
using zelservices::illustration2d::Serialize2DContent;

struct Figure {
    zelsamples::SampleFigureOptions options;
    SmartPtr<Scene2D> scene;
    SmartPtr<SerializedContentElement> content; // the figure as written once, for the read benchmark
    std::size_t elements = 0;
};

// Sample figures by requested size and whether their part blocks carry callouts, built once.
Figure& FigureOf(std::size_t elements, bool annotated = false)
{
    static std::map<std::pair<std::size_t, bool>, Figure> figures;
    Figure& figure = figures[{elements, annotated}];
    if (!figure.scene) {
        figure.options.elements = elements;
        figure.options.annotate_blocks = annotated;
        figure.scene = MakeSmart<Scene2D>();
        zelsamples::SampleFigureSummary summary;
        zelsamples::BuildSampleFigure(figure.scene, figure.options, &summary);
        figure.elements = summary.elements - summary.temporary;
    }
    return figure;
}

SmartPtr<SerializedContentElement> Write(Scene2D& scene)
{
    SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(true);
    scene.Accept(*writer);
    return writer->TakeContent();
}

// Reads the tree into a new scene that knows the figure's 3D instances, and drains the queue.
SmartPtr<Scene2D> Read(const SerializedContentElement& content, const Figure& figure, Kernel& kernel)
{
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    scene->SetSbomTree(figure.scene->GetSbomTree());
    SmartPtr<AsyncEvent> done = MakeSmart<AsyncEvent>();
    {
        Deserialize2DContent front(scene, Kernel2D::GetSingleton()->GetKernelFactory(), done.get());
        content.Visit(front);
    }
    kernel.RunPending();
    return scene;
}

void SetElementCounters(benchmark::State& state, const Figure& figure)
{
    state.counters["elements"] = static_cast<double>(figure.elements);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * figure.elements));
}

// Writer, tree, front reader into a fresh scene, then both dropped: all of it timed.
void BM_ContentWriteRead(benchmark::State& state)
{
    SetX30Annotations(true);
    ScopedKernel kernel;
    Figure& figure = FigureOf(static_cast<std::size_t>(state.range(0)));
    // One untimed round trip first, so that every timed one finds the heap grown to its size.
    Read(*Write(*figure.scene), figure, kernel.Get());
    for (auto _ : state) {
        SmartPtr<SerializedContentElement> content = Write(*figure.scene);
        SmartPtr<Scene2D> read = Read(*content, figure, kernel.Get());
        benchmark::DoNotOptimize(read.get());
        content.reset();
        read.reset();
    }
    SetElementCounters(state, figure);
}

// The writer alone, and dropping the tree it made.
void BM_ContentWrite(benchmark::State& state)
{
    SetX30Annotations(true);
    Figure& figure = FigureOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        SmartPtr<SerializedContentElement> content = Write(*figure.scene);
        benchmark::DoNotOptimize(content.get());
        content.reset();
    }
    SetElementCounters(state, figure);
}

// The reader from a tree written beforehand into a new scene, and dropping that scene; with
// range(1) set, a callout with one associated element per 64 part blocks.
void BM_ContentRead(benchmark::State& state)
{
    SetX30Annotations(true);
    ScopedKernel kernel;
    Figure& figure = FigureOf(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    if (!figure.content)
        figure.content = Write(*figure.scene);
    Read(*figure.content, figure, kernel.Get());
    for (auto _ : state) {
        SmartPtr<Scene2D> read = Read(*figure.content, figure, kernel.Get());
        benchmark::DoNotOptimize(read.get());
        read.reset();
    }
    SetElementCounters(state, figure);
}

// Dropping a scene read from a tree written beforehand: only the drop is timed (the part of the
// read+free cycle that BM_ContentRead pays for teardown).
void BM_SceneFree(benchmark::State& state)
{
    SetX30Annotations(true);
    ScopedKernel kernel;
    Figure& figure = FigureOf(static_cast<std::size_t>(state.range(0)));
    if (!figure.content)
        figure.content = Write(*figure.scene);
    for (auto _ : state) {
        state.PauseTiming();
        SmartPtr<Scene2D> read = Read(*figure.content, figure, kernel.Get());
        state.ResumeTiming();
        read.reset();
    }
    SetElementCounters(state, figure);
}

constexpr std::int64_t kSmall = 100'000;
constexpr std::int64_t kLarge = 1'000'000;

// Repeated, and summarised by the fastest repetition: the machine may be shared.
BENCHMARK(BM_ContentWriteRead)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ContentWrite)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContentRead)
    ->Args({kSmall, 0})
    ->Args({kLarge, 0})
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SceneFree)->Arg(kLarge)->Repetitions(3)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// Annotations that grow with the figure, at sizes that stay affordable when reading them is
// quadratic.
constexpr std::int64_t kAnnotatedSmall = 10'000;
constexpr std::int64_t kAnnotatedLarge = 100'000;
BENCHMARK(BM_ContentRead)
    ->Args({kAnnotatedSmall, 1})
    ->Args({kAnnotatedLarge, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!zelbench::Initialize(argc, argv))
        return 1;
    zelbench::RecordingReporter reporter;
    zelbench::RunAll(reporter);

    auto seconds = [&](const std::string& name) { return reporter.Seconds(name); };
    const std::string roundTrip = "BM_ContentWriteRead/";
    const double small = seconds(roundTrip + std::to_string(kSmall));
    const double large = seconds(roundTrip + std::to_string(kLarge));
    if (small > 0 && large > 0) {
        const double smallElements = static_cast<double>(FigureOf(kSmall).elements);
        std::cout << "summary: content write+read per element (100k elements): " << small * 1e9 / smallElements
                  << " ns\n";
        std::cout << "summary: content round trip 1M / 100k elements: " << large / small << "\n";
    } else {
        std::cout << "summary: round trip not computed (both write+read benchmarks must run)\n";
    }
    const double readSmall = seconds("BM_ContentRead/" + std::to_string(kSmall) + "/0");
    const double readLarge = seconds("BM_ContentRead/" + std::to_string(kLarge) + "/0");
    if (readSmall > 0 && readLarge > 0)
        std::cout << "summary: content read+free 1M / 100k elements: " << readLarge / readSmall << "\n";
    const double freeLarge = seconds("BM_SceneFree/" + std::to_string(kLarge));
    if (readLarge > freeLarge && freeLarge > 0) {
        std::cout << "content read+free (1M elements): " << readLarge * 1e3 << " ms, of which scene free "
                  << freeLarge * 1e3 << " ms\n";
        std::cout << "summary: scene free / content read (1M elements): " << freeLarge / (readLarge - freeLarge)
                  << "\n";
    }
    const double annotatedSmall = seconds("BM_ContentRead/" + std::to_string(kAnnotatedSmall) + "/1");
    const double annotatedLarge = seconds("BM_ContentRead/" + std::to_string(kAnnotatedLarge) + "/1");
    if (annotatedSmall > 0 && annotatedLarge > 0)
        std::cout << "summary: content read with a callout per 64 part blocks, 100k / 10k elements: "
                  << annotatedLarge / annotatedSmall << "\n";
    return 0;
}
