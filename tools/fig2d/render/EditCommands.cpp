// "fig2d document edit" and "fig2d document select": undoable edits of a stored document
// through the operation handler and the kernel's undo history, and the items a user can pick.
#include "tools/fig2d/Commands.h"
#include "tools/fig2d/ColourText.h"
#include "tools/fig2d/FigureElements.h"
#include "tools/fig2d/render/FigureLoading.h"
#include "tools/render/PictureSettings.h"

#include <zelservices/operations/OperationHandler.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/services/Operation.h>
#include <zelservices/visitors/SelectableItems.h>

#include <charconv>
#include <functional>
#include <map>
#include <ostream>

namespace fig2d {
namespace {

using namespace zelk;
using namespace zelk::illustration2d;

constexpr const char* kEditUsage =
    "usage: fig2d document edit FILE [--hide IDS] [--show IDS] [--show-all] [--isolate IDS] [--delete IDS] "
    "[--background #RRGGBB|r,g,b] [--hidden-lines phantom|dashed|off] [--undo N] [--redo N] -o OUT\n";

// Accepts plain decimal digits only: from_chars reads no sign for an unsigned value and no blanks,
// and the end test refuses "12a". A number too large for unsigned sets ec and fails too. The value
// is meaningful only when true is returned.
bool ParseNumber(const std::string& text, unsigned& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The elements of the ids "3,7,12", in that order, looked up among those the figure holds now;
// false (with a message) for a bad or unknown id, or one that an earlier option deleted.
bool ParseIds(const std::string& option, const std::string& text, const std::map<unsigned, SmartPtr<Element2D>>& byId,
              const std::map<unsigned, std::string>& deletedBy, std::vector<SmartPtr<Element2D>>& elements,
              std::ostream& err)
{
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        unsigned id = 0;
        if (!ParseNumber(part, id)) {
            err << "fig2d: element ids are numbers separated by commas, not \"" << text << "\"\n";
            return false;
        }
        auto found = byId.find(id);
        if (found == byId.end()) {
            auto deleted = deletedBy.find(id);
            if (deleted != deletedBy.end())
                err << "fig2d: " << option << " " << text << ": element " << id << " was deleted by the earlier "
                    << deleted->second << "; nothing saved\n";
            else
                err << "fig2d: the document has no element with id " << id << '\n';
            return false;
        }
        elements.push_back(found->second);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

int Edit(const Arguments& args, std::ostream& out, std::ostream& err)
{
    if (args.empty() || args[0].empty() || args[0][0] == '-') {
        err << kEditUsage;
        return kExitUsage;
    }
    const std::string& input = args[0];
    // Checked in full before anything is loaded.
    struct Option {
        std::string name, value;
    };
    std::vector<Option> options;
    std::string output;
    unsigned undos = 0, redos = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool takesValue = a == "--hide" || a == "--show" || a == "--isolate" || a == "--delete" ||
                          a == "--background" || a == "--hidden-lines" || a == "--undo" || a == "--redo" ||
                          a == "-o";
        if (a == "--show-all") {
            options.push_back({a, ""});
        } else if (takesValue && i + 1 < args.size()) {
            const std::string& value = args[++i];
            if (a == "-o")
                output = value;
            else if (a == "--undo" || a == "--redo") {
                unsigned n = 0;
                if (!ParseNumber(value, n)) {
                    err << "fig2d: " << a << " takes a count, not \"" << value << "\"\n";
                    return kExitUsage;
                }
                (a == "--undo" ? undos : redos) = n;
            } else {
                Color ignored;
                if (a == "--background" && !ParseColour(value, ignored)) {
                    err << "fig2d: --background takes a colour " << kColourForms << ", not \"" << value << "\"\n";
                    return kExitUsage;
                }
                zelrender::HiddenLines mode;
                if (a == "--hidden-lines" && !zelrender::ParseHiddenLines(value, mode)) {
                    err << "fig2d: --hidden-lines takes phantom, dashed or off, not \"" << value << "\"\n";
                    return kExitUsage;
                }
                options.push_back({a, value});
            }
        } else {
            err << kEditUsage;
            return kExitUsage;
        }
    }
    if (output.empty()) {
        err << kEditUsage;
        return kExitUsage;
    }
    if (!CheckOutput(output, {input}, err))
        return kExitFailure;

    ScopedKernel kernel;
    LoadedFigure figure;
    if (!LoadFigure(input, figure, err))
        return kExitFailure;
    if (!figure.isDocument) {
        err << input << ": not a stored document (figure content holds no edits)\n";
        return kExitFailure;
    }
    // Each option's ids are looked up when its edit runs: a deletion takes elements (and those
    // below them) out of the figure, and an edit of them later would make a delta that never
    // resolves.
    std::map<unsigned, SmartPtr<Element2D>> byId = ElementsById(*figure.scene);
    std::map<unsigned, std::string> deletedBy; // id -> the option that deleted it
    zelservices::OperationHandler handler;
    for (const Option& option : options) {
        std::vector<SmartPtr<Element2D>> elements;
        if (option.name == "--hidden-lines") {
            // A setting of the document's pictures, kept with its population (not an undoable edit).
            zelk::SaveIlluSettings* settings = zelrender::SaveSettingsOf(*figure.scene->GetDocument2D());
            zelrender::HiddenLines mode;
            if (!settings || !zelrender::ParseHiddenLines(option.value, mode)) {
                err << input << ": the document holds no population to draw hidden lines of\n";
                return kExitFailure;
            }
            zelrender::SetHiddenLines(*settings, mode);
            out << "done: hidden lines " << option.value << '\n';
            continue;
        }
        if (option.name != "--show-all" && option.name != "--background" &&
            !ParseIds(option.name, option.value, byId, deletedBy, elements, err))
            return kExitFailure;
        // A deletion passes over hidden elements: it would save a record that deletes nothing.
        if (option.name == "--delete")
            for (const SmartPtr<Element2D>& element : elements)
                if (element->IsHidden()) {
                    err << "fig2d: --delete " << option.value << ": element " << element->GetId()
                        << " is hidden, and a deletion passes over hidden elements; nothing saved\n";
                    return kExitFailure;
                }
        if (option.name == "--hide")
            handler.HideElements(figure.scene, elements, true);
        else if (option.name == "--show")
            handler.HideElements(figure.scene, elements, false);
        else if (option.name == "--show-all")
            handler.ShowAll(figure.scene);
        else if (option.name == "--isolate")
            handler.IsolateElements(figure.scene, elements);
        else if (option.name == "--delete")
            handler.DeleteElements(figure.scene, elements);
        else if (option.name == "--background") {
            Color colour;
            ParseColour(option.value, colour);
            // The level a stored background record is read back with, so that the colour shows
            // now as it will once the document is loaded again.
            handler.SetBackgroundColor(figure.scene, colour, BackgroundOf(*figure.scene),
                                       kStoredBackgroundLevel);
        }
        out << "done: " << kernel->GetUndoHistory().GetUndoOperation()->GetName() << '\n';
        if (option.name == "--delete") {
            std::map<unsigned, SmartPtr<Element2D>> left = ElementsById(*figure.scene);
            for (const auto& [id, element] : byId)
                if (!left.count(id))
                    deletedBy.emplace(id, option.name + " " + option.value);
            byId = std::move(left);
        }
    }
    UndoHistory& history = kernel->GetUndoHistory();
    for (unsigned i = 0; i < undos; ++i) {
        SmartPtr<Operation> operation = history.GetUndoOperation();
        if (!operation) {
            err << "fig2d: nothing left to undo after " << i << " of " << undos << " undos\n";
            return kExitFailure;
        }
        history.Undo();
        out << "undone: " << operation->GetName() << '\n';
    }
    for (unsigned i = 0; i < redos; ++i) {
        SmartPtr<Operation> operation = history.GetRedoOperation();
        if (!operation) {
            err << "fig2d: nothing left to redo after " << i << " of " << redos << " redos\n";
            return kExitFailure;
        }
        history.Redo();
        out << "redone: " << operation->GetName() << '\n';
    }
    if (!Written(figure.scene->GetDocument2D()->SaveDeltas(output), err))
        return kExitFailure;
    out << "wrote " << output << " with " << figure.scene->GetDocument2D()->GetDeltas().size() << " deltas\n";
    return kExitOk;
}

// Loads the figure as Edit does but takes figure content as well as stored documents, since it
// changes nothing. The visitor fills items through the reference it was given, and each item then
// describes itself on a line, followed by the total.
int Select(const Arguments& args, std::ostream& out, std::ostream& err)
{
    ScopedKernel kernel;
    LoadedFigure figure;
    if (!LoadFigure(args[0], figure, err))
        return kExitFailure;
    std::vector<SmartPtr<SelectionItem>> items;
    zelservices::SelectableItems collect(items);
    figure.scene->Accept(collect);
    for (const SmartPtr<SelectionItem>& item : items)
        out << item->Describe() << '\n';
    out << items.size() << " selectable items\n";
    return kExitOk;
}

const Registration s_edit_commands{
    {"document", "edit",
     "FILE [--hide IDS] [--show IDS] [--show-all] [--isolate IDS] [--delete IDS] [--background #RRGGBB|r,g,b] "
     "[--hidden-lines phantom|dashed|off] [--undo N] [--redo N] -o OUT",
     "edit a stored document through undoable operations and save it", 3, 64, Edit},
    {"document", "select", "FILE", "list what a user can pick in a document or figure", 1, 1, Select},
};

} // namespace
} // namespace fig2d
