// Render information and isolation over sample figures of 100k and 1M elements: building every
// element's render information and dropping it again, and isolating a few elements of the
// figure and undoing it (the step and its deltas freed). main() prints how each scales.
#include <zelservices/operations/IsolateOperationStep.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/visitors/GenerateRenderInfo2D.h>
#include "samples/builder/SampleFigure.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>

namespace {

using namespace zelk;
using namespace zelk::illustration2d;

struct Figure {
    SmartPtr<Scene2D> scene;
    std::vector<SmartPtr<Element2D>> elements; // every element, in walk order
};

Figure& FigureOf(std::size_t size)
{
    static std::map<std::size_t, Figure> figures;
    Figure& figure = figures[size];
    if (!figure.scene) {
        zelsamples::SampleFigureOptions options;
        options.elements = size;
        figure.scene = MakeSmart<Scene2D>();
        zelsamples::BuildSampleFigure(figure.scene, options);
        GatherElementsVisitor gather(figure.elements, 0);
        figure.scene->GetDocument2D()->GetTree()->Accept(gather);
    }
    return figure;
}

void BM_RenderInfo(benchmark::State& state)
{
    Figure& figure = FigureOf(static_cast<std::size_t>(state.range(0)));
    SmartPtr<BaseKernelFactory> factory = Kernel2D::GetSingleton()->GetKernelFactory();
    for (auto _ : state) {
        zelservices::GenerateRenderInfo2D generate(factory);
        figure.scene->Accept(generate);
        // Dropping what was built is part of the work.
        for (const SmartPtr<Element2D>& element : figure.elements)
            element->SetRenderInfo(nullptr);
    }
    state.counters["elements"] = static_cast<double>(figure.elements.size());
}

void BM_Isolate(benchmark::State& state)
{
    Figure& figure = FigureOf(static_cast<std::size_t>(state.range(0)));
    // Ten drawing elements spread over the figure.
    std::vector<SmartPtr<Element2D>> selection;
    for (std::size_t i = 0; i < figure.elements.size() && selection.size() < 10; i += figure.elements.size() / 10 + 1)
        for (std::size_t j = i; j < figure.elements.size(); ++j)
            if (figure.elements[j]->GetTypeBit() == Element2D::PolylineTypeBit) {
                selection.push_back(figure.elements[j]);
                break;
            }
    for (auto _ : state) {
        SmartPtr<zelservices::IsolateOperationStep> step(new zelservices::IsolateOperationStep(figure.scene, selection));
        step->Undo();
    }
    state.counters["elements"] = static_cast<double>(figure.elements.size());
}

constexpr std::int64_t kSmall = 100'000;
constexpr std::int64_t kLarge = 1'000'000;

// Repeated, and summarised by the fastest repetition: the machine may be shared.
BENCHMARK(BM_RenderInfo)->Arg(kSmall)->Arg(kLarge)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Isolate)->Arg(kSmall)->Arg(kLarge)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints as usual and keeps, per benchmark and argument, the fastest real time per iteration.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations <= 0)
                continue;
            const double perIteration = run.real_accumulated_time / static_cast<double>(run.iterations);
            const std::string key = run.run_name.function_name + "/" + run.run_name.args;
            const auto found = seconds.find(key);
            if (found == seconds.end() || perIteration < found->second)
                seconds[key] = perIteration;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto ratio = [&](const char* name, const char* label) {
        auto small = reporter.seconds.find(std::string(name) + "/" + std::to_string(kSmall));
        auto large = reporter.seconds.find(std::string(name) + "/" + std::to_string(kLarge));
        if (small == reporter.seconds.end() || large == reporter.seconds.end() || small->second <= 0) {
            std::cout << "summary: " << label << " not computed (both sizes must run)\n";
            return;
        }
        std::cout << label << ": 100k " << small->second * 1e3 << " ms, 1M " << large->second * 1e3 << " ms\n";
        std::cout << "summary: " << label << " 1M / 100k elements: " << large->second / small->second << "\n";
    };
    ratio("BM_RenderInfo", "render info");
    ratio("BM_Isolate", "isolate");
    return 0;
}
