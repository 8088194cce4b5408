/*
 * Keeps one figure document open for an editor and answers JSON requests about it with a status
 * and a body. Open loads the document and prepares the first picture; edits, saves and
 * regenerations then act on the scene or the file and, when they succeed, answer through State.
 * Refresh joins them: it compares node signatures, raises the revision and marks the pick and
 * annotation lists stale, to be refilled on demand. The session takes no lock, and even State and
 * Pick fill caches, so calls must come one at a time. RegenerationProgress has its own mutex and
 * can be read meanwhile.
 */
#include "tools/fig2d/serve/EditorSession.h"

#include "tools/fig2d/ColourText.h"
#include "tools/fig2d/FigureElements.h"
#include "host/ChildProcess.h"
#include "tools/render/PictureSettings.h"
#include "tools/render/SvgWriter.h"

#include <zelservices/operations/OperationHandler.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/SbomInstanceSelectionItem2D.h>
#include <zelservices/platform/services/Operation.h>
#include <zelservices/visitors/GenerateRenderInfo2D.h>
#include <zelservices/visitors/SelectableItems.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <ostream>
#include <set>
#include <unordered_map>

namespace fig2d::serve {

using namespace zelk;
using namespace zelk::illustration2d;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// More ids than any figure a person edits has parts and lines; a longer list is refused.
constexpr std::size_t kMaxIds = 100000;
// Counted in bytes. PlainFileName lets only ASCII through, so for an accepted name bytes and
// characters are the same number.
constexpr std::size_t kMaxNameLength = 128;

// Writes a colour as "#rrggbb". A channel is clamped to 0..1 before scaling, which keeps v within
// 0..255 and both digit lookups inside the table. For example 0.5 gives 127.5, rounds to 128 and
// is written "80"; 1.7 is clamped to 1 and written "ff".
std::string ColourText(const Color& c)
{
    std::string text;
    static const char* digits = "0123456789abcdef";
    text += '#';
    for (float channel : {c.r, c.g, c.b}) {
        const int v = static_cast<int>(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255));
        text += digits[v >> 4];
        text += digits[v & 15];
    }
    return text;
}

// A null operation becomes JSON null rather than an empty name, the same value State sends when
// there is nothing to undo or redo.
json OperationName(const SmartPtr<Operation>& operation)
{
    return operation ? json(operation->GetName()) : json(nullptr);
}

// A file name a user may give Save as: a plain name in the document's folder, no path.
bool PlainFileName(const std::string& name, std::string& why)
{
    if (name.empty() || name.size() > kMaxNameLength) {
        why = "a file name of 1 to " + std::to_string(kMaxNameLength) + " characters is needed";
        return false;
    }
    // The name is known not to be empty here, so its first character can be read. Refusing a
    // leading dot also refuses "." and "..", which the character check below would let pass.
    if (name[0] == '.' || name[0] == '-' || name[0] == ' ') {
        why = "a file name may not start with '.', '-' or a space";
        return false;
    }
    // The ranges are spelled out instead of asking isalnum, so the answer does not depend on the
    // locale; a byte of a non-ASCII letter is refused.
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_' || c == ' ';
        if (!plain) {
            why = c == '/' || c == '\\' ? "Save as writes into the document's folder only: give a file name, not a path"
                                        : "a file name holds letters, digits, spaces and . - _ only";
            return false;
        }
    }
    return true;
}

// The word for a delta's outcome that goes into the report. An outcome that was not verified
// counts as "kept" only when the report says the delta was kept, otherwise as "resolved".
const char* ResolutionKey(const Delta2DReport& report)
{
    switch (report.resolution) {
    case Delta2D::Resolution::Resolved: return "resolved";
    case Delta2D::Resolution::Partly: return "partly";
    case Delta2D::Resolution::Unresolved: return "unresolved";
    case Delta2D::Resolution::NotVerified: return report.kept ? "kept" : "resolved";
    }
    return "resolved";
}

// How long a revised model may take to read before a regeneration gives up on it.
constexpr auto kModelReadLimit = std::chrono::seconds(120);

// This program's path, for starting it anew (empty when the system does not say).
std::string ThisProgram()
{
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).string();
}

// Whether the model reads, tried by this program in a process of its own ("fig2d model parts"):
// a reader that crashes or hangs on a revised model then takes neither the document nor the
// server with it. A new program, not a fork: a fork of this process would inherit locks its
// other threads hold. Empty when it reads; else why not.
std::string TryModel(const std::string& model)
{
    zelhost::ChildProcess reader;
    if (!reader.StartProgram({ThisProgram(), "model", "parts", model}, std::string()))
        return std::string("cannot start a reader of the model: ") + std::strerror(reader.Finish().error);
    // A steady clock, so setting the system's time during the wait neither shortens nor stretches
    // the limit.
    const auto deadline = std::chrono::steady_clock::now() + kModelReadLimit;
    while (!reader.Wait(20)) {
        if (std::chrono::steady_clock::now() > deadline) {
            reader.Finish();
            // The text spells out the value of kModelReadLimit by hand: whoever changes the limit
            // changes it here too.
            return "reading the model took longer than 120 s";
        }
    }
    const zelhost::ChildResult read = reader.Finish();
    if (read.outcome == zelhost::ChildOutcome::Crashed)
        return "the model's reader crashed on it (signal " + std::to_string(read.signal) + ")";
    if (read.outcome != zelhost::ChildOutcome::Succeeded)
        return "the model does not read (fig2d model parts " + fs::path(model).filename().string() + " fails)";
    return std::string();
}

