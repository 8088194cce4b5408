/*
 * Sets up a scene with its scale, reads stored deltas into it, and derives the options of a
 * regeneration from the document's own population delta. Loading reaches the populator through the
 * shared DeltaFactory singleton, so a FactoryPopulator must be alive around LoadDocument.
 * PrepareRegeneration builds on UseDocumentView, which reads the delta found by PopulationOf and
 * writes the result into the populator. The two text functions only turn outcomes into words.
 */
#include "tools/fig2d/host/DocumentSession.h"

#include "host/Cutaway.h"
#include "host/ViewProjection.h"

#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/deltas/DeltaFactory.h>

#include <ostream>

namespace fig2d {

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::DeltaFactory;

// Figure units are 3D pixels at 96 to the inch; the population delta scales them to millimetres.
const DMat33 kPixelToMm = DMat33::Scale(25.4 / 96, 25.4 / 96);

SmartPtr<Scene2D> NewScene()
{
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    // With this scale a length of 96 pixels becomes 25.4 mm, and 48 becomes 12.7 mm.
    scene->GetDocument2D()->Set3dpixelTo2DmmXform(kPixelToMm);
    return scene;
}

bool LoadDocument(const std::string& path, const SmartPtr<Scene2D>& scene, ScopedKernel& kernel, std::ostream& err)
{
    const SmartPtr<zelservices::illustration2d::Delta2DSerializedContentVisitor> reader =
        MakeSmart<zelservices::illustration2d::Delta2DSerializedContentVisitor>(DeltaFactory::GetSingleton());
    const SmartPtr<AsyncEvent> loaded = MakeSmart<AsyncEvent>();
    const ContentLoadResult load = scene->GetDocument2D()->LoadDeltas(path, *reader, loaded.get());
    // Pending kernel work runs before either check, because the event tested below may only be
    // completed by it.
    kernel->RunPending();
    if (!load) {
        err << "fig2d: " << path << ": " << load.description << '\n';
        return false;
    }
    // A load can be accepted and still fail while its deltas are applied, so the event is checked
    // apart from the load result.
    if (!loaded->IsComplete() || loaded->GetEventStatus() != BaseAsyncEvent::EVENT_COMPLETED) {
        err << "fig2d: " << path << ": the stored document could not be applied\n";
        return false;
    }
    return true;
}

FactoryPopulator::FactoryPopulator(const SmartPtr<zelhost::OcctPopulator>& populator)
{
    DeltaFactory::GetSingleton()->SetPopulatorInterface(populator);
}

// Empties the slot instead of restoring an earlier populator, so lifetimes of two instances must
// not overlap.
FactoryPopulator::~FactoryPopulator() { DeltaFactory::GetSingleton()->SetPopulatorInterface(nullptr); }

// The first match in list order wins. The pointer is borrowed from the document's delta and must
// not outlive it.
const zelservices::PopulateDocumentDelta* PopulationOf(const Document2D& document)
{
    for (const SmartPtr<Delta2D>& delta : document.GetDeltas())
        if (const auto* population = dynamic_cast<const zelservices::PopulateDocumentDelta*>(delta.get()))
            return population;
    return nullptr;
}

zelhost::PopulateOptions UseDocumentView(const Document2D& document, bool viewGiven, zelhost::OcctPopulator& populator)
{
    zelhost::PopulateOptions options = populator.GetOptions();
    const zelservices::PopulateDocumentDelta* population = PopulationOf(document);
    if (!viewGiven && population && population->GetSaveIlluSettings()->HasCamera())
        options.view = zelhost::ViewFromCamera(population->GetSaveIlluSettings()->GetCamera());
    // Applies even when a view was given, and only switches smooth edges on: an option already set
    // stays set.
    if (population && (population->GetSaveIlluSettings()->GetFlags() & zelk::SaveIlluSettings::SaveSmoothEdges))
        options.hlr.smooth_edges = true;
    populator.SetOptions(options);
    return options;
}

zelhost::PopulateOptions PrepareRegeneration(Scene2D& scene, bool viewGiven, bool cutaway,
                                             zelhost::OcctPopulator& populator)
{
    Document2D& document = *scene.GetDocument2D();
    zelhost::PopulateOptions options = UseDocumentView(document, viewGiven, populator);
    if (cutaway) {
        options.left_out = zelhost::PartsHiddenWhole(scene);
        // UseDocumentView has already stored options without the left-out parts, so they are
        // stored again before the populator prepares.
        populator.SetOptions(options);
    }
    populator.PrepareRegeneration(document);
    return options;
}

const char* PassText(IdentityMatchPass pass)
{
    switch (pass) {
    case IdentityMatchPass::None: return "not found";
    case IdentityMatchPass::Exact: return "exact";
    case IdentityMatchPass::Vectored: return "vectored";
    case IdentityMatchPass::Containing: return "containing";
    case IdentityMatchPass::Held: return "held";
    }
    return "not found";
}

const char* ResolutionText(const Delta2DReport& report)
{
    switch (report.resolution) {
    case Delta2D::Resolution::Resolved: return "resolved";
    case Delta2D::Resolution::Partly: return "partly resolved";
    case Delta2D::Resolution::Unresolved: return "unresolved (kept)";
    // Here the kept flag decides: true gives "kept as stored", false counts as resolved.
    case Delta2D::Resolution::NotVerified: return report.kept ? "kept as stored" : "resolved";
    }
    return "resolved";
}

} // namespace fig2d
