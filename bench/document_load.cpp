// Loading a stored document against reading its figure alone: a 100k-element sample figure as
// the population's content and 1,000 edits (500 hide, 500 settings deltas) naming 10 polylines
// each, 10k in all. The document load (argument 1) reads the records, rebuilds the figure,
// verifies and applies every delta and drops the scene; with argument 0 it loads the population
// record alone. The content read runs the content reader on the same stored figure (the
// population record's content) into a new scene and drops it. main() prints the ratio. The
// document is loaded as a file is: its tree, read already, is handed over to the load (a copy of
// the stored tree made, and the last one freed, while the timing is paused), so the population
// keeps its content without copying it; freeing the stored form is not timed, as before.
#include "bench/RecordingReporter.h"
#include "samples/builder/SampleDocument.h"

#include <zelservices/content/Deserialize2DContent.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/deltas/HideElementsDelta.h>
#include <zelservices/deltas/PopulateDocumentDelta.h>
#include <zelservices/deltas/SettingsDelta.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/Kernel.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

namespace {

using namespace zelk;
using namespace zelk::illustration2d;

// The deltas name kDeltas * kPerDelta = 10,000 different polylines, so a figure of this size must
// hold at least that many; GetStored() checks it.
constexpr std::size_t kElements = 100'000;
constexpr std::size_t kDeltas = 1'000;
constexpr std::size_t kPerDelta = 10;

// What both benchmarks read, shared so that their times are about the same figure. The options are
// kept because the populator in BM_DocumentLoad is given the same ones the figure was built with.
struct Stored {
    zelsamples::SampleFigureOptions options;
    SmartPtr<illustration::SbomTree> sbom;
    SmartPtr<SerializedContentElement> content;  // the figure alone, as the document stores it
    SmartPtr<SerializedContentElement> document; // the stored document
    SmartPtr<SerializedContentElement> population_only; // its population record alone
    // The targets of all deltas added up, 10,000 here; only shown as a counter.
    std::size_t named = 0;
};

// Built once: the figure, its content, and the document made on it.
const Stored& GetStored()
{
    // A set document marks the work as done. Google Benchmark may call a benchmark function
    // several times while it settles the iteration count, and the later calls return here at once.
    // Both benchmarks call this before their loops, so building is not timed.
    static Stored stored;
    if (stored.document)
        return stored;
    // This kernel ends with the function. The benchmarks create their own only after GetStored()
    // has returned, so the two do not overlap.
    ScopedKernel kernel;
    stored.options.elements = kElements;
    stored.sbom = zelsamples::BuildSampleSbomTree(stored.options);
    const SmartPtr<SerializedContentElement> written = zelsamples::SampleFigureContent(stored.options);
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    scene->SetSbomTree(stored.sbom);
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    SmartPtr<AsyncEvent> populated = MakeSmart<AsyncEvent>();
    document->AddAndApplyDeltas(
        {MakeSmart<zelservices::PopulateDocumentDelta>(document, nullptr, written.get(), nullptr, false)},
        populated.get(), false);
    // The pending work must run before the polylines are gathered, as they come from the
    // population just added.
    kernel->RunPending();
    std::vector<SmartPtr<Element2D>> lines;
    GatherElementsVisitor gather(lines, Element2D::PolylineTypeBit);
    scene->Accept(gather);
    // With fewer polylines the step below would be rounded down to 0 and every target would be the
    // first line.
    if (lines.size() < kDeltas * kPerDelta) {
        std::cerr << "document_load: the figure has only " << lines.size() << " polylines\n";
        std::exit(1);
    }
    // Spread over the figure: every k-th polyline.
    const std::size_t step = lines.size() / (kDeltas * kPerDelta);
    for (std::size_t d = 0; d < kDeltas; ++d) {
        std::vector<SmartPtr<Element2D>> targets;
        for (std::size_t i = 0; i < kPerDelta; ++i)
            targets.push_back(lines[(d * kPerDelta + i) * step]);
        stored.named += targets.size();
        SmartPtr<Delta2D> delta;
        // Even deltas hide and odd ones set a line width, which gives 500 of each.
        if (d % 2 == 0)
            delta = MakeSmart<zelservices::HideElementsDelta>(document, targets, true);
        else
            delta = MakeSmart<zelservices::SettingsDelta>(
                document, targets,
                std::vector<SmartPtr<Setting2D>>{Setting2D::CreateSetting2D(
                    BaseSettingValue2D::LineWidthKey, MakeSmart<SettingValue2D<double>>(0.5), 3, true)},
                0);
        document->AddAndApplyDelta(delta, false);
    }
    // Stored only after every delta has been added. The population was added first, so it is entry
    // 0.
    stored.document = zelsamples::StoredDocument(*document, false);
    // Both benchmarks read the one stored figure: the population record's content.
    const SerializedContentElement* population = stored.document->GetEntry(0).GetNode();
    // Not a copy: this is the node inside the stored document. The const_cast is only there
    // because the smart pointer takes a non-const element; the benchmarks just read it.
    stored.content = SmartPtr<SerializedContentElement>(
        const_cast<SerializedContentElement*>(population->FindChild(zelservices::XMLDefinitions::s_populated_content)));
    // A top element with the document's own name around the one record, so that LoadDeltas() can
    // take it in place of the whole document.
    stored.population_only = SerializedContentElement::CreateTopElement(stored.document->GetName());
    stored.population_only->AddChild(SmartPtr<SerializedContentElement>(const_cast<SerializedContentElement*>(population)));
    return stored;
}

void BM_DocumentLoad(benchmark::State& state)
{
    const bool all = state.range(0) != 0;
    SetX30Annotations(true);
    const Stored& stored = GetStored();
    ScopedKernel kernel;
    zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(
        MakeSmart<zelsamples::SamplePopulator>(stored.options));
    std::size_t resolved = 0;
    SmartPtr<SerializedContentElement> read, held;
    for (auto _ : state) {
        state.PauseTiming();
        held = read = (all ? stored.document : stored.population_only)->Copy();
        state.ResumeTiming();
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        scene->SetSbomTree(stored.sbom);
        auto reader = MakeSmart<zelservices::illustration2d::Delta2DSerializedContentVisitor>(
            zelservices::DeltaFactory::GetSingleton());
        SmartPtr<AsyncEvent> loaded = MakeSmart<AsyncEvent>();
        scene->GetDocument2D()->LoadDeltasTakingTree(std::move(read), *reader, loaded.get());
        kernel->RunPending();
        resolved = scene->GetDocument2D()->GetUnresolvedDeltas().size();
        benchmark::DoNotOptimize(scene.get());
        scene.reset();
    }
    state.counters["deltas"] = static_cast<double>(kDeltas);
    state.counters["named"] = static_cast<double>(stored.named);
    state.counters["unresolved"] = static_cast<double>(resolved);
}

// Follows the steps of BM_DocumentLoad with the same instance tree, but visits the figure's
// content directly, without records or deltas. That makes its time the base of the ratio in
// main().
void BM_ContentRead(benchmark::State& state)
{
    SetX30Annotations(true);
    const Stored& stored = GetStored();
    ScopedKernel kernel;
    for (auto _ : state) {
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        scene->SetSbomTree(stored.sbom);
        SmartPtr<AsyncEvent> done = MakeSmart<AsyncEvent>();
        {
            // As the block ends the reader is destroyed, before the pending work runs.
            zelservices::illustration2d::Deserialize2DContent front(
                scene, Kernel2D::GetSingleton()->GetKernelFactory(), done.get());
            stored.content->Visit(front);
        }
        kernel->RunPending();
        benchmark::DoNotOptimize(scene.get());
        scene.reset();
    }
}

// Each benchmark repeats its loop for about a second at least. No repetitions are set, so unless a
// flag asks for some, the reporter has a single run to take its time from.
BENCHMARK(BM_DocumentLoad)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ContentRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    if (!zelbench::Initialize(argc, argv))
        return 1;
    zelbench::RecordingReporter reporter;
    zelbench::RunAll(reporter);
    const double load = reporter.Seconds("BM_DocumentLoad/1");
    const double read = reporter.Seconds("BM_ContentRead/");
    if (load > 0 && read > 0) {
        std::cout << "document load " << load * 1e3 << " ms (population alone "
                  << reporter.Seconds("BM_DocumentLoad/0") * 1e3 << " ms), content read " << read * 1e3 << " ms\n";
        std::cout << "summary: document load / content read (100k elements, 1,000 deltas naming 10k elements): "
                  << load / read << "\n";
    } else {
        std::cout << "summary: document load / content read not computed (both benchmarks must run)\n";
    }
    return 0;
}