// Whether a step of an id path is the host's fingerprint of a shape ("solid-F0E0V0L0:1": its
// kind, then counts of faces, edges and vertices and its length), which no person reads as a name.
bool IsFingerprint(std::string_view step)
{
    // Only the first dash is looked at. In "solid-F0E0V0L0:1" the loop starts at the F, takes each
    // letter with at least one digit after it and stops at the L, which is enough to decide. In
    // "shaft-1" the character after the dash is not an F, so it stays a readable name.
    std::size_t at = step.find('-');
    if (at == std::string_view::npos)
        return false;
    ++at;
    for (char letter : {'F', 'E', 'V'}) {
        if (at >= step.size() || step[at] != letter)
            return false;
        const std::size_t digits = ++at;
        while (at < step.size() && std::isdigit(static_cast<unsigned char>(step[at])))
            ++at;
        if (at == digits)
            return false;
    }
    return at < step.size() && step[at] == 'L';
}

// Folds a value into the hash so that order counts: the same values mixed in another order
// generally give another result, which lets a reordering of nodes show up as a change.
void Mix(std::uint64_t& hash, std::uint64_t value) { hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2); }

// Goes down the tree depth first. A child counts by its address, with the lowest bit flipped when
// it is hidden; node objects are aligned, so that bit is otherwise zero. The nodes below a hidden
// child are left out, as a change there draws nothing. Because addresses go in, a signature means
// something only within this run and must not be stored.
void MixBelow(const Node2D& node, std::uint64_t& hash)
{
    for (const SmartPtr<Node2D>& child : node.GetChildren()) {
        Mix(hash, reinterpret_cast<std::uintptr_t>(child.get()) ^ (child->IsHidden() ? 1 : 0));
        if (!child->IsHidden())
            MixBelow(*child, hash);
    }
}

// What the drawing of a node depends on besides its geometry: which nodes lie below it and
// which of them are hidden. Equal signatures give an equal drawing while no geometry changes.
std::uint64_t NodeSignature(const Element2D& node)
{
    // Hidden and shown start from different values, so hiding an element with no children still
    // changes its signature. A hidden element has the signature 1 whatever lies below it.
    std::uint64_t hash = node.IsHidden() ? 1 : 2;
    if (!node.IsHidden())
        MixBelow(node, hash);
    return hash;
}

} // namespace

// The common form of a failed request: the HTTP-like status and a body whose only key is "error".
// Callers return it before they change anything, or after an operation that failed.
Reply Refusal(int status, const std::string& message)
{
    Reply reply;
    reply.status = status;
    reply.body = json{{"error", message}};
    return reply;
}

// Begins the clock and raises the running flag. Regenerate only sets stages, so its caller has to
// put Start before it and Finish after it, on the failing paths as well, or Describe goes on
// reporting a run.
void RegenerationProgress::Start()
{
    std::lock_guard lock(m_mutex);
    m_running = true;
    m_stage = "starting";
    m_started = std::chrono::steady_clock::now();
}

void RegenerationProgress::SetStage(const std::string& stage)
{
    std::lock_guard lock(m_mutex);
    m_stage = stage;
}

void RegenerationProgress::Finish()
{
    std::lock_guard lock(m_mutex);
    m_running = false;
    m_stage.clear();
}

bool RegenerationProgress::IsRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

// Reads the flag, the stage and the start time under one lock, so the three belong to the same
// moment. The start time is used only while running; otherwise the seconds are 0 and not the age
// of the last run.
json RegenerationProgress::Describe() const
{
    std::lock_guard lock(m_mutex);
    const double seconds =
        m_running ? std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count() : 0.0;
    return json{{"running", m_running}, {"stage", m_stage}, {"seconds", seconds}};
}

EditorSession::EditorSession(std::string documentPath, std::string modelPath, ScopedKernel& kernel)
    : m_document_path(std::move(documentPath)), m_model_path(std::move(modelPath)), m_kernel(kernel)
{
}

