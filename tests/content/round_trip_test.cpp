// Whole figures through the content writer, the file storage and the reader front: the sample
// figure comes back the same, and legacy content is converted into the current layout.
#include <zelservices/content/Deserialize2DContent.h>
#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/storage/ContentFile.h>
#include <zelservices/platform/storage/ContentOutline.h>
#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/illustration2d/SettingXMLDefinitions.h>
#include "samples/builder/SampleFigure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <fstream>
#include <string>
#include <vector>

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::XMLDefinitions;
using zelservices::illustration2d::Deserialize2DContent;
using zelservices::illustration2d::Serialize2DContent;

namespace {

// The scene walks the writer over its elements, and TakeContent then hands over the finished tree.
// The true argument gives the writer a top node; a writer made with false has none, and its
// TakeContent answers null.
SmartPtr<SerializedContentElement> Write(Scene2D& scene)
{
    SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(true);
    scene.Accept(*writer);
    return writer->TakeContent();
}

// Keeps what must outlive the reader front, which is a local of Read. The front is given done as a
// raw pointer, and done completes only when the kernel's queue runs, after Read has returned, so
// the caller has to hold this result until then.
struct ReadResult {
    SmartPtr<Scene2D> scene;
    SmartPtr<AsyncEvent> done;
    // True when the content already had the current version, false when it was read in conversion
    // mode, as content of version 0 is.
    bool current = false;
};

// Reads content into a new scene that knows the 3D instances and looks for images in folder.
ReadResult Read(const SerializedContentElement& content, const SmartPtr<zelk::illustration::SbomTree>& sbom,
                const std::string& folder)
{
    ReadResult result;
    result.scene = MakeSmart<Scene2D>();
    // The 3D instances and the image folder are set before the visit, so that they are in place
    // while the elements are being read.
    result.scene->SetSbomTree(sbom);
    result.scene->SetImageFolder(folder);
    result.done = MakeSmart<AsyncEvent>();
    Deserialize2DContent front(result.scene, Kernel2D::GetSingleton()->GetKernelFactory(), result.done.get());
    content.Visit(front);
    // The front goes out of scope at the return, so its answer about the version is copied out
    // here.
    result.current = front.IsCurrentVersion();
    return result;
}

// Every node of the tree with that name, in document order, found without recursion.
std::vector<const SerializedContentElement*> NodesNamed(const SerializedContentElement& top, const Symbol& name)
{
    // Each stack entry pairs a node with the index of its next entry to look at, which replaces
    // the call stack of a recursive walk. For a{b{c} b}, looking for b, the walk finds the first
    // b, goes down to c, comes back and finds the second b.
    std::vector<const SerializedContentElement*> found;
    std::vector<std::pair<const SerializedContentElement*, std::size_t>> stack{{&top, 0}};
    if (top.GetName() == name)
        found.push_back(&top);
    while (!stack.empty()) {
        // These are references into the top of the stack. The pop_back and the emplace_back below
        // can leave them dangling, so each of those is the last step of its pass, and next is
        // advanced before anything is pushed.
        auto& [node, next] = stack.back();
        if (next == node->GetEntryCount()) {
            stack.pop_back();
            continue;
        }
        const ContentEntry& entry = node->GetEntry(next++);
        if (!entry.IsNode())
            continue;
        // A match is recorded before the walk goes into it, which gives document order. The walk
        // goes into matching nodes as well, so a polyline inside a polyline is found too.
        if (entry.GetName() == name)
            found.push_back(entry.GetNode());
        stack.emplace_back(entry.GetNode(), 0);
    }
    return found;
}

// Answers null when the property is absent or the name belongs to a node. Callers that dereference
// the result at once rely on the property being there. T has to be the type the value is stored
// as, such as std::int32_t for the content version and std::uint64_t for a layers mask.
template <class T> const T* Property(const SerializedContentElement& node, const Symbol& name)
{
    const ContentEntry* entry = node.FindProperty(name);
    if (!entry || entry->IsNode())
        return nullptr;
    return &entry->Get<T>();
}

// The node among nodes whose "anno_id_path" is path, or null.
const SerializedContentElement* WithPath(const std::vector<const SerializedContentElement*>& nodes, const char* path)
{
    // Nodes without the property are passed over, and the first match wins.
    for (const SerializedContentElement* node : nodes) {
        const Symbol* value = Property<Symbol>(*node, XMLDefinitions::s_anno_id_path);
        if (value && *value == Symbol(path))
            return node;
    }
    return nullptr;
}

// The values of every "group_member_id" property of the node.
std::vector<std::uint32_t> MemberIds(const SerializedContentElement& node)
{
    // Order and repeats are kept as stored. Tests compare the whole list, so an element with one
    // membership too many fails just as one with a missing membership does.
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < node.GetEntryCount(); ++i) {
        const ContentEntry& entry = node.GetEntry(i);
        if (!entry.IsNode() && entry.GetName() == XMLDefinitions::s_group_member_id)
            ids.push_back(entry.Get<std::uint32_t>());
    }
    return ids;
}

