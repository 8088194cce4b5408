// The "populate", "regenerate" and "document edit-parts" commands of fig2d: a figure document
// made from a STEP, IGES or BREP model by hidden-line removal, edited part by part as a user does, and
// made again from a revised model with every stored edit found again where its elements still
// exist.
#include "tools/fig2d/Arguments.h"
#include "tools/fig2d/Commands.h"
#include "tools/fig2d/ColourText.h"
#include "tools/fig2d/FigureElements.h"
#include "tools/fig2d/host/DocumentSession.h"
#include "tools/fig2d/host/BatchCommands.h"

#include "host/Cutaway.h"
#include "host/OcctPopulator.h"
#include "host/ViewProjection.h"
#include "tools/render/PictureSettings.h"

#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/deltas/PopulateDocumentDelta.h>
#include <zelservices/platform/illustration2d/Delta2D.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/operations/OperationHandler.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/services/Operation.h>

#include <charconv>
#include <cmath>
#include <unordered_set>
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
    "usage: fig2d populate MODEL [--view V | --camera ex,ey,ez tx,ty,tz ux,uy,uz] [--poly] [--smooth-edges]\n"
    "                            [--hlr-timeout SECONDS] [--page A4|A3|A2|letter|WxHmm] [--landscape] [--margin MM]\n"
    "                            [--hidden-lines phantom|dashed|off] [--jobs N] -o DOC\n";
constexpr const char* kRegenerateUsage =
    "usage: fig2d regenerate DOC MODEL [--view V | --camera ex,ey,ez tx,ty,tz ux,uy,uz] [--poly] [--smooth-edges]\n"
    "                                  [--hlr-timeout SECONDS] [--page A4|A3|A2|letter|WxHmm] [--landscape]\n"
    "                                  [--margin MM] [--no-cutaway] [--jobs N] -o DOC2\n";

// What ParseCommandLine read, shared by populate and regenerate. The "given" flags set an option
// that was typed apart from a default of the same value, which matters when a stored document has
// a value of its own to keep.
struct CommandLine {
    std::vector<std::string> positional;
    PopulateOptions options;
    bool view_given = false;
    bool cutaway = true;
    std::string output;
    // The page: its name, orientation and margin as given (the page is chosen when any is).
    std::string page;
    bool landscape = false;
    // Below 0 means not given. The tests for margin >= 0 rely on this, since 0 is a margin that
    // can be asked for.
    double margin = -1;
    zelrender::HiddenLines hidden_lines = zelrender::HiddenLines::Phantom;
    bool hidden_lines_given = false;
};

