// Verifying and applying a document's list of edits: 1,000 settings and hide deltas naming
// 10,000 of a figure's 100,000 lines by identity, handed over as one list (one walk of the
// figure finds them all) against the same deltas added one at a time (a walk each), shown on
// 100 deltas. Building the figure and the deltas is not timed; applying them and freeing it all is.
#include <zelservices/content/ElementIdentity.h>
#include <zelservices/deltas/HideElementsDelta.h>
#include <zelservices/deltas/SettingsDelta.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using zelk::MakeSmart;
using zelk::SmartPtr;
using zelk::illustration2d::Delta2D;
using zelk::illustration2d::Identity2D;
using zelk::illustration2d::Polyline2D;
using zelk::illustration2d::Scene2D;
using zelk::illustration2d::Setting2D;
using zelk::illustration2d::SettingValue2D;

namespace {

constexpr int kLines = 100000;
constexpr int kNamedPerDelta = 10;

struct Workload {
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    std::vector<SmartPtr<Delta2D>> deltas;
};

Workload Build(int deltas)
{
    Workload work;
    const auto& document = work.scene->GetDocument2D();
    std::vector<SmartPtr<Polyline2D>> lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
        auto line = MakeSmart<Polyline2D>();
        const double x = i % 1000, y = i / 1000;
        line->SetPoints({{x, y}, {x + 0.5, y + 0.5}});
        line->AppendGeomSourceData(zelhlr::GeomSourceData(1, zelk::Symbol("edge" + std::to_string(i))));
        document->GetTree()->AppendChild(line);
        lines.push_back(line);
    }
    const std::vector<SmartPtr<Setting2D>> style{
        Setting2D::CreateSetting2D(2, MakeSmart<SettingValue2D<std::int32_t>>(3), 3, true)};
    for (int d = 0; d < deltas; ++d) {
        std::vector<SmartPtr<Identity2D>> identities;
        for (int k = 0; k < kNamedPerDelta; ++k) {
            auto identity = MakeSmart<zelservices::ElementIdentity>();
            lines[std::size_t((d * kNamedPerDelta + k) * 7 % kLines)]->FillIdentity(*identity);
            identities.emplace_back(identity);
        }
        if (d % 2)
            work.deltas.push_back(MakeSmart<zelservices::HideElementsDelta>(document, identities, true));
        else
            work.deltas.push_back(MakeSmart<zelservices::SettingsDelta>(document, identities, style, 0));
    }
    return work;
}

void BM_DeltaList(benchmark::State& state)
{
    const int deltas = int(state.range(0));
    const bool together = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        Workload work = Build(deltas);
        state.ResumeTiming();
        const auto& document = work.scene->GetDocument2D();
        if (together)
            document->AddAndApplyDeltas(work.deltas, nullptr, false);
        else
            for (const auto& delta : work.deltas)
                document->AddAndApplyDelta(delta, true);
        if (!document->GetUnresolvedDeltas().empty())
            state.SkipWithError("a delta did not find its lines");
        work = Workload();
    }
    state.SetLabel(std::string(together ? "one list" : "one at a time") + ", " + std::to_string(deltas) +
                   " deltas naming " + std::to_string(deltas * kNamedPerDelta) + " of 100k lines");
}

BENCHMARK(BM_DeltaList)->Args({1000, 1})->Args({100, 1})->Args({100, 0})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