// Sets up the session in an order that matters: the annotation mode, the scene and the populator
// exist before the document is loaded, and the part names are read before Refresh, which puts them
// into the picture's list. Returns false with the reason written to err when the document or a
// given model does not read; the first picture is then not prepared.
bool EditorSession::Open(std::ostream& err)
{
    // Like every other command of the host, the editor works in the current annotation model:
    // legacy annotations are read as current ones, named and edited as the pictures show them.
    SetX30Annotations(true);
    m_scene = NewScene();
    // A stamp stored without its image data shows the image of its file name beside the document.
    m_scene->SetImageFolder(fs::absolute(m_document_path).parent_path().string());
    // Reading a stored document rebuilds its figure from the content it holds; the populator
    // is asked to populate only by a regeneration.
    m_populator = MakeSmart<zelhost::OcctPopulator>(m_model_path, zelhost::PopulateOptions());
    // The server's threads run while a regeneration removes hidden lines: its processes are
    // this program started anew, since a fork could inherit a lock one of those threads holds.
    m_populator->SetWorkerProgram(ThisProgram());
    m_held = std::make_unique<FactoryPopulator>(m_populator);
    if (!LoadDocument(m_document_path, m_scene, m_kernel, err))
        return false;
    // The model is optional. It is read here only for the names of its parts; the figure comes
    // from the document.
    if (!m_model_path.empty()) {
        zelhost::OcctModel model;
        std::string message;
        if (!model.Read(m_model_path, message)) {
            err << "fig2d: " << m_model_path << ": " << message << '\n';
            return false;
        }
        ReadPartNames(model.GetParts());
    }
    MarkSaved();
    Refresh(true);
    return true;
}

// Remembers the operation on top of the undo history as the saved state, null when there is
// nothing to undo. It also clears the flag for changes the history does not record, so it belongs
// after a load or a successful write only.
void EditorSession::MarkSaved()
{
    UndoHistory& history = m_kernel->GetUndoHistory();
    m_saved_at = history.CanUndo() ? history.GetUndoOperation() : SmartPtr<Operation>();
    m_changed_outside_history = false;
}

// Compares the operation now on top of the undo history with the one on top at the last save. Save
// after edit B, and undoing to edit A makes the document dirty; when redo puts B back on top it is
// unchanged again. Changes outside the history cannot be undone to a saved state, so their flag
// holds until the next MarkSaved.
bool EditorSession::IsDirty() const
{
    if (m_changed_outside_history)
        return true;
    UndoHistory& history = m_kernel->GetUndoHistory();
    const SmartPtr<Operation> now = history.GetUndoCount() > 0 ? history.GetUndoOperation() : SmartPtr<Operation>();
    return now.get() != m_saved_at.get();
}

// Replaces the names of the previous model. Where two parts share an id path, emplace keeps the
// name of the first.
void EditorSession::ReadPartNames(const std::vector<zelhost::ModelPart>& parts)
{
    m_part_names.clear();
    for (const zelhost::ModelPart& part : parts)
        m_part_names.emplace(part.id_path, part.name);
}

void EditorSession::BuildRenderInfo()
{
    zelservices::GenerateRenderInfo2D generate(Kernel2D::GetSingleton()->GetKernelFactory());
    m_scene->Accept(generate);
}

// Brings the derived state in line with the scene after a change. The caller passes geometry when
// lines or picture settings changed, which signatures cannot see, and structure when elements may
// have come or gone. The new signatures decide whether nothing, some parts or the whole picture
// must be drawn again.
void EditorSession::Refresh(bool geometry, bool structure)
{
    const SmartPtr<Document2D>& document = m_scene->GetDocument2D();
    std::unordered_map<unsigned, std::uint64_t> old;
    for (const Unit& unit : m_units)
        old.emplace(unit.eid, unit.signature);
    std::vector<Unit> units;
    std::set<unsigned> changedParts;
    bool whole = geometry || m_units.empty();
    for (const SmartPtr<Node2D>& child : document->GetTree()->GetChildren()) {
        const Element2D* element = child->AsElement();
        if (!element || element->IsTemporary())
            continue;
        Unit unit{element->GetId(), NodeSignature(*element), dynamic_cast<const SbomInstance2D*>(element) != nullptr};
        auto found = old.find(unit.eid);
        // A new or altered part with an id can be drawn by itself. Anything else that differs,
        // such as an annotation or an element with id 0, has no group of its own to replace and
        // calls for the whole picture.
        if (found == old.end() || found->second != unit.signature) {
            if (unit.part && unit.eid != 0)
                changedParts.insert(unit.eid);
            else
                whole = true;
        }
        units.push_back(unit);
    }
    // A removed element is not met in the loop above, so only the count gives it away: three units
    // before and two now means the whole picture.
    whole = whole || units.size() != m_units.size();
    m_units = std::move(units);
    // Nothing visible changed. The revision stays, so a client that already has this picture is
    // told it is current, and the caches remain valid.
    if (!whole && changedParts.empty())
        return;
    ++m_revision;
    // Hiding and showing leave the elements in place, so the map from ids to elements is rebuilt
    // only when elements may have been replaced, removed or brought back.
    if (geometry || structure)
        m_by_id = ElementsById(*m_scene);
    // Both lists are left to the next request that needs them. The annotation list depends on the
    // frame computed below as well, since its markup positions are given in it.
    m_pick_stale = true;
    m_annotations_stale = true;
    if (geometry)
        BuildRenderInfo();
    m_list = zelrender::CollectShown(m_scene, [this](const Symbol& idPath) {
        auto name = m_part_names.find(std::string(idPath.view()));
        return name == m_part_names.end() ? std::string() : name->second;
    });
    // Taken from the full list and not from the changed parts, so a patch and a whole picture of
    // the same revision share one frame.
    m_frame = zelrender::FrameFor(m_list, 1200);
    NameGroups();
    // These texts describe the previous revision. The whole picture is written only when State
    // needs it; the patch is written below, and an empty patch tells State there is none.
    m_full.clear();
    m_patch.clear();
    m_changed.clear();
    if (whole) {
        m_floor = m_revision;
        return;
    }
    // The picture of the changed parts alone: every part keeps its group (and so its id), the
    // unchanged ones empty.
    zelrender::DrawList changed = m_list;
    std::set<int> parts;
    for (std::size_t p = 0; p < m_list.parts.size(); ++p)
        for (unsigned eid : changedParts)
            if (m_group_of[eid] == zelrender::PartElementId(m_list.parts[p].id_path))
                parts.insert(static_cast<int>(p));
    changed.pieces.clear();
    for (const zelrender::Piece& piece : m_list.pieces)
        if (parts.count(piece.part))
            changed.pieces.push_back(piece);
    m_patch = zelrender::SvgText(changed, m_frame);
    for (unsigned eid : changedParts)
        m_changed.push_back(m_group_of[eid]);
}

