#include "tools/fig2d/render/FigureLoading.h"

#include "tools/fig2d/Commands.h"
#include "tools/fig2d/Printing.h"

#include <zelservices/content/Deserialize2DContent.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/Kernel.h>

#include <filesystem>
#include <ostream>

namespace fig2d {

using namespace zelk;
using namespace zelk::illustration2d;

namespace {

// This tool has no model to run hidden-line removal on: a document is read from the figure its
// population delta holds, and a regeneration fails.
class NoModelPopulator : public zelservices::PopulatorInterface {
public:
    void Populate(const SmartPtr<Document2D>&, AsyncEvent* event) override
    {
        if (event)
            event->CompleteWithError(BaseAsyncEvent::EVENT_FAILED);
    }
};

} // namespace

bool LoadFigure(const std::string& path, LoadedFigure& figure, std::ostream& err)
{
    SmartPtr<SerializedContentElement> top;
    if (!LoadTree(path, top, err))
        return false;
    // The host runs with the current annotation model, so legacy annotations are converted.
    SetX30Annotations(true);
    figure.scene = MakeSmart<Scene2D>();
    figure.scene->SetImageFolder(std::filesystem::absolute(path).parent_path().string());
    if (top->GetName() == zelservices::XMLDefinitions::s_populated_content) {
        SmartPtr<AsyncEvent> done = MakeSmart<AsyncEvent>();
        {
            zelservices::illustration2d::Deserialize2DContent front(
                figure.scene, Kernel2D::GetSingleton()->GetKernelFactory(), done.get());
            top->Visit(front);
            WarnOfUnknownContentVersion(path, front.GetContentVersionRead(), err);
        }
        if (Kernel* kernel = Kernel::GetKernel())
            kernel->RunPending();
        return true;
    }
    if (top->GetName() == Document2D::DocumentNodeName) {
        // A stored document: its deltas are rebuilt and applied, the population delta first,
        // which reads the figure back from the content it holds.
        figure.isDocument = true;
        SmartPtr<zelservices::DeltaFactory> factory = zelservices::DeltaFactory::GetSingleton();
        if (!factory->GetPopulatorInterface())
            factory->SetPopulatorInterface(MakeSmart<NoModelPopulator>());
        SmartPtr<zelservices::illustration2d::Delta2DSerializedContentVisitor> reader =
            MakeSmart<zelservices::illustration2d::Delta2DSerializedContentVisitor>(factory);
        SmartPtr<AsyncEvent> loaded = MakeSmart<AsyncEvent>();
        // The tree just read is handed over: the population keeps its content without a copy.
        ContentLoadResult result = figure.scene->GetDocument2D()->LoadDeltasTakingTree(std::move(top), *reader, loaded.get());
        if (Kernel* kernel = Kernel::GetKernel())
            kernel->RunPending();
        if (!result) {
            err << path << ": " << result.description << '\n';
            return false;
        }
        if (!loaded->IsComplete() || loaded->GetEventStatus() != BaseAsyncEvent::EVENT_COMPLETED) {
            err << path << ": the document's deltas could not all be applied\n";

            return false;
        }
        WarnOfUnknownDocumentContentVersion(path, *figure.scene->GetDocument2D(), err);
        return true;
    }
    err << path << ": not a figure (the top node is \"" << top->GetName().view() << "\")\n";
    return false;
}

} // namespace fig2d
