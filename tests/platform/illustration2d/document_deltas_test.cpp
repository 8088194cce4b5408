// The document's delta list: the order in which deltas are verified and applied, deltas that
// wait for their event, failures, unresolved deltas kept, regeneration resets, the stored form
// and records kept as they were read.
#include <zelservices/platform/illustration2d/Document2D.h>

#include <zelservices/platform/illustration2d/DeserializerInterface.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/storage/ContentFile.h>

#include "../../support/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zelk::AsyncEvent;
using zelk::BaseAsyncEvent;
using zelk::MakeSmart;
using zelk::SerializedContentElement;
using zelk::SmartPtr;
using zelk::Symbol;
using zelk::illustration2d::Delta2D;
using zelk::illustration2d::Document2D;
using zelk::illustration2d::KeptRecordDelta2D;
using zelk::illustration2d::Scene2D;
using zeltest::CountingEvent;

namespace {

// A delta that records its hooks in a shared trace ("v:a" verified a, "A:a" applied a, ...).
class TraceDelta : public Delta2D {
public:
    // The defaults describe a delta that verifies, applies without an event, is not critical and
    // posts nothing, so each test sets only the fields it is about.
    struct Options {
        bool verifies = true;
        bool applies = true;
        bool usesEvent = false;
        // Decides whether a failure reaches the caller: in the first test an unverified delta
        // leaves the status completed, while the same delta marked critical turns it into
        // EVENT_FAILED.
        bool critical = false;
        bool completesAtOnce = true; // with usesEvent: complete the event inside _Apply
        // Read only in Finish, so it has no effect unless usesEvent is set.
        BaseAsyncEvent::EventStatus status = BaseAsyncEvent::EVENT_COMPLETED;
        // Zero stands for no event; GetPostCompletionEventType then returns false.
        unsigned char postEvent = 0;
    };
    // The trace is kept by reference, so the string must still exist whenever a hook runs.
    // Destroying the delta does not touch it.
    TraceDelta(std::string name, std::string &trace, Options options)
        : Delta2D(ElementAction, nullptr), m_name(std::move(name)), m_trace(trace), m_options(options)
    {
    }
    // TraceReader relies on this prefix: it strips "trace_" from a stored type to get the name
    // back.
    Symbol GetType() const override { return Symbol("trace_" + m_name); }
    bool UseAnEvent() const override { return m_options.usesEvent; }
    bool IsCriticalDelta() const override { return m_options.critical; }
    bool GetPostCompletionEventType(unsigned char &eventType) const override
    {
        eventType = m_options.postEvent;
        return m_options.postEvent != 0;
    }
    // The event handed to _Apply while it is outstanding (held, as a real delta holds it).
    SmartPtr<AsyncEvent> pending;

protected:
    // Deltas that don't use an event are passed on to the overload without arguments, which is why
    // a subclass such as Probe needs to override only that one.
    bool _Apply(AsyncEvent *event) override
    {
        if (!m_options.usesEvent)
            return _Apply();
        // Written before the event is completed, because completing it can run the next delta
        // before Finish returns. Written afterwards, the entry could land behind the hooks of the
        // next delta.
        m_trace += "A:" + m_name + "|";
        if (m_options.completesAtOnce)
            Finish(event);
        else
            pending = SmartPtr<AsyncEvent>(event);
        // With an event there are two separate results: this return value and the status given to
        // the event. A delta can return true here and still fail the caller through its event, as
        // eventFailing does.
        return m_options.applies;
    }
    bool _Apply() override
    {
        m_trace += "A:" + m_name + "|";
        return m_options.applies;
    }
    bool _Verify() override
    {
        m_trace += "v:" + m_name + "|";
        return m_options.verifies;
    }
    void _Reset() override { m_trace += "r:" + m_name + "|"; }
    void _Serialize(SerializedContentElement *parent) override
    {
        // Only the type is written, not the options, so a delta read back through TraceReader has
        // the default options.
        SerializedContentElement *delta = parent->StartContent("delta");
        delta->AddProperty("delta2d_type", GetType());
        delta->EndContent();
    }

public:
    void Finish(AsyncEvent *event)
    {
        // Callers pass pending.get(), so the held reference is moved into a local that lasts until
        // the function returns. The event therefore stays valid while it completes, even if
        // completing it drops other references. When _Apply finishes at once, pending is empty and
        // this holds nothing.
        const SmartPtr<AsyncEvent> keep = std::move(pending);
        if (m_options.status == BaseAsyncEvent::EVENT_COMPLETED)
            event->Complete();
        else
            event->CompleteWithError(m_options.status);
    }

private:
    std::string m_name;
    // Shared by all deltas of a test, so the order of hooks across different deltas can be read
    // from one string.
    std::string &m_trace;
    Options m_options;
};

// The default for options is given here because the constructor could not have it: a default
// argument inside TraceDelta would need the member initializers of Options before the enclosing
// class is complete.
SmartPtr<TraceDelta> Trace(const char *name, std::string &trace, TraceDelta::Options options = {})
{
    return MakeSmart<TraceDelta>(name, trace, options);
}

// Runs a table of lists whose deltas all finish during the call, so the trace, the caller's event
// and the list can be checked straight afterwards. A failing delta does not stop the ones behind
// it; the failure only shows in the final status.
TEST(DocumentDeltas, ListIsVerifiedAndAppliedInOrderAndTheCallerCompletesOnceAfterTheLast)
{
    struct Case {
        const char *name;
        std::vector<TraceDelta::Options> options;
        const char *trace;
        BaseAsyncEvent::EventStatus status;
        // Size of the document's list afterwards. Deltas that were not verified or failed to apply
        // still count, while null entries do not.
        std::size_t kept;
    };
    TraceDelta::Options plain;
    TraceDelta::Options unverified;
    unverified.verifies = false;
    TraceDelta::Options criticalUnverified = unverified;
    criticalUnverified.critical = true;
    TraceDelta::Options failingCritical;
    failingCritical.applies = false;
    failingCritical.critical = true;
    TraceDelta::Options eventUser;
    // completesAtOnce stays true here, so the event is completed inside _Apply and the list never
    // has to wait.
    eventUser.usesEvent = true;
    TraceDelta::Options eventFailing = eventUser;
    eventFailing.critical = true;
    eventFailing.status = BaseAsyncEvent::EVENT_FAILED;
    const Case cases[] = {
        {"plain deltas in order",
         {plain, plain, plain},
         "v:0|A:0|v:1|A:1|v:2|A:2|",
         BaseAsyncEvent::EVENT_COMPLETED,
         3},
        // An unresolved delta is not applied, stays in the list, and fails nothing.
        {"unverified kept", {plain, unverified, plain}, "v:0|A:0|v:1|v:2|A:2|", BaseAsyncEvent::EVENT_COMPLETED, 3},
        {"critical unverified fails the caller after the rest",
         {criticalUnverified, plain},
         "v:0|v:1|A:1|",
         BaseAsyncEvent::EVENT_FAILED,
         2},
        {"critical apply failure", {failingCritical, plain}, "v:0|A:0|v:1|A:1|", BaseAsyncEvent::EVENT_FAILED, 2},
        {"event user completing at once", {eventUser, plain}, "v:0|A:0|v:1|A:1|", BaseAsyncEvent::EVENT_COMPLETED, 2},
        {"critical event completing with an error",
         {eventFailing, plain},
         "v:0|A:0|v:1|A:1|",
         BaseAsyncEvent::EVENT_FAILED,
         2},
        {"empty list", {}, "", BaseAsyncEvent::EVENT_COMPLETED, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = MakeSmart<Scene2D>();
        std::string trace;
        std::vector<SmartPtr<Delta2D>> deltas;
        for (std::size_t i = 0; i < c.options.size(); ++i) {
            // The name is the index in the case, so the second delta traces as "v:1|A:1|". The
            // temporary string lives until the end of the statement, by which time the delta has
            // its own copy.
            deltas.push_back(Trace(std::to_string(i).c_str(), trace, c.options[i]));
            deltas.push_back(nullptr); // empty entries are skipped
        }
        auto event = MakeSmart<CountingEvent>();
        scene->GetDocument2D()->AddAndApplyDeltas(deltas, event.get(), false);
        EXPECT_EQ(trace, c.trace);
        // Exactly one completion is expected in every case, including the empty list, where no
        // delta could trigger it.
        EXPECT_EQ(event->completions, 1);
        EXPECT_EQ(event->last, c.status);
        EXPECT_EQ(scene->GetDocument2D()->GetDeltas().size(), c.kept);
        EXPECT_FALSE(scene->GetDocument2D()->IsApplyingDeltas());
    }
}

TEST(DocumentDeltas, ADeltaThatUsesAnEventHoldsBackTheNextUntilItCompletes)
{
    zelk::ScopedKernel kernel;
    auto scene = MakeSmart<Scene2D>();
    const SmartPtr<Document2D> &document = scene->GetDocument2D();
    std::string trace;
    TraceDelta::Options later;
    later.usesEvent = true;
    // Leaves the event in pending, so the test chooses the moment at which the list goes on.
    later.completesAtOnce = false;
    later.postEvent = Scene2D::ILLUSTRATION2D_VIEW_CONTENT_CHANGED_EVENT;
    TraceDelta::Options plain;
    plain.postEvent = Scene2D::ILLUSTRATION2D_VIEW_VISIBILITY_CHANGED_EVENT;
    auto population = Trace("p", trace, later);
    auto edit = Trace("e", trace, plain);
    auto event = MakeSmart<CountingEvent>();
    document->AddAndApplyDeltas({population, edit}, event.get(), true);
    EXPECT_EQ(trace, "v:p|A:p|");
    EXPECT_TRUE(document->IsApplyingDeltas());
    EXPECT_TRUE(document->IsOutOfSync());
    EXPECT_EQ(event->completions, 0);
    // The first delta has been applied but its event is outstanding, so its post event must not
    // have gone out yet.
    EXPECT_TRUE(scene->GetPostedEvents().empty());
    // A second list waits behind the first.
    auto third = Trace("t", trace);
    auto second = MakeSmart<CountingEvent>();
    document->AddAndApplyDeltas({third}, second.get(), false);
    EXPECT_EQ(trace, "v:p|A:p|");
    // An assertion rather than an expectation, since the next line dereferences the event.
    ASSERT_NE(population->pending, nullptr);
    population->Finish(population->pending.get());
    // The second list is checked only after the kernel has run its queued work. Within one list no
    // such step is needed, as the next test shows by reading the trace right after Finish.
    kernel->RunPending();
    EXPECT_EQ(trace, "v:p|A:p|v:e|A:e|v:t|A:t|");
    EXPECT_EQ(event->completions, 1);
    EXPECT_EQ(second->completions, 1);
    // The order follows the deltas: first the one that waited, then the edit. The third has
    // postEvent 0 and adds nothing.
    EXPECT_EQ(scene->GetPostedEvents(),
              (std::vector<unsigned char>{Scene2D::ILLUSTRATION2D_VIEW_CONTENT_CHANGED_EVENT,
                                          Scene2D::ILLUSTRATION2D_VIEW_VISIBILITY_CHANGED_EVENT}));
    // Once both lists are done, nothing may stay registered with the kernel.
    EXPECT_EQ(kernel->GetManagedCount(), 0u);
}

TEST(DocumentDeltas, ADeltaWithdrawnWhileItsListWaitsIsNotApplied)
{
    zelk::ScopedKernel kernel;
    auto scene = MakeSmart<Scene2D>();
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    std::string trace;
    TraceDelta::Options later;
    later.usesEvent = true;
    later.completesAtOnce = false;
    auto population = Trace("p", trace, later);
    auto withdrawn = Trace("w", trace);
    auto event = MakeSmart<CountingEvent>();
    document->AddAndApplyDeltas({population, withdrawn, Trace("k", trace)}, event.get(), false);
    // Removal succeeds in the middle of a run, so the run must cope with its remaining deltas
    // disappearing from the list.
    EXPECT_TRUE(document->RemoveDelta(withdrawn));
    population->Finish(population->pending.get());
    // The withdrawn delta is not even verified: the trace goes from "A:p" directly to "v:k".
    EXPECT_EQ(trace, "v:p|A:p|v:k|A:k|");
    EXPECT_EQ(event->completions, 1);
    EXPECT_EQ(document->GetDeltas().size(), 2u);
}

// The list behind a run that waits has not started: what is withdrawn before it starts is not
// applied either.
TEST(DocumentDeltas, ADeltaWithdrawnWhileItsListWaitsForAnotherIsNotApplied)
{
    zelk::ScopedKernel kernel;
    auto scene = MakeSmart<Scene2D>();
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    std::string trace;
    TraceDelta::Options later;
    later.usesEvent = true;
    later.completesAtOnce = false;
    auto population = Trace("p", trace, later);
    auto first = MakeSmart<CountingEvent>();
    document->AddAndApplyDeltas({population}, first.get(), false);
    auto withdrawn = Trace("w", trace);
    auto second = MakeSmart<CountingEvent>();
    document->AddAndApplyDeltas({withdrawn, Trace("k", trace)}, second.get(), false);
    // Returns true although the second list has not started: its deltas already belong to the
    // document while they wait.
    EXPECT_TRUE(document->RemoveDelta(withdrawn));
    EXPECT_EQ(trace, "v:p|A:p|");
    population->Finish(population->pending.get());
    kernel->RunPending();
    EXPECT_EQ(trace, "v:p|A:p|v:k|A:k|");
    EXPECT_EQ(first->completions, 1);
    // The second caller is still completed exactly once, although one of its deltas was withdrawn.
    EXPECT_EQ(second->completions, 1);
    EXPECT_EQ(document->GetDeltas().size(), 2u);
}

TEST(DocumentDeltas, ADocumentDroppedWhileADeltaWaitsCancelsTheCallerAndLeavesNothingAlive)
{
    // Compared with the count at the end rather than with zero, so nodes that were alive before
    // this test don't disturb it.
    const std::size_t nodesBefore = zelk::illustration2d::Node2D::GetLiveCount();
    std::string trace;
    TraceDelta::Options later;
    later.usesEvent = true;
    later.completesAtOnce = false;
    auto event = MakeSmart<CountingEvent>();
    // Held outside the block so that the delta, and the event in its pending, outlive the scene
    // and can be finished later.
    SmartPtr<TraceDelta> population = Trace("p", trace, later);
    {
        auto scene = MakeSmart<Scene2D>();
        scene->GetDocument2D()->AddAndApplyDeltas({population, Trace("e", trace)}, event.get(), false);
    }
    EXPECT_EQ(event->completions, 1);
    EXPECT_EQ(event->last, BaseAsyncEvent::EVENT_CANCELLED);
    // The second delta was still waiting and must be neither verified nor applied when the
    // document goes away.
    EXPECT_EQ(trace, "v:p|A:p|");
    // The delta's event completing late reaches no document.
    population->Finish(population->pending.get());
    EXPECT_EQ(trace, "v:p|A:p|");
    EXPECT_EQ(zelk::illustration2d::Node2D::GetLiveCount(), nodesBefore);
}

TEST(DocumentDeltas, SingleDeltasAreAddedOnceAndRemovedWithoutRevert)
{
    auto scene = MakeSmart<Scene2D>();
    const SmartPtr<Document2D> &document = scene->GetDocument2D();
    std::string trace;
    TraceDelta::Options unverified;
    unverified.verifies = false;
    auto a = Trace("a", trace);
    auto b = Trace("b", trace, unverified);
    // With false the delta is applied without being verified, so the trace starts with "A:a" and
    // has no "v:a". The list call differs: it verifies even when its flag is false.
    EXPECT_TRUE(document->AddAndApplyDelta(a, false));
    EXPECT_FALSE(document->AddAndApplyDelta(a, false)); // already in the list
    EXPECT_FALSE(document->AddAndApplyDelta(b, true));  // kept, not applied
    // This delta would fail verification, but with false it is never asked and is applied.
    EXPECT_TRUE(document->AddAndApplyDelta(Trace("c", trace, unverified), false));
    EXPECT_FALSE(document->AddAndApplyDelta(nullptr, false));
    EXPECT_EQ(trace, "A:a|v:b|A:c|");
    // These are a, b and c; the repeated a and the null pointer added nothing.
    EXPECT_EQ(document->GetDeltas().size(), 3u);
    // Only b counts as unresolved. The last delta has the same options but was applied without
    // verification.
    EXPECT_EQ(document->GetUnresolvedDeltas(), (std::vector<SmartPtr<Delta2D>>{b}));
    EXPECT_TRUE(document->RemoveDelta(a));
    EXPECT_FALSE(document->RemoveDelta(a));
    EXPECT_EQ(document->GetDeltas().size(), 2u);
    // Unchanged since before the removal, so taking a delta out runs none of its hooks, _Reset
    // included.
    EXPECT_EQ(trace, "A:a|v:b|A:c|");
}

TEST(DocumentDeltas, RegenerationResetsEveryDeltaThenRunsTheListWhileHiddenLineRemovalRuns)
{
    auto scene = MakeSmart<Scene2D>();
    const SmartPtr<Document2D> &document = scene->GetDocument2D();
    std::string trace;
    bool runningDuringApply = false;
    // A trace delta that also notes whether the document reports hidden line removal as running at
    // the moment it is applied.
    struct Probe : TraceDelta {
        Probe(std::string &trace, bool &seen, Document2D &document)
            : TraceDelta("p", trace, {}), m_seen(seen), m_document(document)
        {
        }
        bool _Apply() override
        {
            m_seen = m_document.RunningHLR();
            return TraceDelta::_Apply();
        }
        bool &m_seen;
        // A plain reference, because the document holds this delta in its list; a counted pointer
        // back would make the two keep each other alive.
        Document2D &m_document;
    };
    document->AddAndApplyDeltas({MakeSmart<Probe>(trace, runningDuringApply, *document), Trace("e", trace)}, nullptr,
                                false);
    // The first application sets the baseline: adding deltas does not count as running, so a true
    // value later must come from Regenerate.
    EXPECT_FALSE(runningDuringApply);
    trace.clear();
    auto event = MakeSmart<CountingEvent>();
    document->Regenerate(event.get());
    // Both resets come before the first verification, so no delta is applied while a later one
    // still has its old state.
    EXPECT_EQ(trace, "r:p|r:e|v:p|A:p|v:e|A:e|");
    EXPECT_TRUE(runningDuringApply);
    EXPECT_FALSE(document->RunningHLR());
    EXPECT_EQ(event->completions, 1);
}

// Reads the "delta" children of a stored document back as trace deltas of the same name, and
// keeps every record of another type as it was.
class TraceReader : public zelk::illustration2d::DeserializerInterface {
public:
    explicit TraceReader(std::string &trace) : m_trace(trace) {}
    void Deserialize(const SmartPtr<Document2D> &document, const SerializedContentElement *element,
                     AsyncEvent *event) override
    {
        std::vector<SmartPtr<Delta2D>> deltas;
        // A null element gives no iterations, and the empty list still goes to the document along
        // with the event.
        for (std::size_t i = 0; element && i < element->GetEntryCount(); ++i) {
            const SerializedContentElement *record = element->GetEntry(i).GetNode();
            if (!record)
                continue;
            const auto *type = record->FindProperty("delta2d_type");
            // A type that is missing or is not a symbol gives an empty name, which fails the
            // prefix test below, so the record is kept as it was read.
            const std::string name =
                type && type->GetType() == zelk::ContentValueType::Symbol ? type->Get<Symbol>().str() : std::string();
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test. For "trace_a", substr(6) then leaves "a".
            if (name.rfind("trace_", 0) == 0)
                deltas.push_back(Trace(name.substr(6).c_str(), m_trace));
            else
                deltas.push_back(MakeSmart<KeptRecordDelta2D>(record));
        }
        // The event is passed on rather than completed here, so the caller hears back when the
        // deltas have run, not when they have been read.
        document->AddAndApplyDeltas(deltas, event, false);
    }

private:
    std::string &m_trace;
};

TEST(DocumentDeltas, StoredDocumentsKeepRecordsNoDeltaWasMadeForInTheirPlace)
{
    // The saved text is compared with this literal character for character, so its line breaks,
    // attribute order and final newline must match what the writer produces. The two records
    // without a trace type sit between trace_a and trace_b, so a lost or moved record would show.
    const char *text = R"(<?xml version="1.0" encoding="UTF-8"?>
<content version="1">
<n k="figure_document">
<n k="delta">
<s k="delta2d_type" v="trace_a"/>
</n>
<n k="delta">
<s k="delta2d_type" v="FromANewerVersion"/>
<i32 k="strength" v="7"/>
<n k="nested">
<b k="deep" v="1"/>
</n>
</n>
<n k="delta">
<i32 k="no_type" v="1"/>
</n>
<n k="delta">
<s k="delta2d_type" v="trace_b"/>
</n>
</n>
</content>
)";
    SmartPtr<SerializedContentElement> top;
    ASSERT_TRUE(zelk::LoadContentText(text, top));
    auto scene = MakeSmart<Scene2D>();
    std::string trace;
    TraceReader reader(trace);
    auto event = MakeSmart<CountingEvent>();
    ASSERT_TRUE(scene->GetDocument2D()->LoadDeltas(top.get(), reader, event.get()));
    // The two kept records leave nothing in the trace and do not stop trace_b from running.
    EXPECT_EQ(trace, "v:a|A:a|v:b|A:b|");
    EXPECT_EQ(event->completions, 1);
    const auto reports = scene->GetDocument2D()->ReportDeltas();
    // Asserted because the checks below index up to reports[3].
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_TRUE(reports[1].kept);
    EXPECT_EQ(reports[1].type, Symbol("FromANewerVersion"));
    // A record without a type is reported under its element name.
    EXPECT_EQ(reports[2].type, Symbol("delta"));
    EXPECT_FALSE(reports[3].kept);
    SmartPtr<SerializedContentElement> saved = scene->GetDocument2D()->SerializeDeltas();
    EXPECT_TRUE(saved->IsSameContent(*top));
    // Stricter than the content comparison above: the written form must match as well.
    EXPECT_EQ(zelk::WriteContentText(*saved), text);
}

TEST(DocumentDeltas, FilesThatAreNotDocumentsFailTheCallerAndChangeNothing)
{
    struct Case {
        const char *name;
        std::string text;
        // False leaves the path without a file, which is different from a file with empty text.
        bool writeFile;
    };
    const Case cases[] = {
        {"missing file", "", false},
        {"not xml", "garbage", true},
        {"content file, not a document", "<content version=\"1\"><n k=\"populated_content\"/></content>", true},
        {"truncated", "<content version=\"1\"><n k=\"figure_document\"><n k=\"delta\">", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string(ZEL_BINARY_DIR) + "/document_deltas_bad.xml";
        // The cases share one path, so a leftover from an earlier run would otherwise stand in for
        // the missing file.
        std::remove(path.c_str());
        if (c.writeFile) {
            // Binary mode keeps the bytes exactly as given in the table.
            FILE *file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(c.text.data(), 1, c.text.size(), file);
            std::fclose(file);
        }
        auto scene = MakeSmart<Scene2D>();
        std::string trace;
        TraceReader reader(trace);
        auto event = MakeSmart<CountingEvent>();
        const zelk::ContentLoadResult result = scene->GetDocument2D()->LoadDeltas(path, reader, event.get());
        EXPECT_FALSE(result);
        EXPECT_FALSE(result.description.empty());
        // A failed load must still complete the caller's event, once, besides returning the
        // failure.
        EXPECT_EQ(event->completions, 1);
        EXPECT_EQ(event->last, BaseAsyncEvent::EVENT_FAILED);
        // This matters most for the truncated text, which breaks off after a delta record has been
        // opened; nothing of it may reach the list.
        EXPECT_TRUE(scene->GetDocument2D()->GetDeltas().empty());
        std::remove(path.c_str());
    }
}

} // namespace
