// Events: completion and re-arming, events kept by the kernel, the kernel's work queue, and
// event trees that complete their parent.
#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/Kernel.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zelk;

namespace {

// Records every delivery as "c<status>" and counts live instances.
class TraceEvent : public AsyncEvent {
public:
    // With completeInline true, OnComplete runs inside the completing call. With false, it is left
    // to a kernel task when the event is shared. A null trace is allowed for tests that only count
    // instances.
    explicit TraceEvent(std::string* trace, bool completeInline = true) : AsyncEvent(completeInline), m_trace(trace)
    {
        ++s_live;
    }
    ~TraceEvent() override { --s_live; }
    void OnComplete(EventStatus status) override
    {
        if (m_trace)
            *m_trace += "c" + std::to_string(static_cast<int>(status)) + "|";
    }
    // The fraction is written as a whole percentage, cut off rather than rounded: 0.5 becomes
    // "p50".
    void OnProgress(float fraction) override
    {
        if (m_trace)
            *m_trace += "p" + std::to_string(static_cast<int>(fraction * 100)) + "|";
    }
    void OnStatus(const std::string& message) override
    {
        if (m_trace)
            *m_trace += "s:" + message + "|";
    }
    // The count is shared by all tests in the program, so they compare it with a value taken at
    // their start instead of with zero.
    static inline int s_live = 0;

private:
    // Not owned: the string must still exist whenever the event delivers something.
    std::string* m_trace;
};

// Re-arms itself until it has been completed `times` times.
class RearmingEvent : public TraceEvent {
public:
    RearmingEvent(std::string* trace, int times) : TraceEvent(trace), m_left(times) {}
    // With times at 3, the first delivery leaves 2 and the second leaves 1, and both re-arm the
    // event. The third leaves 0, so the event stays complete. ReInitialise is called from inside
    // the delivery, so the code that completes an event must allow for it being open again
    // afterwards.
    void OnComplete(EventStatus status) override
    {
        TraceEvent::OnComplete(status);
        if (--m_left > 0)
            ReInitialise();
    }

private:
    int m_left;
};

// An event tree that counts live instances.
class CountedTree : public AsyncEventTree {
public:
    explicit CountedTree(AsyncEvent* parent) : AsyncEventTree(parent) { ++s_live; }
    static inline int s_live = 0;

protected:
    // Protected, so a tree can't be put on the stack or deleted directly from a test. It goes away
    // when its last reference does.
    ~CountedTree() override { --s_live; }
};

} // namespace

