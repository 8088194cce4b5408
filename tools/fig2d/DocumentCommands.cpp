// The "document" commands of fig2d: write a sample document (its population delta holding the
// sample figure, and one edit of each delta type), read a document and report each delta and
// the figure it makes, upgrade a document by loading and saving it, list its edits and take one
// of them out.
#include "tools/fig2d/Commands.h"
#include "tools/fig2d/Printing.h"

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/deltas/HideElementsDelta.h>
#include <zelservices/deltas/SettingsDelta.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Kernel.h>
#include "samples/builder/SampleDocument.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <ostream>

namespace fig2d {
namespace {

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::XMLDefinitions;

// This one has no newline because ParseWriteSampleArguments adds it; the two below are written to
// err as they stand, so they carry their own.
constexpr const char* kWriteUsage = "usage: fig2d document write-sample [--elements N] [--legacy] -o FILE";
constexpr const char* kUpgradeUsage = "usage: fig2d document upgrade FILE -o OUT\n";
constexpr const char* kRevertUsage = "usage: fig2d document revert FILE N -o OUT\n";

int WriteSample(const Arguments& args, std::ostream& out, std::ostream& err)
{
    zelsamples::SampleFigureOptions options;
    std::string path;
    if (!ParseWriteSampleArguments(args, kWriteUsage, options, path, err))
        return kExitUsage;
    if (!CheckOutput(path, {}, err))
        return kExitFailure;
    // The switch decides the layout of the population's content, as for content write-sample.
    SetX30Annotations(!options.legacy);
    // Declared before the scene so that it is destroyed after it: locals go in reverse order, and
    // the kernel is there for the scene's whole life.
    ScopedKernel kernel;
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    const SmartPtr<SerializedContentElement> content = zelsamples::SampleFigureContent(options);
    if (!content || !zelsamples::BuildSampleDocument(scene, *content)) {
        err << "fig2d: the sample document could not be built\n";
        return kExitFailure;
    }
    const SmartPtr<SerializedContentElement> stored = zelsamples::StoredDocument(*scene->GetDocument2D(), options.legacy);
    if (!Written(SaveContentFile(*stored, path), err))
        return kExitFailure;
    if (!WriteSampleStampImage(path, err))
        return kExitFailure;
    // The version comes from the figure's content, not from the stored document; 0 is printed when
    // the property is absent or not an Int32.
    const ContentEntry* version = content->FindProperty(XMLDefinitions::s_content_version);
    out << "wrote " << path << ": " << stored->GetEntryCount() << " delta records, population content version "
        << (version && version->GetType() == ContentValueType::Int32 ? version->Get<std::int32_t>() : 0)
        << (options.legacy ? " (legacy layout; the hide record without content version)" : "") << '\n';
    return kExitOk;
}

// Loads the document into the scene: the figure's stamp images are looked up beside the file.
bool Load(const std::string& path, const SmartPtr<Scene2D>& scene, int& status, std::ostream& err)
{
    // LoadTree writes its own message when it fails, so only the second step reports here. Each
    // caller starts status at -1.
    SmartPtr<SerializedContentElement> top;
    if (!LoadTree(path, top, err))
        return false;
    // The path is made absolute first because a bare name such as "doc.xml" has an empty parent
    // path. The folder is set before the load so that it is in place while the population is read.
    scene->SetImageFolder(std::filesystem::absolute(path).parent_path().string());
    // The tree just read is handed over: the population keeps its content without a copy.
    const ContentLoadResult result = zelsamples::LoadSampleDocument(scene, std::move(top), status);
    if (!result) {
        err << path << ": " << result.description << '\n';
        return false;
    }
    WarnOfUnknownDocumentContentVersion(path, *scene->GetDocument2D(), err);
    return true;
}

// A kept record is answered first, whatever its resolution holds. The switch has no default, so a
// compiler that checks enum switches can point out a new enumerator.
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

// The negative test comes first, so the -1 that the commands start with reads "no" unless the load
// replaced it. Of the other values only EVENT_COMPLETED is a success.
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

// Reports from two sources: the document's delta reports tell how each record fared, and a walk
// over the scene tells what figure the deltas made. A status with failures is printed but leaves
// the exit code at kExitOk; only a failed load changes it.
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
    // These numbers count the population too, so they are not the ones "document revert" takes:
    // with the population first, delta 3 here is edit 2 there.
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
    // The input is named so that the output can be refused if it is the same file, before the load
    // costs anything.
    if (!CheckOutput(args[2], {args[0]}, err))
        return kExitFailure;
    SetX30Annotations(true);
    ScopedKernel kernel;
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    int status = -1;
    if (!Load(args[0], scene, status, err))
        return kExitFailure;
    // A document that loaded with failures is still saved; this line is the only sign of it, since
    // the exit code stays kExitOk.
    PrintStatus(status, out);
    if (!Written(scene->GetDocument2D()->SaveDeltas(args[2]), err))
        return kExitFailure;
    std::size_t kept = 0;
    const std::vector<Delta2DReport> reports = scene->GetDocument2D()->ReportDeltas();
    for (const Delta2DReport& report : reports)
        kept += report.kept ? 1 : 0;
    out << "wrote " << args[2] << ": " << reports.size() << " delta records (" << kept
        << " kept as they were stored)\n";
    return kExitOk;
}

// The population is the figure itself; every other delta of a document is an edit of it.
bool IsEdit(const Delta2DReport& report) { return report.type != XMLDefinitions::s_populate_document; }

// The document's edits, in order.
std::vector<Delta2DReport> EditsOf(const Document2D& document)
{
    // Order is kept, so index i is edit i + 1. Revert counts with the same IsEdit test, and the
    // two must stay in step for a number listed by Edits to name the same edit there.
    std::vector<Delta2DReport> edits;
    for (Delta2DReport& report : document.ReportDeltas())
        if (IsEdit(report))
            edits.push_back(std::move(report));
    return edits;
}

// The three kinds of "found" tell how the match was made. None shares its text with values outside
// the enum, and Edits also passes None for a target without a recorded pass.
const char* PassText(IdentityMatchPass pass)
{
    switch (pass) {
    case IdentityMatchPass::Exact: return "found";
    case IdentityMatchPass::Vectored: return "found (moved)";
    case IdentityMatchPass::Containing: return "found (within a longer element)";
    case IdentityMatchPass::Held: return "held";
    case IdentityMatchPass::None: break;
    }
    return "not found";
}

// What the edit does, beyond its targets: "hide", "show", "show all", "set line width" ...
std::string ActionText(const Delta2D& delta)
{
    // Show-all is asked first, so it wins whatever IsHide answers.
    if (auto* hide = dynamic_cast<const zelservices::HideElementsDelta*>(&delta))
        return hide->IsShowAll() ? "show every hidden element" : hide->IsHide() ? "hide" : "show";
    if (auto* settings = dynamic_cast<const zelservices::SettingsDelta*>(&delta)) {
        std::string keys;
        // The first key brings the prefix and later ones a comma: keys 4 and 9 give "setting key
        // 4, 9", and the result reads "set setting key 4, 9".
        for (const SmartPtr<Setting2D>& setting : settings->GetSettings())
            keys += (keys.empty() ? "setting key " : ", ") + std::to_string(setting->GetKey());
        return keys.empty() ? "no settings" : "set " + keys;
    }
    // Empty stands for a delta type not described here; callers then leave out the parentheses.
    return "";
}

// One target: its kind, the part and annotation it lies in, and whether it was found.
std::string TargetText(const Identity2D& identity, IdentityMatchPass pass)
{
    std::string text = TypeBitName(identity.GetType());
    if (!identity.GetSbomIDPath().empty())
        text += " in part " + Quoted(identity.GetSbomIDPath());
    if (!identity.GetAnnoIDPath().empty())
        text += " of annotation " + Quoted(identity.GetAnnoIDPath());
    // Only the first point is printed, as a hint to where the target lies.
    if (!identity.GetPoints().empty())
        text += " at " + PointText(identity.GetPoints().front());
    return text + ": " + PassText(pass);
}

int Edits(const Arguments& args, std::ostream& out, std::ostream& err)
{
    SetX30Annotations(true);
    ScopedKernel kernel;
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    int status = -1;
    if (!Load(args[0], scene, status, err))
        return kExitFailure;
    const std::vector<Delta2DReport> edits = EditsOf(*scene->GetDocument2D());
    out << "edits: " << edits.size() << '\n';
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const Delta2DReport& edit = edits[i];
        out << "  " << i + 1 << ". " << edit.type.view();
        if (const std::string action = ActionText(*edit.delta); !action.empty())
            out << " (" << action << ")";
        out << ": " << ResolutionText(edit);
        // An edit that names no targets would otherwise read "0 of 0 targets found".
        if (edit.targets.named == 0)
            out << ", acts on the document\n";
        else
            out << ", " << edit.targets.found << " of " << edit.targets.named << " targets found\n";
        // Null identities are passed over, and passes may be shorter than identities: with three
        // identities and two passes, the third target reads "not found".
        for (std::size_t t = 0; t < edit.targets.identities.size(); ++t)
            if (const SmartPtr<Identity2D>& identity = edit.targets.identities[t])
                out << "       " << TargetText(*identity, t < edit.targets.passes.size() ? edit.targets.passes[t]
                                                                                      : IdentityMatchPass::None)
                    << '\n';
    }
    return kExitOk;
}

