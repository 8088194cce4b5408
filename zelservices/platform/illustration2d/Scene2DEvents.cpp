// The view events of a scene: the host's listeners and their delivery.
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <algorithm>

namespace zelk::illustration2d {

unsigned Scene2D::AddEventListener(EventListener listener)
{
    if (!listener)
        return 0;
    unsigned id = m_next_listener_id++;
    if (m_next_listener_id == 0)
        m_next_listener_id = 1;
    m_listeners.push_back({id, std::make_shared<EventListener>(std::move(listener))});
    return id;
}

bool Scene2D::RemoveEventListener(unsigned id)
{
    auto it = std::find_if(m_listeners.begin(), m_listeners.end(), [id](const Listener& l) { return l.id == id; });
    if (it == m_listeners.end())
        return false;
    m_listeners.erase(it);
    return true;
}

void Scene2D::PostEventType(unsigned char eventType)
{
    // Dropped by halves, so that posting stays constant time.
    if (m_posted_events.size() >= 2 * kPostedEventsKept)
        m_posted_events.erase(m_posted_events.begin(), m_posted_events.end() - (kPostedEventsKept - 1));
    m_posted_events.push_back(eventType);
    // A listener may add or remove listeners (itself included) or post again: deliver to a
    // snapshot, skipping those removed meanwhile; the snapshot keeps each callable alive.
    std::vector<Listener> snapshot = m_listeners;
    for (const Listener& listener : snapshot) {
        bool registered = std::any_of(m_listeners.begin(), m_listeners.end(),
                                      [&](const Listener& l) { return l.id == listener.id; });
        if (registered)
            (*listener.call)(*this, eventType);
    }
}

} // namespace zelk::illustration2d
