// Hostile figure content: seeded mutations of real figure trees, read through the content reader
// front in both annotation modes, written again and dropped: no crash, no leak, no broken scene,
// and the caller's event completed exactly once.
#include <zelservices/content/Deserialize2DContent.h>

#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/services/Annotation.h>
#include <zelservices/platform/storage/ContentFile.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/illustration2d/SettingXMLDefinitions.h>
#include "samples/builder/SampleFigure.h"

#include "tests/support/ContentTestSupport.h"
#include "tests/support/SceneChecks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using zeltest::CountingEvent;
using zeltest::Fixture;
using zeltest::ReadAndDrop;

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::XMLDefinitions;
using zelservices::illustration2d::Deserialize2DContent;
using zelservices::illustration2d::Serialize2DContent;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Adding one to this wraps to 0, which makes it and its neighbour kMaxU32 - 1 the edge for code
// that counts on from the highest id it has read.
constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// splitmix64: the same sequence on every platform and standard library.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next()
    {
        // Only this addition changes the state; the lines below scramble a copy of it. Unsigned
        // arithmetic wraps by definition, so no step overflows, and a seed of 0 works like any
        // other.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, n); 0 for n 0.
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
    // Percent(5) holds for the draws 0 to 4 out of 0 to 99, so 0 never holds and 100 always does.
    // Each call uses up one draw, even when the answer is certain.
    bool Percent(unsigned p) { return Below(100) < p; }
    // The array's length is deduced, so a table can grow without its callers changing. A longer
    // table does change which values a given seed picks.
    template <class T, std::size_t N> const T& Pick(const T (&values)[N]) { return values[Below(N)]; }

private:
    // Each draw moves this state on, so adding, removing or reordering a draw anywhere in the
    // mutations changes the mutants that follow for the same seed.
    std::uint64_t m_state;
};

// ---------------------------------------------------------------------------------------------
// A content tree held flat, so that mutations can take nodes out, copy and move them.

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Exactly one of the two members is in use: a property with child at kNone, or no property and an
// index into FlatTree::nodes. An index, unlike a pointer, stays right when the nodes vector grows
// or the whole tree is copied.
struct FlatEntry {
    std::optional<ContentEntry> property; // empty for a child node
    std::size_t child = kNone;
};

// Properties and child nodes share one list because their order relative to each other is part of
// the content, and ReorderEntry changes just that. The parent is kNone for the top node and for a
// node that has been taken out.
struct FlatNode {
    Symbol name;
    std::vector<FlatEntry> entries;
    std::size_t parent = kNone;
};

// For a reachable node, parent and the parent's entries must agree: the node is listed there once,
// and its parent field names that node. Whoever changes one side has to change the other, since
// Detach, IsWithin and Describe go by the parent field while Build and Reachable go by the
// entries.
struct FlatTree {
    std::vector<FlatNode> nodes; // nodes[0] is the top node; unreachable ones are left in place

    // Flattens the tree with a work list instead of recursion, so depth costs no call stack.
    // Indices do not follow document order: for a top with children A and B, A becomes 1 and B 2,
    // but B is expanded first and its first child becomes 3. The order within each node's entries
    // is kept.
    explicit FlatTree(const SerializedContentElement& top)
    {
        std::vector<std::pair<const SerializedContentElement*, std::size_t>> work{{&top, 0}};
        nodes.push_back({top.GetName(), {}, kNone});
        while (!work.empty()) {
            auto [source, index] = work.back();
            work.pop_back();
            for (std::size_t i = 0; i < source->GetEntryCount(); ++i) {
                const ContentEntry& entry = source->GetEntry(i);
                if (const SerializedContentElement* child = entry.GetNode()) {
                    // This push may reallocate nodes, so the parent is looked up by index again on
                    // the next line instead of being held as a reference.
                    nodes.push_back({child->GetName(), {}, index});
                    nodes[index].entries.push_back({std::nullopt, nodes.size() - 1});
                    work.emplace_back(child, nodes.size() - 1);
                } else {
                    nodes[index].entries.push_back({entry, kNone});
                }
            }
        }
    }

    // Turns the entries reachable from node 0 back into a content tree. Nodes that were dropped or
    // left behind by a mutation are simply not visited. The flat tree is left unchanged, so it can
    // be built from repeatedly.
    SmartPtr<SerializedContentElement> Build() const
    {
        SmartPtr<SerializedContentElement> top = SerializedContentElement::CreateTopElement(nodes[0].name);
        std::vector<std::pair<std::size_t, SerializedContentElement*>> work{{0, top.get()}};
        while (!work.empty()) {
            auto [index, target] = work.back();
            work.pop_back();
            std::vector<ContentEntry> entries;
            for (const FlatEntry& entry : nodes[index].entries) {
                if (entry.property) {
                    entries.push_back(*entry.property);
                    continue;
                }
                // The child goes into its parent's list while still empty and is filled in a later
                // pass through the raw pointer in the work list. That pointer outlives this
                // SmartPtr, so it depends on the entry made from the child to keep the node alive.
                SmartPtr<SerializedContentElement> child(new SerializedContentElement(nodes[entry.child].name));
                entries.push_back(ContentEntry::MakeNode(child.get()));
                work.emplace_back(entry.child, child.get());
            }
            target->TakeEntries(entries, 0);
        }
        return top;
    }

    // The nodes reachable from the top, in document order.
    std::vector<std::size_t> Reachable() const
    {
        // Children are pushed last to first, so the first one is popped next and its whole subtree
        // comes before its sibling. Index 0 is always the first result, which lets callers leave
        // out the top node with 1 + Below(size - 1) and rely on the list not being empty.
        std::vector<std::size_t> out;
        std::vector<std::size_t> work{0};
        while (!work.empty()) {
            const std::size_t index = work.back();
            work.pop_back();
            out.push_back(index);
            const auto& entries = nodes[index].entries;
            for (auto it = entries.rbegin(); it != entries.rend(); ++it)
                if (!it->property)
                    work.push_back(it->child);
        }
        return out;
    }

    // Climbs the parent fields until it meets the ancestor or runs out at kNone. A node counts as
    // within itself, which MoveNode needs in order to refuse moving a node under itself.
    bool IsWithin(std::size_t node, std::size_t ancestor) const
    {
        for (std::size_t at = node; at != kNone; at = nodes[at].parent)
            if (at == ancestor)
                return true;
        return false;
    }

    // Where the node stands among its parent's entries.
    std::size_t PositionInParent(std::size_t node) const
    {
        // The node must have a parent; for the top node or a detached one this would index nodes
        // with kNone. The position counts properties as well as child nodes, so it can be used
        // directly for erasing and inserting.
        const auto& entries = nodes[nodes[node].parent].entries;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (!entries[i].property && entries[i].child == node)
                return i;
        return kNone;
    }