// Maps the id of a part instance to the id of its group in the picture. Two shown instances with
// the group id "p" become "p" and "p-2", as the count is 0 for the first and 1 for the second. A
// hidden instance keeps the plain id and is not counted, so it does not shift the numbers of the
// shown ones.
void EditorSession::NameGroups()
{
    // As the picture names them: by id path, a second instance of one id path numbered.
    m_group_of.clear();
    std::map<std::string, int> seen;
    for (const SmartPtr<SbomInstance2D>& instance : PartInstances(*m_scene->GetDocument2D())) {
        std::string id = zelrender::PartElementId(instance->GetIDPath());
        if (!instance->IsHidden()) {
            const int count = seen[id]++;
            if (count > 0)
                id += "-" + std::to_string(count + 1);
        }
        m_group_of[instance->GetId()] = id;
    }
}

// Describes the whole session for a client that holds the picture of revision since. With the
// revision at 7, a client at 7 gets "current" and no SVG; one at 6 gets the patch if the last
// Refresh made one; an older one gets the whole picture, because only the patch of the last step
// is kept.
Reply EditorSession::State(std::uint64_t since)
{
    const bool patch = !m_patch.empty() && since + 1 == m_revision;
    const bool current = since == m_revision && since >= m_floor;
    json parts = json::array();
    std::size_t number = 0;
    for (const Unit& unit : m_units) {
        auto element = m_by_id.find(unit.eid);
        if (!unit.part || element == m_by_id.end())
            continue;
        // The cast needs no check: unit.part was set in Refresh by a dynamic_cast of the element
        // with this id.
        const auto* instance = static_cast<const SbomInstance2D*>(element->second.get());
        // Counts named parts too, so "Part 3" is the third part of the list even when the first
        // two have names of their own.
        ++number;
        const std::string path(instance->GetIDPath().view());
        // The model's name of the part; without a model, the last step of its id path when it is
        // a word a person reads ("shaft-1"), not a fingerprint; else its number.
        auto named = m_part_names.find(path);
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
        // the name.
        std::string name = named != m_part_names.end() ? named->second : path.substr(path.find_last_of('/') + 1);
        if (named == m_part_names.end() && (name.empty() || name.size() > 20 || IsFingerprint(name)))
            name = "Part " + std::to_string(number);
        parts.push_back(json{{"eid", unit.eid},
                             {"name", name},
                             {"path", path},
                             {"group", m_group_of[unit.eid]},
                             {"visible", !instance->IsHidden()}});
    }
    ListAnnotations();
    json annotations = json::array();
    for (const AnnotationEntry& entry : m_annotations)
        annotations.push_back(json{{"eid", entry.eid},
                                   {"kind", entry.kind},
                                   {"name", entry.name},
                                   {"path", entry.path},
                                   {"visible", entry.visible},
                                   {"markups", entry.markups.size()}});
    // Written at most once per revision: the text is kept until Refresh clears it, and a client
    // that needs only a patch or nothing does not cause the work.
    if (!patch && !current && m_full.empty())
        m_full = zelrender::SvgText(m_list, m_frame);
    const zelk::SaveIlluSettings* settings = zelrender::SaveSettingsOf(*m_scene->GetDocument2D());
    UndoHistory& history = m_kernel->GetUndoHistory();
    Reply reply;
    reply.body = json{{"document", fs::path(m_document_path).filename().string()},
                      {"model", m_model_path.empty() ? json(nullptr) : json(fs::path(m_model_path).filename().string())},
                      {"revision", m_revision},
                      {"picture", current ? "current" : patch ? "changed" : "whole"},
                      {"svg", current ? std::string() : patch ? m_patch : m_full},
                      {"changed", patch ? json(m_changed) : json::array()},
                      {"parts", std::move(parts)},
                      {"annotations", std::move(annotations)},
                      {"background", ColourText(BackgroundOf(*m_scene))},
                      {"hiddenLines", settings ? zelrender::HiddenLinesName(zelrender::HiddenLinesOf(*settings)) : "phantom"},
                      {"undo", history.CanUndo() ? OperationName(history.GetUndoOperation()) : json(nullptr)},
                      {"redo", history.CanRedo() ? OperationName(history.GetRedoOperation()) : json(nullptr)},
                      {"dirty", IsDirty()},
                      {"deltas", m_scene->GetDocument2D()->GetDeltas().size()},
                      {"report", m_report}};
    return reply;
}

