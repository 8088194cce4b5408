// Population of a figure from a real model against the hidden-line removal it rests on, and
// regeneration of a document with 1,000 edits against its population alone: the packaged
// Motor-c assembly (17 solids) seen from the iso view with the exact algorithm.
// "population" is what a user waits for once the model is read: hidden-line removal, the
// populator's collection of the pieces, the figure built through the kernel factory, the content
// the population delta stores, and freeing it all. The document benchmarks go through the
// population delta and the host's populator, which reads the model file each time. A stored
// document is loaded as a file is: its tree (a copy of the stored one, made and later freed while
// the timing is paused) is handed over to the load.
#include "host/HiddenLineRemoval.h"
#include "host/ScenePopulation.h"

#include "host/OcctPopulator.h"
#include "host/PartPairing.h"
#include "bench/MotorModel.h"
#include "bench/RecordingReporter.h"

#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/deltas/DeleteElementsDelta.h>
#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/deltas/HideElementsDelta.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace zelhost;
using namespace zelk;
using namespace zelk::illustration2d;

using zelbench::Iso;
using zelbench::kMotor;
using zelbench::Motor;
using zelbench::Shapes;

std::size_t g_elements = 0;

void BM_HiddenLineRemovalAlone(benchmark::State& state)
{
    // Shapes and axes are prepared before the loop, so that only the algorithm is timed.
    const std::vector<TopoDS_Shape> shapes = Shapes(Motor());
    const gp_Ax2 axes = Iso();
    for (auto _ : state)
        RunHlrAlgorithmOnly(shapes, axes, HlrOptions());
}

void BM_Population(benchmark::State& state)
{
    const OcctModel& model = Motor();
    for (auto _ : state) {
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        std::string message;
        // 25.4 / 96 is about 0.2646, so a length of 96 becomes 25.4. The document benchmarks set
        // the same scale.
        if (!PopulateScene(*scene, model, PopulateOptions(), DMat33::Scale(25.4 / 96, 25.4 / 96), message)) {
            // SkipWithError() does not leave the loop by itself; the break does.
            state.SkipWithError(message.c_str());
            break;
        }
        zelservices::illustration2d::Serialize2DContent writer(true);
        scene->Accept(writer);
        SmartPtr<SerializedContentElement> content = writer.TakeContent();
        // Reset in each round, so that the total describes one figure and not the sum of all
        // rounds. It counts the second level of the tree: two top nodes with 3 and 5 children give
        // 8.
        g_elements = 0;
        for (const SmartPtr<Node2D>& child : scene->GetDocument2D()->GetTree()->GetChildren())
            g_elements += child->GetChildCount();
        // Scene and content are released at the end of this iteration, which puts the freeing
        // inside the timed part.
        benchmark::DoNotOptimize(content.get());
    }
}

// A document populated from Motor-c through the population delta (the factory holds the populator).
SmartPtr<Scene2D> PopulatedDocument(ScopedKernel& kernel)
{
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    document->Set3dpixelTo2DmmXform(DMat33::Scale(25.4 / 96, 25.4 / 96));
    // The flag stays up until RunPending() has returned, so work that applying the delta left
    // pending still runs under it.
    document->SetRunningHLR(true);
    document->AddAndApplyDeltas(
        {zelservices::DeltaFactory::GetSingleton()->CreatePopulateDocumentDelta(document, nullptr, nullptr, false)},
        nullptr, false);
    kernel->RunPending();
    document->SetRunningHLR(false);
    return scene;
}

constexpr std::size_t kEdits = 1000;
std::size_t g_resolved = 0;

// The stored form of a Motor-c document with 1,000 edits, one element each: every line hidden
// (even positions) or deleted (odd ones), then lines hidden earlier hidden once more until there
// are 1,000 edits.
SmartPtr<SerializedContentElement> EditedDocument(ScopedKernel& kernel)
{
    const SmartPtr<Scene2D> scene = PopulatedDocument(kernel);
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    // Collected before the first edit. The list holds its own references, so deleting an element
    // neither shifts the positions used below nor frees an element the list still names.
    std::vector<SmartPtr<Element2D>> lines;
    for (const SmartPtr<Node2D>& instance : document->GetTree()->GetChildren())
        if (dynamic_cast<SbomInstance2D*>(instance.get()))
            for (const SmartPtr<Node2D>& line : instance->GetChildren())
                lines.push_back(SmartPtr<Element2D>(line->AsElement()));
    // Each call adds a delta of its own for a single line, which keeps the number of deltas equal
    // to the number of edits.
    auto hide = [&](const SmartPtr<Element2D>& line) {
        document->AddAndApplyDelta(
            MakeSmart<zelservices::HideElementsDelta>(document, zelservices::HideElementsDelta::ElementList{line}, true),
            false);
    };
    std::size_t edits = 0;
    // Stops at the end of the lines or at 1,000 edits, whichever comes first; with 1,000 lines or
    // more the second loop has nothing left to do.
    for (std::size_t i = 0; i < lines.size() && edits < kEdits; ++i, ++edits) {
        if (i % 2 == 0)
            hide(lines[i]);
        else
            document->AddAndApplyDelta(MakeSmart<zelservices::DeleteElementsDelta>(
                                           document, zelservices::DeleteElementsDelta::ElementList{lines[i]}),
                                       false);
    }
    // Steps by two to reach the hidden lines and pass over the deleted ones. With 800 lines, the
    // first loop makes 800 edits and this one hides positions 0 to 398 again for the other 200.
    // Reaching 1,000 takes at least 667 lines (667 + 334).
    for (std::size_t i = 0; i < lines.size() && edits < kEdits; i += 2, ++edits)
        hide(lines[i]);
    return document->SerializeDeltas();
}

