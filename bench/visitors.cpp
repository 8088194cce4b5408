// Render information and isolation over sample figures of 100k and 1M elements: building every
// element's render information and dropping it again, and isolating ten elements of the figure
// (the step made, which hides every other element, and freed; the undo that restores the figure
// for the next round is not timed), and undoing that isolation on its own. main() prints how
// each scales.
#include <zelservices/operations/IsolateOperationStep.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/visitors/GenerateRenderInfo2D.h>
#include "bench/RecordingReporter.h"
#include "bench/SampleFigures.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>

namespace {

using namespace zelk;
using namespace zelk::illustration2d;

using Figure = zelbench::SampleFigure;

Figure& FigureOf(std::size_t size) { return zelbench::SampleFigureOf(size); }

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

// Ten drawing elements spread over the figure.
std::vector<SmartPtr<Element2D>> SelectionOf(const Figure& figure)
{
    std::vector<SmartPtr<Element2D>> selection;
    for (std::size_t i = 0; i < figure.elements.size() && selection.size() < 10; i += figure.elements.size() / 10 + 1)
        for (std::size_t j = i; j < figure.elements.size(); ++j)
            if (figure.elements[j]->GetTypeBit() == Element2D::PolylineTypeBit) {
                selection.push_back(figure.elements[j]);
                break;
            }
    return selection;
}

void BM_Isolate(benchmark::State& state)
{
    Figure& figure = FigureOf(static_cast<std::size_t>(state.range(0)));
    const std::vector<SmartPtr<Element2D>> selection = SelectionOf(figure);
    for (auto _ : state) {
        SmartPtr<zelservices::IsolateOperationStep> step(new zelservices::IsolateOperationStep(figure.scene, selection));
        // Undoing is another action of the user's; it only restores the figure for the next round.
        state.PauseTiming();
        step->Undo();
        state.ResumeTiming();
        step.reset(); // freeing the step and its deltas is part of the work
    }
    state.counters["elements"] = static_cast<double>(figure.elements.size());
}

// Undoing the isolation: the user waits for every hidden element to be shown again.
void BM_IsolateUndo(benchmark::State& state)
{
    Figure& figure = FigureOf(static_cast<std::size_t>(state.range(0)));
    const std::vector<SmartPtr<Element2D>> selection = SelectionOf(figure);
    for (auto _ : state) {
        state.PauseTiming();
        SmartPtr<zelservices::IsolateOperationStep> step(
            new zelservices::IsolateOperationStep(figure.scene, selection));
        state.ResumeTiming();
        step->Undo();
        state.PauseTiming();
        step.reset();
        state.ResumeTiming();
    }
    state.counters["elements"] = static_cast<double>(figure.elements.size());
}

constexpr std::int64_t kSmall = 100'000;
constexpr std::int64_t kLarge = 1'000'000;

// Repeated, and summarised by the fastest repetition: the machine may be shared.
BENCHMARK(BM_RenderInfo)->Arg(kSmall)->Arg(kLarge)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Isolate)->Arg(kSmall)->Arg(kLarge)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IsolateUndo)->Arg(kSmall)->Arg(kLarge)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!zelbench::Initialize(argc, argv))
        return 1;
    zelbench::RecordingReporter reporter;
    zelbench::RunAll(reporter);
    auto ratio = [&](const char* name, const char* label) {
        const double small = reporter.Seconds(std::string(name) + "/" + std::to_string(kSmall));
        const double large = reporter.Seconds(std::string(name) + "/" + std::to_string(kLarge));
        if (small <= 0 || large <= 0) {
            std::cout << "summary: " << label << " not computed (both sizes must run)\n";
            return;
        }
        std::cout << label << ": 100k " << small * 1e3 << " ms, 1M " << large * 1e3 << " ms\n";
        std::cout << "summary: " << label << " 1M / 100k elements: " << large / small << "\n";
    };
    ratio("BM_RenderInfo", "render info");
    ratio("BM_Isolate", "isolate");
    ratio("BM_IsolateUndo", "isolate undo");
    return 0;
}