// Turns the ids of a request into elements. It returns false with the refusal filled in at the
// first bad id; the elements found before it are already in the list, so the caller must drop the
// list and act only on true. An id given twice is passed on twice.
bool EditorSession::ElementsOf(const json& ids, std::vector<SmartPtr<Element2D>>& elements, Reply& refusal)
{
    if (!ids.is_array() || ids.empty()) {
        refusal = Refusal(400, "\"ids\" must be a list of element ids: select a part first");
        return false;
    }
    if (ids.size() > kMaxIds) {
        refusal = Refusal(400, "at most " + std::to_string(kMaxIds) + " ids in one request");
        return false;
    }
    for (const json& id : ids) {
        // The JSON type is checked first, which refuses negative and fractional numbers. The range
        // check comes before the narrowing to unsigned: 4294967297 would otherwise turn into 1 and
        // pick another element.
        if (!id.is_number_unsigned() || id.get<std::uint64_t>() > 0xffffffffu) {
            refusal = Refusal(400, "an element id is a whole number, not " + id.dump().substr(0, 40));
            return false;
        }
        auto found = m_by_id.find(id.get<unsigned>());
        if (found == m_by_id.end()) {
            refusal = Refusal(404, "the figure has no element with id " + std::to_string(id.get<std::uint64_t>()));
            return false;
        }
        elements.push_back(found->second);
    }
    return true;
}

// A missing, negative or fractional "since" counts as 0 instead of failing the request; the client
// then gets more of the picture than it may have needed.
static std::uint64_t SinceOf(const json& request)
{
    auto since = request.find("since");
    return since != request.end() && since->is_number_unsigned() ? since->get<std::uint64_t>() : 0;
}

// Runs one edit: check the request, apply it, find out whether the undo history recorded it,
// refresh and answer with the new state. A refused request returns before the scene is touched. A
// background change is passed to Refresh as geometry, because no node signature shows a colour and
// Refresh would otherwise find nothing to do.
Reply EditorSession::Edit(const json& request)
{
    auto op = request.find("op");
    // In a request that is not a JSON object find gives end, so it is refused here, before the
    // call of value below, which would throw on it.
    if (op == request.end() || !op->is_string())
        return Refusal(400, "an edit names its \"op\"");
    const std::string what = op->get<std::string>();
    zelservices::OperationHandler handler;
    UndoHistory& history = m_kernel->GetUndoHistory();
    // The top of the undo history before the edit. Comparing it with the top afterwards tells
    // whether the edit was recorded.
    const SmartPtr<Operation> before = history.GetUndoCount() > 0 ? history.GetUndoOperation() : SmartPtr<Operation>();
    std::vector<SmartPtr<Element2D>> elements;
    Reply refusal;
    const bool takesIds = what == "hide" || what == "show" || what == "isolate" || what == "delete";
    // Missing ids become a JSON null, which ElementsOf refuses because it is not a list.
    if (takesIds && !ElementsOf(request.value("ids", json()), elements, refusal))
        return refusal;
    if (what == "hide" || what == "show") {
        handler.HideElements(m_scene, elements, what == "hide");
    } else if (what == "isolate") {
        handler.IsolateElements(m_scene, elements);
    } else if (what == "delete") {
        handler.DeleteElements(m_scene, elements);
    } else if (what == "showAll") {
        handler.ShowAll(m_scene);
    } else if (what == "undo" || what == "redo") {
        // The history itself reports whether there was a step to take; false means it was empty in
        // that direction and the scene is unchanged.
        if (!(what == "undo" ? history.Undo() : history.Redo()))
            return Refusal(409, "nothing to " + what);
    } else if (what == "background") {
        auto colour = request.find("colour");
        Color value;
        if (colour == request.end() || !colour->is_string() || !ParseColour(colour->get<std::string>(), value))
            return Refusal(400, "a background is a colour \"#RRGGBB\"");
        handler.SetBackgroundColor(m_scene, value, BackgroundOf(*m_scene), kStoredBackgroundLevel);
    } else if (what == "hiddenLines") {
        // A setting of the document's pictures kept with its population, not an undoable edit.
        auto mode = request.find("mode");
        zelrender::HiddenLines value;
        if (mode == request.end() || !mode->is_string() || !zelrender::ParseHiddenLines(mode->get<std::string>(), value))
            return Refusal(400, "hidden lines are drawn \"phantom\", \"dashed\" or \"off\"");
        zelk::SaveIlluSettings* settings = zelrender::SaveSettingsOf(*m_scene->GetDocument2D());
        if (!settings)
            return Refusal(409, "the document holds no population whose hidden lines could be drawn otherwise");
        // The undo history does not see this change, so the flag alone makes the document dirty.
        // Refresh is told that the geometry changed, since the mode alters which lines are drawn
        // while the nodes and their signatures stay the same.
        zelrender::SetHiddenLines(*settings, value);
        m_changed_outside_history = true;
        Refresh(true);
        return State(SinceOf(request));
    } else {
        return Refusal(400, "unknown edit \"" + what.substr(0, 40) + "\"");
    }
    m_kernel->RunPending();
    // An edit that recorded nothing undoable still may have changed the document.
    const bool moved = what == "undo" || what == "redo" ||
                       (history.GetUndoCount() > 0 ? history.GetUndoOperation() : SmartPtr<Operation>()).get() != before.get();
    // Without this flag IsDirty would compare the same operation with itself and call the document
    // unchanged. Undo and redo are left out because they move the history, which IsDirty reads
    // directly.
    if (!moved)
        m_changed_outside_history = true;
    // A background is a setting of the whole picture; only a delete, undo or redo may take
    // elements away or bring them back.
    Refresh(what == "background", what == "delete" || what == "undo" || what == "redo");
    return State(SinceOf(request));
}