void BM_DocumentPopulation(benchmark::State& state)
{
    // The kernel lives across all rounds, so setting it up is not timed.
    ScopedKernel kernel;
    for (auto _ : state) {
        SmartPtr<Scene2D> scene = PopulatedDocument(kernel);
        benchmark::DoNotOptimize(scene.get());
    }
}

void BM_RegenerationWith1000Edits(benchmark::State& state)
{
    ScopedKernel kernel;
    const SmartPtr<SerializedContentElement> stored = EditedDocument(kernel);
    SmartPtr<SerializedContentElement> read, held;
    for (auto _ : state) {
        state.PauseTiming();
        held = read = stored->Copy();
        state.ResumeTiming();
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        const SmartPtr<Document2D>& document = scene->GetDocument2D();
        document->Set3dpixelTo2DmmXform(DMat33::Scale(25.4 / 96, 25.4 / 96));
        zelservices::illustration2d::Delta2DSerializedContentVisitor reader(zelservices::DeltaFactory::GetSingleton());
        document->LoadDeltasTakingTree(std::move(read), reader, nullptr);
        kernel->RunPending();
        // As the regenerate command does: the model's parts paired with the figure's.
        if (auto* populator = dynamic_cast<OcctPopulator*>(
                zelservices::DeltaFactory::GetSingleton()->GetPopulatorInterface().get()))
            populator->PrepareRegeneration(*document);
        document->Regenerate(nullptr);
        kernel->RunPending();
        g_resolved = 0;
        for (const Delta2DReport& report : document->ReportDeltas())
            g_resolved += report.resolution != Delta2D::Resolution::Unresolved;
    }
}

// The first half of a regeneration alone: the stored document read and applied (its figure
// rebuilt from the content it holds, its 1,000 edits verified and applied).
void BM_LoadDocumentWith1000Edits(benchmark::State& state)
{
    ScopedKernel kernel;
    const SmartPtr<SerializedContentElement> stored = EditedDocument(kernel);
    SmartPtr<SerializedContentElement> read, held;
    for (auto _ : state) {
        state.PauseTiming();
        held = read = stored->Copy();
        state.ResumeTiming();
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        zelservices::illustration2d::Delta2DSerializedContentVisitor reader(zelservices::DeltaFactory::GetSingleton());
        scene->GetDocument2D()->LoadDeltasTakingTree(std::move(read), reader, nullptr);
        kernel->RunPending();
    }
}

// The pairing a regeneration makes before it populates, on its own, for a model of 10,000 equal
// unnamed balls in a 100 x 100 grid (spacing twice their size) revised with one ball removed, one
// moved a little and one moved far: what many equal parts cost beyond the population.
void BM_PairingOf10000EqualParts(benchmark::State& state)
{
    auto ball = [](int ordinal, double x, double y) {
        FigurePart part;
        part.id_path = "/solid-F1E3V2L12.5664:" + std::to_string(ordinal);
        part.placed = true;
        part.min = {x - 1, y - 1, -1};
        part.max = {x + 1, y + 1, 1};
        return part;
    };
    std::vector<FigurePart> earlier, model;
    for (int i = 0; i < 10000; ++i) {
        const double x = 4.0 * (i % 100), y = 4.0 * (i / 100);
        earlier.push_back(ball(i + 1, x, y));
        if (i == 5000)
            continue;
        model.push_back(ball(static_cast<int>(model.size()) + 1, x + (i == 7 ? 0.3 : i == 70 ? 50 : 0), y));
    }
    std::size_t shared = 0;
    for (auto _ : state) {
        const PartPairing pairing = PairParts(earlier, model);
        shared = pairing.shared;
        benchmark::DoNotOptimize(pairing.figure_parts.data());
    }
    state.counters["shared"] = static_cast<double>(shared);
}

// Every named view of every packaged model that holds solids, shells or faces, populated with
// the exact algorithm: how much longer a view along an axis takes than the iso view.
constexpr const char* kViews[] = {"iso", "front", "back", "top", "bottom", "left", "right"};

