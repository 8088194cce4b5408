// A list of deltas applied together finds its targets in one walk of the figure; what each delta
// finds must be what it finds alone, also when a delete before it took some of them away.
#include "DeltaTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace zeltest;
using K = BaseSettingValue2D;

namespace {

struct Outcome {
    std::vector<std::size_t> found; // per delta: elements held after verification
    std::vector<Delta2D::Resolution> resolutions;
    std::vector<std::vector<zelk::illustration2d::IdentityMatchPass>> passes;
    std::vector<bool> hidden;
    std::vector<bool> inTree;
};

// The figure of 40 lines, then the same figure regenerated: every fifth line gone, every
// seventh moved away, and deltas naming random lines of the first.
struct Lists {
    explicit Lists(unsigned seed)
    {
        LineFigure before(40);
        std::mt19937 random(seed);
        for (int d = 0; d < 30; ++d) {
            std::vector<int> which;
            for (int n = 0; n < 1 + int(random() % 4); ++n)
                which.push_back(int(random() % 40));
            Identities identities;
            for (int i : which)
                identities.push_back(before.IdentitiesOf({i})[0]);
            records.push_back({int(random() % 3), identities});
        }
    }
    struct Record {
        int kind; // 0 settings, 1 hide, 2 delete
        Identities identities;
    };
    std::vector<Record> records;
};

std::unique_ptr<LineFigure> Regenerated()
{
    auto figure = std::make_unique<LineFigure>(0);
    for (int i = 0; i < 40; ++i) {
        if (i % 5 == 4) {
            figure->lines.push_back(MakeSmart<Polyline2D>());
            continue;
        }
        const double x = i % 7 == 6 ? i + 100 : i;
        figure->lines.push_back(AddLine(figure->document()->GetTree(), {{x, 0}, {x, 10}}, "L" + std::to_string(i)));
    }
    return figure;
}

Outcome Apply(const Lists& lists, bool together)
{
    auto figure = Regenerated();
    const auto& doc = figure->document();
    const Settings style{IntSetting(K::LineStyleKey, 1)};
    std::vector<SmartPtr<Delta2D>> deltas;
    for (const auto& record : lists.records) {
        if (record.kind == 0)
            deltas.push_back(MakeSmart<zelservices::SettingsDelta>(doc, record.identities, style, 0));
        else if (record.kind == 1)
            deltas.push_back(MakeSmart<zelservices::HideElementsDelta>(doc, record.identities, true));
        else
            deltas.push_back(MakeSmart<zelservices::DeleteElementsDelta>(doc, record.identities));
    }
    if (together) {
        doc->AddAndApplyDeltas(deltas, nullptr, false);
    } else {
        for (const auto& delta : deltas)
            doc->AddAndApplyDelta(delta, true);
    }
    Outcome outcome;
    for (const auto& report : doc->ReportDeltas()) {
        outcome.resolutions.push_back(report.resolution);
        outcome.passes.push_back(report.targets.passes);
        outcome.found.push_back(report.targets.found);
    }
    for (const auto& line : figure->lines) {
        outcome.hidden.push_back(line->IsHidden());
        outcome.inTree.push_back(line->GetParent() != nullptr);
    }
    return outcome;
}

TEST(BatchedLookup, AListFindsWhatEachDeltaFindsAlone)
{
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        const Lists lists(seed);
        const Outcome alone = Apply(lists, false);
        const Outcome together = Apply(lists, true);
        EXPECT_EQ(together.resolutions, alone.resolutions);
        EXPECT_EQ(together.passes, alone.passes);
        EXPECT_EQ(together.found, alone.found);
        EXPECT_EQ(together.hidden, alone.hidden);
        EXPECT_EQ(together.inTree, alone.inTree);
    }
}

} // namespace