// Parses the view options, -o and the positional arguments; false after saying what is wrong.
bool ParseCommandLine(const Arguments& args, CommandLine& line, const char* usage, std::ostream& err)
{
    // An option with too few operands after it does not match its own branch and ends in the last
    // one, reported as unexpected together with the usage text. An option given twice keeps its
    // last value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--view" && i + 1 < args.size()) {
            // Any text is taken as a view name at this point; populate has it resolved by ViewAxes
            // before it starts the kernel.
            line.options.view.view = args[++i];
            line.view_given = true;
        } else if (arg == "--camera" && i + 3 < args.size()) {
            zelhost::ViewSpec& view = line.options.view;
            double v[9];
            // Each triple fills three neighbouring places: k = 0 gives v[0] to v[2] for the eye, k
            // = 1 gives v[3] to v[5] for the target, and k = 2 gives v[6] to v[8] for the up
            // direction.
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
            // Leaves i on the last triple, and the loop's own step moves past it: with --camera at
            // 2 the triples are at 3, 4 and 5, and parsing goes on at 6.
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
            // The whole text must be a number, so "10mm" is refused because parsing stops at the
            // m. The bounds are written as negated comparisons because from_chars also reads
            // "nan", for which each comparison is false; testing margin < 0 would let it through.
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
        } else if (arg == "--no-cutaway") {
            line.cutaway = false;
        } else if (arg == "--smooth-edges") {
            line.options.hlr.smooth_edges = true;
        } else if (arg == "--jobs" && i + 1 < args.size()) {
            const std::string& text = args[++i];
            int jobs = 0;
            const auto parsed = std::from_chars(text.data(), text.data() + text.size(), jobs);
            // Trailing characters and values too large for an int are refused as well as those out
            // of range: "4x" leaves the x unread, and an overflow sets parsed.ec.
            if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || jobs < 1 || jobs > 1024) {
                err << "fig2d: --jobs takes a number of workers from 1 to 1024, not \"" << text << "\"\n";
                return false;
            }
            line.options.hlr.jobs = jobs;
        } else if (arg == "--hlr-timeout" && i + 1 < args.size()) {
            const std::string& text = args[++i];
            double seconds = -1;
            const auto parsed = std::from_chars(text.data(), text.data() + text.size(), seconds);
            // from_chars accepts "inf" and "nan". The negated comparison stops the second and
            // isfinite the first, so the time budget is a finite number, with 0 standing for no
            // limit.
            if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || !(seconds >= 0) ||
                !std::isfinite(seconds)) {
                err << "fig2d: --hlr-timeout takes a number of seconds (0 for no limit), not \"" << text << "\"\n";
                return false;
            }
            line.options.hlr.time_budget = seconds;
        } else if (arg == "-o" && i + 1 < args.size() && !args[i + 1].empty()) {
            line.output = args[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            // Positional arguments are collected without counting them, as populate wants one and
            // regenerate two; each caller tests the number. An empty argument, or one starting
            // with a dash that no branch knew, is refused below.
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
        // A trial whose result is dropped: LayOutOnPage parses the page again, starting from the
        // paper of the document. A margin given without a page name is tried on A4, because no
        // document is loaded yet.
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

// Names the view and the method for the closing report, for example "view camera, polygonal,
// smooth edges". A camera takes precedence over a view name.
std::string Describe(const PopulateOptions& options)
{
    std::string view = options.view.has_camera ? "camera" : options.view.view;
    return "view " + view + ", " + (options.hlr.method == zelhost::HlrMethod::Exact ? "exact" : "polygonal") +
           (options.hlr.smooth_edges ? ", smooth edges" : "");
}

// The counts of a populated scene: parts, visible and hidden lines.
struct FigureCounts {
    std::size_t parts = 0, visible = 0, hidden = 0;
};

FigureCounts Count(const Document2D& document)
{
    FigureCounts counts;
    // May be null when the document has no such layer; the test below then counts all lines as
    // visible.
    const SmartPtr<Layer2D> hidden = document.FindLayer(Document2D::HiddenLinesLayerName);
    for (const SmartPtr<Node2D>& child : document.GetTree()->GetChildren()) {
        if (!dynamic_cast<SbomInstance2D*>(child.get()))
            continue;
        ++counts.parts;
        // Takes the direct children of the part, without descending further. A child that is not
        // an element is counted as visible.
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
    // Parts are the direct children of the root that are instances; other nodes on the page do not
    // widen the box and so do not affect the scale chosen from it.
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
    // Any one of the three page options is enough to frame the figure anew.
    const bool asked = !line.page.empty() || line.landscape || line.margin >= 0;
    zelrender::PageFraming kept;
    // The one way to keep a stored scale: nothing asked, not a new document, and a framing found
    // in the settings. A loaded document without a stored framing goes on and is fitted to the
    // paper it has.
    if (!asked && !fresh && zelrender::StoredFraming(settings, kept))
        return true;
    // Starts from the document's own paper, so an option that was not given leaves the current
    // value in place.
    zelrender::Paper paper = zelrender::PaperOf(*document);
    if (asked) {
        if (line.margin >= 0)
            paper.margin = line.margin;
        std::string error;
        // Without a page name the current size is spelled out as one, so that ParsePaper handles
        // both cases.
        const std::string page = !line.page.empty() ? line.page
                                                    : std::to_string(paper.width) + "x" + std::to_string(paper.height) + "mm";
        // With no page named, a sheet wider than it is high stays so: 297 by 210 passes true even
        // without --landscape. For a named page the option alone decides.
        if (!zelrender::ParsePaper(page, line.landscape || (line.page.empty() && paper.width > paper.height), paper,
                                   error)) {
            err << "fig2d: " << error << '\n';
            return false;
        }
        // Set after the parse has succeeded, so a page that is refused leaves the document's paper
        // as it was.
        zelrender::SetPaper(document, paper);
    }
    // Fitted to the paper as changed above; a framing computed earlier would belong to the old
    // sheet.
    zelrender::StoreFraming(settings, zelrender::FitOnPaper(PartsBox(*document), paper), paper);
    return true;
}

// "page 297 x 210 mm, margin 10 mm, scale 1:2, hidden lines phantom\n".
std::string PageReport(const Document2D& document, const SaveIlluSettings& settings)
{
    // Reads paper, scale and hidden-line mode back from the document and its settings, so the
    // report shows what will be saved and not what was typed. Without a stored framing the scale
    // reads "fitted".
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
    // The parser is shared with regenerate and accepts --no-cutaway, which is no option of
    // populate, so it is turned down here.
    if (line.positional.size() != 1 || !line.cutaway) {
        err << kPopulateUsage;
        return kExitUsage;
    }
    if (!CheckOutput(line.output, line.positional, err))
        return kExitFailure;
    gp_Ax2 axes;
    std::string message;
    // Resolved before the kernel and the populator exist, so a bad view ends the command early.
    // The axes are used again for the camera stored in the settings.
    if (!zelhost::ViewAxes(line.options.view, axes, message)) {
        err << "fig2d: " << message << '\n';
        return kExitFailure;
    }
    // The host runs with the current annotation model (as every reader of the document does), so
    // the population is stored in the current layout, which keeps the lines' outline and interior
    // marks (the legacy layout's are dropped when it is read under the current model).
    SetX30Annotations(true);
    // Declared before the scene and the populator: locals are destroyed in reverse order, so those
    // pointers are released while the kernel still exists.
    ScopedKernel kernel;
    const SmartPtr<Scene2D> scene = NewScene();
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    const SmartPtr<OcctPopulator> populator = MakeSmart<OcctPopulator>(line.positional[0], line.options);
    const SmartPtr<DeltaFactory> factory = DeltaFactory::GetSingleton();
    // The factory is a singleton, so the populator stays set beyond this scope until it is
    // cleared. That is done below before the outcome is tested, so that the failure path clears it
    // too.
    factory->SetPopulatorInterface(populator);
    // The document keeps the view it was made with, so that a regeneration uses it again.
    SmartPtr<SaveIlluSettings> settings = MakeSmart<SaveIlluSettings>();
    settings->SetCamera(zelhost::ViewCamera(axes));
    if (line.options.hlr.smooth_edges)
        settings->SetFlags(settings->GetFlags() | SaveIlluSettings::SaveSmoothEdges);
    const SmartPtr<Delta2D> delta = factory->CreatePopulateDocumentDelta(document, nullptr, settings, false);
    // Tells how the population ended. It is read after RunPending has returned; an event that is
    // still incomplete then counts as a failure, just as one that completed with another status.
    const SmartPtr<AsyncEvent> done = MakeSmart<AsyncEvent>();
    document->SetRunningHLR(true);
    document->AddAndApplyDeltas({delta}, done.get(), false);
    kernel->RunPending();
    document->SetRunningHLR(false);
    factory->SetPopulatorInterface(nullptr);
    // The local pointer still holds the populator after the factory has let go of it, so its
    // message can be read here.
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
    // From here on changes go to kept. The settings object made above was only the pattern for it,
    // and a change there would not reach the saved document.
    zelrender::SetHiddenLines(*kept, line.hidden_lines);
    if (!LayOutOnPage(document, *kept, line, true, err))
        return kExitUsage;
    // Saved last, so that the file includes the hidden-line mode and the page set just above.
    if (!Written(document->SaveDeltas(line.output), err))
        return kExitFailure;
    const FigureCounts counts = Count(*document);
    // The page line appears when a page or hidden-line option was given; a plain run prints the
    // summary line alone.
    if (!line.page.empty() || line.landscape || line.margin >= 0 || line.hidden_lines_given)
        out << PageReport(*document, *kept);
    out << "populated " << line.output << ": " << counts.parts << " parts, " << counts.visible << " visible and "
        << counts.hidden << " hidden lines (" << Describe(line.options) << ")\n";
    return kExitOk;
}

// Every geometry source id of the figure's lines, and every instance's id path.
std::unordered_set<Symbol> IdsInFigure(const Document2D& document)
{
    // Walks the whole tree once and puts two kinds of id into one set: the source ids of the lines
    // and the id paths of the part instances. NotFoundReason asks it about both.
    std::vector<SmartPtr<Element2D>> elements;
    GatherElementsVisitor gather(elements);
    document.GetTree()->Accept(gather);
    std::unordered_set<Symbol> ids;
    for (const SmartPtr<Element2D>& element : elements) {
        for (const zelhlr::GeomSourceData& source : element->GetGeomSourceData())
            ids.insert(source.GetID());
        if (const auto* instance = dynamic_cast<const SbomInstance2D*>(element.get()))
            ids.insert(instance->GetIDPath());
    }
    return ids;
}

// Why a stored identity was not found in the regenerated figure: its part was not paired, or its
// line is there with the other visibility; nothing when neither. ids: IdsInFigure of the figure.
std::string NotFoundReason(const Identity2D& identity, const zelhost::PartPairing& pairing,
                           const std::unordered_set<Symbol>& ids)
{
    // The reasons are tried from the part down to the line. A part that was not paired explains
    // its missing lines, so the doubt recorded by the pairing comes first, then a part absent from
    // the figure, and last a line whose visibility changed.
    const std::string part = identity.GetSbomIDPath().str();
    if (const auto doubt = pairing.unpaired.find(part); doubt != pairing.unpaired.end())
        return " (part " + part + " " + zelhost::DescribeDoubt(doubt->second) + ")";
    // A part that was already missing from the figure regenerated.
    if (!part.empty() && ids.count(identity.GetSbomIDPath()) == 0)
        return " (part " + part + " is not in the figure)";
    // Gathered over all source references of the identity: whether one is in the figure as stored,
    // whether one is there with the other visibility, and whether one was stored as hidden. A
    // hidden source whose visible counterpart alone is in the figure gives false, true, true, and
    // so " (now visible)".
    bool there = false, other = false, hidden = false;
    for (const zelhlr::GeomSourceData& source : identity.GetSourceReference()) {
        there = there || ids.count(source.GetID()) != 0;
        other = other || ids.count(Symbol(zelhost::OtherVisibilitySourceId(source.GetID().view()))) != 0;
        hidden = hidden || zelhost::IsHiddenSourceId(source.GetID().view());
    }
    if (!there && other)
        return hidden ? " (now visible)" : " (now hidden)";
    return std::string();
}

int Regenerate(const Arguments& args, std::ostream& out, std::ostream& err)
{
    // Must come before the parsing below, which does not know --model and --out-dir and would
    // refuse them as unexpected arguments.
    if (IsBatchRegeneration(args))
        return RegenerateBatch(args, out, err);
    CommandLine line;
    if (!ParseCommandLine(args, line, kRegenerateUsage, err))
        return kExitUsage;
    if (line.positional.size() != 2) {
        err << kRegenerateUsage;
        return kExitUsage;
    }
    if (!CheckOutput(line.output, line.positional, err))
        return kExitFailure;
    const std::string& document_path = line.positional[0];
    // The current annotation model, as in populate: the population keeps its lines' marks.
    SetX30Annotations(true);
    ScopedKernel kernel;
    const SmartPtr<Scene2D> scene = NewScene();
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    const SmartPtr<OcctPopulator> populator = MakeSmart<OcctPopulator>(line.positional[1], line.options);
    // Needs its name: an unnamed object would be destroyed at the end of this statement, before
    // the document is loaded and regenerated.
    const FactoryPopulator held(populator);
    if (!LoadDocument(document_path, scene, kernel, err))
        return kExitFailure;
    // Reads the scene, so it has to follow LoadDocument. The options it returns replace those
    // parsed from the command line, and the closing report describes these.
    line.options = PrepareRegeneration(*scene, line.view_given, line.cutaway, *populator);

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
        // Passing false for fresh is what lets a stored framing stand when no page option was
        // given.
        if (!LayOutOnPage(document, *settings, line, false, err))
            return kExitUsage;
    }
    if (!Written(document->SaveDeltas(line.output), err))
        return kExitFailure;

    // A reference into the populator, which must therefore live until the reports below are
    // written.
    const zelhost::PartPairing& pairing = populator->GetPairing();
    // Collected after the regeneration and once for all deltas, so the reasons below are about the
    // new figure.
    const std::unordered_set<Symbol> ids = IdsInFigure(*document);
    std::size_t resolved = 0, partly = 0, unresolved = 0;
    const std::vector<Delta2DReport> reports = document->ReportDeltas();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Delta2DReport& report = reports[i];
        out << "delta " << i + 1 << ' ' << report.type.view() << ": ";
        switch (report.resolution) {
        case Delta2D::Resolution::Resolved: out << "resolved", ++resolved; break;
        case Delta2D::Resolution::Partly: out << "partly resolved", ++partly; break;
        case Delta2D::Resolution::Unresolved: out << "unresolved (kept)", ++unresolved; break;
        // Prints a text of its own but is added to the resolved total: three resolved deltas and
        // one of these are summed up as "4 resolved".
        case Delta2D::Resolution::NotVerified: out << ResolutionText(report), ++resolved; break;
        }
        // Left out for a delta that names no elements, where "0 of 0 found" would say nothing.
        if (report.targets.named > 0)
            out << ", " << report.targets.found << " of " << report.targets.named << " found";
        out << '\n';
        for (std::size_t k = 0; k < report.targets.passes.size(); ++k) {
            out << "  identity " << k + 1 << ": " << PassText(report.targets.passes[k]);
            // passes and identities are read by the same index, but the second list may be shorter
            // or hold a null entry, so both are tested before a reason is looked up.
            if (report.targets.passes[k] == IdentityMatchPass::None && k < report.targets.identities.size() &&
                report.targets.identities[k])
                out << NotFoundReason(*report.targets.identities[k], pairing, ids);
            out << '\n';
        }
    }
    const FigureCounts counts = Count(*document);
    out << "figure: " << counts.parts << " parts, " << counts.visible << " visible and " << counts.hidden
        << " hidden lines (" << Describe(line.options) << ")\n";
    // Parts hidden whole were left out of the hidden-line removal: what they covered is drawn.
    if (!populator->GetLeftOut().empty()) {
        out << "left out of hidden-line removal (hidden whole):";
        for (const std::string& part : populator->GetLeftOut())
            out << ' ' << part;
        out << '\n';
    }
    // Warns below one half without dividing: 4 of 9 gives 8 < 9 and warns, 5 of 10 gives 10 < 10
    // and does not. With no earlier parts it stays silent.
    if (pairing.shared * 2 < pairing.earlier)
        out << "warning: the model shares " << pairing.shared << " of " << pairing.earlier
            << " parts with the document\n";
    if (pairing.unplaced > 0)
        out << "note: the document does not record where its " << pairing.unplaced
            << " unnamed parts stood; they were paired by their order in the model\n";
    // Unresolved deltas do not change the exit status: the new document has been written and still
    // holds them.
    out << "regenerated: " << reports.size() << " deltas, " << resolved << " resolved, " << partly
        << " partly resolved, " << unresolved << " unresolved (kept)\n";
    return kExitOk;
}

constexpr const char* kEditUsage =
    "usage: fig2d document edit-parts DOC [--hide PART] [--show-all] [--delete-hidden PART N] [--isolate PART]\n"
    "                                     [--background #RRGGBB|r,g,b] [--hidden-lines phantom|dashed|off] [--undo] [--redo] -o DOC2\n";

// The part named by its number from 1 or its id path; empty after saying why.
SmartPtr<SbomInstance2D> FindPartInstance(const Document2D& document, const std::string& name, std::ostream& err)
{
    // The id path is compared first, so a part whose path is itself "2" is found before the second
    // part of the figure.
    const std::vector<SmartPtr<SbomInstance2D>> instances = PartInstances(document);
    for (const SmartPtr<SbomInstance2D>& instance : instances)
        if (instance->GetIDPath().view() == name)
            return instance;
    std::size_t number = 0;
    const char* end = name.data() + name.size();
    const auto parsed = std::from_chars(name.data(), end, number);
    // Numbers count from 1, so "3" gives instances[2]. "0", "3a" and a number beyond the last part
    // fall through to the message.
    if (parsed.ec == std::errc() && parsed.ptr == end && number >= 1 && number <= instances.size())
        return instances[number - 1];
    err << "fig2d: the figure has no part \"" << name << "\" (name one by its number from 1 to " << instances.size()
        << " or its id path)\n";
    return nullptr;
}

// The whole text must be digits: "12" is read, while "12x" fails on its rest and "-1" fails
// because the type is unsigned. 0 is accepted.
bool ParseCount(const std::string& text, std::size_t& count)
{
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, count);
    return parsed.ec == std::errc() && parsed.ptr == end && !text.empty();
}

