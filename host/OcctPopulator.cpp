#include "host/OcctPopulator.h"

#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Kernel.h>

namespace zelhost {

using namespace zelk;
using namespace zelk::illustration2d;

void OcctPopulator::Populate(const SmartPtr<Document2D>& document, AsyncEvent* event)
{
    Kernel* kernel = Kernel::GetKernel();
    if (!kernel) {
        Run(document, event);
        return;
    }
    // The task holds the populator, the document and the event until it has run.
    kernel->Post([self = SmartPtr<OcctPopulator>(this), document, held = SmartPtr<AsyncEvent>(event)] {
        self->Run(document, held.get());
    });
}

void OcctPopulator::Run(const SmartPtr<Document2D>& document, AsyncEvent* event)
{
    m_message.clear();
    Scene2D* scene = document ? document->GetScene2D() : nullptr;
    OcctModel model;
    if (m_read_time_limit >= 0)
        model.SetReadTimeLimit(m_read_time_limit);
    bool done = false;
    auto stage = [this](const char* name) {
        if (m_on_stage)
            m_on_stage(name);
    };
    if (!scene) {
        m_message = "the document has no scene to populate";
    } else {
        stage("reading the model");
        if (model.Read(m_model_path, m_message)) {
            stage("removing hidden lines");
            done = PopulateScene(*scene, model, m_options, document->Get3dpixelTo2DmmXform(), m_message);
        }
    }
    if (done)
        stage("finding the edits again");
    if (done)
        m_model = std::move(model);
    if (!event)
        return;
    if (done) {
        event->Complete();
        return;
    }
    event->Status(m_message);
    event->CompleteWithError(BaseAsyncEvent::EVENT_FAILED);
}

} // namespace zelhost