namespace {

// The annotation's markups as the selectable items give them: a legacy annotation element's
// through the element; a current one's through the annotation object of its id path, which the
// items name as they name a legacy element's (the walk asks no more of the element than that).
std::vector<SmartPtr<SelectionItem>> MarkupItems(const SmartPtr<Element2D>& element, const Scene2D& scene,
                                                 SmartPtr<zelk::Annotation>& object)
{
    std::vector<SmartPtr<SelectionItem>> items;
    zelservices::SelectableItems collect(items);
    if (auto* legacy = dynamic_cast<Annotation2D*>(element.get())) {
        object = legacy->GetAnnotation();
        element->Accept(collect);
    } else if (Annotation2DX30* current = element->AsAnnotationX30()) {
        const SmartPtr<zelk::AnnoSet>& set = scene.GetAnnoSet();
        // Without an annotation set or an id path there is nothing to look up. The object is then
        // null and the list of items empty, so the annotation is still listed but with no markups.
        object = set && !current->GetIDPath().empty() ? set->FindAnnotationByPath(current->GetIDPath())
                                                      : SmartPtr<zelk::Annotation>();
        if (object)
            collect.Visit(MakeSmart<Annotation2D>(object));
    }
    return items;
}

// Annotations lie outside the parts: the walk does not go into a part's lines.
void GatherAnnotations(const Node2D& node, std::vector<SmartPtr<Element2D>>& found)
{
    // Goes through the tree depth first and collects annotations in tree order. A part is skipped
    // with its whole subtree. A temporary annotation is not collected, yet the walk goes on below
    // it, as it does below a collected one.
    for (const SmartPtr<Node2D>& child : node.GetChildren()) {
        Element2D* element = child->AsElement();
        if (element && element->GetTypeBit() == Element2D::SbomInstanceTypeBit)
            continue;
        if (element && zelrender::IsAnnotationElement(*element) && !element->IsTemporary())
            found.push_back(SmartPtr<Element2D>(element));
        GatherAnnotations(*child, found);
    }
}

} // namespace

// Fills the annotation list on the first call after a Refresh that changed something and returns
// at once on later ones. State and Pick both call it before reading m_annotations. The positions
// are computed with m_frame, so they fit the picture of the present revision.
void EditorSession::ListAnnotations()
{
    if (!m_annotations_stale)
        return;
    m_annotations.clear();
    std::vector<SmartPtr<Element2D>> elements;
    GatherAnnotations(*m_scene->GetDocument2D()->GetTree(), elements);
    for (const SmartPtr<Element2D>& element : elements) {
        AnnotationEntry entry;
        entry.eid = element->GetId();
        entry.kind = std::string(element->GetTypeName().view());
        entry.visible = !element->IsHidden();
        SmartPtr<zelk::Annotation> object;
        for (const SmartPtr<SelectionItem>& item : MarkupItems(element, *m_scene, object)) {
            const auto* markup = dynamic_cast<const ObjectSelectionItem*>(item.get());
            // A position needs both the markup and the annotation object whose transform places
            // it; an item that lacks either is left out.
            if (!markup || !markup->GetMarkup() || !object)
                continue;
            // The position is in the annotation's own coordinates. The object's transform places
            // it in the figure, ToPixels in the picture, and the division takes the scale out
            // again: with a page scale of 4, pixel 200 is given as 50.
            const DPoint3D& at = markup->GetMarkup()->location.position;
            // In the picture's own units (page millimetres), as its lines are written.
            const DPoint2D shown = m_frame.ToPixels(object->GetTransform().Transform(DPoint2D(at.x, at.y)));
            entry.markups.push_back(Markup{markup->GetMarkup()->id, item->Describe(), shown.x / m_frame.page_scale,
                                           shown.y / m_frame.page_scale});
        }
        if (Annotation2DX30* current = element->AsAnnotationX30())
            entry.path = std::string(current->GetIDPath().view());
        else if (object)
            entry.path = std::string(object->GetPath().view());
        // The last step of the path, or the whole path if it has no slash. An empty path, or one
        // that ends in a slash, leaves no name, and the kind with the element id takes its place.
        entry.name = entry.path.substr(entry.path.find_last_of('/') + 1);
        if (entry.name.empty())
            entry.name = entry.kind + " " + std::to_string(entry.eid);
        m_annotations.push_back(std::move(entry));
    }
    m_annotations_stale = false;
}

