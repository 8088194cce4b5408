#include <zelservices/platform/services/Events.h>

#include <zelservices/platform/services/Kernel.h>

#include <utility>

namespace zelk {

// ---------------------------------------------------------------------------------------
// BaseAsyncEvent

BaseAsyncEvent::BaseAsyncEvent(bool completeInline) : m_completeInline(completeInline) {}

BaseAsyncEvent::~BaseAsyncEvent()
{
    // A member that goes away without completing would leave its set waiting for ever:
    // it counts as cancelled.
    if (m_set) {
        // The local reference keeps the set alive through the call, as this event may have held
        // the last one.
        SmartPtr<AsyncEventSet> set = std::move(m_set);
        set->MemberCompleted(EVENT_CANCELLED);
    }
}

void BaseAsyncEvent::Complete() { Finish(EVENT_COMPLETED); }

void BaseAsyncEvent::CompleteWithError(EventStatus status) { Finish(status); }

void BaseAsyncEvent::Cancel() { Finish(EVENT_CANCELLED); }

// When OnComplete calls this, HandleEvent finds the event incomplete and skips Detach, so the set
// and keeper links last until the next completion.
void BaseAsyncEvent::ReInitialise()
{
    m_complete = false;
    m_status = EVENT_COMPLETED;
    m_progress = 0;
    m_statusMessage.clear();
}

void BaseAsyncEvent::Progress(float fraction)
{
    if (m_complete)
        return;
    m_progress = fraction;
    OnProgress(fraction);
}

void BaseAsyncEvent::Status(const std::string& message)
{
    if (m_complete)
        return;
    m_statusMessage = message;
    OnStatus(message);
}

void BaseAsyncEvent::Finish(EventStatus status)
{
    if (m_complete)
        return;
    m_complete = true;
    m_status = status;
    // An event held by no SmartPtr cannot be kept alive for a later task. One that is held is
    // kept through the completion, since the keeper may drop the last reference meanwhile.
    const SmartPtr<BaseAsyncEvent> self = ShareIfHeld<BaseAsyncEvent>(this);
    Kernel* kernel = Kernel::GetKernel();
    if (RunOnCompleteInTask() && kernel && self) {
        kernel->Post([self, status] { self->HandleEvent(status); });
        return;
    }
    HandleEvent(status);
}

void BaseAsyncEvent::HandleEvent(EventStatus status)
{
    OnComplete(status);
    if (m_complete)
        Detach(status);
}

void BaseAsyncEvent::Detach(EventStatus status)
{
    if (m_set) {
        SmartPtr<AsyncEventSet> set = std::move(m_set);
        set->MemberCompleted(status);
    }
    if (ManagedObject* keeper = std::exchange(m_keeper, nullptr))
        keeper->Release(this);
}

void BaseAsyncEvent::OnComplete(EventStatus) {}
void BaseAsyncEvent::OnProgress(float) {}
void BaseAsyncEvent::OnStatus(const std::string&) {}

// ---------------------------------------------------------------------------------------
// AsyncEventSet

SmartPtr<AsyncEvent> AsyncEventSet::CreateNewEvent()
{
    SmartPtr<AsyncEvent> event(new AsyncEvent(true));
    AddEvent(event);
    return event;
}

bool AsyncEventSet::AddEvent(const SmartPtr<BaseAsyncEvent>& event)
{
    if (!event)
        return false;
    if (event->m_set)
        return event->m_set.get() == this;
    // Counted before the completion check, because MemberCompleted ignores calls while nothing is
    // outstanding. A complete event added to an empty set takes the count from 0 to 1 and back, so
    // _OnAllComplete runs inside AddEvent.
    ++m_count;
    ++m_outstanding;
    if (event->IsComplete()) {
        MemberCompleted(event->GetEventStatus());
        return true;
    }
    event->m_set = SmartPtr<AsyncEventSet>(this);
    return true;
}

void AsyncEventSet::MemberCompleted(BaseAsyncEvent::EventStatus status)
{
    if (m_outstanding == 0)
        return;
    // The first failure stays: statuses 0, 2, 1 in that order leave 2.
    if (status != BaseAsyncEvent::EVENT_COMPLETED && m_failure == BaseAsyncEvent::EVENT_COMPLETED)
        m_failure = status;
    if (--m_outstanding == 0)
        _OnAllComplete();
}

void AsyncEventSet::_OnAllComplete() {}

// ---------------------------------------------------------------------------------------
// AsyncEventTree

AsyncEventTree::AsyncEventTree(AsyncEvent* parent) : m_parent(parent), m_parentReference(ShareIfHeld(parent)) {}

void AsyncEventTree::_OnAllComplete()
{
    if (m_done || m_posted)
        return;
    Kernel* kernel = Kernel::GetKernel();
    const SmartPtr<AsyncEventTree> self = ShareIfHeld(this);
    if (!kernel || !self) {
        CompleteParent();
        return;
    }
    m_posted = true;
    kernel->Post([self] {
        self->m_posted = false;
        // Members added after the last completion are waited for too.
        if (self->GetOutstandingCount() == 0)
            self->CompleteParent();
    });
}

void AsyncEventTree::CompleteParent()
{
    if (m_done)
        return;
    m_done = true;
    AsyncEvent* parent = std::exchange(m_parent, nullptr);
    // Keeps the parent alive until this function returns, even if its completion drops the other
    // references.
    SmartPtr<AsyncEvent> reference = std::move(m_parentReference);
    if (!parent)
        return;
    const BaseAsyncEvent::EventStatus status = GetFailureStatus();
    if (status == BaseAsyncEvent::EVENT_COMPLETED)
        parent->Complete();
    else
        parent->CompleteWithError(status);
}

// ---------------------------------------------------------------------------------------
// ManagedObject

ManagedObject::~ManagedObject()
{
    std::vector<SmartPtr<BaseAsyncEvent>> kept;
    {
        std::lock_guard lock(m_mutex);
        kept.swap(m_kept);
        // Cleared so that an event completing later does not call Release on a destroyed keeper.
        for (auto& event : kept)
            event->m_keeper = nullptr;
    }
    // Dropped outside the lock: a freed event may complete a set, whose parent may be kept here.
}

bool ManagedObject::ManageObject(const SmartPtr<BaseAsyncEvent>& event)
{
    if (!event || event->IsComplete())
        return false;
    std::lock_guard lock(m_mutex);
    if (event->m_keeper)
        return event->m_keeper == this;
    event->m_keeper = this;
    event->m_keeper_slot = m_kept.size();
    m_kept.push_back(event);
    return true;
}

std::size_t ManagedObject::GetManagedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_kept.size();
}

bool ManagedObject::IsManaged(const BaseAsyncEvent* event) const
{
    if (!event)
        return false;
    std::lock_guard lock(m_mutex);
    // The slot alone proves nothing, as an event that was never kept also has slot 0; the pointer
    // comparison decides.
    return event->m_keeper_slot < m_kept.size() && m_kept[event->m_keeper_slot].get() == event;
}

void ManagedObject::Release(BaseAsyncEvent* event)
{
    // Declared outside the locked block so that the event is freed after unlocking: its destructor
    // may complete a set and lead back here, and the mutex is not recursive.
    SmartPtr<BaseAsyncEvent> dropped;
    {
        std::lock_guard lock(m_mutex);
        const std::size_t slot = event->m_keeper_slot;
        if (slot >= m_kept.size() || m_kept[slot].get() != event)
            return;
        dropped = std::move(m_kept[slot]);
        // With three events kept, releasing slot 0 moves the one in slot 2 there and sets its slot
        // to 0. Releasing the last needs no move.
        if (slot + 1 != m_kept.size()) {
            m_kept[slot] = std::move(m_kept.back());
            m_kept[slot]->m_keeper_slot = slot;
        }
        m_kept.pop_back();
    }
}

} // namespace zelk
