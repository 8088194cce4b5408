// The "populate", "regenerate" and "document edit-parts" commands of fig2d: a figure document
// made from a STEP or BREP model by hidden-line removal, edited part by part as a user does, and
// made again from a revised model with every stored edit found again where its elements still
// exist.
#include "tools/fig2d/Commands.h"
#include "tools/fig2d/FigureElements.h"
#include "tools/fig2d/host/DocumentSession.h"

#include "host/OcctPopulator.h"
#include "host/ViewProjection.h"
#include "tools/render/PictureSettings.h"

#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/deltas/PopulateDocumentDelta.h>
#include <zelservices/platform/illustration2d/Delta2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/operations/OperationHandler.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/services/Operation.h>

#include <charconv>
#include <ostream>
#include <sstream>

namespace fig2d {
namespace {

using namespace zelk;
using namespace zelk::illustration2d;
using zelhost::OcctPopulator;
using zelhost::PopulateOptions;
using zelservices::DeltaFactory;

constexpr const char* kPopulateUsage =
    "usage: fig2d populate MODEL [--view V | --camera ex,ey,ez tx,ty,tz ux,uy,uz] [--poly] [--page A4|A3|A2|letter|WxHmm] "
    "[--landscape] [--margin MM] [--hidden-lines phantom|dashed|off] -o DOC\n";
constexpr const char* kRegenerateUsage =
    "usage: fig2d regenerate DOC MODEL [--view V | --camera ex,ey,ez tx,ty,tz ux,uy,uz] [--poly] [--page A4|A3|A2|letter|WxHmm] "
    "[--landscape] [--margin MM] -o DOC2\n";

struct CommandLine {
    std::vector<std::string> positional;
    PopulateOptions options;
    bool view_given = false;
    std::string output;
    // The page: its name, orientation and margin as given (the page is chosen when any is).
    std::string page;
    bool landscape = false;
    double margin = -1;
    zelrender::HiddenLines hidden_lines = zelrender::HiddenLines::Phantom;
    bool hidden_lines_given = false;
};

// Parses the view options, -o and the positional arguments; false after saying what is wrong.
bool ParseCommandLine(const Arguments& args, CommandLine& line, const char* usage, std::ostream& err)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--view" && i + 1 < args.size()) {
            line.options.view.view = args[++i];
            line.view_given = true;
        } else if (arg == "--camera" && i + 3 < args.size()) {
            zelhost::ViewSpec& view = line.options.view;
            double v[9];
            for (int k = 0; k < 3; ++k) {
                if (!zelhost::ParseTriple(args[i + 1 + k], v[3 * k], v[3 * k + 1], v[3 * k + 2])) {
                    err << "fig2d: --camera takes eye, target and up as x,y,z each, not \"" << args[i + 1 + k]
                        << "\"\n";
                    return false;
                }
            }
            view.has_camera = true;
            view.eye = gp_Pnt(v[0], v[1], v[2]);
            view.target = gp_Pnt(v[3], v[4], v[5]);
            view.up = gp_Vec(v[6], v[7], v[8]);
            line.view_given = true;
            i += 3;
        } else if (arg == "--poly") {
            line.options.hlr.method = zelhost::HlrMethod::Polygonal;
        } else if (arg == "--page" && i + 1 < args.size()) {
            line.page = args[++i];
        } else if (arg == "--landscape") {
            line.landscape = true;
        } else if (arg == "--margin" && i + 1 < args.size()) {
            const std::string& text = args[++i];
            const auto parsed = std::from_chars(text.data(), text.data() + text.size(), line.margin);
            if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || !(line.margin >= 0) ||
                !(line.margin <= 1000)) {
                err << "fig2d: --margin takes millimetres from 0 to 1000, not \"" << text << "\"\n";
                return false;
            }
        } else if (arg == "--hidden-lines" && i + 1 < args.size()) {
            if (!zelrender::ParseHiddenLines(args[++i], line.hidden_lines)) {
                err << "fig2d: --hidden-lines takes phantom, dashed or off, not \"" << args[i] << "\"\n";
                return false;
            }
            line.hidden_lines_given = true;
        } else if (arg == "-o" && i + 1 < args.size() && !args[i + 1].empty()) {
            line.output = args[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            line.positional.push_back(arg);
        } else {
            err << "fig2d: unexpected argument \"" << arg << "\"\n" << usage;
            return false;
        }
    }
    if (line.output.empty()) {
        err << usage;
        return false;
    }
    // A page that cannot be is refused before any hidden-line removal runs.
    if (!line.page.empty() || line.margin >= 0) {
        zelrender::Paper paper;
        if (line.margin >= 0)
            paper.margin = line.margin;
        std::string error;
        if (!zelrender::ParsePaper(line.page.empty() ? "A4" : line.page, line.landscape, paper, error)) {
            err << "fig2d: " << error << '\n';
            return false;
        }
    }
    return true;
}

