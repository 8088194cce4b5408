// The document's delta list: applying lists of deltas in order, one event-using delta at a time,
// regeneration, and the stored form of a document.
#include <zelservices/platform/illustration2d/Document2D.h>

#include <zelservices/platform/illustration2d/DeserializerInterface.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/storage/ContentFile.h>

#include <algorithm>
#include <new>
#include <unordered_set>

namespace zelk::illustration2d {

const Symbol Document2D::DocumentNodeName{"figure_document"};

namespace {

void PostCompletionEvent(const Document2D& document, const Delta2D& delta)
{
    unsigned char eventType = 0;
    if (Scene2D* scene = document.GetScene2D(); scene && delta.GetPostCompletionEventType(eventType))
        scene->PostEventType(eventType);
}

class DeltaStepEvent;

} // namespace

// One list being applied. The document holds it while it runs or waits; while a delta's event
// is outstanding the run and that event hold each other, until the event completes or the
// document goes.
class DeltaRun : public RefCounted {
public:
    DeltaRun(Document2D* document, std::vector<SmartPtr<Delta2D>> deltas, AsyncEvent* caller, bool regenerate)
        : m_document(document), m_deltas(std::move(deltas)), m_caller(caller), m_caller_reference(ShareIfHeld(caller)),
          m_regenerate(regenerate), m_removals_seen(document->m_removals)
    {
    }

    bool IsStarted() const { return m_started; }
    void Start()
    {
        m_started = true;
        m_document->BumpIdentityEpoch();
        if (m_regenerate) {
            m_document->SetRunningHLR(true);
            // The document's list as it stands now: withdrawals from here on are noted against it.
            m_removals_seen = m_document->m_removals;
            m_deltas = m_document->m_deltas;
            for (const auto& delta : m_deltas)
                delta->Reset();
        }
        Continue();
    }

    // The delta's event completed with status; called once per delta.
    void StepCompleted(BaseAsyncEvent::EventStatus status);

    // The document is going: nothing more is applied and the caller learns it was cancelled.
    void Cancel()
    {
        m_document = nullptr;
        m_current.reset();
        CompleteCaller(BaseAsyncEvent::EVENT_CANCELLED);
    }

private:
    void Continue();
    void Finish();
    void Applied(const SmartPtr<Delta2D>& delta, bool applied)
    {
        if (!delta->KeepsIdentities())
            m_document->BumpIdentityEpoch();
        if (applied)
            PostCompletionEvent(*m_document, *delta);
        else if (delta->IsCriticalDelta())
            m_failed = true;
    }
    void CompleteCaller(BaseAsyncEvent::EventStatus status)
    {
        AsyncEvent* caller = std::exchange(m_caller, nullptr);
        const SmartPtr<AsyncEvent> reference = std::move(m_caller_reference);
        if (!caller)
            return;
        if (status == BaseAsyncEvent::EVENT_COMPLETED)
            caller->Complete();
        else
            caller->CompleteWithError(status);
    }

