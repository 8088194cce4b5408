#include "tools/fig2d/render/FigureLoading.h"

#include "tools/fig2d/Commands.h"

#include <zelservices/content/Deserialize2DContent.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/Kernel.h>

#include <filesystem>
#include <ostream>

namespace fig2d {

using namespace zelk;
using namespace zelk::illustration2d;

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
        }
        if (Kernel* kernel = Kernel::GetKernel())
            kernel->RunPending();
        return true;
    }
    err << path << ": not a figure (the top node is \"" << top->GetName().view() << "\")\n";
    return false;
}

} // namespace fig2d