std::string Describe(const PopulateOptions& options)
{
    std::string view = options.view.has_camera ? "camera" : options.view.view;
    return "view " + view + ", " + (options.hlr.method == zelhost::HlrMethod::Exact ? "exact" : "polygonal");
}

// The counts of a populated scene: parts, visible and hidden lines.
struct FigureCounts {
    std::size_t parts = 0, visible = 0, hidden = 0;
};

FigureCounts Count(const Document2D& document)
{
    FigureCounts counts;
    const SmartPtr<Layer2D> hidden = document.FindLayer(Document2D::HiddenLinesLayerName);
    for (const SmartPtr<Node2D>& child : document.GetTree()->GetChildren()) {
        if (!dynamic_cast<SbomInstance2D*>(child.get()))
            continue;
        ++counts.parts;
        for (const SmartPtr<Node2D>& line : child->GetChildren()) {
            const Element2D* element = line->AsElement();
            (element && hidden && element->IsInLayer(hidden) ? counts.hidden : counts.visible) += 1;
        }
    }
    return counts;
}

// The box around the figure's parts.
DBox2D PartsBox(const Document2D& document)
{
    DBox2D box;
    for (const SmartPtr<Node2D>& child : document.GetTree()->GetChildren())
        if (auto* instance = dynamic_cast<SbomInstance2D*>(child.get()))
            box.Extend(instance->GetExtents());
    return box;
}

// Sets the page the command line asks for (always when fresh, a new document), and places the
// figure on it at the largest standard scale that fits, kept in the settings from then on;
// without a page asked for, a document that keeps its placement keeps it. False after saying
// why the page cannot be.
bool LayOutOnPage(const SmartPtr<Document2D>& document, SaveIlluSettings& settings, const CommandLine& line,
                  bool fresh, std::ostream& err)
{
    const bool asked = !line.page.empty() || line.landscape || line.margin >= 0;
    zelrender::PageFraming kept;
    if (!asked && !fresh && zelrender::StoredFraming(settings, kept))
        return true;
    zelrender::Paper paper = zelrender::PaperOf(*document);
    if (asked) {
        if (line.margin >= 0)
            paper.margin = line.margin;
        std::string error;
        const std::string page = !line.page.empty() ? line.page
                                                    : std::to_string(paper.width) + "x" + std::to_string(paper.height) + "mm";
        if (!zelrender::ParsePaper(page, line.landscape || (line.page.empty() && paper.width > paper.height), paper,
                                   error)) {
            err << "fig2d: " << error << '\n';
            return false;
        }
        zelrender::SetPaper(document, paper);
    }
    zelrender::StoreFraming(settings, zelrender::FitOnPaper(PartsBox(*document), paper), paper);
    return true;
}

// "page 297 x 210 mm, margin 10 mm, scale 1:2, hidden lines phantom\n".
std::string PageReport(const Document2D& document, const SaveIlluSettings& settings)
{
    const zelrender::Paper paper = zelrender::PaperOf(document);
    zelrender::PageFraming framing;
    std::string scale = zelrender::StoredFraming(settings, framing) ? zelrender::ScaleName(framing.scale) : "fitted";
    std::ostringstream text;
    text << "page " << paper.width << " x " << paper.height << " mm, margin " << paper.margin << " mm, scale " << scale
         << ", hidden lines " << zelrender::HiddenLinesName(zelrender::HiddenLinesOf(settings)) << '\n';
    return text.str();
}

// What went wrong in a population, for the user.
std::string FailureOf(const OcctPopulator& populator)
{
    return populator.GetMessage().empty() ? std::string("the population failed") : populator.GetMessage();
}