    // Takes the node out of its parent's list but keeps its own entries, so a whole subtree moves
    // along. The parent field is cleared last because finding the position depends on it.
    void Detach(std::size_t node)
    {
        auto& entries = nodes[nodes[node].parent].entries;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(PositionInParent(node)));
        nodes[node].parent = kNone;
    }

    // The node must be detached, or it would be listed in two places and Build would write it
    // twice. A position past the end is clamped and means appending.
    void Attach(std::size_t node, std::size_t parent, std::size_t position)
    {
        auto& entries = nodes[parent].entries;
        position = std::min(position, entries.size());
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(position), FlatEntry{std::nullopt, node});
        nodes[node].parent = parent;
    }

    // A deep copy of the node's subtree, not attached anywhere.
    std::size_t CloneSubtree(std::size_t node)
    {
        // The size before the push is the index the copy is about to get.
        const std::size_t copy = nodes.size();
        nodes.push_back({nodes[node].name, {}, kNone});
        std::vector<std::pair<std::size_t, std::size_t>> work{{node, copy}};
        while (!work.empty()) {
            auto [source, target] = work.back();
            work.pop_back();
            // Copied on purpose: the pushes below can reallocate nodes, and a reference to the
            // source's entries would then dangle in the middle of the loop.
            const std::vector<FlatEntry> entries = nodes[source].entries;
            for (const FlatEntry& entry : entries) {
                if (entry.property) {
                    nodes[target].entries.push_back(entry);
                    continue;
                }
                nodes.push_back({nodes[entry.child].name, {}, target});
                nodes[target].entries.push_back({std::nullopt, nodes.size() - 1});
                work.emplace_back(entry.child, nodes.size() - 1);
            }
        }
        return copy;
    }

    // Every (node, entry position) of a reachable property, optionally only of that name.
    std::vector<std::pair<std::size_t, std::size_t>> Properties(const Symbol* name = nullptr) const
    {
        // Each pair stays valid only until that node's entries change, so the mutations pick one
        // and edit it at once. A null name selects every property.
        std::vector<std::pair<std::size_t, std::size_t>> out;
        for (std::size_t node : Reachable()) {
            const auto& entries = nodes[node].entries;
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (entries[i].property && (!name || entries[i].property->GetName() == *name))
                    out.emplace_back(node, i);
        }
        return out;
    }
};

// ---------------------------------------------------------------------------------------------
// The vocabulary mutations draw from.

const std::vector<Symbol>& NodeNames()
{
    // Built on the first call, so it does not matter whether the library's own static names are
    // initialized before this file's. Mutations pick by index: inserting or reordering a name
    // changes what the existing seeds produce.
    static const std::vector<Symbol> names = {
        XMLDefinitions::s_populated_content, XMLDefinitions::s_root, XMLDefinitions::s_group,
        XMLDefinitions::s_anno_set, XMLDefinitions::s_annotation, XMLDefinitions::s_polyline,
        XMLDefinitions::s_bezier_path, XMLDefinitions::s_arc, XMLDefinitions::s_text, XMLDefinitions::s_callout,
        XMLDefinitions::s_inset, XMLDefinitions::s_symbol, XMLDefinitions::s_stamp_2d,
        XMLDefinitions::s_sbom_instance, XMLDefinitions::s_associated_elements, XMLDefinitions::s_identity,
        XMLDefinitions::s_geom_source_data_entry, SettingXMLDefinitions::s_setting2d, Element2D::CenterlineType,
        Element2D::LabelType, ConstStrings::zelCallout2D, ConstStrings::zelInset2D, ConstStrings::zelSymbol2D,
        ConstStrings::zelSymbol3DFlattened, ConstStrings::zelStamp2D, Symbol("stamp"), Symbol("markup"),
        XMLDefinitions::s_element_id, Symbol("unknown_node"),
    };
    return names;
}

const std::vector<Symbol>& PropertyNames()
{
    // Names are listed without their usual value types. InjectProperty and InjectNode draw the
    // type separately, so a name often arrives with a type its reader does not expect.
    static const std::vector<Symbol> names = {
        XMLDefinitions::s_content_version, XMLDefinitions::s_group_id, XMLDefinitions::s_group_member_id,
        XMLDefinitions::s_element_id, XMLDefinitions::s_layers_mask, XMLDefinitions::s_functions,
        XMLDefinitions::s_type_bit, XMLDefinitions::s_sbom_id_path, XMLDefinitions::s_anno_id_path,
        XMLDefinitions::s_point_list_entry, XMLDefinitions::s_geom_data_type, XMLDefinitions::s_geom_data_id,
        XMLDefinitions::s_points, XMLDefinitions::s_center, XMLDefinitions::s_v1, XMLDefinitions::s_v2,
        XMLDefinitions::s_start, XMLDefinitions::s_end, XMLDefinitions::s_text_pos, XMLDefinitions::s_text_str,
        XMLDefinitions::s_text_halign, XMLDefinitions::s_text_valign, XMLDefinitions::s_text_bbox_min,
        XMLDefinitions::s_text_bbox_max, XMLDefinitions::s_callout_position, XMLDefinitions::s_anchor_positions,
        XMLDefinitions::s_callout_type, XMLDefinitions::s_show_hidden, XMLDefinitions::s_label_stick_point,
        XMLDefinitions::s_label_align, XMLDefinitions::s_label_text, XMLDefinitions::s_position,
        XMLDefinitions::s_anchor_position, XMLDefinitions::s_border_points, XMLDefinitions::s_focus_points,
        XMLDefinitions::s_leader_type, XMLDefinitions::s_leader_width, XMLDefinitions::s_instance_id,
        XMLDefinitions::s_welded_id_list_entry, XMLDefinitions::s_stamp_extents_min,
        XMLDefinitions::s_stamp_extents_max, XMLDefinitions::s_image_filename, XMLDefinitions::s_image_data,
        XMLDefinitions::s_flip_hor, XMLDefinitions::s_flip_ver, XMLDefinitions::s_derived_from_symbol,
        XMLDefinitions::s_title, XMLDefinitions::s_description, XMLDefinitions::s_use_title,
        XMLDefinitions::s_use_description, SettingXMLDefinitions::s_setting2d_key,
        SettingXMLDefinitions::s_setting2d_level, SettingXMLDefinitions::s_setting2d_value,
        SettingXMLDefinitions::s_setting2d_inheritable, Symbol("id"), Symbol("path"), Symbol("transform_row0"),
        Symbol("markup_id"),
    };
    return names;
}

// Nodes that stand for structure rather than an element: moved into places they cannot be.
bool IsStructural(const Symbol& name)
{
    // The root, the annotation set and the annotation are element nodes as well (see
    // IsElementNode). MoveNode can therefore put an annotation set inside an annotation, a
    // structural node under an element.
    return name == XMLDefinitions::s_root || name == XMLDefinitions::s_group || name == XMLDefinitions::s_identity ||
           name == XMLDefinitions::s_anno_set || name == XMLDefinitions::s_annotation ||
           name == XMLDefinitions::s_associated_elements || name == SettingXMLDefinitions::s_setting2d;
}

