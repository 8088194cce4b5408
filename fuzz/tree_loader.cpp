// Fuzzing the tree loader: any input either loads within the limits or fails with a status and
// no tree; a tree saved and loaded again is the same tree; each limit admits the tree exactly at
// its size and refuses it one below.
#include <zelservices/platform/storage/ContentFile.h>

#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace zelk;
using zelfuzz::Check;

// The depth and the number of nodes and properties of the tree, the top node included.
std::pair<std::uint64_t, std::uint64_t> Measure(const SerializedContentElement& top)
{
    std::uint64_t deepest = 0;
    std::uint64_t entries = 0;
    std::vector<std::pair<const SerializedContentElement*, std::uint64_t>> work{{&top, 1}};
    while (!work.empty()) {
        auto [node, depth] = work.back();
        work.pop_back();
        ++entries;
        deepest = std::max(deepest, depth);
        for (std::size_t i = 0; i < node->GetEntryCount(); ++i) {
            if (const SerializedContentElement* child = node->GetEntry(i).GetNode())
                work.emplace_back(child, depth + 1);
            else
                ++entries;
        }
    }
    return {deepest, entries};
}

ContentLoadStatus StatusWith(std::string_view text, const ContentFileLimits& limits)
{
    SmartPtr<SerializedContentElement> tree;
    const ContentLoadResult result = LoadContentText(text, tree, limits);
    Check(static_cast<bool>(tree) == static_cast<bool>(result), "a tree handed out with a failure, or none with success");
    return result.status;
}

// Rebuilds what it is told of a tree, skipping the nodes whose names start with 's' and asking
// for those that start with 'w' whole (each must come with its node).
class Rebuilder : public SerializedContentVisitor {
public:
    SmartPtr<SerializedContentElement> top;

    bool StartElement(const Symbol& name, const SerializedContentElement* node) override
    {
        if (ReadsNode(name))
            Check(node && node->GetName() == name, "a node read whole was not handed over");
        if (!top) {
            top = SerializedContentElement::CreateTopElement(name);
            m_open.push_back(top.get());
        } else {
            if (!name.view().empty() && name.view()[0] == 's')
                return false;
            m_open.push_back(m_open.back()->StartContent(name));
        }
        return true;
    }
    bool EndElement(const Symbol&) override
    {
        Check(!m_open.empty(), "a node ended that was not started");
        m_open.back()->EndContent();
        m_open.pop_back();
        return true;
    }
    bool ReadsNode(const Symbol& name) const override { return !name.view().empty() && name.view()[0] == 'w'; }
#define ZEL_REBUILD(tag, type)                                                                     \
    void Visit(const Symbol& name, const type& value) override                                     \
    {                                                                                              \
        Check(!m_open.empty(), "a property outside any node");                                     \
        m_open.back()->AddProperty(name, value);                                                   \
    }
    ZEL_CONTENT_VALUE_TYPES(ZEL_REBUILD)
#undef ZEL_REBUILD

private:
    std::vector<SerializedContentElement*> m_open;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ContentFileLimits limits = zelfuzz::InputLimits();
    SmartPtr<SerializedContentElement> tree;
    const ContentLoadResult result = LoadContentText(text, tree, limits);
    // Read straight into a visitor: the verdict of the tree loader, and what a visit of its tree
    // tells.
    Rebuilder streamed;
    const ContentLoadResult visited = VisitContentText(text, streamed, limits);
    Check(visited.status == result.status && visited.description == result.description &&
              visited.line == result.line && visited.column == result.column,
          "a reading into a visitor and a load differ: " + visited.description + " / " + result.description);
    if (result) {
        Rebuilder fromTree;
        tree->Visit(fromTree);
        Check(streamed.top && streamed.top->IsSameContent(*fromTree.top),
              "a reading into a visitor reports otherwise than a visit of the loaded tree");
    }
    if (!result) {
        Check(!tree, "a failed load handed out a tree");
        Check(result.status != ContentLoadStatus::Ok && !result.description.empty(), "a failure without a description");
        return 0;
    }
    Check(static_cast<bool>(tree), "a successful load handed out no tree");
    const auto [depth, entries] = Measure(*tree);
    Check(depth <= limits.max_depth && entries <= limits.max_entries, "a tree beyond the limits was loaded");

    // Saved and loaded again: the same tree, and the same text when saved once more.
    const std::string saved = WriteContentText(*tree);
    SmartPtr<SerializedContentElement> reloaded;
    const ContentLoadResult again = LoadContentText(saved, reloaded, {});
    Check(static_cast<bool>(again), "a saved tree does not load: " + again.description);
    Check(reloaded->IsSameContent(*tree), "a saved and reloaded tree differs");
    Check(WriteContentText(*reloaded) == saved, "a reloaded tree is saved differently");

    // Each limit holds exactly.
    const ContentFileLimits exact{size, depth, entries};
    Check(StatusWith(text, exact) == ContentLoadStatus::Ok, "refused at limits equal to its own size");
    Check(StatusWith(text, {size - 1, depth, entries}) == ContentLoadStatus::TooBig, "one byte over the limit passed");
    Check(StatusWith(text, {size, depth - 1, entries}) == ContentLoadStatus::TooDeep, "one level over the limit passed");
    Check(StatusWith(text, {size, depth, entries - 1}) == ContentLoadStatus::TooManyEntries,
          "one entry over the limit passed");
    return 0;
}