// Edits a stored document the way a user does, each edit an undoable operation, and saves it.
int EditDocument(const Arguments& args, std::ostream& out, std::ostream& err)
{
    EditArguments parsed;
    // The number beside each option is how many operands it takes, and the edits below read
    // edit[1] and edit[2] on the strength of it. An option added here needs its own branch in the
    // loop, or it is taken for one that names a part.
    if (!ParseEditArguments(args,
                            {{"--hide", 1}, {"--isolate", 1}, {"--background", 1}, {"--hidden-lines", 1},
                             {"--delete-hidden", 2}, {"--undo", 0}, {"--redo", 0}, {"--show-all", 0}},
                            kEditUsage, parsed, err))
        return kExitUsage;
    const std::string& input = parsed.input;
    const std::string& output = parsed.output;
    const std::vector<std::vector<std::string>>& edits = parsed.options;
    if (input.empty() || output.empty()) {
        err << kEditUsage;
        return kExitUsage;
    }
    if (!CheckOutput(output, {input}, err))
        return kExitFailure;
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
    // The edits run one after another on the same loaded document, so each sees the result of
    // those before it. One that fails ends the command before anything is saved, even if earlier
    // ones went through and were reported.
    for (const std::vector<std::string>& edit : edits) {
        const std::string& what = edit[0];
        if (what == "--undo" || what == "--redo") {
            // Works on the kernel's history, so it can take back an edit made by an earlier option
            // on the same command line.
            if (!(what == "--undo" ? history.Undo() : history.Redo())) {
                err << "fig2d: nothing to " << what.substr(2) << '\n';
                return kExitFailure;
            }
            // Drops the two dashes, so "--undo" is reported as "undo".
            out << what.substr(2) << '\n';
        } else if (what == "--show-all") {
            handler.ShowAll(scene);
            out << "show all\n";
        } else if (what == "--background") {
            Color colour;
            if (!ParseColour(edit[1], colour)) {
                err << "fig2d: --background takes a colour " << kColourForms << ", not \"" << edit[1] << "\"\n";
                return kExitUsage;
            }
            // The current colour is read from the scene and handed over together with the new one,
            // so it has to be fetched before the change.
            handler.SetBackgroundColor(scene, colour, BackgroundOf(*scene), BaseSettingValue2D::Level(0));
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
            // The options left all name a part first, so it is looked up once for them. This
            // happens anew for each edit, and a number refers to the tree as it stands at that
            // moment.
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
                // The lines are gathered first and deleted in one call, so the part's children are
                // not changed while they are being walked.
                std::vector<SmartPtr<Element2D>> lines;
                // The count is an upper limit, filled in child order: asking for 10 where the part
                // has 4 hidden lines deletes 4, and the report gives that number.
                for (const SmartPtr<Node2D>& child : part->GetChildren())
                    if (Element2D* element = child->AsElement(); element && element->IsInLayer(hidden) && lines.size() < count)
                        lines.push_back(SmartPtr<Element2D>(element));
                handler.DeleteElements(scene, lines);
                out << "delete " << lines.size() << " hidden lines of " << part->GetIDPath().view() << '\n';
            }
        }
    }
    if (!Written(document->SaveDeltas(output), err))
        return kExitFailure;
    out << "wrote " << output << ": " << document->GetDeltas().size() << " deltas\n";
    return kExitOk;
}

