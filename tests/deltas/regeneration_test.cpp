// Regenerating a document: the population runs again through the host's populator and every
// edit finds its elements in the new figure, by the pass that can; edits whose elements are gone
// stay in the list, unresolved, and are written again.
#include "DeltaTestSupport.h"

#include <zelservices/deltas/PopulatorInterface.h>
#include <zelservices/platform/services/Kernel.h>

#include "../support/ContentTestSupport.h"

#include <gtest/gtest.h>

using namespace zeltest;
using zelk::illustration2d::IdentityMatchPass;
using Resolution = Delta2D::Resolution;
using K = BaseSettingValue2D;

namespace {

// Builds revision 1 or 2 of a figure of six lines, completing the population in a kernel task.
// Revision 2: line 1 and line 5 are gone, line 2 moved within the identity tolerance, line 3
// moved away (same directions), line 4 extended by a segment of another source; every element
// has a new id.
class RevisionPopulator : public zelservices::PopulatorInterface {
public:
    // Runs once per load or regeneration and builds the figure for the current revision. The lines
    // are in place when it returns, but completion is reported later, so a caller must wait for
    // the event before matching edits against them.
    void Populate(const SmartPtr<Document2D> &document, zelk::AsyncEvent *event) override
    {
        ++populations;
        const auto &root = document->GetTree();
        // Walks backwards because removing a child shifts the ones after it. Only polylines go;
        // children of other types and the root itself stay.
        for (std::size_t i = root->GetChildCount(); i-- > 0;)
            if (dynamic_cast<Polyline2D *>(root->GetChild(i).get()))
                root->RemoveChild(root->GetChild(i));
        // Line i starts with the single source that AddLine gives it; a non-empty extra puts a
        // second source after the first, which is kept.
        auto line = [&](int i, std::vector<zelk::DPoint2D> points, const std::string &extra = "") {
            auto added = AddLine(root, points, "L" + std::to_string(i));
            if (!extra.empty())
                added->SetGeomSourceData(
                    {added->GetGeomSourceData()[0], zelhlr::GeomSourceData(1, zelk::Symbol(extra))});
            // A fresh id for each line means that no edit can find its element again by id.
            added->ReinstateId(document->TakeNextElementId());
        };
        for (int i = 0; i < 6; ++i) {
            const double x = i;
            if (revision == 1) {
                line(i, {{x, 0}, {x, 10}});
                continue;
            }
            // Cases 1 and 5 are left to the default, which adds nothing, so those two lines are
            // missing from revision 2.
            switch (i) {
            case 0: line(i, {{x, 0}, {x, 10}}); break;
            case 2: line(i, {{x + 1e-7, 0}, {x + 1e-7, 10}}); break;
            case 3: line(i, {{x + 5, 2}, {x + 5, 12}}); break;
            case 4: line(i, {{x, 0}, {x, 10}, {x + 4, 10}}, "X.0"); break;
            default: break;
            }
        }
        // The posted task shares ownership of an event that already has references, so the event
        // outlives the wait. One without references stays a raw pointer, since a SmartPtr made
        // here would become its only owner and destroy it.
        SmartPtr<zelk::AsyncEvent> keep =
            event && event->GetReferenceCount() > 0 ? SmartPtr<zelk::AsyncEvent>(event) : nullptr;
        zelk::Kernel::GetKernel()->Post([keep, event] { event->Complete(); });
    }
    int revision = 1;
    int populations = 0;
};

// Stands for the population delta: it asks the populator for the figure and waits for it.
class PopulationDelta : public Delta2D {
public:
    // The document keeps its deltas in a list, so the pointer back to it is raw; a counted one
    // would form a cycle.
    PopulationDelta(const SmartPtr<Document2D> &document, const SmartPtr<RevisionPopulator> &populator)
        : Delta2D(DocumentAction, nullptr), m_document(document.get()), m_populator(populator)
    {
    }
    zelk::Symbol GetType() const override { return "test_population"; }
    bool UseAnEvent() const override { return true; }
    bool IsCriticalDelta() const override { return true; }
    bool GetPostCompletionEventType(unsigned char &eventType) const override
    {
        eventType = Scene2D::ILLUSTRATION2D_VIEW_CONTENT_CHANGED_EVENT;
        return true;
    }

protected:
    // True means that the population was started, not that it is finished; the end is told through
    // the event.
    bool _Apply(zelk::AsyncEvent *event) override
    {
        m_populator->Populate(SmartPtr<Document2D>(m_document), event);
        return true;
    }
    bool _Verify() override { return m_populator != nullptr; }
    // Nothing from the old figure is held here, so the same delta can run again and ask the same
    // populator for its current revision.
    void _Reset() override {}
    void _Serialize(zelk::SerializedContentElement *parent) override
    {
        zelk::SerializedContentElement *delta = parent->StartContent("delta");
        delta->AddProperty("delta2d_type", GetType());
        delta->EndContent();
    }

private:
    Document2D *m_document;
    SmartPtr<RevisionPopulator> m_populator;
};

// One pass for each target the delta names, with None for a target that was not found; empty for a
// delta that names none.
struct Expected {
    const char *name;
    Resolution resolution;
    std::vector<IdentityMatchPass> passes;
};

void ExpectReports(const Document2D &document, const std::vector<Expected> &expected)
{
    // The size check guards the indexing below. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    const auto reports = document.ReportDeltas();
    ASSERT_EQ(reports.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(reports[i].resolution, expected[i].resolution);
        EXPECT_EQ(reports[i].targets.passes, expected[i].passes);
        EXPECT_EQ(reports[i].targets.named, expected[i].passes.size());
    }
}

TEST(Regeneration, EditsFindTheirElementsInTheNewFigureOrStayUnresolved)
{
    zelk::ScopedKernel kernel;
    auto scene = MakeSmart<Scene2D>();
    const SmartPtr<Document2D> &document = scene->GetDocument2D();
    auto populator = MakeSmart<RevisionPopulator>();
    auto loaded = MakeSmart<CountingEvent>();
    document->AddAndApplyDeltas({MakeSmart<PopulationDelta>(document, populator)}, loaded.get(), false);
    // The population completes in a posted task, so the event cannot have completed until the
    // kernel runs it.
    kernel->RunPending();
    ASSERT_EQ(loaded->completions, 1);

    // Finds a line by the x of its first point, compared exactly, so callers must form x as the
    // populator does, as in 2 + 1e-7. It searches the tree as it is now and gives an empty pointer
    // when no line starts there.
    auto lineAt = [&](double x) -> SmartPtr<Element2D> {
        for (const auto &child : document->GetTree()->GetChildren())
            if (auto *line = dynamic_cast<Polyline2D *>(child.get()); line && line->GetPoints()[0].x == x)
                return SmartPtr<Element2D>(line);
        return {};
    };
    const Settings style{IntSetting(K::LineStyleKey, 2)};
    // The edits are added in a fixed order behind the population at index 0, so they have indices
    // 1 to 5 in the reports and in the saved list below.
    ASSERT_TRUE(document->AddAndApplyDelta(
        MakeSmart<zelservices::SettingsDelta>(document, Elements{lineAt(0), lineAt(1)}, style, 0), false));
    ASSERT_TRUE(document->AddAndApplyDelta(
        MakeSmart<zelservices::HideElementsDelta>(document, Elements{lineAt(2)}, true), false));
    ASSERT_TRUE(
        document->AddAndApplyDelta(MakeSmart<zelservices::DeleteElementsDelta>(document, Elements{lineAt(3)}), false));
    ASSERT_TRUE(document->AddAndApplyDelta(
        MakeSmart<zelservices::CaptionDelta>(document, true, Elements{lineAt(4)}, style, 0), false));
    ASSERT_TRUE(document->AddAndApplyDelta(
        MakeSmart<zelservices::HideElementsDelta>(document, Elements{lineAt(5)}, true), false));

    // Both runs share one populator, so the revision must change before the regeneration starts.
    populator->revision = 2;
    auto regenerated = MakeSmart<CountingEvent>();
    document->Regenerate(regenerated.get());
    // Regenerate returns while the population is still waiting for its task; the edits are matched
    // only after that.
    EXPECT_TRUE(document->IsApplyingDeltas());
    kernel->RunPending();
    EXPECT_EQ(regenerated->completions, 1);
    EXPECT_EQ(regenerated->last, zelk::BaseAsyncEvent::EVENT_COMPLETED);
    EXPECT_EQ(populator->populations, 2);
    using P = IdentityMatchPass;
    ExpectReports(*document, {
                                 {"population", Resolution::Resolved, {}},
                                 {"settings: one line gone", Resolution::Partly, {P::Exact, P::None}},
                                 {"hide: moved within tolerance", Resolution::Resolved, {P::Exact}},
                                 {"delete: moved away", Resolution::Resolved, {P::Vectored}},
                                 {"caption: extended", Resolution::Resolved, {P::Containing}},
                                 {"hide: gone", Resolution::Unresolved, {P::None}},
                             });
    // Only the last hide counts here; a partly resolved edit is not among the unresolved ones.
    EXPECT_EQ(document->GetUnresolvedDeltas().size(), 1u);
    EXPECT_EQ(lineAt(0)->FindSetting(K::LineStyleKey), style[0]);
    EXPECT_TRUE(lineAt(2 + 1e-7)->IsHidden());
    EXPECT_FALSE(lineAt(8));
    EXPECT_EQ(lineAt(4)->FindSetting(K::LineStyleKey), style[0]);
    EXPECT_TRUE(document->GetCaption()->IsActive());

    // Saved: every edit, the unresolved one with the identity of its gone line, the partly
    // resolved one with both of its.
    auto saved = document->SerializeDeltas();
    ASSERT_EQ(saved->GetEntryCount(), 6u);
    EXPECT_EQ(Outline(*saved->GetEntry(1).GetNode()),
              "delta2d_type|[identity]|[identity]|[setting2d]|delta_event_type");
    EXPECT_EQ(Outline(*saved->GetEntry(5).GetNode()), "content_version|delta2d_type|[identity]|hide");

    // The lost line comes back: the settings edit finds both again, the gone line's hide too.
    populator->revision = 1;
    // Without an event there is no completion to check, so the results are read once the kernel
    // has run its tasks.
    document->Regenerate(nullptr);
    kernel->RunPending();
    const auto reports = document->ReportDeltas();
    EXPECT_EQ(reports[1].resolution, Resolution::Resolved);
    EXPECT_EQ(reports[1].targets.passes, (std::vector<P>{P::Exact, P::Exact}));
    EXPECT_EQ(reports[5].resolution, Resolution::Resolved);
    EXPECT_TRUE(lineAt(5)->IsHidden());
    EXPECT_EQ(lineAt(1)->FindSetting(K::LineStyleKey), style[0]);
    EXPECT_EQ(kernel->GetManagedCount(), 0u);
}

} // namespace
