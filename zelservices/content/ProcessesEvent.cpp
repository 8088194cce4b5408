#include <zelservices/content/ProcessesEvent.h>

#include <utility>

namespace zelservices::illustration2d {

ProcessesEvent::ProcessesEvent(zelk::AsyncEvent* parent) : zelk::AsyncEvent(true), m_parent(parent) {}

void ProcessesEvent::Increment() { ++m_count; }

bool ProcessesEvent::CountDown()
{
    --m_count;
    if (m_count != 0)
        return false;
    // Forgotten before it is completed, so that a completion reaching back here cannot
    // complete it twice.
    if (zelk::AsyncEvent* parent = std::exchange(m_parent, nullptr))
        parent->Complete();
    return true;
}

void ProcessesEvent::Decrement()
{
    if (CountDown())
        Complete();
}

void ProcessesEvent::_Decrement() { CountDown(); }

void ProcessesEvent::OnComplete(EventStatus status)
{
    if (status != EVENT_COMPLETED)
        return;
    CountDown();
    if (static_cast<int>(m_count) > 0)
        ReInitialise();
}

} // namespace zelservices::illustration2d