    Document2D* m_document; // not owned; null once the document has gone
    std::vector<SmartPtr<Delta2D>> m_deltas;
    std::size_t m_next = 0;
    AsyncEvent* m_caller;
    SmartPtr<AsyncEvent> m_caller_reference;
    bool m_regenerate;
    bool m_started = false;
    bool m_failed = false;
    // The document's withdrawal count when the list was taken: a list that waits for another
    // run does not apply a delta withdrawn meanwhile.
    std::uint64_t m_removals_seen;
    // The event of the delta being applied, and whether its completion arrived during Apply.
    SmartPtr<BaseAsyncEvent> m_current;
    SmartPtr<Delta2D> m_current_delta;
    bool m_in_apply = false;
    bool m_step_done = false;
    BaseAsyncEvent::EventStatus m_step_status = BaseAsyncEvent::EVENT_COMPLETED;
};

namespace {

// The event a delta that uses one is applied with; its completion resumes the run.
class DeltaStepEvent : public AsyncEvent {
public:
    explicit DeltaStepEvent(DeltaRun* run) : AsyncEvent(true), m_run(run) {}
    void Abandon() { m_run.reset(); }
    void OnComplete(EventStatus status) override
    {
        if (SmartPtr<DeltaRun> run = std::move(m_run))
            run->StepCompleted(status);
    }

private:
    SmartPtr<DeltaRun> m_run;
};

} // namespace

void DeltaRun::Continue()
{
    const SmartPtr<DeltaRun> self(this);
    while (m_document && m_next < m_deltas.size()) {
        SmartPtr<Delta2D> delta = m_deltas[m_next++];
        const auto& list = m_document->m_deltas;
        // A delta withdrawn while the run went on is not applied any more.
        if (!delta || (m_document->m_removals != m_removals_seen &&
                       std::find(list.begin(), list.end(), delta) == list.end()))
            continue;
        if (!delta->VerifyForApply(Delta2D::PartlyFound::Applied)) {
            if (delta->IsCriticalDelta())
                m_failed = true;
            continue;
        }
        if (!delta->UseAnEvent()) {
            Applied(delta, delta->Apply(nullptr));
            continue;
        }
        auto event = MakeSmart<DeltaStepEvent>(this);
        if (Kernel* kernel = Kernel::GetKernel())
            kernel->ManageObject(event);
        m_current = event;
        m_current_delta = delta;
        m_step_done = false;
        m_in_apply = true;
        const bool applied = delta->Apply(event.get());
        m_in_apply = false;
        if (!m_document)
            return;
        if (!applied) {
            // Its event, should it complete later, no longer concerns the run.
            event->Abandon();
            m_current.reset();
            m_current_delta.reset();
            Applied(delta, false);
            continue;
        }
        if (!m_step_done)
            return; // StepCompleted resumes
        m_current.reset();
        m_current_delta.reset();
        Applied(delta, m_step_status == BaseAsyncEvent::EVENT_COMPLETED);
    }
    if (m_document)
        Finish();
}

void DeltaRun::StepCompleted(BaseAsyncEvent::EventStatus status)
{
    m_step_status = status;
    m_step_done = true;
    if (m_in_apply || !m_document)
        return;
    const SmartPtr<DeltaRun> self(this);
    const SmartPtr<Delta2D> delta = std::move(m_current_delta);
    m_current.reset();
    if (delta)
        Applied(delta, status == BaseAsyncEvent::EVENT_COMPLETED);
    Continue();
}

void DeltaRun::Finish()
{
    const SmartPtr<DeltaRun> self(this);
    Document2D* document = std::exchange(m_document, nullptr);
    if (m_regenerate)
        document->SetRunningHLR(false);
    auto& runs = document->m_runs;
    if (!runs.empty() && runs.front().get() == this)
        runs.pop_front();
    CompleteCaller(m_failed ? BaseAsyncEvent::EVENT_FAILED : BaseAsyncEvent::EVENT_COMPLETED);
    document->StartRuns();
}

bool Document2D::AddAndApplyDelta(const SmartPtr<Delta2D>& delta, bool verify)
{
    if (!delta || std::find(m_deltas.begin(), m_deltas.end(), delta) != m_deltas.end())
        return false;
    m_deltas.push_back(delta);
    if (verify && !delta->VerifyForApply(Delta2D::PartlyFound::Applied))
        return false;
    const bool applied = delta->Apply(nullptr);
    if (!delta->KeepsIdentities())
        BumpIdentityEpoch();
    if (applied)
        PostCompletionEvent(*this, *delta);
    return applied;
}

bool Document2D::RemoveDelta(const SmartPtr<Delta2D>& delta)
{
    auto it = std::find(m_deltas.begin(), m_deltas.end(), delta);
    if (!delta || it == m_deltas.end())
        return false;
    m_deltas.erase(it);
    ++m_removals;
    if (m_page_size_delta == delta)
        m_page_size_delta.reset();
    return true;
}

void Document2D::AddAndApplyDeltas(const std::vector<SmartPtr<Delta2D>>& deltas, AsyncEvent* event, bool outOfSync)
{
    m_out_of_sync = outOfSync;
    std::vector<SmartPtr<Delta2D>> added;
    added.reserve(deltas.size());
    std::unordered_set<const Delta2D*> held;
    held.reserve(m_deltas.size() + deltas.size());
    for (const auto& delta : m_deltas)
        held.insert(delta.get());
    for (const auto& delta : deltas) {
        if (!delta || !held.insert(delta.get()).second)
            continue;
        m_deltas.push_back(delta);
        added.push_back(delta);
    }
    m_runs.push_back(MakeSmart<DeltaRun>(this, std::move(added), event, false));
    StartRuns();
}

void Document2D::Regenerate(AsyncEvent* event)
{
    m_runs.push_back(MakeSmart<DeltaRun>(this, std::vector<SmartPtr<Delta2D>>(), event, true));
    StartRuns();
}

void Document2D::StartRuns()
{
    // Only the run at the front runs; it starts the next one when it finishes.
    if (m_runs.empty() || m_run_started)
        return;
    m_run_started = true;
    while (!m_runs.empty()) {
        SmartPtr<DeltaRun> run = StaticPointerCast<DeltaRun>(m_runs.front());
        // A started run at the front is waiting for an event; it carries on from there.
        if (run->IsStarted())
            break;
        run->Start();
    }
    m_run_started = false;
}

void Document2D::CancelRuns()
{
    std::deque<SmartPtr<RefCounted>> runs = std::move(m_runs);
    for (const auto& run : runs)
        static_cast<DeltaRun*>(run.get())->Cancel();
}

std::vector<Delta2DReport> Document2D::ReportDeltas() const
{
    std::vector<Delta2DReport> reports;
    reports.reserve(m_deltas.size());
    for (const auto& delta : m_deltas) {
        Delta2DReport report;
        report.delta = delta;
        report.type = delta->GetType();
        report.resolution = delta->GetResolution();
        report.kept = dynamic_cast<const KeptRecordDelta2D*>(delta.get()) != nullptr;
        report.targets = delta->GetTargets();
        reports.push_back(std::move(report));
    }
    return reports;
}

std::vector<SmartPtr<Delta2D>> Document2D::GetUnresolvedDeltas() const
{
    std::vector<SmartPtr<Delta2D>> unresolved;
    for (const auto& delta : m_deltas)
        if (delta->GetResolution() == Delta2D::Resolution::Unresolved)
            unresolved.push_back(delta);
    return unresolved;
}

SmartPtr<SerializedContentElement> Document2D::SerializeDeltas() const
{
    SmartPtr<SerializedContentElement> top = SerializedContentElement::CreateTopElement(DocumentNodeName);
    for (const auto& delta : m_deltas)
        delta->Serialize(top.get());
    top->EndContent();
    return top;
}

OutputFileResult Document2D::SaveDeltas(const std::string& path) const
{
    // Written record by record as SerializeDeltas would make them, so that a large document is
    // never held whole as a tree.
    OutputFile file;
    if (OutputFileResult opened = file.Open(path); !opened)
        return opened;
    try {
        ContentStreamWriter out(file);
        out.StartNode(DocumentNodeName);
        for (const auto& delta : m_deltas)
            delta->Serialize(out);
        out.EndNode();
        out.Finish();
    } catch (const std::bad_alloc&) {
        file.Fail(OutputFileStatus::OutOfMemory, "out of memory");
    }
    return file.Commit();
}

ContentLoadResult Document2D::LoadDeltas(const std::string& path, DeserializerInterface& reader, AsyncEvent* event)
{
    SmartPtr<SerializedContentElement> top;
    ContentLoadResult result = LoadContentFile(path, top);
    if (!result) {
        if (event)
            event->CompleteWithError(BaseAsyncEvent::EVENT_FAILED);
        return result;
    }
    // Nobody else has the tree just read.
    return LoadDeltasTakingTree(std::move(top), reader, event);
}

namespace {

// Why a stored form cannot be handed to a reader, or nothing.
ContentLoadResult CheckLoadable(const Document2D& document, const SerializedContentElement* top)
{
    ContentLoadResult result;
    if (top && top->GetName() != Document2D::DocumentNodeName) {
        result.status = ContentLoadStatus::MisplacedElement;
        result.description =
            "the top node is \"" + top->GetName().str() + "\", not \"" + Document2D::DocumentNodeName.str() + "\"";
    } else if (document.GetReferenceCount() == 0) {
        // The reader is handed a reference; a document that no SmartPtr holds would be freed
        // when that reference went.
        result.status = ContentLoadStatus::MissingValue;
        result.description = "the document is not held by a SmartPtr";
    }
    return result;
}

} // namespace

ContentLoadResult Document2D::LoadDeltasFromTree(const SerializedContentElement* top, DeserializerInterface& reader,
                                                 AsyncEvent* event)
{
    ContentLoadResult result = CheckLoadable(*this, top);
    if (!result) {
        if (event)
            event->CompleteWithError(BaseAsyncEvent::EVENT_FAILED);
        return result;
    }
    reader.Deserialize(SmartPtr<Document2D>(this), top, event);
    return result;
}

ContentLoadResult Document2D::LoadDeltasTakingTree(SmartPtr<SerializedContentElement>&& top,
                                                   DeserializerInterface& reader, AsyncEvent* event)
{
    ContentLoadResult result = CheckLoadable(*this, top.get());
    if (!result) {
        if (event)
            event->CompleteWithError(BaseAsyncEvent::EVENT_FAILED);
        return result;
    }
    reader.DeserializeHandedOver(SmartPtr<Document2D>(this), std::move(top), event);
    return result;
}

void DeserializerInterface::DeserializeHandedOver(const SmartPtr<Document2D>& document,
                                                  SmartPtr<SerializedContentElement> element, AsyncEvent* event)
{
    Deserialize(document, element.get(), event);
}

} // namespace zelk::illustration2d
