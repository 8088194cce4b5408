// OcctPopulator: the host's populator over Open CASCADE: it reads the model file, removes hidden
// lines for the view on the kernel's queue and builds the figure into the document's scene.
#pragma once

#include "host/OcctModel.h"
#include "host/PartPairing.h"
#include "host/ScenePopulation.h"

#include <zelservices/deltas/PopulatorInterface.h>

#include <functional>
#include <string>

namespace zelhost {

class OcctPopulator : public zelservices::PopulatorInterface {
public:
    // The model is read again at every population, so that a regeneration sees the file as it is.
    OcctPopulator(std::string modelPath, PopulateOptions options)
        : m_model_path(std::move(modelPath)), m_options(std::move(options))
    {
    }

    const std::string& GetModelPath() const { return m_model_path; }
    void SetModelPath(const std::string& path) { m_model_path = path; }
    const PopulateOptions& GetOptions() const { return m_options; }
    void SetOptions(const PopulateOptions& options) { m_options = options; }

    // Posts the population on the installed kernel's queue (runs it at once without a kernel).
    // It completes the event normally once the figure is in the document's scene, or with
    // EVENT_FAILED, after reporting the message as the event's status text, when the file does not
    // read, holds no solid, shell or face, names an unknown view, when hidden-line removal fails
    // or runs past its time budget, or when the document has no scene; the scene is
    // then left as it was. A null event is allowed.
    void Populate(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                  zelk::AsyncEvent* event) override;

    // The time limit of reading the model (OcctModel::SetReadTimeLimit); 0 reads it in this
    // process, as a host must whose other threads hold locks a forked reader would wait for.
    void SetReadTimeLimit(double seconds) { m_read_time_limit = seconds; }
    // The program hidden-line removal starts for its work instead of forking this process
    // (HlrOptions::worker_program), whatever options a regeneration sets; empty forks.
    void SetWorkerProgram(std::string program) { m_worker_program = std::move(program); }

    // Told, on the thread the population runs on, each stage it reaches: "reading the model",
    // "removing hidden lines", then "finding the edits again" (an editor shows them while it waits).
    void SetStageObserver(std::function<void(const char* stage)> observer) { m_on_stage = std::move(observer); }

    // What the last population said went wrong; empty after one that succeeded.
    const std::string& GetMessage() const { return m_message; }
    // The parts of the model the last successful population read.
    const std::vector<ModelPart>& GetParts() const { return m_model.GetParts(); }
    // The id paths of the parts the last successful population left out of the hidden-line
    // removal of the others (PopulateOptions::left_out).
    const std::vector<std::string>& GetLeftOut() const { return m_left_out; }

    // The parts of the figure being regenerated (FigurePartsOf the document before it is
    // emptied): the populations that follow pair the model's parts with them (PairParts) and
    // give each paired part its earlier id path. Without them a part keeps its own id path.
    // named: the part id paths stored edits name (PairParts).
    void SetEarlierParts(std::vector<FigurePart> parts, std::set<std::string> named = {})
    {
        m_earlier = std::move(parts);
        m_named = std::move(named);
        m_pairs = true;
    }
    void ClearEarlierParts()
    {
        m_earlier.clear();
        m_named.clear();
        m_pairs = false;
    }
    // Before a regeneration of the document: the figure's parts become the earlier parts, and
    // hidden line sources of a figure made before they were marked are marked
    // (MarkHiddenSources), so that every edit is looked up on its own part and visibility.
    void PrepareRegeneration(zelk::illustration2d::Document2D& document)
    {
        SetEarlierParts(FigurePartsOf(document), PartsNamedByEdits(document));
        MarkHiddenSources(document);
    }
    // The pairing of the last successful population made with earlier parts.
    const PartPairing& GetPairing() const { return m_pairing; }

protected:
    ~OcctPopulator() override = default;

private:
    void Run(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document, zelk::AsyncEvent* event);

    std::string m_model_path;
    PopulateOptions m_options;
    OcctModel m_model;
    std::string m_message;
    std::vector<FigurePart> m_earlier;
    std::set<std::string> m_named;
    bool m_pairs = false;
    PartPairing m_pairing;
    std::vector<std::string> m_left_out;
    std::function<void(const char*)> m_on_stage;
    double m_read_time_limit = -1; // below 0: the model's own default
    std::string m_worker_program;
};

} // namespace zelhost