bool IsElementNode(const Symbol& name)
{
    static const std::unordered_set<Symbol> elements = {
        XMLDefinitions::s_root,     XMLDefinitions::s_anno_set,      XMLDefinitions::s_annotation,
        XMLDefinitions::s_polyline, XMLDefinitions::s_bezier_path,   XMLDefinitions::s_arc,
        XMLDefinitions::s_text,     XMLDefinitions::s_callout,       XMLDefinitions::s_inset,
        XMLDefinitions::s_symbol,   XMLDefinitions::s_stamp_2d,      XMLDefinitions::s_sbom_instance,
        Element2D::CenterlineType,  Element2D::LabelType,
    };
    return elements.count(name) != 0;
}

std::string LongText(std::size_t length) { return std::string(length, 'a'); }

// A value of the type, drawn from ordinary and extreme ones.
ContentEntry ValueOfType(const Symbol& name, ContentValueType type, Random& rng)
{
    // Values that behave oddly in arithmetic: -0.0 equals 0 but divides to negative infinity, NaN
    // differs even from itself, squaring 1e308 overflows to infinity, and squaring denorm_min
    // underflows to 0.
    static const double doubles[] = {0, -0.0, 1, -1, 0.5, kNaN, kInf, -kInf, 1e308, -1e308,
                                     std::numeric_limits<double>::denorm_min()};
    static const float floats[] = {0, -0.0f, 1, 0.5f, std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::max()};
    // 0x80000000 is the first value that no longer fits a signed 32-bit integer, and the last two
    // leave an id counter at most one step before it wraps.
    static const std::uint32_t u32s[] = {0, 1, 2, 3, 6, 13, 32, 44, 100, 0x80000000u, kMaxU32 - 1, kMaxU32};
    static const std::int32_t i32s[] = {0, 1, 2, -1, 9, 100, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max()};
    // The cast comes before the shift because shifting a plain int by 63 is undefined.
    static const std::uint64_t u64s[] = {0, 1, 2, 101, 103, std::uint64_t(1) << 63,
                                         std::numeric_limits<std::uint64_t>::max()};
    // The texts mix id paths, file names, paths leading out of the image folder, a long-valued
    // alternative below and the names of nodes, since a string property of any meaning may receive
    // any of them.
    static const char* const texts[] = {"", "x", "/anno/callout-1", "/anno/inset-1", "/asm-1/shaft-1",
                                        "sample-stamp.png", "../sample-stamp.png", "/etc/passwd", "Magnifier",
                                        "Background", "root", "group"};
    auto number = [&] { return rng.Pick(doubles); };
    auto point = [&] { return DPoint2D(number(), number()); };
    auto text = [&]() -> Symbol { return rng.Percent(5) ? Symbol(LongText(4096)) : Symbol(rng.Pick(texts)); };
    switch (type) {
    case ContentValueType::Symbol:
        return ContentEntry::MakeProperty(name, text());
    case ContentValueType::Bool:
        return ContentEntry::MakeProperty(name, rng.Percent(50));
    case ContentValueType::Int8:
        return ContentEntry::MakeProperty(name, static_cast<std::int8_t>(rng.Next()));
    case ContentValueType::UInt8:
        // Half the values are 255; the others lie between 0 and 3, small enough to hit enumerators
        // and flags.
        return ContentEntry::MakeProperty(name, static_cast<std::uint8_t>(rng.Percent(50) ? 255 : rng.Below(4)));
    case ContentValueType::Int16:
        return ContentEntry::MakeProperty(name, static_cast<std::int16_t>(rng.Next()));
    case ContentValueType::UInt16:
        return ContentEntry::MakeProperty(name, static_cast<std::uint16_t>(rng.Next()));
    case ContentValueType::Int32:
        return ContentEntry::MakeProperty(name, rng.Pick(i32s));
    case ContentValueType::UInt32:
        return ContentEntry::MakeProperty(name, rng.Pick(u32s));
    case ContentValueType::Int64:
        return ContentEntry::MakeProperty(name, static_cast<std::int64_t>(rng.Next()));
    case ContentValueType::UInt64:
        return ContentEntry::MakeProperty(name, rng.Pick(u64s));
    case ContentValueType::Float:
        return ContentEntry::MakeProperty(name, rng.Pick(floats));
    case ContentValueType::Double:
        return ContentEntry::MakeProperty(name, number());
    case ContentValueType::Color:
        return ContentEntry::MakeProperty(name, Color(rng.Pick(floats), 0.5f, rng.Pick(floats), 1));
    case ContentValueType::DPoint2D:
        return ContentEntry::MakeProperty(name, point());
    case ContentValueType::DVec3:
        return ContentEntry::MakeProperty(name, DVec3(number(), number(), number()));
    case ContentValueType::DPoint3D:
        return ContentEntry::MakeProperty(name, DPoint3D(number(), number(), number()));
    case ContentValueType::FVec3:
        return ContentEntry::MakeProperty(name, FVec3(1, rng.Pick(floats), 0));
    case ContentValueType::Location: {
        Location location;
        location.position = DPoint3D(number(), number(), number());
        return ContentEntry::MakeProperty(name, location);
    }
    case ContentValueType::Image: {
        // Half the properties carry a null image. The others carry 0 to 7 bytes, so an image
        // object without a single byte is drawn too.
        ImagePtr image;
        if (rng.Percent(50))
            image = MakeSmart<zelimg::Image>(std::vector<std::uint8_t>(rng.Below(8), 0xAB));
        return ContentEntry::MakeProperty(name, image);
    }
    case ContentValueType::PointList: {
        PointList points;
        // About 3 in 100 lists get 50000 points, the others 0 to 5, so the empty list and the
        // single point come up regularly. Four in five points lie on a plain zigzag such as (8, 1)
        // for i = 8; the rest take their coordinates from the extreme doubles.
        const std::size_t count = rng.Percent(3) ? 50000 : rng.Below(6);
        points.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            points.push_back(rng.Percent(80) ? DPoint2D(double(i), double(i % 7)) : point());
        return ContentEntry::MakeProperty(name, points);
    }
    case ContentValueType::SymbolList: {
        SymbolList symbols;
        // A long list holds 2000 symbols. Since text() answers 4096 characters in about 5 of 100
        // calls, such a list carries roughly 100 long strings.
        const std::size_t count = rng.Percent(3) ? 2000 : rng.Below(4);
        for (std::size_t i = 0; i < count; ++i)
            symbols.push_back(text());
        return ContentEntry::MakeProperty(name, symbols);
    }
    case ContentValueType::Node:
        break;
    }
    // Reached only for Node, which is no property value. RandomType does not draw it and the
    // tree's property entries do not have it, so this line mainly gives the function a result on
    // every path.
    return ContentEntry::MakeProperty(name, false);
}

