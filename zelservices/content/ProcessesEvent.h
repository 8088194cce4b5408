// ProcessesEvent: an event that counts the completions owed to a parent event and completes
// the parent once, when the last of them arrives.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/Events.h>

namespace zelservices::illustration2d {

// Whoever makes one hands it to the kernel (ManagedObject::ManageObject) and calls Increment
// once for itself and once per task that will complete it. The count takes no lock: one
// event is driven from one thread at a time.
class ZEL_EXPORT ProcessesEvent : public zelk::AsyncEvent {
public:
    // The parent is not owned and may be null; it must live until this event completes it.
    explicit ProcessesEvent(zelk::AsyncEvent* parent);

    // Counts one more owed completion.
    void Increment();
    // Ends one owed completion: at 0 the parent is completed and forgotten, and this event
    // completes itself.
    void Decrement();
    unsigned int GetCount() const { return m_count; }

    // Status 0 ends one owed completion: at 0 the parent is completed and forgotten; while
    // completions are still owed the event re-arms itself. Any other status is ignored.
    void OnComplete(EventStatus status) override;

protected:
    // As Decrement, without completing this event.
    void _Decrement();

private:
    // Subtracts one; at 0 completes and forgets the parent. Answers whether the count is 0.
    bool CountDown();

    zelk::AsyncEvent* m_parent;
    unsigned int m_count = 0;
};

} // namespace zelservices::illustration2d
