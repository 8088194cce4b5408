// Matching stored identities to a large figure: the indexed three-pass match against the
// straightforward one that compares every element with every identity (100k elements, 10k
// identities), and how the indexed match grows with a figure ten times larger whose identities
// grow with it (1M elements, 100k identities), and both again with identities that name nothing in
// the figure. The 100k figure fits the processor's cache and the 1M one does not, so their ratio
// (goal: at most 13) mixes the cache with the algorithm; a 4M figure against the 1M one, both far
// out of the cache, measures the algorithm's growth alone (goal: at most 4.4, linear in the figure).
// Each timing includes dropping what the match answered.
#include <zelservices/identity/ElementLookup.h>

#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/services/Sbom.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>

#include "bench/RecordingReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace zelservices;
using zelhlr::GeomSourceData;
using zelk::DPoint2D;
using zelk::MakeSmart;
using zelk::SmartPtr;
using zelk::Symbol;
using zelk::illustration2d::EllipticalArc2D;
using zelk::illustration2d::Polyline2D;
using zelk::illustration2d::Root2D;
using zelk::illustration2d::SbomInstance2D;
using zelk::illustration2d::Text2D;

namespace {

constexpr std::size_t kElements = 100000;
constexpr std::size_t kLargeElements = 1000000;
constexpr std::size_t kHugeElements = 4000000;

// A figure of part instances of a few elements each, mostly polylines, some of them split in two,
// and identities stored before it was regenerated: kept, moved, or whole where it is now split.
struct Workload {
    SmartPtr<Root2D> root;
    std::vector<SmartPtr<Identity2D>> identities;
    // The same identities, each of an instance the figure does not have: a match that names
    // nothing still walks the whole figure and builds each pass's index, so it shows what the
    // figure's size alone costs.
    std::vector<SmartPtr<Identity2D>> absent;
    // Counts the root and the part instances too, not just the drawn elements.
    std::size_t elements = 0;
};

// Makes a new identity at each call. Build() then changes those meant as moved or split through
// their setters.
SmartPtr<Identity2D> IdentityOf(const Element2D& element)
{
    SmartPtr<Identity2D> identity = MakeSmart<Identity2D>();
    element.FillIdentity(*identity);
    return identity;
}

// A tenth of the elements are named by an identity.
Workload Build(std::size_t elements)
{
    const std::size_t identities = elements / 10;
    Workload work;
    std::mt19937 random(20240611);
    auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    auto coordinate = [&random] { return std::uniform_real_distribution<double>(0, 500)(random); };
    auto randomLine = [&](std::size_t points) {
        std::vector<DPoint2D> line{DPoint2D(coordinate(), coordinate())};
        for (std::size_t i = 1; i < points; ++i)
            line.push_back(line.back() + zelk::DVec2(coordinate() / 50 - 5, coordinate() / 50 - 5));
        return line;
    };

    work.root = MakeSmart<Root2D>();
    work.elements = 1;
    std::vector<SmartPtr<Polyline2D>> lines;
    // Each entry: the two pieces of one split line.
    std::vector<std::pair<SmartPtr<Polyline2D>, SmartPtr<Polyline2D>>> splits;
    for (std::size_t part = 0; work.elements < elements; ++part) {
        const std::string path = "/asm" + std::to_string(part / 50) + "/part" + std::to_string(part);
        SmartPtr<SbomInstance2D> instance =
            MakeSmart<SbomInstance2D>(MakeSmart<zelk::illustration::SbomInstance>(Symbol(path)));
        work.root->AppendChild(instance);
        ++work.elements;
        // The part's edges: lines of the part share them, as hidden-line removal splits edges.
        std::vector<GeomSourceData> edges;
        for (int i = 0; i < 6; ++i)
            edges.emplace_back(1, Symbol(path + "#e" + std::to_string(i)));
        const std::size_t count = 3 + pick(4);
        for (std::size_t i = 0; i < count && work.elements < elements; ++i) {
            const std::size_t kind = pick(20);
            if (kind == 0) {
                SmartPtr<Text2D> text = MakeSmart<Text2D>();
                text->SetPosition(DPoint2D(coordinate(), coordinate()));
                instance->AppendChild(text);
                ++work.elements;
            } else if (kind == 1) {
                SmartPtr<EllipticalArc2D> arc = MakeSmart<EllipticalArc2D>();
                arc->SetArc(DPoint2D(coordinate(), coordinate()), {2, 0}, {0, 1}, 0, 1.5,
                            EllipticalArc2D::DrawingStyle::Open);
                arc->SetGeomSourceData({edges[pick(edges.size())]});
                instance->AppendChild(arc);
                ++work.elements;
            } else if (kind <= 3 && work.elements + 2 <= elements) {
                const std::size_t segments = 2 + pick(4);
                const std::vector<DPoint2D> points = randomLine(segments + 1);
                std::vector<GeomSourceData> sources;
                for (std::size_t s = 0; s < segments; ++s)
                    sources.push_back(edges[pick(edges.size())]);
                const std::size_t cut = 1 + pick(segments - 1);
                SmartPtr<Polyline2D> first = MakeSmart<Polyline2D>();
                first->SetPoints({points.begin(), points.begin() + static_cast<std::ptrdiff_t>(cut) + 1});
                first->SetGeomSourceData({sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(cut)});
                SmartPtr<Polyline2D> second = MakeSmart<Polyline2D>();
                second->SetPoints({points.begin() + static_cast<std::ptrdiff_t>(cut), points.end()});
                second->SetGeomSourceData({sources.begin() + static_cast<std::ptrdiff_t>(cut), sources.end()});
                instance->AppendChild(first);
                instance->AppendChild(second);
                work.elements += 2;
                splits.emplace_back(first, second);
            } else {
                const std::size_t segments = 1 + pick(4);
                SmartPtr<Polyline2D> line = MakeSmart<Polyline2D>();
                line->SetPoints(randomLine(segments + 1));
                std::vector<GeomSourceData> sources;
                for (std::size_t s = 0; s < segments; ++s)
                    sources.push_back(edges[pick(edges.size())]);
                line->SetGeomSourceData(sources);
                instance->AppendChild(line);
                ++work.elements;
                lines.push_back(line);
            }
        }
    }

    // 60% kept, 25% moved, 15% whole lines that are now split.
    std::shuffle(lines.begin(), lines.end(), random);
    std::shuffle(splits.begin(), splits.end(), random);
    const std::size_t kept = identities * 60 / 100;
    const std::size_t moved = identities * 25 / 100;
    const std::size_t split = identities - kept - moved;
    for (std::size_t i = 0; i < kept + moved; ++i) {
        SmartPtr<Identity2D> identity = IdentityOf(*lines[i]);
        if (i >= kept) {
            std::vector<DPoint2D> points = identity->GetPoints();
            for (DPoint2D& point : points)
                point = point + zelk::DVec2(7.5, -3.25);
            identity->SetPoints(points);
        }
        work.identities.push_back(identity);
    }
    for (std::size_t i = 0; i < split; ++i) {
        SmartPtr<Identity2D> identity = IdentityOf(*splits[i].first);
        const SmartPtr<Identity2D> rest = IdentityOf(*splits[i].second);
        std::vector<DPoint2D> points = identity->GetPoints();
        points.insert(points.end(), rest->GetPoints().begin() + 1, rest->GetPoints().end());
        std::vector<GeomSourceData> sources = identity->GetSourceReference();
        sources.insert(sources.end(), rest->GetSourceReference().begin(), rest->GetSourceReference().end());
        identity->SetPoints(points);
        identity->SetSourceReference(sources);
        work.identities.push_back(identity);
    }
    std::shuffle(work.identities.begin(), work.identities.end(), random);
    for (const SmartPtr<Identity2D>& identity : work.identities) {
        work.absent.push_back(MakeSmart<Identity2D>(*identity));
        work.absent.back()->SetSbomIDPath(Symbol("/absent/part" + std::to_string(work.absent.size())));
    }
    return work;
}

const Workload& GetWorkload(std::size_t elements = kElements)
{
    // Built once for each size; an empty root marks one not built yet. A std::map does not move
    // its entries, so a reference given out earlier stays valid when another size is added, which
    // main() relies on.
    static std::map<std::size_t, Workload> s_works;
    Workload& work = s_works[elements];
    if (!work.root)
        work = Build(elements);
    return work;
}

// What one match answered: its return value, the elements found and the identities left over.
struct Result {
    bool all = false;
    std::vector<SmartPtr<Element2D>> elements;
    std::vector<SmartPtr<Identity2D>> unmatched;
};
// By the name given to BM_Match. A repetition replaces the result of the one before, and main()
// looks up only "indexed" and "straightforward".
std::map<std::string, Result> g_results;

// The results of each iteration are dropped within it, and timed, as a caller would drop them;
// a copy of the first iteration's results is kept (untimed) for the comparison.
template <class Matcher>
void BM_Match(benchmark::State& state, const char* name, std::size_t elements = kElements, bool absent = false)
{
    const Workload& work = GetWorkload(elements);
    const std::vector<SmartPtr<Identity2D>>& identities = absent ? work.absent : work.identities;
    Result result;
    bool kept = false;
    for (auto _ : state) {
        Result run;
        run.all = Matcher().Match(identities, work.root, run.elements, run.unmatched);
        benchmark::DoNotOptimize(run.elements.data());
        if (!kept) {
            state.PauseTiming();
            result = run;
            kept = true;
            state.ResumeTiming();
        }
    }
    state.counters["found"] = static_cast<double>(result.elements.size());
    state.counters["unmatched"] = static_cast<double>(result.unmatched.size());
    g_results[name] = std::move(result);
}

void BM_MatchIndexed(benchmark::State& state) { BM_Match<MatchElementsToIds>(state, "indexed"); }
void BM_MatchStraightforward(benchmark::State& state)
{
    BM_Match<StraightforwardMatchElementsToIds>(state, "straightforward");
}

void BM_MatchIndexedLarge(benchmark::State& state) { BM_Match<MatchElementsToIds>(state, "large", kLargeElements); }
void BM_MatchIndexedHuge(benchmark::State& state) { BM_Match<MatchElementsToIds>(state, "huge", kHugeElements); }
void BM_MatchAbsent(benchmark::State& state) { BM_Match<MatchElementsToIds>(state, "absent", kElements, true); }
void BM_MatchAbsentLarge(benchmark::State& state)
{
    BM_Match<MatchElementsToIds>(state, "absent large", kLargeElements, true);
}

// The summary takes the fastest of the repetitions (a shared machine slows some of them).
BENCHMARK(BM_MatchIndexed)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_MatchStraightforward)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MatchIndexedLarge)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_MatchIndexedHuge)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_MatchAbsent)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_MatchAbsentLarge)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    if (!zelbench::Initialize(argc, argv))
        return 1;
    const Workload& work = GetWorkload();
    const Workload& large = GetWorkload(kLargeElements);
    const Workload& huge = GetWorkload(kHugeElements);
    std::printf("figures: %zu elements, %zu identities; %zu elements, %zu identities; %zu elements, %zu identities\n",
                work.elements, work.identities.size(), large.elements, large.identities.size(), huge.elements,
                huge.identities.size());
    // Without colours, so that the summary lines after the table start clean.
    zelbench::RecordingReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    zelbench::RunAll(reporter);

    const auto indexed = g_results.find("indexed");
    const auto plain = g_results.find("straightforward");
    if (indexed == g_results.end() || plain == g_results.end()) {
        std::printf("mismatch: both matches must run to be compared\n");
        return 1;
    }
    const double indexedSeconds = reporter.Seconds("BM_MatchIndexed/");
    const double plainSeconds = reporter.Seconds("BM_MatchStraightforward/");
    std::printf("summary: match indexed vs straightforward (100k elements, 10k identities): %.1f\n",
                indexedSeconds > 0 ? plainSeconds / indexedSeconds : 0.0);
    const double largeSeconds = reporter.Seconds("BM_MatchIndexedLarge/");
    if (largeSeconds > 0 && indexedSeconds > 0)
        std::printf("summary: match indexed 1M / 100k elements (a tenth named): %.2f\n", largeSeconds / indexedSeconds);
    const double hugeSeconds = reporter.Seconds("BM_MatchIndexedHuge/");
    if (hugeSeconds > 0 && largeSeconds > 0)
        std::printf("summary: match indexed 4M / 1M elements (a tenth named): %.2f\n", hugeSeconds / largeSeconds);
    const double absentSeconds = reporter.Seconds("BM_MatchAbsent/");
    const double absentLargeSeconds = reporter.Seconds("BM_MatchAbsentLarge/");
    if (absentSeconds > 0 && absentLargeSeconds > 0)
        std::printf("summary: match naming nothing 1M / 100k elements: %.2f\n", absentLargeSeconds / absentSeconds);
    std::printf("indexed %.2f ms, straightforward %.2f ms; %zu elements found, %zu identities unmatched\n",
                indexedSeconds * 1e3, plainSeconds * 1e3, indexed->second.elements.size(),
                indexed->second.unmatched.size());
    for (const char* name : {"absent", "absent large"}) {
        const auto absent = g_results.find(name);
        if (absent != g_results.end() && !absent->second.elements.empty()) {
            std::printf("mismatch: identities of absent instances named %zu elements\n",
                        absent->second.elements.size());
            return 1;
        }
    }
    if (indexed->second.all != plain->second.all || indexed->second.elements != plain->second.elements ||
        indexed->second.unmatched != plain->second.unmatched) {
        std::printf("mismatch\n");
        return 1;
    }
    return 0;
}