// The name of a value type, for failure messages.
std::string TypeName(ContentValueType type)
{
    // The strings are generated from the list macro, one for each tag, so indexing by the enum
    // value is right only while the list stands in the enum's order.
    static const char* const names[] = {
#define ZEL_NAME(tag, type) #tag,
        ZEL_CONTENT_VALUE_TYPES(ZEL_NAME)
#undef ZEL_NAME
    };
    return names[std::size_t(type)];
}

// Any value type (every type before Node is one).
ContentValueType RandomType(Random& rng)
{
    // Below excludes its bound, so Node itself is not drawn. This relies on the value types being
    // numbered from 0 without gaps and on Node coming straight after the last one.
    return static_cast<ContentValueType>(rng.Below(std::size_t(ContentValueType::Node)));
}

// The ids the tree's "group" nodes give themselves.
std::vector<std::uint32_t> GroupIds(const FlatTree& tree)
{
    // Matches the property by name on whatever node carries it, so an id injected into a polyline
    // counts too. Ids given twice are listed twice, which makes BendIds pick them more often.
    std::vector<std::uint32_t> ids;
    for (auto [node, at] : tree.Properties(&XMLDefinitions::s_group_id)) {
        const ContentEntry& entry = *tree.nodes[node].entries[at].property;
        // An earlier mutation of the same mutant may have given the property another type, so the
        // type is checked before the value is taken as a 32-bit id.
        if (entry.GetType() == ContentValueType::UInt32)
            ids.push_back(entry.Get<std::uint32_t>());
    }
    return ids;
}

// Where the node stands, as names and positions among the parent's child nodes from the top
// ("root.1/sbom_instance.0/polyline.2"); a node taken out of the tree is named alone.
std::string Describe(const FlatTree& tree, std::size_t node)
{
    std::string path;
    // Climbs from the node and stops before the top, whose name is left out of the path. Mutations
    // therefore describe a node before they detach it, while its parents can still be followed.
    for (std::size_t at = node; at != kNone && at != 0; at = tree.nodes[at].parent) {
        std::string step = tree.nodes[at].name.str();
        if (const std::size_t parent = tree.nodes[at].parent; parent != kNone) {
            std::size_t position = 0;
            for (const FlatEntry& entry : tree.nodes[parent].entries) {
                // Properties are not counted, so "polyline.2" is the third child node however many
                // properties stand before it. This differs from PositionInParent, which counts
                // every entry.
                if (entry.property)
                    continue;
                if (entry.child == at)
                    break;
                ++position;
            }
            step += "." + std::to_string(position);
        }
        path = path.empty() ? step : step + "/" + path;
    }
    // The path stays empty only for the top node itself, which is then given by its name.
    return path.empty() ? tree.nodes[node].name.str() : path;
}

// ---------------------------------------------------------------------------------------------
// Mutations: each changes the tree once and answers what it did ("" when it found nothing to do).

using Mutation = std::string (*)(FlatTree&, Random&);

std::string DropEntry(FlatTree& tree, Random& rng)
{
    const std::vector<std::size_t> nodes = tree.Reachable();
    const std::size_t node = nodes[rng.Below(nodes.size())];
    auto& entries = tree.nodes[node].entries;
    if (entries.empty())
        return "";
    const std::size_t at = rng.Below(entries.size());
    // The description is made before the erase, while the entry still exists and its child still
    // has a parent to build the path from.
    std::string what = entries[at].property ? entries[at].property->GetName().str() : Describe(tree, entries[at].child);
    // A dropped child's subtree stays in nodes but can no longer be reached, so later mutations do
    // not pick from it. Clearing the parent keeps both sides of the link in agreement.
    if (!entries[at].property)
        tree.nodes[entries[at].child].parent = kNone;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
    return "drop " + what + " of " + Describe(tree, node);
}

std::string DuplicateNode(FlatTree& tree, Random& rng)
{
    const std::vector<std::size_t> nodes = tree.Reachable();
    if (nodes.size() < 2)
        return "";
    // The top node is left out, since it has no parent to hold a copy. With four reachable nodes
    // the index is 1 to 3.
    const std::size_t node = nodes[1 + rng.Below(nodes.size() - 1)];
    const std::size_t parent = tree.nodes[node].parent;
    const std::string what = "duplicate " + Describe(tree, node);
    // The copy repeats every property, ids included, so one duplication yields two elements with
    // the same element_id or two groups with the same group_id. The parent is kept as an index
    // because cloning makes the nodes vector grow.
    const std::size_t copy = tree.CloneSubtree(node);
    // Beside the original, or anywhere in the same parent.
    const std::size_t position = rng.Percent(50) ? tree.PositionInParent(node) + 1
                                                 : rng.Below(tree.nodes[parent].entries.size() + 1);
    tree.Attach(copy, parent, position);
    return what;
}

// Moves a node under another that does not lie inside it; structural nodes preferably into
// elements, elements preferably into groups.
std::string MoveNode(FlatTree& tree, Random& rng)
{
    const std::vector<std::size_t> nodes = tree.Reachable();
    // With only the top and one child, that child could go nowhere but back under the top.
    if (nodes.size() < 3)
        return "";
    std::vector<std::size_t> structural, elements, groups;
    for (std::size_t node : nodes) {
        const Symbol& name = tree.nodes[node].name;
        // The top node cannot be moved, so it is kept out of both lists that supply moved nodes.
        // It may still be a target among the groups, because RenameNode or PromoteNode can have
        // turned it into a group.
        if (node != 0 && IsStructural(name))
            structural.push_back(node);
        if (node != 0 && IsElementNode(name))
            elements.push_back(node);
        if (name == XMLDefinitions::s_group)
            groups.push_back(node);
    }
    // These free picks stand for style 2, and also when the preferred style finds one of its lists
    // empty. They are drawn in any case, before the style is known.
    std::size_t moved = nodes[1 + rng.Below(nodes.size() - 1)];
    std::size_t target = nodes[rng.Below(nodes.size())];
    const std::size_t style = rng.Below(3);
    if (style == 0 && !structural.empty() && !elements.empty()) {
        moved = structural[rng.Below(structural.size())];
        target = elements[rng.Below(elements.size())];
    } else if (style == 1 && !elements.empty() && !groups.empty()) {
        moved = elements[rng.Below(elements.size())];
        target = groups[rng.Below(groups.size())];
    }
    // Moving a node under itself or its own descendant would cut the pair off from the top and
    // close a loop of parents, on which IsWithin and Describe would never end.
    if (tree.IsWithin(target, moved))
        return "";
    const std::string what = "move " + Describe(tree, moved) + " under " + Describe(tree, target);
    tree.Detach(moved);
    // The position is drawn after the detach because the target may be the old parent, whose list
    // has just become one entry shorter.
    tree.Attach(moved, target, rng.Below(tree.nodes[target].entries.size() + 1));
    return what;
}