int Populate(const Arguments& args, std::ostream& out, std::ostream& err)
{
    CommandLine line;
    if (!ParseCommandLine(args, line, kPopulateUsage, err))
        return kExitUsage;
    if (line.positional.size() != 1) {
        err << kPopulateUsage;
        return kExitUsage;
    }
    gp_Ax2 axes;
    std::string message;
    if (!zelhost::ViewAxes(line.options.view, axes, message)) {
        err << "fig2d: " << message << '\n';
        return kExitFailure;
    }
    ScopedKernel kernel;
    const SmartPtr<Scene2D> scene = NewScene();
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    const SmartPtr<OcctPopulator> populator = MakeSmart<OcctPopulator>(line.positional[0], line.options);
    const SmartPtr<DeltaFactory> factory = DeltaFactory::GetSingleton();
    factory->SetPopulatorInterface(populator);
    // The document keeps the view it was made with, so that a regeneration uses it again.
    SmartPtr<SaveIlluSettings> settings = MakeSmart<SaveIlluSettings>();
    settings->SetCamera(zelhost::ViewCamera(axes));
    const SmartPtr<Delta2D> delta = factory->CreatePopulateDocumentDelta(document, nullptr, settings, false);
    const SmartPtr<AsyncEvent> done = MakeSmart<AsyncEvent>();
    document->SetRunningHLR(true);
    document->AddAndApplyDeltas({delta}, done.get(), false);
    kernel->RunPending();
    document->SetRunningHLR(false);
    factory->SetPopulatorInterface(nullptr);
    if (!done->IsComplete() || done->GetEventStatus() != BaseAsyncEvent::EVENT_COMPLETED) {
        err << "fig2d: " << FailureOf(*populator) << '\n';
        return kExitFailure;
    }
    // The population keeps settings of its own (a copy of those it was made with).
    SaveIlluSettings* kept = zelrender::SaveSettingsOf(*document);
    if (!kept) {
        err << "fig2d: the population kept no settings\n";
        return kExitFailure;
    }
    zelrender::SetHiddenLines(*kept, line.hidden_lines);
    if (!LayOutOnPage(document, *kept, line, true, err))
        return kExitUsage;
    if (!document->SaveDeltas(line.output)) {
        err << "fig2d: cannot write \"" << line.output << "\"\n";
        return kExitFailure;
    }
    const FigureCounts counts = Count(*document);
    if (!line.page.empty() || line.landscape || line.margin >= 0 || line.hidden_lines_given)
        out << PageReport(*document, *kept);
    out << "populated " << line.output << ": " << counts.parts << " parts, " << counts.visible << " visible and "
        << counts.hidden << " hidden lines (" << Describe(line.options) << ")\n";
    return kExitOk;
}

int Regenerate(const Arguments& args, std::ostream& out, std::ostream& err)
{
    CommandLine line;
    if (!ParseCommandLine(args, line, kRegenerateUsage, err))
        return kExitUsage;
    if (line.positional.size() != 2) {
        err << kRegenerateUsage;
        return kExitUsage;
    }
    const std::string& document_path = line.positional[0];
    ScopedKernel kernel;
    const SmartPtr<Scene2D> scene = NewScene();
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    const SmartPtr<OcctPopulator> populator = MakeSmart<OcctPopulator>(line.positional[1], line.options);
    const FactoryPopulator held(populator);
    if (!LoadDocument(document_path, scene, kernel, err))
        return kExitFailure;
    line.options = UseDocumentView(*document, line.view_given, *populator);

    const SmartPtr<AsyncEvent> done = MakeSmart<AsyncEvent>();
    document->Regenerate(done.get());
    kernel->RunPending();
    if (!done->IsComplete() || done->GetEventStatus() != BaseAsyncEvent::EVENT_COMPLETED) {
        err << "fig2d: " << FailureOf(*populator) << '\n';
        return kExitFailure;
    }
    // The drawing keeps its page and scale through a revision unless a new page is asked for.
    if (SaveIlluSettings* settings = zelrender::SaveSettingsOf(*document)) {
        if (line.hidden_lines_given)
            zelrender::SetHiddenLines(*settings, line.hidden_lines);
        if (!LayOutOnPage(document, *settings, line, false, err))
            return kExitUsage;
    }
    if (!document->SaveDeltas(line.output)) {
        err << "fig2d: cannot write \"" << line.output << "\"\n";
        return kExitFailure;
    }

    std::size_t resolved = 0, unresolved = 0;
    const std::vector<Delta2DReport> reports = document->ReportDeltas();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Delta2DReport& report = reports[i];
        const bool lost = report.resolution == Delta2D::Resolution::Unresolved;
        (lost ? unresolved : resolved) += 1;
        out << "delta " << i + 1 << ' ' << report.type.view() << ": " << ResolutionText(report);
        if (report.targets.named > 0)
            out << ", " << report.targets.found << " of " << report.targets.named << " found";
        out << '\n';
        for (std::size_t k = 0; k < report.targets.passes.size(); ++k)
            out << "  identity " << k + 1 << ": " << PassText(report.targets.passes[k]) << '\n';
    }
    const FigureCounts counts = Count(*document);
    out << "figure: " << counts.parts << " parts, " << counts.visible << " visible and " << counts.hidden
        << " hidden lines (" << Describe(line.options) << ")\n";
    out << "regenerated: " << reports.size() << " deltas, " << resolved << " resolved, " << unresolved
        << " unresolved (kept)\n";
    return kExitOk;
}

