// ProcessesEvent: the parent is completed once, by the last owed completion.
#include <zelservices/content/ProcessesEvent.h>
#include <zelservices/platform/services/Kernel.h>

#include "tests/support/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace zelk;
using zelservices::illustration2d::ProcessesEvent;

namespace {

using zeltest::CountingEvent;

// Reaches the protected _Decrement.
class TestProcessesEvent : public ProcessesEvent {
public:
    using ProcessesEvent::ProcessesEvent;
    using ProcessesEvent::_Decrement;
};

} // namespace

TEST(ProcessesEventTest, ParentCompletesOnceAfterTheThirdCompletion)
{
    // The rows differ in the public call that ends one owed completion. The sequence below is the
    // same for all three, so each call has to lower the count by exactly one.
    struct Case {
        const char* name;
        void (*complete)(ProcessesEvent&); // one owed completion
    };
    const Case cases[] = {
        {"Decrement", [](ProcessesEvent& e) { e.Decrement(); }},
        {"Complete", [](ProcessesEvent& e) { e.Complete(); }},
        {"OnComplete(0)", [](ProcessesEvent& e) { e.OnComplete(BaseAsyncEvent::EVENT_COMPLETED); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new kernel for each row keeps the managed objects of one row out of the next.
        ScopedKernel kernel;
        SmartPtr<CountingEvent> parent(new CountingEvent);
        SmartPtr<ProcessesEvent> event(new ProcessesEvent(parent.get()));
        kernel->ManageObject(event);
        for (int i = 0; i < 3; ++i)
            event->Increment();
        EXPECT_EQ(event->GetCount(), 3u);
        c.complete(*event);
        c.complete(*event);
        // Three owed less two ended leaves 1. While a completion is still owed the parent hears
        // nothing, and the event must not stay complete, even when the call was Complete(), so the
        // kernel goes on holding it.
        EXPECT_EQ(event->GetCount(), 1u);
        EXPECT_EQ(parent->completions, 0);
        EXPECT_FALSE(event->IsComplete());
        EXPECT_TRUE(kernel->IsManaged(event.get()));
        // The count goes from 1 to 0, and this step alone completes the parent.
        c.complete(*event);
        EXPECT_EQ(parent->completions, 1);
        EXPECT_EQ(parent->last, BaseAsyncEvent::EVENT_COMPLETED);
        // Further completions reach no parent: it was forgotten.
        event->ReInitialise();
        // The count runs up to 2 and back to 0 once more. A parent still remembered would be
        // completed again and its counter would read 2.
        event->Increment();
        event->Increment();
        event->Decrement();
        event->Decrement();
        EXPECT_EQ(parent->completions, 1);
    }
}

TEST(ProcessesEventTest, LastCompletionLeavesTheKernelsKeeping)
{
    ScopedKernel kernel;
    SmartPtr<CountingEvent> parent(new CountingEvent);
    // The test keeps a raw pointer and no smart pointer of its own. After the last Decrement takes
    // the event out of the kernel, the checks read the parent and the kernel, not the event.
    ProcessesEvent* event = new ProcessesEvent(parent.get());
    kernel->ManageObject(SmartPtr<BaseAsyncEvent>(event));
    event->Increment(); // the reading
    event->Increment(); // an image load
    event->Complete();  // the load ends; the event re-arms
    EXPECT_EQ(kernel->GetManagedCount(), 1u);
    event->Decrement(); // the reading ends
    EXPECT_EQ(parent->completions, 1);
    EXPECT_EQ(kernel->GetManagedCount(), 0u);
}

TEST(ProcessesEventTest, NullParentCountsDownAndCompletesItself)
{
    // Without a parent the count still decides: going from 2 to 1 leaves the event incomplete,
    // going from 1 to 0 completes it.
    SmartPtr<ProcessesEvent> event(new ProcessesEvent(nullptr));
    event->Increment();
    event->Increment();
    event->Decrement();
    EXPECT_FALSE(event->IsComplete());
    event->Decrement();
    EXPECT_TRUE(event->IsComplete());
}

TEST(ProcessesEventTest, UnderscoreDecrementCompletesTheParentButNotItself)
{
    SmartPtr<CountingEvent> parent(new CountingEvent);
    SmartPtr<TestProcessesEvent> event(new TestProcessesEvent(parent.get()));
    event->Increment();
    event->Increment();
    // _Decrement lowers the count and completes the parent at zero as Decrement does, but the
    // event itself stays incomplete.
    event->_Decrement();
    EXPECT_EQ(parent->completions, 0);
    event->_Decrement();
    EXPECT_EQ(event->GetCount(), 0u);
    EXPECT_EQ(parent->completions, 1);
    EXPECT_FALSE(event->IsComplete());
}

TEST(ProcessesEventTest, CompletionsWithAnotherStatusAreIgnored)
{
    SmartPtr<CountingEvent> parent(new CountingEvent);
    SmartPtr<ProcessesEvent> event(new ProcessesEvent(parent.get()));
    event->Increment();
    // A failed status leaves the count at 1, so it does not pass for the owed completion.
    event->OnComplete(BaseAsyncEvent::EVENT_FAILED);
    EXPECT_EQ(event->GetCount(), 1u);
    event->CompleteWithError(BaseAsyncEvent::EVENT_CANCELLED);
    EXPECT_EQ(event->GetCount(), 1u);
    EXPECT_EQ(parent->completions, 0);
    EXPECT_TRUE(event->IsComplete()); // completed with an error: not re-armed
}