std::string RenameNode(FlatTree& tree, Random& rng)
{
    // The top node can be renamed too. Only the name changes: the entries stay, so a polyline's
    // properties may end up in a group or an inset. The same name may also be drawn again, which
    // leaves the tree as it was.
    const std::vector<std::size_t> nodes = tree.Reachable();
    const std::size_t node = nodes[rng.Below(nodes.size())];
    const std::string before = Describe(tree, node);
    tree.nodes[node].name = NodeNames()[rng.Below(NodeNames().size())];
    return "rename " + before + " to " + tree.nodes[node].name.str();
}

std::string RetypeProperty(FlatTree& tree, Random& rng)
{
    const auto properties = tree.Properties();
    if (properties.empty())
        return "";
    auto [node, at] = properties[rng.Below(properties.size())];
    std::optional<ContentEntry>& entry = tree.nodes[node].entries[at].property;
    const Symbol name = entry->GetName();
    ContentValueType type = RandomType(rng);
    // Drawing the current type again moves on to the next one, so the type really changes. The
    // remainder leads from the last value type back to the first and skips Node.
    if (type == entry->GetType())
        type = static_cast<ContentValueType>((std::size_t(type) + 1) % std::size_t(ContentValueType::Node));
    entry = ValueOfType(name, type, rng);
    return "retype " + name.str() + " of " + Describe(tree, node) + " to " + TypeName(type);
}

std::string ExtremeValue(FlatTree& tree, Random& rng)
{
    const auto properties = tree.Properties();
    if (properties.empty())
        return "";
    auto [node, at] = properties[rng.Below(properties.size())];
    std::optional<ContentEntry>& entry = tree.nodes[node].entries[at].property;
    const Symbol name = entry->GetName();
    // Name and type stay as they were, so the value still passes a reader's type check and gets as
    // far as the code that works with it. RetypeProperty covers the opposite case.
    entry = ValueOfType(name, entry->GetType(), rng);
    return "revalue " + name.str() + " of " + Describe(tree, node);
}

// Adds a property of a known name, of a random type, anywhere in a random node.
std::string InjectProperty(FlatTree& tree, Random& rng)
{
    const std::vector<std::size_t> nodes = tree.Reachable();
    const std::size_t node = nodes[rng.Below(nodes.size())];
    const Symbol& name = PropertyNames()[rng.Below(PropertyNames().size())];
    auto& entries = tree.nodes[node].entries;
    // The insertion point runs from before the first entry to after the last. A property of that
    // name already present is not replaced, so the node may afterwards hold two of them, possibly
    // of different types.
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(rng.Below(entries.size() + 1)),
                   FlatEntry{ValueOfType(name, RandomType(rng), rng), kNone});
    return "inject " + name.str() + " into " + Describe(tree, node);
}

// Group ids 0 and UINT_MAX, ids given twice, memberships naming the container or the node's own
// group, and huge element ids.
std::string BendIds(FlatTree& tree, Random& rng)
{
    const std::vector<std::uint32_t> ids = GroupIds(tree);
    // Styles 0 and 1 bend group ids and element ids; both 2 and 3 fall through to the membership
    // part, which thus gets half of all calls.
    const std::size_t style = rng.Below(4);
    if (style == 0) {
        const auto groups = tree.Properties(&XMLDefinitions::s_group_id);
        if (groups.empty())
            return "";
        auto [node, at] = groups[rng.Below(groups.size())];
        // Together with the next draw this gives 0 and UINT_MAX three times in ten each, and an id
        // already in the tree four times in ten. The last may be the node's own id, which then
        // changes nothing.
        std::uint32_t id = rng.Percent(50) ? 0u : kMaxU32;
        if (!ids.empty() && rng.Percent(40))
            id = ids[rng.Below(ids.size())];
        tree.nodes[node].entries[at].property = ContentEntry::MakeProperty(XMLDefinitions::s_group_id, id);
        return "group id of " + Describe(tree, node) + " := " + std::to_string(id);
    }
    if (style == 1) {
        const auto elementIds = tree.Properties(&XMLDefinitions::s_element_id);
        if (elementIds.empty())
            return "";
        auto [node, at] = elementIds[rng.Below(elementIds.size())];
        const std::uint32_t id = rng.Percent(50) ? kMaxU32 : kMaxU32 - 1;
        // The old entry is replaced whatever type it had, so a property retyped earlier becomes a
        // 32-bit id again.
        tree.nodes[node].entries[at].property = ContentEntry::MakeProperty(XMLDefinitions::s_element_id, id);
        return "element id of " + Describe(tree, node) + " := " + std::to_string(id);
    }
    // A membership: of a group node naming itself or the container, or of an element naming
    // the container, a group that comes later, 0 or UINT_MAX.
    const std::vector<std::size_t> nodes = tree.Reachable();
    std::vector<std::size_t> candidates;
    for (std::size_t node : nodes)
        if (IsElementNode(tree.nodes[node].name) || tree.nodes[node].name == XMLDefinitions::s_group)
            candidates.push_back(node);
    if (candidates.empty())
        return "";
    const std::size_t node = candidates[rng.Below(candidates.size())];
    // The value 1 remains when no branch below sets another. For an element in a tree with group
    // ids, the chances are one half for an existing id, one eighth each for 0 and UINT_MAX, and
    // one quarter for this 1.
    std::uint32_t id = 1;
    if (tree.nodes[node].name == XMLDefinitions::s_group && rng.Percent(50)) {
        // Reads the group's own id so that it becomes a member of itself. If several ids are
        // present the last one counts, and without any of the right type the 1 from above stands.
        for (const FlatEntry& entry : tree.nodes[node].entries)
            if (entry.property && entry.property->GetName() == XMLDefinitions::s_group_id &&
                entry.property->GetType() == ContentValueType::UInt32)
                id = entry.property->Get<std::uint32_t>();
    } else if (!ids.empty() && rng.Percent(50)) {
        id = ids[rng.Below(ids.size())];
    } else if (rng.Percent(50)) {
        id = rng.Percent(50) ? 0u : kMaxU32;
    }
    auto& entries = tree.nodes[node].entries;
    // Added beside any membership the node already has, and possibly before or after its child
    // nodes, so two contradicting memberships can occur.
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(rng.Below(entries.size() + 1)),
                   FlatEntry{ContentEntry::MakeProperty(XMLDefinitions::s_group_member_id, id), kNone});
    return "membership " + std::to_string(id) + " for " + Describe(tree, node);
}

// Moves an entry (property or child node) elsewhere in its node: trailers before children,
// "group_id" after nested groups, values before keys.
std::string ReorderEntry(FlatTree& tree, Random& rng)
{
    const std::vector<std::size_t> nodes = tree.Reachable();
    const std::size_t node = nodes[rng.Below(nodes.size())];
    auto& entries = tree.nodes[node].entries;
    if (entries.size() < 2)
        return "";
    const std::size_t from = rng.Below(entries.size());
    // Copied before the erase, which would otherwise destroy it. A child entry carries its index
    // along and keeps the same parent, so no link needs updating.
    FlatEntry entry = entries[from];
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(from));
    // Drawn after the erase, so it is a position in the shortened list: for a, b, c with from 0
    // and to 2 the result is b, c, a. Drawing the old position again leaves the order unchanged.
    const std::size_t to = rng.Below(entries.size() + 1);
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(to), entry);
    return "reorder entry " + std::to_string(from) + " to " + std::to_string(to) + " in " + Describe(tree, node);
}