TEST(AsyncEventCompletion, CallsDeliverTheirStatusOnceUntilReArmed)
{
    // Each case drives a fresh event and states the expected deliveries and the status left at the
    // end. The lambdas capture nothing, which lets them convert to the plain function pointer.
    struct Case {
        const char* name;
        void (*drive)(BaseAsyncEvent&);
        const char* trace;
        BaseAsyncEvent::EventStatus last;
    };
    // The digit after "c" is the numeric status: 0 for completed and 1 for cancelled. The 7 shows
    // that an error status is passed through unchanged.
    const Case cases[] = {
        {"complete", [](BaseAsyncEvent& e) { e.Complete(); }, "c0|", BaseAsyncEvent::EVENT_COMPLETED},
        {"error", [](BaseAsyncEvent& e) { e.CompleteWithError(BaseAsyncEvent::EventStatus(7)); }, "c7|",
         BaseAsyncEvent::EventStatus(7)},
        {"cancel", [](BaseAsyncEvent& e) { e.Cancel(); }, "c1|", BaseAsyncEvent::EVENT_CANCELLED},
        // a complete event ignores every later completion
        {"complete twice", [](BaseAsyncEvent& e) { e.Complete(); e.Complete(); e.Cancel(); }, "c0|",
         BaseAsyncEvent::EVENT_COMPLETED},
        // progress and status are reported only before completion
        {"progress",
         [](BaseAsyncEvent& e) {
             e.Progress(0.5f);
             e.Status("half");
             e.Complete();
             e.Progress(1);
             e.Status("x");
         },
         "p50|s:half|c0|", BaseAsyncEvent::EVENT_COMPLETED},
        {"re-armed", [](BaseAsyncEvent& e) { e.Complete(); e.ReInitialise(); e.Cancel(); e.Complete(); }, "c0|c1|",
         BaseAsyncEvent::EVENT_CANCELLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string trace;
        SmartPtr<TraceEvent> event(new TraceEvent(&trace));
        EXPECT_FALSE(event->IsComplete());
        // The event has its inline setting on, so every delivery has reached the trace by the time
        // this call returns.
        c.drive(*event);
        EXPECT_EQ(trace, c.trace);
        EXPECT_TRUE(event->IsComplete());
        // In the re-armed case the status is cancelled: that was the first completion after
        // ReInitialise, and the Complete after it was ignored.
        EXPECT_EQ(event->GetEventStatus(), c.last);
    }
}

TEST(AsyncEventCompletion, ReInitialiseForgetsStatusAndProgress)
{
    SmartPtr<TraceEvent> event(new TraceEvent(nullptr));
    event->Progress(0.25f);
    event->Status("loading");
    event->CompleteWithError(BaseAsyncEvent::EVENT_FAILED);
    event->ReInitialise();
    EXPECT_FALSE(event->IsComplete());
    // A re-armed event reads as EVENT_COMPLETED although it isn't complete. The status therefore
    // means something only once IsComplete is true.
    EXPECT_EQ(event->GetEventStatus(), BaseAsyncEvent::EVENT_COMPLETED);
    EXPECT_EQ(event->GetProgress(), 0.0f);
    EXPECT_EQ(event->GetStatusMessage(), "");
}

TEST(AsyncEventCompletion, AnEventThatNoSmartPtrHoldsCompletesInPlace)
{
    std::string trace;
    {
        ScopedKernel kernel;
        // This event lives on the stack, so a queued task could not keep it alive by holding a
        // reference. It is delivered at once in spite of the false, and the queue stays empty.
        TraceEvent event(&trace, false); // would be delivered by a task if it were shared
        event.Complete();
        EXPECT_EQ(trace, "c0|");
        EXPECT_EQ(kernel->GetPendingCount(), 0u);
    }
}

TEST(ManagedEvents, KernelKeepsAnEventUntilItCompletesThenFreesIt)
{
    ScopedKernel kernel;
    std::string trace;
    const int before = TraceEvent::s_live;
    {
        SmartPtr<TraceEvent> event(new TraceEvent(&trace));
        EXPECT_TRUE(kernel->ManageObject(event));
        // A repeated request succeeds but adds no second entry, so the count stays at 1.
        EXPECT_TRUE(kernel->ManageObject(event)); // kept once
        EXPECT_EQ(kernel->GetManagedCount(), 1u);
    }
    // The test's own pointer is gone. The kernel's reference is what keeps the event alive.
    EXPECT_EQ(TraceEvent::s_live, before + 1);
    // Complete it as a piece of work would, through a plain pointer.
    TraceEvent* raw = nullptr;
    {
        SmartPtr<TraceEvent> again(new TraceEvent(&trace));
        kernel->ManageObject(again);
        raw = again.get();
    }
    EXPECT_EQ(TraceEvent::s_live, before + 2);
    // Completion delivers to the trace and then makes the kernel drop its reference, which frees
    // the event. From here on raw must not be used.
    raw->Complete();
    EXPECT_EQ(trace, "c0|");
    EXPECT_EQ(TraceEvent::s_live, before + 1);
    // What remains is the first event, which was never completed.
    EXPECT_EQ(kernel->GetManagedCount(), 1u);
}

// Events complete in any order; each one completed leaves exactly the others kept.
TEST(ManagedEvents, EventsCompletedInAnyOrderLeaveTheOthersKept)
{
    ScopedKernel kernel;
    const int before = TraceEvent::s_live;
    // The orders take events from the front, from the back and from the middle, so removing one
    // entry is tried at different positions among those kept.
    for (const std::vector<int>& order : {std::vector<int>{0, 1, 2, 3}, std::vector<int>{3, 2, 1, 0},
                                          std::vector<int>{1, 3, 0, 2}, std::vector<int>{2, 0, 3, 1}}) {
        std::vector<TraceEvent*> events;
        for (int i = 0; i < 4; ++i) {
            SmartPtr<TraceEvent> event(new TraceEvent(nullptr));
            ASSERT_TRUE(kernel->ManageObject(event));
            // Plain pointers add no reference, so each event is freed as soon as it completes.
            // That is why the loop below looks up just the events not yet done.
            events.push_back(event.get());
        }
        std::vector<bool> done(4, false);
        for (int i : order) {
            events[i]->Complete();
            done[i] = true;
            std::size_t kept = 0;
            for (int j = 0; j < 4; ++j)
                if (!done[j]) {
                    EXPECT_TRUE(kernel->IsManaged(events[j])) << j;
                    ++kept;
                }
            // The exact count matters next to the single lookups: it would also reveal a completed
            // event that was still being kept.
            EXPECT_EQ(kernel->GetManagedCount(), kept);
        }
        // Each order ends with its four events freed, so the next one starts from the same count.
        EXPECT_EQ(TraceEvent::s_live, before);
    }
}

TEST(ManagedEvents, CompleteAndEmptyEventsAreNotKept)
{
    ScopedKernel kernel;
    SmartPtr<TraceEvent> done(new TraceEvent(nullptr));
    done->Complete();
    // An event that is already complete has no completion left to release it, so the kernel
    // refuses it, as it does an empty pointer.
    EXPECT_FALSE(kernel->ManageObject(done));
    EXPECT_FALSE(kernel->ManageObject(SmartPtr<BaseAsyncEvent>()));
    EXPECT_EQ(kernel->GetManagedCount(), 0u);
}

TEST(ManagedEvents, AnEventKeptByOneKeeperStaysThere)
{
    ScopedKernel kernel;
    ManagedObject other;
    SmartPtr<TraceEvent> event(new TraceEvent(nullptr));
    EXPECT_TRUE(other.ManageObject(event));
    // The event already belongs to the other keeper, so the kernel turns it down instead of taking
    // it over, and the first keeper's entry is untouched.
    EXPECT_FALSE(kernel->ManageObject(event));
    EXPECT_TRUE(other.IsManaged(event.get()));
    // Completion removes the event from the keeper that really holds it, here not the kernel.
    event->Complete();
    EXPECT_FALSE(other.IsManaged(event.get()));
}

TEST(ManagedEvents, AnEventThatReArmsItselfStaysKeptUntilItsLastCompletion)
{
    ScopedKernel kernel;
    std::string trace;
    const int before = TraceEvent::s_live;
    RearmingEvent* raw = new RearmingEvent(&trace, 3);
    // The temporary pointer ends with this statement and leaves the kernel as the owner. The test
    // goes on with raw, which is valid as long as the kernel keeps the event.
    kernel->ManageObject(SmartPtr<BaseAsyncEvent>(raw));
    raw->Complete();
    raw->Complete();
    // Two of three completions are done. After each, the event had re-armed itself inside
    // OnComplete, so it was open again and was not released.
    EXPECT_EQ(TraceEvent::s_live, before + 1);
    EXPECT_TRUE(kernel->IsManaged(raw));
    // The third completion doesn't re-arm, so the event is freed during this call and raw is
    // dangling afterwards.
    raw->Complete();
    EXPECT_EQ(trace, "c0|c0|c0|");
    EXPECT_EQ(TraceEvent::s_live, before);
    EXPECT_EQ(kernel->GetManagedCount(), 0u);
}

TEST(ManagedEvents, DestroyedKernelFreesEventsThatNeverCompleted)
{
    const int before = TraceEvent::s_live;
    {
        ScopedKernel kernel;
        // Neither event is ever completed. The kernel's own destruction has to release them at the
        // end of the block.
        kernel->ManageObject(SmartPtr<BaseAsyncEvent>(new TraceEvent(nullptr)));
        kernel->ManageObject(SmartPtr<BaseAsyncEvent>(new TraceEvent(nullptr)));
        EXPECT_EQ(TraceEvent::s_live, before + 2);
    }
    EXPECT_EQ(TraceEvent::s_live, before);
    EXPECT_EQ(Kernel::GetKernel(), nullptr);
}

TEST(ManagedEvents, DeferredDeliveryWaitsForTheQueueAndKeepsTheEventAlive)
{
    ScopedKernel kernel;
    std::string trace;
    const int before = TraceEvent::s_live;
    // The second argument asks for delivery by a task, and the event is shared, so Complete queues
    // the delivery rather than calling OnComplete.
    TraceEvent* raw = new TraceEvent(&trace, false);
    kernel->ManageObject(SmartPtr<BaseAsyncEvent>(raw));
    EXPECT_TRUE(raw->RunOnCompleteInTask());
    raw->Complete();
    // The state changes at once and only the delivery waits, so IsComplete can be true while
    // OnComplete has yet to run.
    EXPECT_TRUE(raw->IsComplete());
    EXPECT_EQ(trace, "");
    // No pointer of the test owns the event at this point, so something on the kernel's side must
    // hold it until the delivery has run.
    EXPECT_EQ(TraceEvent::s_live, before + 1);
    // RunPending returns the number of tasks it ran. This one delivers the completion, and
    // afterwards the event is freed.
    EXPECT_EQ(kernel->RunPending(), 1u);
    EXPECT_EQ(trace, "c0|");
    EXPECT_EQ(TraceEvent::s_live, before);
}

TEST(KernelQueue, TasksRunOnlyWhenDrainedInOrderIncludingTheOnesTheyPost)
{
    ScopedKernel kernel;
    std::string trace;
    kernel->Post([&] { trace += "a|"; });
    kernel->Post([&] {
        trace += "b|";
        // Posted while the queue is being drained, this task goes behind c, which was already
        // waiting. It still runs in the same drain.
        Kernel::GetKernel()->Post([&] { trace += "d|"; });
    });
    kernel->Post([&] { trace += "c|"; });
    kernel->Post(std::function<void()>()); // ignored
    EXPECT_EQ(trace, "");
    // Three, because the empty function was dropped and d doesn't exist until b has run.
    EXPECT_EQ(kernel->GetPendingCount(), 3u);
    // The count includes the task posted on the way: a, b, c and d make 4.
    EXPECT_EQ(kernel->RunPending(), 4u);
    EXPECT_EQ(trace, "a|b|c|d|");
    EXPECT_EQ(kernel->RunPending(), 0u);
}

TEST(KernelQueue, InstallationIsScopedAndNests)
{
    EXPECT_EQ(Kernel::GetKernel(), nullptr);
    {
        ScopedKernel outer;
        EXPECT_EQ(Kernel::GetKernel(), &outer.Get());
        {
            // The inner kernel takes the outer one's place. When its block ends the outer kernel
            // is installed again, rather than none.
            ScopedKernel inner;
            EXPECT_EQ(Kernel::GetKernel(), &inner.Get());
        }
        EXPECT_EQ(Kernel::GetKernel(), &outer.Get());
    }
    EXPECT_EQ(Kernel::GetKernel(), nullptr);
}

TEST(KernelQueue, DroppedTasksReleaseWhatTheyHold)
{
    const int before = TraceEvent::s_live;
    {
        ScopedKernel kernel;
        SmartPtr<TraceEvent> event(new TraceEvent(nullptr));
        // The task holds its own reference. Locals are destroyed in reverse order, so event goes
        // before kernel and the queued task is then the last holder. The kernel is destroyed
        // without a drain, and dropping the task must free the event.
        kernel->Post([event] { event->Complete(); });
    }
    EXPECT_EQ(TraceEvent::s_live, before);
}

// The reader's pattern: the tree is made, each new event is kept by the kernel and added,
// and nobody else keeps the tree.
TEST(AsyncEventTreeTest, CompletesItsParentOnceAfterAllItsEvents)
{
    ScopedKernel kernel;
    std::string trace;
    SmartPtr<TraceEvent> parent(new TraceEvent(&trace));
    // Taken before the tree is made, so the checks below are relative to trees that other tests
    // may have left.
    const int trees = CountedTree::s_live;
    std::vector<BaseAsyncEvent*> children;
    {
        SmartPtr<CountedTree> tree(new CountedTree(parent.get()));
        for (int i = 0; i < 3; ++i) {
            // The new event is already a member of the tree when it is returned. The kernel keeps
            // it, so it outlives the child pointer of this pass.
            SmartPtr<AsyncEvent> child = tree->CreateNewEvent();
            kernel->ManageObject(child);
            // Adding a member again returns true but must not raise the count, which would
            // otherwise reach 6 and leave the parent waiting for completions that never come.
            EXPECT_TRUE(tree->AddEvent(child)); // already a member: counted once
            children.push_back(child.get());
        }
        EXPECT_EQ(tree->GetEventCount(), 3u);
        EXPECT_EQ(tree->GetOutstandingCount(), 3u);
    }
    EXPECT_EQ(CountedTree::s_live, trees + 1); // kept by its outstanding events
    // The children finish in a different order than they were made, since the tree depends on how
    // many are outstanding and not on which comes last.
    children[1]->Complete();
    children[0]->Complete();
    // Draining here shows that no early completion of the parent was queued while one child is
    // still open.
    kernel->RunPending();
    EXPECT_EQ(trace, "");
    children[2]->Complete();
    EXPECT_EQ(trace, ""); // the parent is completed by a task
    kernel->RunPending();
    EXPECT_EQ(trace, "c0|");
    // With its last event done and the parent completed, nothing refers to the tree any more and
    // it is freed.
    EXPECT_EQ(CountedTree::s_live, trees);
    EXPECT_EQ(kernel->GetManagedCount(), 0u);
}

TEST(AsyncEventTreeTest, AnEventThatCompletesAtOnceDoesNotEndTheTreeBeforeTheNextIsAdded)
{
    ScopedKernel kernel;
    std::string trace;
    SmartPtr<TraceEvent> parent(new TraceEvent(&trace));
    SmartPtr<AsyncEventTree> tree(new AsyncEventTree(parent.get()));
    // This event finishes before another exists, so the outstanding count falls to zero for a
    // moment. With a kernel installed the parent isn't completed on the spot.
    tree->CreateNewEvent()->Complete();
    // The second event must be added before the queue is drained. The tree then has an event
    // outstanding again, and the drain leaves the parent alone.
    SmartPtr<AsyncEvent> second = tree->CreateNewEvent();
    kernel->RunPending();
    EXPECT_EQ(trace, "");
    EXPECT_FALSE(tree->IsDone());
    second->Complete();
    kernel->RunPending();
    EXPECT_EQ(trace, "c0|");
    EXPECT_TRUE(tree->IsDone());
    // Later members do not complete the parent again.
    tree->CreateNewEvent()->Complete();
    // The tree is already done, so a later member that comes and goes gives the parent no second
    // "c0|".
    kernel->RunPending();
    EXPECT_EQ(trace, "c0|");
}

TEST(AsyncEventTreeTest, ParentLearnsOfAFailedEvent)
{
    std::string trace;
    SmartPtr<TraceEvent> parent(new TraceEvent(&trace));
    SmartPtr<AsyncEventTree> tree(new AsyncEventTree(parent.get()));
    SmartPtr<AsyncEvent> a = tree->CreateNewEvent();
    SmartPtr<AsyncEvent> b = tree->CreateNewEvent();
    // The failure is remembered but not passed on yet, because the parent waits for b as well.
    a->CompleteWithError(BaseAsyncEvent::EVENT_FAILED);
    EXPECT_EQ(trace, "");
    // b itself succeeds, yet the parent receives "c2|", the status of EVENT_FAILED from a: one
    // success doesn't cover an earlier failure.
    b->Complete(); // no kernel: the parent is completed at once
    EXPECT_EQ(trace, "c2|");
}

TEST(AsyncEventTreeTest, AddedEventsAndEventsDroppedUnfinishedCount)
{
    std::string trace;
    SmartPtr<TraceEvent> parent(new TraceEvent(&trace));
    SmartPtr<AsyncEventTree> tree(new AsyncEventTree(parent.get()));
    // A tree may have no parent. This one serves just to show that it can't claim an event that
    // belongs to another tree.
    SmartPtr<AsyncEventTree> otherTree(new AsyncEventTree(nullptr));
    SmartPtr<TraceEvent> added(new TraceEvent(nullptr));
    EXPECT_TRUE(tree->AddEvent(added));
    EXPECT_FALSE(otherTree->AddEvent(added)); // one set at a time
    EXPECT_FALSE(tree->AddEvent(SmartPtr<BaseAsyncEvent>()));
    SmartPtr<AsyncEvent> abandoned = tree->CreateNewEvent();
    added->Complete();
    EXPECT_EQ(trace, "");
    // This was the last reference, so the event is destroyed while still outstanding. The tree
    // counts it as finished with the cancelled status, otherwise the parent would wait for ever.
    // The first event completed normally, so the 1 comes from this one.
    abandoned.reset(); // freed without completing: counts as cancelled
    EXPECT_EQ(trace, "c1|");
}

TEST(AsyncEventTreeTest, HoldsASharedParentUntilItCompletesIt)
{
    std::string trace;
    const int before = TraceEvent::s_live;
    SmartPtr<AsyncEventTree> tree;
    {
        // The parent's only named pointer ends with this block. The tree was given a plain pointer
        // but takes a reference of its own, which keeps the parent alive.
        SmartPtr<TraceEvent> parent(new TraceEvent(&trace));
        tree = SmartPtr<AsyncEventTree>(new AsyncEventTree(parent.get()));
    }
    EXPECT_EQ(TraceEvent::s_live, before + 1);
    // No kernel is installed, so the parent is completed within this call. The tree then lets go
    // of it: the parent is freed although the variable tree still holds the tree.
    tree->CreateNewEvent()->Complete();
    EXPECT_EQ(trace, "c0|");
    EXPECT_EQ(TraceEvent::s_live, before);
}
