/*
 * Fills a document's scene from a model file, on the kernel's queue or directly in the caller when
 * there is no kernel. A run reads the model, settles the id paths of its parts, then builds the
 * figure, holding its results in locals. They replace the members only on success, so after a
 * failure the parts, pairing and left-out list still describe the last good run.
 */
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
    // The task holds the populator, the document and a held event until it has run; an event
    // that nothing holds is its caller's to keep alive until it completes.
    kernel->Post([self = SmartPtr<OcctPopulator>(this), document, event, held = zelk::ShareIfHeld(event)] {
        self->Run(document, event);
    });
}

void OcctPopulator::Run(const SmartPtr<Document2D>& document, AsyncEvent* event)
{
    m_message.clear();
    Scene2D* scene = document ? document->GetScene2D() : nullptr;
    OcctModel model;
    std::vector<std::string> left_out;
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
        PartPairing pairing;
        if (model.Read(m_model_path, m_message)) {
            pairing.figure_parts = FigurePartsOf(model.GetParts());
            // The returned pairing replaces the whole struct, so PopulateScene below gets its
            // figure_parts rather than the ones just set.
            if (m_pairs)
                pairing = PairParts(m_earlier, pairing.figure_parts, m_named);
            stage("removing hidden lines");
            // Working on a copy keeps the worker program out of what GetOptions returns.
            PopulateOptions options = m_options;
            options.hlr.worker_program = m_worker_program;
            done = PopulateScene(*scene, model, options, document->Get3dpixelTo2DmmXform(), m_message,
                                 pairing.figure_parts, &left_out);
        }
        if (done)
            m_pairing = std::move(pairing);
    }
    if (done)
        stage("finding the edits again");
    if (done) {
        m_model = std::move(model);
        m_left_out = std::move(left_out);
    }
    if (!event)
        return;
    // The members are already set here, so whoever the completion wakes can read the new results.
    if (done) {
        event->Complete();
        return;
    }
    // The text must go out before the completion ends the event.
    event->Status(m_message);
    event->CompleteWithError(BaseAsyncEvent::EVENT_FAILED);
}

} // namespace zelhost