// Adds a node of a known name, empty or with a few properties, anywhere.
std::string InjectNode(FlatTree& tree, Random& rng)
{
    const std::vector<std::size_t> nodes = tree.Reachable();
    const std::size_t parent = nodes[rng.Below(nodes.size())];
    // The new node's index, taken before the push. The parent was picked from the reachable nodes
    // even earlier, so the node cannot become its own parent.
    const std::size_t node = tree.nodes.size();
    tree.nodes.push_back({NodeNames()[rng.Below(NodeNames().size())], {}, kNone});
    for (std::size_t i = rng.Below(4); i > 0; --i) {
        const Symbol& name = PropertyNames()[rng.Below(PropertyNames().size())];
        tree.nodes[node].entries.push_back({ValueOfType(name, RandomType(rng), rng), kNone});
    }
    // Attached only once its properties are in place, and before the description is made, so that
    // Describe can give its full path.
    tree.Attach(node, parent, rng.Below(tree.nodes[parent].entries.size() + 1));
    return "inject " + Describe(tree, node) + " into " + Describe(tree, parent);
}

// Makes a node of the tree its top node (an element, a root, a group...), with or without the
// declaration of the current version: the visit ends that node whatever its start answered.
std::string PromoteNode(FlatTree& tree, Random& rng)
{
    const std::vector<std::size_t> nodes = tree.Reachable();
    if (nodes.size() < 2)
        return "";
    const std::size_t node = nodes[1 + rng.Below(nodes.size() - 1)];
    const std::string what = "promote " + Describe(tree, node) + " to the top";
    // The node's entries are taken over by node 0 further down. The emptied node itself stays in
    // the vector, no longer reachable, along with everything that stood beside or above it.
    std::vector<FlatEntry> entries = std::move(tree.nodes[node].entries);
    tree.nodes[node].entries.clear();
    tree.nodes[node].parent = kNone;
    // The children now belong to the top. With their old parent left in place, Detach would search
    // the emptied node's list for them and Describe would give a path that no longer exists.
    for (const FlatEntry& entry : entries)
        if (!entry.property)
            tree.nodes[entry.child].parent = 0;
    // Put in front of the entries so that it is met before anything else in the node. A version
    // the node already carried is not removed.
    if (rng.Percent(50))
        entries.insert(entries.begin(),
                       FlatEntry{ContentEntry::MakeProperty(XMLDefinitions::s_content_version, std::int32_t(1)), kNone});
    // Node 0 is overwritten instead of another index becoming the top, because Build, Reachable
    // and Describe all take 0 to be the top node.
    tree.nodes[0].name = tree.nodes[node].name;
    tree.nodes[0].entries = std::move(entries);
    return what;
}

std::string SwapVersion(FlatTree& tree, Random& rng)
{
    auto& entries = tree.nodes[0].entries;
    // Removes every version, as earlier mutations can have added more. Stepping back after an
    // erase makes the loop look at the entry that slid into the gap; at position 0 the unsigned
    // index wraps and the increment brings it back to 0.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].property && entries[i].property->GetName() == XMLDefinitions::s_content_version)
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i--));
    // Of the five choices, 0 and 2 declare version 0, 1 declares version 1, 3 declares version 2,
    // and 4 leaves the tree without a version.
    const std::size_t choice = rng.Below(5);
    if (choice == 4)
        return "version missing";
    const std::int32_t version = choice == 3 ? 2 : std::int32_t(choice % 2);
    entries.insert(entries.begin(),
                   FlatEntry{ContentEntry::MakeProperty(XMLDefinitions::s_content_version, version), kNone});
    return "version " + std::to_string(version);
}

// ---------------------------------------------------------------------------------------------
// Reading a mutant and checking what is left.

SmartPtr<SerializedContentElement> WriteSample(bool legacy)
{
    // The switch belongs to the whole process, not to the writer, so it is set before the scene is
    // built and put back to false below even when building fails. Without the reset it would carry
    // over into whatever runs next in the process.
    SetX30Annotations(!legacy);
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    SmartPtr<SerializedContentElement> content;
    if (zelsamples::BuildSampleFigure(scene, {.legacy = legacy})) {
        SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(true);
        scene->Accept(*writer);
        // Stays null when the sample could not be built; the test asserts on that before it
        // flattens the tree.
        content = writer->TakeContent();
    }
    SetX30Annotations(false);
    return content;
}

SmartPtr<SerializedContentElement> LoadSample(const char* file)
{
    SmartPtr<SerializedContentElement> content;
    LoadContentFile(std::string(ZEL_SOURCE_DIR) + "/samples/" + file, content);
    return content;
}

// A folder holding the stamps' image file, so that image loads succeed and run their course.
std::string ImageFolder()
{
    // Tests run side by side, in processes of their own: each has its own folder, since a copy
    // another process put in place meanwhile would be another file, read again.
    struct Folder {
        // The process id keeps the folders of tests running at the same time apart, and removing
        // one folder leaves the others alone.
        std::filesystem::path dir = std::filesystem::path(ZEL_BINARY_DIR) / "test-output" / "hostile-content" /
                                    ("process-" + std::to_string(::getpid()));
        Folder()
        {
            std::filesystem::create_directories(dir);
            // Truncating replaces whatever an earlier process with the same id may have left
            // behind, and binary mode keeps the image bytes from being altered on platforms that
            // translate line ends.
            std::ofstream file(dir / zelsamples::kSampleStampImageFile, std::ios::binary | std::ios::trunc);
            const std::vector<std::uint8_t>& png = zelsamples::SampleStampPng();
            file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        }
        ~Folder()
        {
            std::error_code ignored;
            // The overload with an error code reports a failure instead of throwing; an exception
            // leaving a destructor would terminate the process.
            std::filesystem::remove_all(dir, ignored);
        }
    };
    // Created by the first call and removed when the process ends, so the file stays in place for
    // all readings in between.
    static const Folder folder;
    return folder.dir.string();
}

// One real figure tree to mutate, with the seed of its mutants.
struct Figure {
    // Becomes the last part of the test's name, so it must be unique in the table and consist of
    // letters, digits and underscores.
    const char* name;
    // A function instead of a finished tree: the table is set up before main, while the sample is
    // built or loaded only when its test runs.
    SmartPtr<SerializedContentElement> (*content)();
    bool legacy; // declared version 0, whatever the writer put
    std::uint64_t seed;
};