// Tells what lies under an element id of the picture. Annotations are looked at first and answer
// with their markups and possible actions; other ids are looked up in the map from elements to
// part instances. An id in neither gets a 404.
Reply EditorSession::Pick(const json& request)
{
    auto id = request.find("id");
    if (id == request.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > 0xffffffffu)
        return Refusal(400, "a pick names an element \"id\"");
    // The walk over the selectable items covers the whole scene, so its result is kept until a
    // Refresh marks it stale. For an element met more than once, the first instance stays.
    if (m_pick_stale) {
        std::vector<SmartPtr<SelectionItem>> items;
        zelservices::SelectableItems collect(items);
        m_scene->Accept(collect);
        m_instance_of.clear();
        for (const SmartPtr<SelectionItem>& item : items)
            if (auto* part = dynamic_cast<SbomInstanceSelectionItem2D*>(item.get()))
                m_instance_of.emplace(part->GetElement()->GetId(), part->GetInstance()->GetId());
        m_pick_stale = false;
    }
    ListAnnotations();
    const unsigned wanted = id->get<unsigned>();
    for (const AnnotationEntry& entry : m_annotations) {
        if (entry.eid != wanted)
            continue;
        json markups = json::array();
        for (const Markup& markup : entry.markups)
            markups.push_back(json{{"id", markup.id}, {"item", markup.item}, {"x", markup.x}, {"y", markup.y}});
        Reply reply;
        reply.body = json{{"element", entry.eid},
                          {"annotation", entry.eid},
                          {"kind", entry.kind},
                          {"name", entry.name},
                          {"path", entry.path},
                          {"visible", entry.visible},
                          {"markups", std::move(markups)},
                          {"actions", json::array({"hide", "show", "delete"})}};
        return reply;
    }
    auto found = m_instance_of.find(id->get<unsigned>());
    if (found == m_instance_of.end())
        return Refusal(404, "element " + std::to_string(id->get<std::uint64_t>()) + " is not something to pick");
    Reply reply;
    reply.body = json{{"element", found->first}, {"instance", found->second}};
    return reply;
}

// The shared end of Save and SaveAs. The path and the saved mark change only after the write
// succeeded, so after a failure the session still belongs to the old file and stays dirty if it
// was. MarkSaved comes before State, which reports the dirty flag, and asking with the present
// revision keeps the picture out of the answer.
Reply EditorSession::Written(const std::string& path)
{
    // SaveDeltas reports only success or failure, so errno is compared before and after it. A
    // value left over from an earlier call is then not given as the reason.
    const int error = errno;
    if (!m_scene->GetDocument2D()->SaveDeltas(path)) {
        const int cause = errno != error ? errno : 0;
        return Refusal(500, "cannot write " + fs::path(path).filename().string() +
                                (cause ? std::string(": ") + std::strerror(cause) : std::string()) +
                                " (the file on disk is as it was)");
    }
    m_document_path = path;
    MarkSaved();
    Reply reply = State(m_revision);
    reply.body["saved"] = fs::path(path).filename().string();
    return reply;
}

Reply EditorSession::Save(const json&) { return Written(m_document_path); }

// Writes the figure under another name in the document's folder, and later saves go to that file.
// Staying in one folder also keeps the image folder set in Open right. An existing file is
// replaced only when the request says "overwrite", and this includes the document's own file.
Reply EditorSession::SaveAs(const json& request)
{
    auto name = request.find("name");
    if (name == request.end() || !name->is_string())
        return Refusal(400, "Save as names a file: {\"name\": \"figure.fig\"}");
    std::string why;
    if (!PlainFileName(name->get<std::string>(), why))
        return Refusal(400, why);
    const fs::path target = fs::absolute(m_document_path).parent_path() / name->get<std::string>();
    std::error_code ec;
    // symlink_status does not follow links, so a link is refused as not being a plain file, and
    // the figure is not written through it to a file elsewhere.
    const fs::file_status status = fs::symlink_status(target, ec);
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status))
            return Refusal(409, target.filename().string() + " exists and is not a plain file");
        // Compares the files themselves and not their names, so a second hard link to the model is
        // recognised too. It stands before the overwrite check, so confirming cannot replace the
        // model.
        if (!m_model_path.empty() && fs::equivalent(target, m_model_path, ec))
            return Refusal(409, target.filename().string() + " is the model: the figure is not written over it");
        if (!request.value("overwrite", false))
            return Refusal(409, target.filename().string() + " exists: confirm to replace it");
    }
    return Written(target.string());
}