SmartPtr<Stamp2D> StampWithPath(Scene2D& scene, const char* path)
{
    std::vector<SmartPtr<Element2D>> stamps;
    // The visitor is given the stamps list to fill, so the list has to be declared before it and
    // is read after Accept. The type bit limits the gathering to stamps.
    GatherElementsVisitor gather(stamps, Element2D::StampTypeBit);
    scene.Accept(gather);
    for (const SmartPtr<Element2D>& element : stamps)
        if (element->GetAnnotationIDPath() == Symbol(path))
            return DynamicPointerCast<Stamp2D>(element);
    return {};
}

// Passes when both trees hold the same content; otherwise names the first outline line that
// differs.
::testing::AssertionResult SameContent(const SerializedContentElement& got, const SerializedContentElement& want)
{
    // The tree comparison decides the result. The outline texts serve the failure message and are
    // built only when the trees differ.
    if (got.IsSameContent(want))
        return ::testing::AssertionSuccess();
    const std::string a = ContentOutlineText(got), b = ContentOutlineText(want);
    std::size_t line = 1, at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) {
        if (a[at] == '\n')
            ++line;
        ++at;
    }
    // Cuts out the line around pos. In "a\nbc" with pos 3 the search back from 2 finds the break
    // at 1, so the line starts at 2 and is "bc". Starting at pos - 1 matters when pos is itself a
    // line break: the line that ends there is wanted, not the next one.
    auto lineAt = [](const std::string& text, std::size_t pos) {
        const std::size_t begin = text.rfind('\n', pos == 0 ? 0 : pos - 1);
        const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
        return text.substr(from, text.find('\n', from) - from);
    };
    return ::testing::AssertionFailure() << "outlines differ at line " << line << ": got \"" << lineAt(a, at)
                                         << "\", want \"" << lineAt(b, at) << "\"";
}

// Creating a directory that already exists is no error, so a repeated run reuses it and overwrites
// the files of the run before.
std::string ScratchDir(const char* name)
{
    const std::filesystem::path dir = std::filesystem::path(ZEL_BINARY_DIR) / "test-output" / name;
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Binary mode keeps the bytes from being changed as line ends on platforms that do so, and trunc
// drops what an earlier run left. A stream that could not be opened converts to false.
bool WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// The annotation switch is process-wide, so it is turned on for each test here and off again
// afterwards; left on, it would change what later tests write. Google Test makes a new fixture
// object for each test, so each one also gets its own kernel and an empty start for the queue it
// runs.
class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override { SetX30Annotations(true); }
    void TearDown() override { SetX30Annotations(false); }
    ScopedKernel m_kernel;
};

} // namespace