const Figure kFigures[] = {
    {"WrittenCurrentSample", [] { return WriteSample(false); }, false, 0x5EED0001},
    // Once a writer ran with the switch on, every tree of the process declares version 1.
    {"WrittenLegacySample", [] { return WriteSample(true); }, true, 0x5EED0002},
    {"ShippedCurrentFile", [] { return LoadSample("current.fig"); }, false, 0x5EED0003},
    {"ShippedLegacyFile", [] { return LoadSample("legacy.fig"); }, true, 0x5EED0004},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Figure.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Figure& figure, std::ostream* out) { *out << figure.name; }

class HostileContent : public ::testing::TestWithParam<Figure> {};

// Mutants of the figure, each read in both annotation modes: a few mutations each, drawn from
// every kind; a failure names the mutant and what was done to it.
TEST_P(HostileContent, MutantsAreReadWithoutHarm)
{
    constexpr int kMutants = 500;
    // Checked only between mutants, and a mutant failing in both modes counts twice, so up to six
    // failures can be reported before the loop stops.
    constexpr int kMaxReports = 5;
    // One entry is drawn at a time, so listing MoveNode twice gives it two chances in thirteen and
    // the others one each.
    const Mutation mutations[] = {DropEntry,      DuplicateNode, MoveNode,       MoveNode,     RenameNode,
                                  RetypeProperty, ExtremeValue,  InjectProperty, ReorderEntry, InjectNode,
                                  BendIds,        SwapVersion,   PromoteNode};
    const Figure& figure = GetParam();
    const SmartPtr<SerializedContentElement> content = figure.content();
    ASSERT_TRUE(content);
    const Fixture fixture{zelsamples::BuildSampleSbomTree({.legacy = figure.legacy}), ImageFolder(),
                          zelsamples::kSampleStampImageFile};
    FlatTree base(*content);
    if (figure.legacy) {
        // The flattened copy is changed, not the content itself. A tree without a version property
        // is left without one.
        for (FlatEntry& entry : base.nodes[0].entries)
            if (entry.property && entry.property->GetName() == XMLDefinitions::s_content_version)
                entry.property = ContentEntry::MakeProperty(XMLDefinitions::s_content_version, std::int32_t(0));
    }
    // The untouched figure has to read without a fault first; otherwise a fault found in a mutant
    // would say nothing about its mutations.
    for (bool x30 : {false, true})
        EXPECT_EQ(ReadAndDrop(*base.Build(), x30, fixture), "") << "unmutated, X30Annotations " << x30;

    Random rng(figure.seed);
    int reports = 0;
    for (int i = 0; i < kMutants && reports < kMaxReports; ++i) {
        // Every mutant starts from the untouched base, so changes do not pile up. The random
        // sequence does run on, however: mutant 37 can only be produced again by drawing for the
        // 37 before it.
        FlatTree mutant = base;
        std::string applied;
        // One to three draws. A mutation that found nothing to do still uses up its turn, so a
        // mutant can carry fewer changes than drawn, or none.
        for (std::size_t count = 1 + rng.Below(3); count > 0; --count) {
            const std::string what = mutations[rng.Below(std::size(mutations))](mutant, rng);
            if (!what.empty())
                applied += (applied.empty() ? "" : "; ") + what;
        }
        const SmartPtr<SerializedContentElement> tree = mutant.Build();
        for (bool x30 : {false, true}) {
            const std::string fault = ReadAndDrop(*tree, x30, fixture);
            if (!fault.empty()) {
                ADD_FAILURE() << "mutant " << i << " [" << applied << "], X30Annotations " << x30 << ": " << fault;
                ++reports;
            }
        }
    }
}