struct ViewModel {
    std::string name;
    OcctModel model;
};

std::vector<ViewModel>& ViewModels()
{
    static std::vector<ViewModel> models = [] {
        std::vector<ViewModel> read;
        const std::filesystem::path data = std::filesystem::path(kMotor).parent_path().parent_path();
        for (const char* kind : {"occ", "step", "iges"}) {
            std::error_code error;
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(data / kind, error)) {
                const std::string extension = entry.path().extension().string();
                if (extension == ".brep" || extension == ".step" || extension == ".iges")
                    names.push_back(entry.path().filename().string());
            }
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                ViewModel model;
                model.name = std::string(kind) + "/" + name;
                std::string message;
                if (model.model.Read((data / kind / name).string(), message))
                    read.push_back(std::move(model));
            }
        }
        return read;
    }();
    return models;
}

void PopulateView(benchmark::State& state, const OcctModel* model, std::string view)
{
    PopulateOptions options;
    options.view.view = std::move(view);
    for (auto _ : state) {
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        std::string message;
        if (!PopulateScene(*scene, *model, options, DMat33::Scale(25.4 / 96, 25.4 / 96), message)) {
            state.SkipWithError(message.c_str());
            break;
        }
    }
}

BENCHMARK(BM_HiddenLineRemovalAlone)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Population)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DocumentPopulation)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RegenerationWith1000Edits)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadDocumentWith1000Edits)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PairingOf10000EqualParts)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (!zelbench::Initialize(argc, argv))
        return 1;
    if (!std::filesystem::is_regular_file(kMotor)) {
        std::printf("summary: population of Motor-c (iso) / hidden-line removal alone: not run (%s is missing; "
                    "install occt-misc)\n",
                    kMotor);
        return 0;
    }
    zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(
        MakeSmart<OcctPopulator>(kMotor, PopulateOptions()));
    for (ViewModel& model : ViewModels())
        for (const char* view : kViews)
            benchmark::RegisterBenchmark(("BM_View/" + model.name + "/" + view).c_str(), PopulateView,
                                         &model.model, std::string(view))
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
    zelbench::RecordingReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    zelbench::RunAll(reporter);
    // Each group of lines is printed when its benchmarks ran, so that a filter may choose one group
    // (--benchmark_filter=BM_View for the views' line alone).
    const auto population = [&] {
        const double alone = reporter.Seconds("BM_HiddenLineRemovalAlone/");
        const double population = reporter.Seconds("BM_Population/");
        if (alone <= 0 || population <= 0) {
            std::printf("population: a benchmark did not run\n");
            return false;
        }
        std::printf("summary: population of Motor-c (iso) / hidden-line removal alone: %.2f\n", population / alone);
        std::printf("population %.1f ms, hidden-line removal alone %.1f ms; %zu parts, %zu figure elements\n",
                    population * 1e3, alone * 1e3, Motor().GetParts().size(), g_elements);
        const double document = reporter.Seconds("BM_DocumentPopulation/");
        const double regeneration = reporter.Seconds("BM_RegenerationWith1000Edits/");
        if (document <= 0 || regeneration <= 0) {
            std::printf("regeneration: a benchmark did not run\n");
            return false;
        }
        std::printf("summary: regeneration with 1,000 edits / population alone (Motor-c): %.2f\n", regeneration / document);
        std::printf("regeneration %.1f ms (stored document read, populated again, %zu edits verified and applied; "
                    "%zu of %zu deltas resolved), document population alone %.1f ms\n",
                    regeneration * 1e3, kEdits, g_resolved, kEdits + 1, document * 1e3);
        std::printf("of the regeneration, reading and applying the stored document alone: %.1f ms\n",
                    reporter.Seconds("BM_LoadDocumentWith1000Edits/") * 1e3);
        std::printf("pairing of 10,000 equal parts with a revision of them: %.1f ms\n",
                    reporter.Seconds("BM_PairingOf10000EqualParts/") * 1e3);
        return true;
    };
    const bool populated = population();
    double slowest = 0;
    std::string worst;
    for (const ViewModel& model : ViewModels()) {
        const double iso = reporter.Seconds("BM_View/" + model.name + "/iso/");
        for (const char* view : kViews) {
            const double seconds = reporter.Seconds("BM_View/" + model.name + "/" + view + "/");
            if (iso > 0 && seconds / iso > slowest) {
                slowest = seconds / iso;
                worst = model.name + " " + view + " " + std::to_string(seconds * 1e3) + " ms against iso " +
                        std::to_string(iso * 1e3) + " ms";
            }
        }
    }
    if (slowest > 0) {
        std::printf("slowest view: %s (%zu models, 7 views each)\n", worst.c_str(), ViewModels().size());
        std::printf("summary: slowest named view / iso view (packaged models, exact): %.2f\n", slowest);
    }
    const bool ran = populated || slowest > 0;
    zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(nullptr);
    return ran ? 0 : 1;
}