constexpr const char* kEditUsage =
    "usage: fig2d document edit-parts DOC [--hide PART] [--show-all] [--delete-hidden PART N] [--isolate PART]\n"
    "                                     [--background r,g,b] [--hidden-lines phantom|dashed|off] [--undo] [--redo] -o DOC2\n";

// The part named by its number from 1 or its id path; empty after saying why.
SmartPtr<SbomInstance2D> FindPartInstance(const Document2D& document, const std::string& name, std::ostream& err)
{
    const std::vector<SmartPtr<SbomInstance2D>> instances = PartInstances(document);
    for (const SmartPtr<SbomInstance2D>& instance : instances)
        if (instance->GetIDPath().view() == name)
            return instance;
    std::size_t number = 0;
    const char* end = name.data() + name.size();
    const auto parsed = std::from_chars(name.data(), end, number);
    if (parsed.ec == std::errc() && parsed.ptr == end && number >= 1 && number <= instances.size())
        return instances[number - 1];
    err << "fig2d: the figure has no part \"" << name << "\" (name one by its number from 1 to " << instances.size()
        << " or its id path)\n";
    return nullptr;
}

bool ParseCount(const std::string& text, std::size_t& count)
{
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, count);
    return parsed.ec == std::errc() && parsed.ptr == end && !text.empty();
}