// An empty second name makes a command of a single word, such as "populate". The regenerate entry
// also serves the batch form, where each document is an argument of its own, hence its far larger
// upper bound.
const Registration s_document_commands{
    {"populate", "",
     "MODEL [--view V | --camera ex,ey,ez tx,ty,tz ux,uy,uz] [--poly] [--smooth-edges] [--hlr-timeout SECONDS] "
     "[--page A4|A3|A2|letter|WxHmm] [--landscape] [--margin MM] [--hidden-lines phantom|dashed|off] [--jobs N] -o DOC",
     "make a figure document from a STEP, IGES or BREP model by hidden-line removal, on a page at a standard scale", 2,
     26, &Populate,
     "  --jobs N             workers for hidden-line removal (default one per core); the figure is the\n"
     "                       same for any number\n"},
    {"regenerate", "",
     "DOC MODEL [--view V | --camera ...] [--poly] [--smooth-edges] [--hlr-timeout SECONDS] [--page P] [--landscape] "
     "[--margin MM] [--no-cutaway] [--jobs N] -o DOC2",
     "populate a document again from a revised model, keeping every edit found again", 3, 100000, &Regenerate,
     "  --jobs N             workers for hidden-line removal (default one per core)\n"
     "  fig2d regenerate DOC... --model MODEL --out-dir DIR [--jobs N] [--shard I/N] [options above]\n"
     "                       regenerates many documents, each in a process of its own, N at a time (default\n"
     "                       one per core, each process its share of the cores), each to DIR/NAME with its\n"
     "                       report in DIR/NAME.report.txt; then a line per document and a total; exit\n"
     "                       status 0 only when all succeeded\n"
     "  --shard I/N          only shard I (counted from 0) of N of the documents: every N-th from the I-th,\n"
     "                       for the array jobs of a batch scheduler (SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX)\n"},
    {"document", "edit-parts",
     "DOC [--hide PART] [--show-all] [--delete-hidden PART N] [--isolate PART] [--background #RRGGBB|r,g,b] "
     "[--hidden-lines phantom|dashed|off] [--undo] [--redo] -o DOC2",
     "edit a stored document as a user does (parts by number or id path), each edit undoable", 3, 64, &EditDocument},
};

} // namespace
} // namespace fig2d