// The generator gives each test its figure's name instead of a number, so a single figure can be
// selected with a test filter.
INSTANTIATE_TEST_SUITE_P(Figures, HostileContent, ::testing::ValuesIn(kFigures),
                         [](const ::testing::TestParamInfo<Figure>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Small files, each of which once broke the figure's own structure.

// The ids of an inset's content elements, or "-" for an inset of that id path that is missing.
std::string InsetContent(Scene2D& scene, const char* path)
{
    std::vector<SmartPtr<Element2D>> elements;
    GatherElementsVisitor gather(elements);
    scene.Accept(gather);
    for (const SmartPtr<Element2D>& element : elements) {
        auto* inset = dynamic_cast<Inset2D*>(element.get());
        // The first inset with the path decides; a second one of the same path would not be looked
        // at.
        if (!inset || inset->GetIDPath().str() != path)
            continue;
        std::string ids;
        // Members that are not elements, such as nested groups, are passed over. An inset that
        // exists but holds no element thus answers an empty string, which the checks tell apart
        // from "-" for a missing one.
        for (const SmartPtr<GroupMember2D>& member : inset->GetContent()->GetMembers())
            if (auto* content = dynamic_cast<Element2D*>(member.get()))
                ids += (ids.empty() ? "" : ",") + std::to_string(content->GetId());
        return ids;
    }
    return "-";
}

// The body may contain {current}, {groups} and {stamp}, which the test replaces before loading. A
// null check means that the structural checks made for each file are enough.
struct SmallFile {
    const char* name;
    const char* body; // the top node and what it holds, in the file encoding
    // The read scene's own check beyond the structural ones; answers the fault, or "".
    std::string (*check)(Scene2D&);
};

constexpr const char* kCurrent = R"(<i32 k="content_version" v="1"/>)";
constexpr const char* kStamp = R"(<n k="stamp_2d"><s k="image_filename" v="sample-stamp.png"/></n>)";
// Group 2 lies inside group 1, so a body that uses {groups} and gives an element the membership 2
// places it in the inner group.
constexpr const char* kGroups =
    R"(<n k="group"><u32 k="group_id" v="1"/><n k="group"><u32 k="group_id" v="2"/></n></n>)";

const SmallFile kSmallFiles[] = {
    // The document's one annotation set is taken into the polyline, and the root gets a new one.
    {"AnnotationSetInsideAnElementCurrent",
     R"(<n k="populated_content">{current}{groups}<n k="root"><n k="polyline"><pl k="points" v="0 0 1 1"/>
        <n k="anno_set"/><u32 k="group_member_id" v="2"/><u32 k="element_id" v="2"/></n><n k="anno_set"/>
        <u32 k="element_id" v="1"/></n></n>)",
     nullptr},
    {"AnnotationSetInsideAnElementLegacy",
     R"(<n k="populated_content">{groups}<n k="root"><n k="polyline"><pl k="points" v="0 0 1 1"/>
        <n k="anno_set"/><u32 k="group_member_id" v="2"/><u32 k="element_id" v="2"/></n><n k="anno_set"/>
        <u32 k="element_id" v="1"/></n></n>)",
     nullptr},
    // The set would become a child of its own annotation element.
    {"AnnotationSetInsideAnAnnotationLegacy",
     R"(<n k="populated_content">{groups}<n k="root"><n k="anno_set"><n k="annotation">
        <n k="callout2d"><s k="path" v="/a/1"/></n><n k="anno_set"><n k="polyline">
        <pl k="points" v="0 0 1 1"/><u32 k="group_member_id" v="2"/><u32 k="element_id" v="3"/></n>
        </n><u32 k="element_id" v="2"/></n></n><u32 k="element_id" v="1"/></n></n>)",
     nullptr},
    // Each form takes an id while reading; the root then knows only the ids of the file.
    {"AnnotationFormsOutsideAnnotationNodes",
     R"(<n k="populated_content"><n k="root"><n k="callout2d"><s k="path" v="/a/1"/></n>
        <n k="callout2d"><s k="path" v="/a/2"/></n><n k="anno_set"><n k="symbol2d"><s k="path" v="/a/3"/>
        </n><n k="polyline"><pl k="points" v="0 0 1 1"/><u32 k="element_id" v="1"/></n></n></n></n>)",
     nullptr},
    {"ElementAsTopNode",
     R"(<n k="polyline">{current}{groups}<pl k="points" v="0 0 1 1"/><u32 k="group_member_id" v="2"/>
        <u32 k="element_id" v="7"/></n>)",
     nullptr},
    {"NestedInsetKeepsOutOfTheOuterContent",
     R"(<n k="populated_content">{current}<n k="root"><n k="inset"><s k="anno_id_path" v="/a/outer"/>
        <n k="group"><u32 k="group_id" v="7"/></n><n k="inset"><s k="anno_id_path" v="/a/inner"/>
        <u32 k="element_id" v="3"/></n><u32 k="element_id" v="2"/></n><n k="polyline">
        <pl k="points" v="0 0 1 1"/><u32 k="group_member_id" v="7"/><u32 k="element_id" v="4"/></n>
        <u32 k="element_id" v="1"/></n></n>)",
     [](Scene2D& scene) -> std::string {
         const std::string outer = InsetContent(scene, "/a/outer");
         const std::string inner = InsetContent(scene, "/a/inner");
         // Polyline 4 names group 7 of the outer inset, so "4" is the whole expected content; the
         // inner inset's own id 3 must not turn up there. The inner inset must exist and be empty,
         // since a missing one would answer "-".
         return outer == "4" && inner.empty() ? "" : "outer inset holds {" + outer + "}, inner {" + inner + "}";
     }},
    {"NestedInsetsEachWithContent",
     R"(<n k="populated_content">{current}<n k="root"><n k="inset"><s k="anno_id_path" v="/a/outer"/>
        <n k="group"><u32 k="group_id" v="7"/></n><n k="inset"><s k="anno_id_path" v="/a/inner"/>
        <n k="group"><u32 k="group_id" v="8"/></n><u32 k="element_id" v="3"/></n><u32 k="element_id" v="2"/>
        </n><n k="polyline"><pl k="points" v="0 0 1 1"/><u32 k="group_member_id" v="7"/>
        <u32 k="element_id" v="4"/></n><n k="polyline"><pl k="points" v="0 0 1 1"/>
        <u32 k="group_member_id" v="8"/><u32 k="element_id" v="5"/></n><u32 k="element_id" v="1"/></n></n>)",
     [](Scene2D& scene) -> std::string {
         const std::string outer = InsetContent(scene, "/a/outer");
         const std::string inner = InsetContent(scene, "/a/inner");
         // Each polyline follows its own membership: 4 names group 7 in the outer inset and 5
         // names group 8 in the inner one. Mixing up the two nested contents would show as "4,5"
         // or as swapped ids.
         return outer == "4" && inner == "5" ? "" : "outer inset holds {" + outer + "}, inner {" + inner + "}";
     }},
    // One file named by many stamps is read once for the reading, its bytes shared.
    {"StampsNamingOneFile",
     R"(<n k="populated_content">{current}<n k="root">{stamp}{stamp}{stamp}{stamp}{stamp}{stamp}
        <u32 k="element_id" v="1"/></n></n>)",
     [](Scene2D& scene) -> std::string {
         std::vector<SmartPtr<Element2D>> elements;
         GatherElementsVisitor gather(elements);
         scene.Accept(gather);
         // The addresses are compared, not the bytes: six separate reads of the file would give
         // equal bytes at different addresses and must fail.
         std::vector<const zelimg::Image*> data;
         for (const SmartPtr<Element2D>& element : elements)
             if (auto* stamp = dynamic_cast<Stamp2D*>(element.get()))
                 data.push_back(stamp->GetImage() ? stamp->GetImage()->GetImageData().get() : nullptr);
         // The size is tested first, so front() is not called on an empty list. A stamp without an
         // image adds a null, which either fails the front test or brings the count below six.
         if (data.size() != 6 || !data.front() || std::count(data.begin(), data.end(), data.front()) != 6)
             return "the stamps do not share one read of their file";
         return "";
     }},
    // The reading ends with the first root: a stamp of a second one would never get its image.
    {"SecondRootCurrent",
     R"(<n k="populated_content">{current}<n k="root"><u32 k="element_id" v="1"/></n><n k="root">
        <n k="stamp_2d"><s k="image_filename" v="sample-stamp.png"/><u32 k="element_id" v="5"/></n></n></n>)",
     nullptr},
    {"SecondRootLegacy",
     R"(<n k="populated_content"><n k="root"><u32 k="element_id" v="1"/></n><n k="root"><n k="annotation">
        <n k="callout2d"><s k="path" v="/a/1"/></n></n></n></n>)",
     nullptr},
};

void PrintTo(const SmallFile& file, std::ostream* out) { *out << file.name; }

class HostileSmallFile : public ::testing::TestWithParam<SmallFile> {};

TEST_P(HostileSmallFile, LeavesTheFigureWhole)
{
    std::string text = GetParam().body;
    // Each search starts at the beginning again until the key is gone, so the six {stamp} marks
    // take six passes. This ends only because no value contains its own key.
    for (auto [key, value] : {std::pair{"{current}", kCurrent}, std::pair{"{groups}", kGroups},
                              std::pair{"{stamp}", kStamp}})
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key))
            text.replace(at, std::string(key).size(), value);
    SmartPtr<SerializedContentElement> content;
    // The version attribute here belongs to the wrapping file element and is the same for all
    // cases; the content_version property inside the body is what tells the cases apart.
    const ContentLoadResult loaded = LoadContentText("<content version=\"1\">" + text + "</content>", content);
    // The inserted pieces contain no line breaks, so the reported line matches the line within the
    // case's body above.
    ASSERT_TRUE(loaded) << loaded.description << " at line " << loaded.line;
    const Fixture fixture{zelsamples::BuildSampleSbomTree({}), ImageFolder(), zelsamples::kSampleStampImageFile};
    // The same loaded content is read in both modes, and the case's own check runs each time, so
    // its expectation has to hold with the switch on and off.
    for (bool x30 : {false, true})
        EXPECT_EQ(ReadAndDrop(*content, x30, fixture, GetParam().check), "") << "X30Annotations " << x30;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileSmallFile, ::testing::ValuesIn(kSmallFiles),
                         [](const ::testing::TestParamInfo<SmallFile>& info) { return std::string(info.param.name); });

} // namespace
