// PopulatorInterface: the host's side of a population: it fills a document with the figure
// that hidden-line removal produces.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>

namespace zelservices {

// Implemented by a host: fills a document with the figure its hidden-line removal makes.
class ZEL_EXPORT PopulatorInterface : public zelk::RefCounted {
public:
    PopulatorInterface() = default;
    PopulatorInterface(const PopulatorInterface&) = default;
    PopulatorInterface& operator=(const PopulatorInterface&) = default;
    ~PopulatorInterface() override = default;

    // Fills the document and completes event when done: normally, or with an error status or
    // cancellation. It may complete the event before it returns or later.
    virtual void Populate(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                          zelk::AsyncEvent* event) = 0;
};

} // namespace zelservices
