// Asynchronous events of the kernel services: events that complete once until re-armed,
// sets and trees that wait for several events, and the keeper that holds events until done.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace zelk {

class AsyncEvent;
class AsyncEventSet;
class ManagedObject;

// An event that some piece of work completes once. Completion marks the event complete
// and delivers its status to OnComplete; completing a complete event does nothing until
// ReInitialise re-arms it. One event is driven from one thread at a time.
class ZEL_EXPORT BaseAsyncEvent : public virtual RefCounted {
public:
    // Completion status; 0 is normal completion. Other values may be passed as well.
    enum EventStatus : int {
        EVENT_COMPLETED = 0,
        EVENT_CANCELLED = 1,
        EVENT_FAILED = 2,
    };

    ~BaseAsyncEvent() override;

    // Completes normally: marks the event complete, then delivers status 0 (HandleEvent)
    // before returning, unless the event was made to be completed in a task.
    virtual void Complete();
    // Completes with the given status; the status is delivered as given.
    virtual void CompleteWithError(EventStatus status);
    // Completes with EVENT_CANCELLED.
    virtual void Cancel();
    // Makes a complete event incomplete again, so that it can complete once more; also
    // forgets progress and status text. Links to a keeper or set dropped at completion stay dropped.
    void ReInitialise();
    // Records the work's progress (a fraction) and reports it to OnProgress; ignored once complete.
    virtual void Progress(float fraction);
    // Records a status text and reports it to OnStatus; ignored once complete.
    virtual void Status(const std::string& message);

    bool IsComplete() const { return m_complete; }
    // The status of the last completion; EVENT_COMPLETED before any.
    EventStatus GetEventStatus() const { return m_status; }
    float GetProgress() const { return m_progress; }
    const std::string& GetStatusMessage() const { return m_statusMessage; }

    // Delivers a completion: runs OnComplete(status); then, unless the handler re-armed the
    // event, tells the event's set and drops the event from its keeper.
    virtual void HandleEvent(EventStatus status);
    // The completion handler. The default does nothing.
    virtual void OnComplete(EventStatus status);
    virtual void OnProgress(float fraction);
    virtual void OnStatus(const std::string& message);
    // Whether a completion is delivered by a task of the installed kernel instead of inside
    // the completing call. Answers what the constructor was told; without a kernel, or for an
    // event that no SmartPtr holds, delivery is immediate in any case.
    virtual bool RunOnCompleteInTask() const { return !m_completeInline; }

protected:
    // completeInline true: Complete, CompleteWithError and Cancel run HandleEvent before they
    // return. False: they queue it as a kernel task (Kernel::Post).
    explicit BaseAsyncEvent(bool completeInline);
    BaseAsyncEvent(const BaseAsyncEvent&) = delete;
    BaseAsyncEvent& operator=(const BaseAsyncEvent&) = delete;

private:
    friend class ManagedObject;
    friend class AsyncEventSet;

    void Finish(EventStatus status);
    void Detach(EventStatus status);

    bool m_completeInline;
    bool m_complete = false;
    EventStatus m_status = EVENT_COMPLETED;
    float m_progress = 0;
    std::string m_statusMessage;
    ManagedObject* m_keeper = nullptr;  // the keeper holding this event, or null; not owned
    std::size_t m_keeper_slot = 0;      // its place in the keeper's list while kept
    SmartPtr<AsyncEventSet> m_set;      // the set waiting for this event, held until completion
};

// The plain event: the parent events of sets and counters, and the base of events with handlers.
class ZEL_EXPORT AsyncEvent : public BaseAsyncEvent {
public:
    explicit AsyncEvent(bool completeInline = true) : BaseAsyncEvent(completeInline) {}
};

// Events that are waited for together. A member event holds a reference to its set until it
// completes, and the set holds none to its members, so a set lives as long as work on it is
// outstanding (or someone else holds it) and no ownership cycle forms.
class ZEL_EXPORT AsyncEventSet : public virtual RefCounted {
public:
    AsyncEventSet() = default;
    AsyncEventSet(const AsyncEventSet&) = delete;
    AsyncEventSet& operator=(const AsyncEventSet&) = delete;

    // A new incomplete event that is already a member of this set (and holds a reference to it).
    SmartPtr<AsyncEvent> CreateNewEvent();
    // Makes an event a member; an incomplete one holds a reference to the set until it
    // completes, and a complete one counts as a member that has completed.
    // Answers true also when the event is a member already; false for an empty event or
    // one that belongs to another set.
    bool AddEvent(const SmartPtr<BaseAsyncEvent>& event);

    // Members ever added.
    std::size_t GetEventCount() const { return m_count; }
    // Members that have not completed yet.
    std::size_t GetOutstandingCount() const { return m_outstanding; }
    // 0 while every completed member completed normally, else the first other status seen.
    BaseAsyncEvent::EventStatus GetFailureStatus() const { return m_failure; }

protected:
    ~AsyncEventSet() override = default;
    // Runs each time a member's completion leaves no member outstanding. The default does nothing.
    virtual void _OnAllComplete();

private:
    friend class BaseAsyncEvent;
    void MemberCompleted(BaseAsyncEvent::EventStatus status);

    std::size_t m_count = 0;
    std::size_t m_outstanding = 0;
    BaseAsyncEvent::EventStatus m_failure = BaseAsyncEvent::EVENT_COMPLETED;
};

// A set that completes a parent event once, when all its members have completed: normally
// when they all completed normally, otherwise with the first failure status. With a kernel
// installed the parent is completed by a kernel task, so that members added in the same pass
// as one that completes at once are waited for as well.
class ZEL_EXPORT AsyncEventTree : public AsyncEventSet {
public:
    // The tree holds a reference to a parent that a SmartPtr already holds; a parent held by
    // no SmartPtr must outlive the tree. A null parent is allowed.
    explicit AsyncEventTree(AsyncEvent* parent);

    // Whether the tree has completed (or, without a parent, would have completed) its parent.
    bool IsDone() const { return m_done; }

protected:
    void _OnAllComplete() override;

private:
    void CompleteParent();

    AsyncEvent* m_parent;
    SmartPtr<AsyncEvent> m_parentReference;
    bool m_done = false;
    bool m_posted = false;
};

// Keeps events alive until they complete. The kernel is one.
class ZEL_EXPORT ManagedObject {
public:
    ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;
    // Drops every event still kept.
    virtual ~ManagedObject();

    // Holds a reference to the event until it completes (and is not re-armed by its handler),
    // then drops it. An empty or complete event is not kept; an event that another keeper
    // keeps stays there. Answers whether the event is kept here.
    bool ManageObject(const SmartPtr<BaseAsyncEvent>& event);

    std::size_t GetManagedCount() const;
    // Whether the event (a live one, or null) is kept here.
    bool IsManaged(const BaseAsyncEvent* event) const;

private:
    friend class BaseAsyncEvent;
    void Release(BaseAsyncEvent* event);

    mutable std::mutex m_mutex;
    // Unordered: each kept event knows its place, and a released one takes the last one's.
    // A reading host keeps one event per piece of content in flight, so neither hashing nor a
    // node per event.
    std::vector<SmartPtr<BaseAsyncEvent>> m_kept;
};

} // namespace zelk
