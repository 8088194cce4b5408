// The "document" commands of fig2d: write a sample document (its population delta holding the
// sample figure, and one edit of each delta type), read a document and report each delta and
// the figure it makes, and upgrade a document by loading and saving it.
#include "tools/fig2d/Commands.h"
#include "tools/fig2d/Printing.h"

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Kernel.h>
#include "samples/builder/SampleDocument.h"

#include <filesystem>
#include <map>
#include <ostream>

namespace fig2d {
namespace {

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::XMLDefinitions;

constexpr const char* kWriteUsage = "usage: fig2d document write-sample [--elements N] [--legacy] -o FILE";
constexpr const char* kUpgradeUsage = "usage: fig2d document upgrade FILE -o OUT\n";

int WriteSample(const Arguments& args, std::ostream& out, std::ostream& err)
{
    zelsamples::SampleFigureOptions options;
    std::string path;
    if (!ParseWriteSampleArguments(args, kWriteUsage, options, path, err))
        return kExitUsage;
    // The switch decides the layout of the population's content, as for content write-sample.
    SetX30Annotations(!options.legacy);
    ScopedKernel kernel;
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    const SmartPtr<SerializedContentElement> content = zelsamples::SampleFigureContent(options);
    if (!content || !zelsamples::BuildSampleDocument(scene, *content)) {
        err << "fig2d: the sample document could not be built\n";
        return kExitFailure;
    }
    const SmartPtr<SerializedContentElement> stored = zelsamples::StoredDocument(*scene->GetDocument2D(), options.legacy);
    if (!SaveContentFile(*stored, path)) {
        err << path << ": cannot write the file\n";
        return kExitFailure;
    }
    if (!WriteSampleStampImage(path, err))
        return kExitFailure;
    const ContentEntry* version = content->FindProperty(XMLDefinitions::s_content_version);
    out << "wrote " << path << ": " << stored->GetEntryCount() << " delta records, population content version "
        << (version && version->GetType() == ContentValueType::Int32 ? version->Get<std::int32_t>() : 0)
        << (options.legacy ? " (legacy layout; the hide record without content version)" : "") << '\n';
    return kExitOk;
}

// Loads the document into the scene: the figure's stamp images are looked up beside the file.
bool Load(const std::string& path, const SmartPtr<Scene2D>& scene, int& status, std::ostream& err)
{
    SmartPtr<SerializedContentElement> top;
    if (!LoadTree(path, top, err))
        return false;
    scene->SetImageFolder(std::filesystem::absolute(path).parent_path().string());
    const ContentLoadResult result = zelsamples::LoadSampleDocument(scene, top.get(), status);
    if (!result) {
        err << path << ": " << result.description << '\n';
        return false;
    }
    WarnOfUnknownDocumentContentVersion(path, *scene->GetDocument2D(), err);
    return true;
}

const char* ResolutionText(const Delta2DReport& report)
{
    if (report.kept)
        return "kept as stored (not known to this version)";
    switch (report.resolution) {
    case Delta2D::Resolution::Resolved: return "resolved";
    case Delta2D::Resolution::Partly: return "partly resolved";
    case Delta2D::Resolution::Unresolved: return "unresolved";
    case Delta2D::Resolution::NotVerified: break;
    }
    return "not verified";
}

void PrintStatus(int status, std::ostream& out)
{
    out << "document complete: ";
    if (status < 0)
        out << "no\n";
    else if (status == BaseAsyncEvent::EVENT_COMPLETED)
        out << "yes\n";
    else
        out << "with failures (status " << status << ")\n";
}

int Read(const Arguments& args, std::ostream& out, std::ostream& err)
{
    // The host runs with the current annotation model, so legacy content is converted.
    SetX30Annotations(true);
    ScopedKernel kernel;
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    int status = -1;
    if (!Load(args[0], scene, status, err))
        return kExitFailure;
    PrintStatus(status, out);
    const std::vector<Delta2DReport> reports = scene->GetDocument2D()->ReportDeltas();
    out << "deltas: " << reports.size() << '\n';
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Delta2DReport& report = reports[i];
        out << "  " << i + 1 << ". " << report.type.view() << ": " << ResolutionText(report) << ", "
            << report.targets.found << " of " << report.targets.named << " targets found\n";
    }
    std::vector<SmartPtr<Element2D>> elements;
    GatherElementsVisitor gather(elements);
    scene->Accept(gather);
    std::map<std::string, std::size_t> byClass;
    std::size_t hidden = 0;
    for (const SmartPtr<Element2D>& element : elements) {
        ++byClass[element->GetTypeName().str()];
        hidden += element->IsHidden() ? 1 : 0;
    }
    out << "elements: " << elements.size() << '\n';
    for (const auto& [name, count] : byClass)
        out << "  " << name << ": " << count << '\n';
    out << "hidden elements: " << hidden << '\n';
    return kExitOk;
}

int Upgrade(const Arguments& args, std::ostream& out, std::ostream& err)
{
    if (args.size() != 3 || args[1] != "-o" || args[2].empty()) {
        err << kUpgradeUsage;
        return kExitUsage;
    }
    SetX30Annotations(true);
    ScopedKernel kernel;
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    int status = -1;
    if (!Load(args[0], scene, status, err))
        return kExitFailure;
    PrintStatus(status, out);
    if (!scene->GetDocument2D()->SaveDeltas(args[2])) {
        err << args[2] << ": cannot write the file\n";
        return kExitFailure;
    }
    std::size_t kept = 0;
    const std::vector<Delta2DReport> reports = scene->GetDocument2D()->ReportDeltas();
    for (const Delta2DReport& report : reports)
        kept += report.kept ? 1 : 0;
    out << "wrote " << args[2] << ": " << reports.size() << " delta records (" << kept
        << " kept as they were stored)\n";
    return kExitOk;
}

const Registration s_document_commands{
    {"document", "write-sample", "[--elements N] [--legacy] -o FILE",
     "write a document: the sample figure's population and one edit of each delta type", 2, 5, &WriteSample},
    {"document", "read", "FILE", "load a document and list its deltas and the figure they make", 1, 1, &Read},
    {"document", "upgrade", "FILE -o OUT", "load a document and save it again (current layout)", 3, 3, &Upgrade},
};

} // namespace
} // namespace fig2d