// Edits a stored document the way a user does, each edit an undoable operation, and saves it.
int EditDocument(const Arguments& args, std::ostream& out, std::ostream& err)
{
    std::string input, output;
    std::vector<std::vector<std::string>> edits;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::size_t takes = arg == "--hide" || arg == "--isolate" || arg == "--background" ||
                                          arg == "--hidden-lines"
                                      ? 1
                                  : arg == "--delete-hidden"                                   ? 2
                                  : arg == "--undo" || arg == "--redo" || arg == "--show-all"  ? 0
                                                                                               : 99;
        if (takes != 99 && i + takes < args.size()) {
            edits.emplace_back(args.begin() + static_cast<std::ptrdiff_t>(i),
                               args.begin() + static_cast<std::ptrdiff_t>(i + takes + 1));
            i += takes;
        } else if (arg == "-o" && i + 1 < args.size() && !args[i + 1].empty()) {
            output = args[++i];
        } else if (input.empty() && !arg.empty() && arg[0] != '-') {
            input = arg;
        } else {
            err << "fig2d: unexpected argument \"" << arg << "\"\n" << kEditUsage;
            return kExitUsage;
        }
    }
    if (input.empty() || output.empty()) {
        err << kEditUsage;
        return kExitUsage;
    }
    ScopedKernel kernel;
    const SmartPtr<Scene2D> scene = NewScene();
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    // Reading a stored document rebuilds its figure from the content it holds; the populator
    // is there for the factory and is not asked to populate.
    const FactoryPopulator held(MakeSmart<OcctPopulator>(std::string(), PopulateOptions()));
    if (!LoadDocument(input, scene, kernel, err))
        return kExitFailure;

    zelservices::OperationHandler handler;
    UndoHistory& history = kernel->GetUndoHistory();
    for (const std::vector<std::string>& edit : edits) {
        const std::string& what = edit[0];
        if (what == "--undo" || what == "--redo") {
            if (!(what == "--undo" ? history.Undo() : history.Redo())) {
                err << "fig2d: nothing to " << what.substr(2) << '\n';
                return kExitFailure;
            }
            out << what.substr(2) << '\n';
        } else if (what == "--show-all") {
            handler.ShowAll(scene);
            out << "show all\n";
        } else if (what == "--background") {
            double r, g, b;
            if (!zelhost::ParseTriple(edit[1], r, g, b) || r < 0 || r > 1 || g < 0 || g > 1 || b < 0 || b > 1) {
                err << "fig2d: --background takes r,g,b from 0 to 1, not \"" << edit[1] << "\"\n";
                return kExitUsage;
            }
            handler.SetBackgroundColor(scene, Color(float(r), float(g), float(b)), BackgroundOf(*scene),
                                       BaseSettingValue2D::Level(0));
            out << "background " << edit[1] << '\n';
        } else if (what == "--hidden-lines") {
            zelrender::HiddenLines mode;
            SaveIlluSettings* settings = zelrender::SaveSettingsOf(*document);
            if (!zelrender::ParseHiddenLines(edit[1], mode)) {
                err << "fig2d: --hidden-lines takes phantom, dashed or off, not \"" << edit[1] << "\"\n";
                return kExitUsage;
            }
            if (!settings) {
                err << "fig2d: " << input << " holds no population to draw hidden lines of\n";
                return kExitFailure;
            }
            zelrender::SetHiddenLines(*settings, mode);
            out << "hidden lines " << edit[1] << '\n';
        } else {
            const SmartPtr<SbomInstance2D> part = FindPartInstance(*document, edit[1], err);
            if (!part)
                return kExitFailure;
            if (what == "--hide") {
                handler.HideElements(scene, {part}, true);
                out << "hide " << part->GetIDPath().view() << '\n';
            } else if (what == "--isolate") {
                handler.IsolateElements(scene, {part});
                out << "isolate " << part->GetIDPath().view() << '\n';
            } else {
                std::size_t count = 0;
                if (!ParseCount(edit[2], count)) {
                    err << "fig2d: --delete-hidden takes a part and a count, not \"" << edit[2] << "\"\n";
                    return kExitUsage;
                }
                const SmartPtr<Layer2D> hidden = document->FindLayer(Document2D::HiddenLinesLayerName);
                std::vector<SmartPtr<Element2D>> lines;
                for (const SmartPtr<Node2D>& child : part->GetChildren())
                    if (Element2D* element = child->AsElement(); element && element->IsInLayer(hidden) && lines.size() < count)
                        lines.push_back(SmartPtr<Element2D>(element));
                handler.DeleteElements(scene, lines);
                out << "delete " << lines.size() << " hidden lines of " << part->GetIDPath().view() << '\n';
            }
        }
    }
    if (!document->SaveDeltas(output)) {
        err << "fig2d: cannot write \"" << output << "\"\n";
        return kExitFailure;
    }
    out << "wrote " << output << ": " << document->GetDeltas().size() << " deltas\n";
    return kExitOk;
}

const Registration s_document_commands{
    {"populate", "",
     "MODEL [--view V | --camera ex,ey,ez tx,ty,tz ux,uy,uz] [--poly] [--page A4|A3|A2|letter|WxHmm] [--landscape] "
     "[--margin MM] [--hidden-lines phantom|dashed|off] -o DOC",
     "make a figure document from a STEP or BREP model by hidden-line removal, on a page at a standard scale", 2, 24,
     &Populate},
    {"regenerate", "", "DOC MODEL [--view V | --camera ...] [--poly] [--page P] [--landscape] [--margin MM] -o DOC2",
     "populate a document again from a revised model, keeping every edit found again", 3, 24, &Regenerate},
    {"document", "edit-parts",
     "DOC [--hide PART] [--show-all] [--delete-hidden PART N] [--isolate PART] [--background r,g,b] "
     "[--hidden-lines phantom|dashed|off] [--undo] [--redo] -o DOC2",
     "edit a stored document as a user does (parts by number or id path), each edit undoable", 3, 64, &EditDocument},
};

} // namespace
} // namespace fig2d