// Populates the figure anew from the model and reports how the document's deltas fared. The model
// is first looked for and read by another process, so a missing or unreadable one is refused
// before the scene is prepared. Names, report and picture are renewed only after the population
// succeeded.
Reply EditorSession::Regenerate(const json& request, RegenerationProgress& progress)
{
    if (m_model_path.empty())
        return Refusal(409, "no model to regenerate from: start fig2d serve with --model MODEL");
    if (std::error_code ec; !fs::is_regular_file(m_model_path, ec))
        return Refusal(422, "the regeneration failed: the model " + fs::path(m_model_path).filename().string() +
                                " is not there any more (moved or deleted?); the figure is as it was");
    progress.SetStage("trying the model");
    if (const std::string fault = TryModel(m_model_path); !fault.empty())
        return Refusal(422, "the regeneration failed: " + fault + " (the figure is as it was)");
    const SmartPtr<Document2D>& document = m_scene->GetDocument2D();
    PrepareRegeneration(*m_scene, false, true, *m_populator);
    // Tried above in a process of its own; read here in this one.
    m_populator->SetReadTimeLimit(0);
    // The observer holds a reference to the caller's progress object, while the populator lives on
    // in the session. It is therefore taken off again after the run, before either outcome is
    // handled.
    m_populator->SetStageObserver([&progress](const char* stage) { progress.SetStage(stage); });
    const SmartPtr<AsyncEvent> done = MakeSmart<AsyncEvent>();
    document->Regenerate(done.get());
    // The regeneration reports through the event, so the kernel's pending work is run before the
    // event is read. An event that is still not complete counts as a failure, just like one that
    // ended with another status.
    m_kernel->RunPending();
    m_populator->SetStageObserver(nullptr);
    if (!done->IsComplete() || done->GetEventStatus() != BaseAsyncEvent::EVENT_COMPLETED) {
        const std::string message = m_populator->GetMessage().empty() ? "the population failed" : m_populator->GetMessage();
        return Refusal(422, "the regeneration failed: " + message + " (the figure is as it was)");
    }
    progress.SetStage("drawing the figure");
    // Must come before Refresh, which looks the names up while it collects the parts: the revised
    // model may have renamed some.
    ReadPartNames(m_populator->GetParts());
    json lines = json::array();
    std::size_t resolved = 0, unresolved = 0;
    const std::vector<Delta2DReport> reports = document->ReportDeltas();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Delta2DReport& report = reports[i];
        json passes = json::array();
        for (IdentityMatchPass pass : report.targets.passes)
            passes.push_back(PassText(pass));
        // Only a delta that found nothing counts as unresolved; partly resolved and kept ones
        // count as resolved. Three resolved, one partly and one unresolved give 4 and 1.
        const bool lost = report.resolution == Delta2D::Resolution::Unresolved;
        (lost ? unresolved : resolved) += 1;
        // Filled only where something was lost, in words that depend on how many elements the
        // delta names: one, several or none. A partly resolved delta that names 5 elements and
        // found 3 reads "2 of the elements it names are gone".
        std::string reason;
        if (lost)
            reason = report.targets.named == 1 ? "the element it names is not in the new figure"
                     : report.targets.named > 1  ? "none of the " + std::to_string(report.targets.named) +
                                                      " elements it names is in the new figure"
                                                 : "what it acts on is not in the new figure";
        else if (report.resolution == Delta2D::Resolution::Partly)
            reason = std::to_string(report.targets.named - report.targets.found) + " of the elements it names are gone";
        lines.push_back(json{{"number", i + 1},
                             {"type", std::string(report.type.view())},
                             {"resolution", ResolutionKey(report)},
                             {"text", ResolutionText(report)},
                             {"found", report.targets.found},
                             {"named", report.targets.named},
                             {"passes", std::move(passes)},
                             {"reason", reason}});
    }
    // Kept in the session, so later answers of State repeat this report until the next successful
    // regeneration replaces it.
    m_report = json{{"deltas", std::move(lines)}, {"resolved", resolved}, {"unresolved", unresolved}};
    // The population may have replaced any element, so ids, render information and picture are all
    // rebuilt. The undo history does not record the change; the flag set next keeps the document
    // dirty until it is saved.
    Refresh(true);
    m_changed_outside_history = true;
    return State(SinceOf(request));
}

} // namespace fig2d::serve
