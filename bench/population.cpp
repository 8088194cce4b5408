// Population of a figure from a real model against the hidden-line removal it rests on: the
// packaged Motor-c assembly (17 solids) seen from the iso view with the exact algorithm.
// "population" is what a user waits for once the model is read: hidden-line removal, the
// populator's collection of the pieces, the figure built through the kernel factory, the content
// the population delta stores, and freeing it all.
#include "host/HiddenLineRemoval.h"
#include "host/ScenePopulation.h"

#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>

namespace {

using namespace zelhost;
using namespace zelk;
using namespace zelk::illustration2d;

constexpr const char* kMotor = "/usr/share/opencascade/data/occ/Motor-c.brep";

const OcctModel& Motor()
{
    static const OcctModel model = [] {
        OcctModel read;
        std::string message;
        if (!read.Read(kMotor, message))
            std::fprintf(stderr, "%s\n", message.c_str());
        return read;
    }();
    return model;
}

std::vector<TopoDS_Shape> Shapes(const OcctModel& model)
{
    std::vector<TopoDS_Shape> shapes;
    for (const ModelPart& part : model.GetParts())
        shapes.push_back(part.shape);
    return shapes;
}

gp_Ax2 Iso()
{
    ViewSpec spec;
    gp_Ax2 axes;
    std::string message;
    ViewAxes(spec, axes, message);
    return axes;
}

std::size_t g_elements = 0;

void BM_HiddenLineRemovalAlone(benchmark::State& state)
{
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
        if (!PopulateScene(*scene, model, PopulateOptions(), DMat33::Scale(25.4 / 96, 25.4 / 96), message)) {
            state.SkipWithError(message.c_str());
            break;
        }
        zelservices::illustration2d::Serialize2DContent writer(true);
        scene->Accept(writer);
        SmartPtr<SerializedContentElement> content = writer.TakeContent();
        g_elements = 0;
        for (const SmartPtr<Node2D>& child : scene->GetDocument2D()->GetTree()->GetChildren())
            g_elements += child->GetChildCount();
        benchmark::DoNotOptimize(content.get());
    }
}

BENCHMARK(BM_HiddenLineRemovalAlone)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Population)->Unit(benchmark::kMillisecond)->Iterations(5);

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    RecordingReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                m_seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    double Seconds(const std::string& name) const
    {
        const auto it = m_seconds.find(name + "/iterations:5");
        return it == m_seconds.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!std::filesystem::is_regular_file(kMotor)) {
        std::printf("summary: population of Motor-c (iso) / hidden-line removal alone: not run (%s is missing; "
                    "install occt-misc)\n",
                    kMotor);
        return 0;
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double alone = reporter.Seconds("BM_HiddenLineRemovalAlone");
    const double population = reporter.Seconds("BM_Population");
    if (alone <= 0 || population <= 0) {
        std::printf("population: a benchmark did not run\n");
        return 1;
    }
    std::printf("summary: population of Motor-c (iso) / hidden-line removal alone: %.2f\n", population / alone);
    std::printf("population %.1f ms, hidden-line removal alone %.1f ms; %zu parts, %zu figure elements\n",
                population * 1e3, alone * 1e3, Motor().GetParts().size(), g_elements);
    return 0;
}