// Takes edit N out of a document, as undoing it would, and saves the figure that the population
// and the other edits make: the document is read again without that edit's record, so the
// figure is rebuilt from the population and every other edit finds its elements afresh.
int Revert(const Arguments& args, std::ostream& out, std::ostream& err)
{
    const std::string& input = args[0];
    std::size_t number = 0;
    const char* end = args[1].data() + args[1].size();
    const auto parsed = std::from_chars(args[1].data(), end, number);
    // The whole argument must be a number from 1 up: "2x" stops before the end, "-1" and a number
    // too large for size_t set an error, and 0 is refused because edits count from 1. Indexing up
    // to args[3] relies on the command table asking for exactly four arguments.
    if (args[2] != "-o" || args[3].empty() || parsed.ec != std::errc() || parsed.ptr != end || number == 0) {
        err << kRevertUsage;
        return kExitUsage;
    }
    SetX30Annotations(true);
    ScopedKernel kernel;
    SmartPtr<SerializedContentElement> stored;
    if (!LoadTree(input, stored, err))
        return kExitFailure;
    if (stored->GetName() != Document2D::DocumentNodeName) {
        err << input << ": not a document (the top node is \"" << stored->GetName().view() << "\")\n";
        return kExitFailure;
    }
    // The document as it stands: which of its records holds edit N. The reader makes one delta
    // of every "delta" record, in order.
    std::size_t record = 0, edit = 0;
    std::string what;
    {
        // This first scene serves only to find the record and describe the edit; the block ends
        // its life before the figure is rebuilt.
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        scene->SetImageFolder(std::filesystem::absolute(input).parent_path().string());
        int status = -1;
        // The tree is lent, not moved as in Load, because its records are needed again below.
        const ContentLoadResult result = zelsamples::LoadSampleDocument(scene, stored.get(), status);
        if (!result) {
            err << input << ": " << result.description << '\n';
            return kExitFailure;
        }
        const std::vector<Delta2DReport> reports = scene->GetDocument2D()->ReportDeltas();
        // The edit count rises only for edits, while record counts every report. With population,
        // hide, settings and N = 2, edit is 1 at record 1 and 2 at record 2, where the loop stops.
        // Without a match, record ends at reports.size() and edit holds the total for the message.
        for (record = 0; record < reports.size(); ++record)
            if (IsEdit(reports[record]) && ++edit == number)
                break;
        if (record == reports.size()) {
            err << "fig2d: " << input << " has " << edit << " edit" << (edit == 1 ? "" : "s") << "; there is no edit "
                << number << '\n';
            return kExitFailure;
        }
        // Copied into a string because the reports and their scene are gone when the message is
        // printed.
        what = std::string(reports[record].type.view());
        if (const std::string action = ActionText(*reports[record].delta); !action.empty())
            what += " (" + action + ")";
    }
    SmartPtr<SerializedContentElement> without = SerializedContentElement::CreateTopElement(stored->GetName());
    std::size_t seen = 0;
    for (std::size_t i = 0; i < stored->GetEntryCount(); ++i) {
        const ContentEntry& entry = stored->GetEntry(i);
        const SerializedContentElement* node = entry.GetNode();
        if (!node) {
            continue;
        }
        // Only "delta" nodes advance seen, since the name is tested first; record is an index
        // among deltas, not among all entries. With record = 2, the third delta is left out and a
        // node of another name does not shift the count.
        if (node->GetName() == XMLDefinitions::s_delta && seen++ == record)
            continue;
        // The node itself is handed over by pointer; the cast is needed because GetNode gives a
        // const one.
        without->AddChild(SmartPtr<SerializedContentElement>(const_cast<SerializedContentElement*>(node)));
    }
    without->EndContent();
    // Lets go of the first tree before the second load, once its nodes have been handed on.
    stored.reset();

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    scene->SetImageFolder(std::filesystem::absolute(input).parent_path().string());
    int status = -1;
    const ContentLoadResult result = zelsamples::LoadSampleDocument(scene, std::move(without), status);
    if (!result) {
        err << input << ": " << result.description << '\n';
        return kExitFailure;
    }
    out << "reverted edit " << number << ": " << what << '\n';
    PrintStatus(status, out);
    if (!scene->GetDocument2D()->SaveDeltas(args[3])) {
        err << args[3] << ": cannot write the file\n";
        return kExitFailure;
    }
    const std::vector<Delta2DReport> left = EditsOf(*scene->GetDocument2D());
    std::size_t unresolved = 0;
    // Kept edits are not counted, as this version cannot judge them; partly resolved, unresolved
    // and unverified ones are. One kept, one resolved and one partly resolved edit give 1.
    for (const Delta2DReport& report : left)
        unresolved += !report.kept && report.resolution != Delta2D::Resolution::Resolved ? 1 : 0;
    out << "wrote " << args[3] << ": " << left.size() << " edit" << (left.size() == 1 ? "" : "s") << " left ("
        << unresolved << " not wholly resolved)\n";
    return kExitOk;
}

// The static object enters the commands during static initialisation. The argument counts are
// preconditions of the functions: Read, Edits and Revert index args without testing its size. For
// write-sample, "-o FILE" makes the minimum of 2, and "--legacy" with "--elements N" adds three
// more for 5.
const Registration s_document_commands{
    {"document", "write-sample", "[--elements N] [--legacy] -o FILE",
     "write a document: the sample figure's population and one edit of each delta type", 2, 5, &WriteSample},
    {"document", "read", "FILE", "load a document and list its deltas and the figure they make", 1, 1, &Read},
    {"document", "upgrade", "FILE -o OUT", "load a document and save it again (current layout)", 3, 3, &Upgrade},
    {"document", "edits", "FILE", "list a document's edits in order: what each names and whether it is resolved", 1,
     1, &Edits},
    {"document", "revert", "FILE N -o OUT",
     "take edit N (as numbered by \"document edits\") out of a document, as undoing it would, and save the "
     "figure rebuilt without it",
     4, 4, &Revert},
};

} // namespace
} // namespace fig2d
