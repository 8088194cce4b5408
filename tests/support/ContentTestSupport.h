// Small helpers the content tests share: a scope for the annotation model switch and an
// event that counts its completions.
#pragma once

#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>

namespace zeltest {

// Turns the current annotation model on or off for one scope.
class AnnotationModel {
public:
    explicit AnnotationModel(bool on) : m_before(zelk::illustration2d::X30Annotations())
    {
        zelk::illustration2d::SetX30Annotations(on);
    }
    ~AnnotationModel() { zelk::illustration2d::SetX30Annotations(m_before); }
    AnnotationModel(const AnnotationModel&) = delete;
    AnnotationModel& operator=(const AnnotationModel&) = delete;

private:
    bool m_before;
};

// An event that counts its completions and keeps the last status.
class CountingEvent : public zelk::AsyncEvent {
public:
    void OnComplete(EventStatus status) override
    {
        ++completions;
        last = status;
    }
    int completions = 0;
    EventStatus last = EVENT_COMPLETED;
};

} // namespace zeltest