// Written, saved, loaded, read into a fresh scene and written again: the same tree. The stamp
// stored without image data is loaded from the image folder once the queue runs; the figure
// written after that is the original with that image.
TEST_F(RoundTrip, SampleFigureComesBackTheSame)
{
    struct Case {
        const char* name;
        std::size_t elements;
        bool annotate_blocks;
    };
    // The base row uses the sample without extra elements. The scaled row asks for 3000 and for
    // callouts on the part blocks, which brings in the group shapes named below.
    const Case cases[] = {
        {"base", 0, false},
        // Part blocks: bulk groups, a large parts group, welded instances, a callout per bulk group.
        {"scaled", 3000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zelsamples::SampleFigureOptions options{.elements = c.elements, .annotate_blocks = c.annotate_blocks};
        SmartPtr<Scene2D> original = MakeSmart<Scene2D>();
        ASSERT_TRUE(zelsamples::BuildSampleFigure(original, options));
        SmartPtr<SerializedContentElement> written = Write(*original);
        ASSERT_TRUE(written);
        EXPECT_EQ(*Property<std::int32_t>(*written, XMLDefinitions::s_content_version), 1);

        const std::string dir = ScratchDir(c.name);
        const std::string path = dir + "/figure.fig";
        ASSERT_TRUE(SaveContentFile(*written, path));
        // The image file has to be in the folder before the queue runs, because the stamp without
        // data is loaded from there by its file name.
        ASSERT_TRUE(WriteBytes(std::filesystem::path(dir) / zelsamples::kSampleStampImageFile,
                               zelsamples::SampleStampPng()));
        SmartPtr<SerializedContentElement> loaded;
        const ContentLoadResult load = LoadContentFile(path, loaded);
        ASSERT_TRUE(load) << load.description;
        // Storage is checked by itself first. If this passes and the comparison after reading
        // fails, the difference comes from the reader or the writer and not from the file.
        ASSERT_TRUE(SameContent(*loaded, *written));

        ReadResult read = Read(*loaded, zelsamples::BuildSampleSbomTree(options), dir);
        EXPECT_TRUE(read.current);
        // Written before the queue runs, while the second stamp still has no image data, as in the
        // original. After RunPending the image would be written too, and the two trees would
        // differ.
        SmartPtr<SerializedContentElement> again = Write(*read.scene);
        ASSERT_TRUE(again);
        EXPECT_TRUE(SameContent(*again, *written));
        // The same next id means that an element added after loading gets the number it would have
        // got in the original scene.
        EXPECT_EQ(read.scene->GetDocument2D()->GetNextElementId(), original->GetDocument2D()->GetNextElementId());

        // The image load is carried out here. The completion event must then be complete with the
        // completed status, which shows that the reading and its image load have both been
        // accounted for.
        m_kernel->RunPending();
        EXPECT_TRUE(read.done->IsComplete());
        EXPECT_EQ(read.done->GetEventStatus(), BaseAsyncEvent::EVENT_COMPLETED);
        SmartPtr<Stamp2D> loadedStamp = StampWithPath(*read.scene, "/anno/stamp-2");
        ASSERT_TRUE(loadedStamp);
        ASSERT_TRUE(loadedStamp->GetImage() && loadedStamp->GetImage()->GetImageData());
        // The bytes are compared with those written to the file, so a stamp with some other image
        // would not pass.
        EXPECT_EQ(loadedStamp->GetImage()->GetImageData()->GetBytes(), zelsamples::SampleStampPng());

        SmartPtr<Stamp2D> originalStamp = StampWithPath(*original, "/anno/stamp-2");
        ASSERT_TRUE(originalStamp);
        // The original never loaded the file, so it is given the loaded image. Both scenes then
        // hold the same data, and the two fresh writes can be compared whole.
        originalStamp->SetImage(loadedStamp->GetImage());
        EXPECT_TRUE(SameContent(*Write(*read.scene), *Write(*original)));
    }
}

// The shipped legacy sample, read in conversion mode and written again: current layout, the
// legacy annotations as callouts, an inset and a symbol; the magnifier outlines on the inset with
// its background polyline; the detail elements moved into the inset's content, where the current
// sample has them.
TEST_F(RoundTrip, LegacySampleIsConvertedToTheCurrentLayout)
{
    const std::string samples = std::string(ZEL_SOURCE_DIR) + "/samples";
    SmartPtr<SerializedContentElement> legacy;
    const ContentLoadResult load = LoadContentFile(samples + "/legacy.fig", legacy);
    ASSERT_TRUE(load) << load.description;
    // Version 0 is what makes the front convert. With any other number the checks below would not
    // show what they are meant to, so the test stops here.
    ASSERT_EQ(*Property<std::int32_t>(*legacy, XMLDefinitions::s_content_version), 0);

    // The same options shape the 3D tree, so that the instance paths in the legacy figure find
    // their counterparts.
    const zelsamples::SampleFigureOptions options{.legacy = true};
    ReadResult read = Read(*legacy, zelsamples::BuildSampleSbomTree(options), samples);
    EXPECT_FALSE(read.current);
    m_kernel->RunPending();
    EXPECT_TRUE(read.done->IsComplete());
    EXPECT_EQ(read.done->GetEventStatus(), BaseAsyncEvent::EVENT_COMPLETED);

    SmartPtr<SerializedContentElement> converted = Write(*read.scene);
    ASSERT_TRUE(converted);
    EXPECT_EQ(*Property<std::int32_t>(*converted, XMLDefinitions::s_content_version), 1);
    // No node of the old annotation kind may be left anywhere in the tree, at any depth.
    EXPECT_TRUE(NodesNamed(*converted, XMLDefinitions::s_annotation).empty());

    // Callouts keep their place, anchors, type and group (the annotations group, id 6).
    const auto callouts = NodesNamed(*converted, XMLDefinitions::s_callout);
    ASSERT_EQ(callouts.size(), 2u);
    // Found by path and not by index, so the order in which the conversion leaves the callouts
    // does not matter.
    const SerializedContentElement* c1 = WithPath(callouts, "/anno/callout-1");
    ASSERT_TRUE(c1);
    EXPECT_EQ(*Property<DPoint2D>(*c1, XMLDefinitions::s_callout_position), DPoint2D(140, 60));
    EXPECT_EQ(*Property<PointList>(*c1, XMLDefinitions::s_anchor_positions), (PointList{{120, 45}, {110, 20}}));
    EXPECT_EQ(*Property<std::uint32_t>(*c1, XMLDefinitions::s_callout_type), 0u);
    EXPECT_EQ(MemberIds(*c1), (std::vector<std::uint32_t>{6}));
    const SerializedContentElement* c2 = WithPath(callouts, "/anno/callout-2");
    ASSERT_TRUE(c2);
    EXPECT_EQ(*Property<std::uint32_t>(*c2, XMLDefinitions::s_callout_type), 2u);

    const auto symbols = NodesNamed(*converted, XMLDefinitions::s_symbol);
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(*Property<Symbol>(*symbols[0], XMLDefinitions::s_title), Symbol("Weld"));
    EXPECT_EQ(*Property<bool>(*symbols[0], XMLDefinitions::s_use_description), false);

    // The inset: outlines from the marked polylines, one background polyline (id 0, in the
    // background layer), a content group holding the three detail elements.
    const auto insets = NodesNamed(*converted, XMLDefinitions::s_inset);
    ASSERT_EQ(insets.size(), 1u);
    const SerializedContentElement& inset = *insets[0];
    EXPECT_EQ(*Property<Symbol>(inset, XMLDefinitions::s_anno_id_path), Symbol("/anno/inset-1"));
    // Both outlines are closed: the fifth point repeats the first. The border is a square of side
    // 40 and the focus one of side 20, so the inset shows its detail at twice the size.
    const PointList border{{130, 0}, {170, 0}, {170, 40}, {130, 40}, {130, 0}};
    const PointList focus{{30, 50}, {50, 50}, {50, 70}, {30, 70}, {30, 50}};
    EXPECT_EQ(*Property<PointList>(inset, XMLDefinitions::s_border_points), border);
    EXPECT_EQ(*Property<PointList>(inset, XMLDefinitions::s_focus_points), focus);
    // The search starts at the inset, not at the top. It finds just the background polyline,
    // because the detail polyline lies elsewhere in the tree and is tied to the inset by its group
    // id alone.
    const auto insetLines = NodesNamed(inset, XMLDefinitions::s_polyline);
    ASSERT_EQ(insetLines.size(), 1u);
    EXPECT_EQ(*Property<PointList>(*insetLines[0], XMLDefinitions::s_points), border);
    EXPECT_EQ(*Property<std::uint32_t>(*insetLines[0], XMLDefinitions::s_element_id), 0u);
    // The layer's bit is looked up by name in the scene that was read, since the mask depends on
    // the layers of that document.
    EXPECT_EQ(*Property<std::uint64_t>(*insetLines[0], XMLDefinitions::s_layers_mask),
              read.scene->GetDocument2D()->FindLayer(Document2D::AnnotationBackgroundLayerName)->GetBit());
    const auto contentGroups = NodesNamed(inset, XMLDefinitions::s_group);
    ASSERT_EQ(contentGroups.size(), 1u);
    // Group ids are handed out while writing, so this id holds for the converted tree alone. The
    // current sample's inset gets its own id below, and each is used only with its own tree.
    const std::uint32_t contentId = *Property<std::uint32_t>(*contentGroups[0], XMLDefinitions::s_group_id);

    // The current sample, written now, holds the same detail geometry in its inset's content.
    SmartPtr<Scene2D> currentSample = MakeSmart<Scene2D>();
    // Default options, so this is the sample in its current form and not the legacy one.
    zelsamples::BuildSampleFigure(currentSample, {});
    SmartPtr<SerializedContentElement> current = Write(*currentSample);
    const auto currentGroups = NodesNamed(*NodesNamed(*current, XMLDefinitions::s_inset)[0], XMLDefinitions::s_group);
    ASSERT_EQ(currentGroups.size(), 1u);
    const std::uint32_t currentContentId = *Property<std::uint32_t>(*currentGroups[0], XMLDefinitions::s_group_id);

    struct Detail {
        const char* kind;
        const Symbol& name;
    };
    const Detail details[] = {{"polyline", XMLDefinitions::s_polyline},
                              {"arc", XMLDefinitions::s_arc},
                              {"bezier path", XMLDefinitions::s_bezier_path}};
    const std::uint64_t insetLayer = read.scene->GetDocument2D()->FindLayer(Document2D::AnnotationInsetLayerName)->GetBit();
    for (const Detail& detail : details) {
        SCOPED_TRACE(detail.kind);
        // An element counts only when the content group is its single membership. A detail element
        // that had kept its old group besides the new one would be left out, and the size check
        // below would fail.
        auto inContent = [](const std::vector<const SerializedContentElement*>& nodes, std::uint32_t id) {
            std::vector<const SerializedContentElement*> out;
            for (const SerializedContentElement* node : nodes)
                if (MemberIds(*node) == std::vector<std::uint32_t>{id})
                    out.push_back(node);
            return out;
        };
        const auto got = inContent(NodesNamed(*converted, detail.name), contentId);
        const auto want = inContent(NodesNamed(*current, detail.name), currentContentId);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(want.size(), 1u);
        EXPECT_EQ(*Property<std::uint64_t>(*got[0], XMLDefinitions::s_layers_mask), insetLayer);
        // An arc has no points property, so its center and first axis stand in for the comparison.
        // The polyline and the Bezier path are compared point by point.
        if (detail.name == XMLDefinitions::s_arc) {
            EXPECT_EQ(*Property<DPoint2D>(*got[0], XMLDefinitions::s_center),
                      *Property<DPoint2D>(*want[0], XMLDefinitions::s_center));
            EXPECT_EQ(*Property<DVec3>(*got[0], XMLDefinitions::s_v1), *Property<DVec3>(*want[0], XMLDefinitions::s_v1));
        } else {
            EXPECT_EQ(*Property<PointList>(*got[0], XMLDefinitions::s_points),
                      *Property<PointList>(*want[0], XMLDefinitions::s_points));
        }
        // The annotation-id setting that marked the element stays with it.
        bool marked = false;
        // An element can carry several settings. One whose key is the annotation id is enough,
        // wherever it stands among them.
        for (const SerializedContentElement* setting : NodesNamed(*got[0], SettingXMLDefinitions::s_setting2d)) {
            const std::uint32_t* key = Property<std::uint32_t>(*setting, SettingXMLDefinitions::s_setting2d_key);
            marked = marked || (key && *key == BaseSettingValue2D::AnnotationIdKey);
        }
        EXPECT_TRUE(marked);
    }

    // The rest of the figure is untouched: its SBOM instances and their welded paths.
    const auto instances = NodesNamed(*converted, XMLDefinitions::s_sbom_instance);
    // The index checks below rely on document order: the first instance is the shaft, and the
    // second is the one with a welded id.
    ASSERT_EQ(instances.size(), 3u);
    EXPECT_EQ(*Property<Symbol>(*instances[0], XMLDefinitions::s_instance_id), Symbol("/asm-1/shaft-1"));
    EXPECT_EQ(*Property<Symbol>(*instances[1], XMLDefinitions::s_welded_id_list_entry),
              Symbol("/asm-1/housing-1/insert-1"));

    // What was converted reads back the same in the current layout.
    const std::string dir = ScratchDir("converted");
    ASSERT_TRUE(SaveContentFile(*converted, dir + "/converted.fig"));
    // The tree in memory is read back with the same 3D instances. It must now count as current, so
    // no second conversion takes place, and writing it again must change nothing.
    ReadResult again = Read(*converted, zelsamples::BuildSampleSbomTree(options), dir);
    EXPECT_TRUE(again.current);
    EXPECT_TRUE(SameContent(*Write(*again.scene), *converted));
}

// Geometry elements holding geometry elements: each keeps its own points, sources, arc and text
// through writing and reading, whatever its children read in between.
TEST_F(RoundTrip, NestedGeometryKeepsItsOwnValues)
{
    using Sources = std::vector<zelhlr::GeomSourceData>;
    // Every source name differs within a case, so values that slip from a child to its parent, or
    // the other way, show up in the written tree.
    auto polyline = [](std::vector<DPoint2D> points, const char* source) {
        SmartPtr<Polyline2D> line = MakeSmart<Polyline2D>();
        line->SetPoints(points);
        line->SetGeomSourceData(Sources{{1, Symbol(source)}});
        return line;
    };
    // The arc's center follows x, while its axes and angles are the same for all arcs. In arc in
    // arc the centers 10 and 20 and the source names tell the two apart.
    auto arc = [](double x, const char* source) {
        SmartPtr<EllipticalArc2D> a = MakeSmart<EllipticalArc2D>();
        a->SetArc({x, 1}, {2, 0}, {0, 3}, 0.5, 1.5, EllipticalArc2D::DrawingStyle::Open);
        a->SetGeomSourceData(Sources{{2, Symbol(source)}});
        return a;
    };
    // The extents are set by hand from x to x + 4, so that the written box is a known value and
    // differs between texts at different positions.
    auto text = [](const char* string, double x) {
        SmartPtr<Text2D> t = MakeSmart<Text2D>();
        t->SetString(Symbol(string));
        t->SetPosition({x, 0});
        t->SetPrecalcExtents(DBox2D({x, 0}, {x + 4, 2}));
        return t;
    };
    auto bezier = [](double x, const char* source) {
        SmartPtr<BezierPath2D> b = MakeSmart<BezierPath2D>();
        b->SetPoints({{x, 0}, {x + 1, 1}, {x + 2, 1}, {x + 3, 0}});
        b->SetGeomSourceData(Sources{{3, Symbol(source)}});
        return b;
    };
    struct Case {
        const char* name;
        SmartPtr<Element2D> parent;
        SmartPtr<Element2D> child;
    };
    // Pairs of one kind are the hardest case, since parent and child use the same properties. The
    // two polylines also have 3 and 2 points, so a list that was shared or added to would have the
    // wrong length.
    const Case cases[] = {
        {"text in polyline", polyline({{0, 0}, {9, 0}}, "p"), text("9", 4)},
        {"polyline in polyline", polyline({{0, 0}, {5, 5}, {9, 0}}, "outer"), polyline({{1, 1}, {2, 2}}, "inner")},
        {"arc in arc", arc(10, "outer"), arc(20, "inner")},
        {"polyline in text", text("label", 3), polyline({{3, -1}, {7, -1}}, "underline")},
        {"arc in bezier path", bezier(0, "curve"), arc(1, "hole")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        Document2D& document = *scene->GetDocument2D();
        // Parent and child take their ids from the document, so each has its own number and the
        // document's next id is moved past both.
        c.parent->ReinstateId(document.TakeNextElementId());
        c.child->ReinstateId(document.TakeNextElementId());
        c.parent->AppendChild(c.child);
        // A third level makes the child a parent as well: its values have to survive the reading
        // of its own child, and then the outer parent's have to survive both.
        c.child->AppendChild(polyline({{0, 9}, {1, 9}}, "grandchild"));
        document.GetTree()->AppendChild(c.parent);
        SmartPtr<SerializedContentElement> written = Write(*scene);
        // These figures hold no 3D instances and no stamps, so no instance tree is needed and
        // there is no image to look for.
        ReadResult read = Read(*written, nullptr, "");
        EXPECT_TRUE(SameContent(*Write(*read.scene), *written));
    }
}

// The sample figure holds every node kind of the content, and settings of every value type.
TEST_F(RoundTrip, SampleFigureHoldsEveryKind)
{
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    zelsamples::SampleFigureSummary summary;
    ASSERT_TRUE(zelsamples::BuildSampleFigure(scene, {}, &summary));
    // Without at least one temporary element, the count at the end would say nothing about their
    // being left out.
    EXPECT_GT(summary.temporary, 0u);
    SmartPtr<SerializedContentElement> written = Write(*scene);
    // Most kinds take their node name from the XML definitions. Centerline and label are written
    // under their element type names, so they are named through Element2D.
    const Symbol kinds[] = {XMLDefinitions::s_group, XMLDefinitions::s_root, XMLDefinitions::s_anno_set,
                            XMLDefinitions::s_polyline, XMLDefinitions::s_bezier_path, XMLDefinitions::s_arc,
                            XMLDefinitions::s_text, XMLDefinitions::s_callout, Element2D::CenterlineType,
                            Element2D::LabelType, XMLDefinitions::s_inset, XMLDefinitions::s_symbol,
                            XMLDefinitions::s_stamp_2d, XMLDefinitions::s_sbom_instance,
                            XMLDefinitions::s_associated_elements, XMLDefinitions::s_identity,
                            XMLDefinitions::s_geom_source_data_entry, SettingXMLDefinitions::s_setting2d};
    for (const Symbol& kind : kinds) {
        SCOPED_TRACE(kind.str());
        EXPECT_FALSE(NodesNamed(*written, kind).empty());
    }
    const auto stamps = NodesNamed(*written, XMLDefinitions::s_stamp_2d);
    // One stamp of each sort, in document order: the first carries its image data in the content,
    // the second has none and depends on the image file.
    ASSERT_EQ(stamps.size(), 2u);
    EXPECT_TRUE(stamps[0]->FindProperty(XMLDefinitions::s_image_data));
    EXPECT_FALSE(stamps[1]->FindProperty(XMLDefinitions::s_image_data));

    // A set keeps each value type once, however many settings use it.
    std::set<ContentValueType> valueTypes;
    for (const SerializedContentElement* setting : NodesNamed(*written, SettingXMLDefinitions::s_setting2d))
        if (const ContentEntry* value = setting->FindProperty(SettingXMLDefinitions::s_setting2d_value))
            valueTypes.insert(value->GetType());
    // The sets must be equal, so the check fails when the sample loses one of these nine types and
    // also when it gains a type that is not listed here.
    const std::set<ContentValueType> everyType{ContentValueType::Bool,   ContentValueType::Color,
                                               ContentValueType::Double, ContentValueType::Float,
                                               ContentValueType::Symbol, ContentValueType::UInt32,
                                               ContentValueType::UInt8,  ContentValueType::Int32,
                                               ContentValueType::UInt64};
    EXPECT_EQ(valueTypes, everyType);

    // Temporary elements are made but not written.
    std::size_t written_elements = 0;
    // Leaves out the kinds that are not counted as elements: groups, the root, the annotation set,
    // and the helper nodes for associations, identities, sources and settings. Identity nodes in
    // particular would count an element twice, as they describe one that exists elsewhere.
    for (const Symbol& kind : kinds)
        if (kind != XMLDefinitions::s_group && kind != XMLDefinitions::s_root && kind != XMLDefinitions::s_anno_set &&
            kind != XMLDefinitions::s_associated_elements && kind != XMLDefinitions::s_identity &&
            kind != XMLDefinitions::s_geom_source_data_entry && kind != SettingXMLDefinitions::s_setting2d)
            written_elements += NodesNamed(*written, kind).size();
    // If the summary counted 50 elements with 3 temporary ones, 47 nodes would have to be found.
    // One more would mean that a temporary element had been written.
    EXPECT_EQ(written_elements, summary.elements - summary.temporary);
}
