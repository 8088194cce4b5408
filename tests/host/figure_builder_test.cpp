// The figure populated from a model: one instance per part with its id path and name, visible
// and hidden lines on their layers with their source records, coordinates in figure units, a
// population that replaces the last one, and a round trip through a stored figure.
#include "host/ScenePopulation.h"
#include "tests/host/HostTestSupport.h"

#include <zelservices/content/Deserialize2DContent.h>
#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/storage/ContentFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace zelhost;
using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::illustration2d::Deserialize2DContent;
using zelservices::illustration2d::Serialize2DContent;

// Looks at direct children of the tree root and skips nodes of other types, so an instance nested
// deeper would not be found. Tree order is kept, and the tests rely on it when they pair instance
// p with model part p.
std::vector<SmartPtr<SbomInstance2D>> Instances(const Scene2D& scene)
{
    std::vector<SmartPtr<SbomInstance2D>> found;
    for (const SmartPtr<Node2D>& child : scene.GetDocument2D()->GetTree()->GetChildren())
        if (auto* instance = dynamic_cast<SbomInstance2D*>(child.get()))
            found.push_back(SmartPtr<SbomInstance2D>(instance));
    return found;
}

using zeltest::PopulatedElements;

// gtest builds a new fixture object per test, so a test may repopulate the scene or replace
// m_model without affecting the others.
class PopulatedScene : public testing::Test {
protected:
    // Options other than the view keep their defaults. On failure the result is false and message
    // holds the reason, which the failure test compares word for word.
    bool Populate(const std::string& view, std::string& message)
    {
        PopulateOptions options;
        options.view.view = view;
        return PopulateScene(*m_scene, m_model, options, DMat33::Scale(0.5, 0.5), message);
    }

    // The boxes are given as corner and size, so the second spans x 5..15, y 20..30, z 5..15. Seen
    // from the front it stands behind the first and overlaps it in x 5..10 and z 5..10, which is
    // what gives the figure hidden lines. Moving either box changes the numbers expected below.
    OcctModel m_model = zeltest::BrepModel({zeltest::Box(0, 0, 0, 10, 10, 10), zeltest::Box(5, 20, 5, 10, 10, 10)});
    SmartPtr<Scene2D> m_scene = MakeSmart<Scene2D>();
};

TEST_F(PopulatedScene, EveryPartHasItsInstanceAndItsLines)
{
    std::string message;
    ASSERT_TRUE(Populate("front", message)) << message;
    const SmartPtr<Document2D>& document = m_scene->GetDocument2D();
    const std::vector<SmartPtr<SbomInstance2D>> instances = Instances(*m_scene);
    ASSERT_EQ(instances.size(), 2u);
    // A layer is one bit of an element's mask. The masks are compared for equality further down,
    // so a line on both layers, or on some third one, fails.
    const std::uint64_t visible = document->FindLayer(Document2D::DefaultLayerName)->GetBit();
    const std::uint64_t hidden = document->FindLayer(Document2D::HiddenLinesLayerName)->GetBit();

    for (std::size_t p = 0; p < instances.size(); ++p) {
        SCOPED_TRACE(p);
        const ModelPart& part = m_model.GetParts()[p];
        EXPECT_EQ(instances[p]->GetIDPath(), Symbol(part.id_path));
        const auto* instance = dynamic_cast<const PartInstance*>(instances[p]->GetInstance().get());
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetName(), part.name);
        // Compares addresses: the scene's tree must hold the very object the instance refers to,
        // not an equal copy.
        EXPECT_EQ(m_scene->GetSbomTree()->FindInstance(Symbol(part.id_path)).get(), instance);

        int shown = 0, behind = 0;
        for (const SmartPtr<Node2D>& child : instances[p]->GetChildren()) {
            const auto* line = dynamic_cast<const Polyline2D*>(child.get());
            ASSERT_NE(line, nullptr);
            const std::uint64_t mask = line->GetLayersMask();
            EXPECT_TRUE(mask == visible || mask == hidden);
            (mask == visible ? shown : behind) += 1;
            ASSERT_EQ(line->GetGeomSourceData().size(), 1u);
            const zelhlr::GeomSourceData& source = line->GetGeomSourceData()[0];
            EXPECT_EQ(source.GetType(), static_cast<unsigned>(SourceKind::Edge));
            // rfind with position 0 is a starts-with test. What follows "#e" is left open here,
            // since it differs from edge to edge.
            EXPECT_EQ(std::string(source.GetID().c_str()).rfind(part.id_path + "#e", 0), 0u) << source.GetID().c_str();
        }
        EXPECT_GT(shown, 0);
        // Box A's back edges lie under its front ones: drawn once, as visible. Box B's hide
        // behind A.
        if (p == 0)
            EXPECT_EQ(behind, 0);
        else
            EXPECT_GT(behind, 0);
    }
    // Figure units are model millimetres over 0.5: box B spans 5..15 mm, so 10..30.
    const DBox2D box = instances[1]->GetExtents();
    // The front view drops model y: the figure's x comes from model x and its y from model z, both
    // 5..15. Had depth leaked into y, the range would be 40..60 instead of 10..30.
    EXPECT_NEAR(box.min.x, 10, 1e-9);
    EXPECT_NEAR(box.max.x, 30, 1e-9);
    EXPECT_NEAR(box.min.y, 10, 1e-9);
    EXPECT_NEAR(box.max.y, 30, 1e-9);

    std::set<unsigned> ids;
    // insert reports false for an id already in the set, so a duplicate fails as well as a zero
    // id.
    for (const SmartPtr<Element2D>& element : PopulatedElements(*m_scene))
        EXPECT_TRUE(element->GetId() != 0 && ids.insert(element->GetId()).second);
}

// A hidden piece's source id carries the mark and a visible one's does not; each instance
// records its part's box in model space; the ids the figure is given replace the parts' own.
TEST_F(PopulatedScene, HiddenSourcesAreMarkedAndInstancesPlaced)
{
    std::vector<FigurePart> figure = FigurePartsOf(m_model.GetParts());
    ASSERT_EQ(figure.size(), 2u);
    // Just the second id path is changed, so the first instance shows that an entry left alone
    // keeps the part's own path.
    figure[1].id_path = "/earlier/box";
    std::string message;
    PopulateOptions options;
    options.view.view = "front";
    ASSERT_TRUE(PopulateScene(*m_scene, m_model, options, DMat33::Scale(0.5, 0.5), message, figure)) << message;
    const SmartPtr<Document2D>& document = m_scene->GetDocument2D();
    const SmartPtr<Layer2D> hidden = document->FindLayer(Document2D::HiddenLinesLayerName);
    const std::vector<SmartPtr<SbomInstance2D>> instances = Instances(*m_scene);
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_EQ(instances[0]->GetIDPath(), Symbol(m_model.GetParts()[0].id_path));
    EXPECT_EQ(instances[1]->GetIDPath(), Symbol("/earlier/box"));
    EXPECT_TRUE(m_scene->GetSbomTree()->FindInstance(Symbol("/earlier/box")));
    DPoint3D min, max;
    ASSERT_TRUE(instances[1]->GetModelExtents(min, max));
    // Box B: 5..15, 20..30, 5..15 (the box may be a little larger than the shape, never smaller).
    EXPECT_LE(max.x - min.x, 10.1);
    // A box enlarged evenly on both sides keeps its centre, so the centre can be held to a tighter
    // tolerance than the size.
    EXPECT_NEAR((min.x + max.x) / 2, 10, 0.05);
    EXPECT_NEAR((min.y + max.y) / 2, 25, 0.05);
    EXPECT_NEAR((min.z + max.z) / 2, 10, 0.05);

    // Ids in traversal order, taken before the marks are stripped below. The last loop walks the
    // same instances and children again and compares by position.
    std::vector<std::string> stored;
    for (const SmartPtr<SbomInstance2D>& instance : instances) {
        for (const SmartPtr<Node2D>& child : instance->GetChildren()) {
            const Element2D* line = child->AsElement();
            const std::string id = line->GetGeomSourceData()[0].GetID().str();
            EXPECT_EQ(id.rfind(instance->GetIDPath().str() + "#e", 0), 0u) << id;
            // Checked both ways: a hidden line without the mark fails, and so does a visible line
            // with it.
            EXPECT_EQ(IsHiddenSourceId(id), line->IsInLayer(hidden)) << id;
            // Switching an id to its other visibility and back must restore it, whether it started
            // marked or unmarked.
            EXPECT_EQ(OtherVisibilitySourceId(OtherVisibilitySourceId(id)), id);
            stored.push_back(id);
        }
    }

    // A figure made before the mark: its hidden sources are given it, and nothing else changes.
    for (const SmartPtr<SbomInstance2D>& instance : instances) {
        for (const SmartPtr<Node2D>& child : instance->GetChildren()) {
            Element2D* line = child->AsElement();
            std::string id = line->GetGeomSourceData()[0].GetID().str();
            if (IsHiddenSourceId(id))
                id.pop_back();
            line->SetGeomSourceData({zelhlr::GeomSourceData(line->GetGeomSourceData()[0].GetType(), Symbol(id))});
        }
    }
    const std::size_t hidden_lines = static_cast<std::size_t>(
        std::count_if(stored.begin(), stored.end(), [](const std::string& id) { return IsHiddenSourceId(id); }));
    // Without hidden lines the counts below would be 0 on both sides and prove nothing.
    ASSERT_GT(hidden_lines, 0u);
    EXPECT_EQ(MarkHiddenSources(*document), hidden_lines);
    // A second pass finds the marks in place and changes nothing, so an id is never marked twice.
    EXPECT_EQ(MarkHiddenSources(*document), 0u);
    std::size_t i = 0;
    for (const SmartPtr<SbomInstance2D>& instance : instances)
        for (const SmartPtr<Node2D>& child : instance->GetChildren())
            EXPECT_EQ(child->AsElement()->GetGeomSourceData()[0].GetID().str(), stored[i++]);
}

TEST_F(PopulatedScene, PopulatingAgainReplacesTheFigure)
{
    std::string message;
    ASSERT_TRUE(Populate("front", message)) << message;
    // Holding the old instance keeps it alive after the scene lets go of it. Its parent can then
    // still be read, and its address cannot be reused by a new instance, which would spoil the
    // comparison below.
    const SmartPtr<SbomInstance2D> first = Instances(*m_scene)[0];
    ASSERT_TRUE(Populate("iso", message)) << message;
    const std::vector<SmartPtr<SbomInstance2D>> instances = Instances(*m_scene);
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_NE(instances[0], first);
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_NE(instances[0]->GetChildCount(), 0u);
}

TEST_F(PopulatedScene, FailuresLeaveTheSceneAsItWas)
{
    std::string message;
    ASSERT_TRUE(Populate("front", message)) << message;
    const std::size_t before = PopulatedElements(*m_scene).size();
    EXPECT_FALSE(Populate("upside", message));
    EXPECT_EQ(message, "unknown view \"upside\" (the views are front, back, top, bottom, left, right, iso)");
    EXPECT_EQ(PopulatedElements(*m_scene).size(), before);

    PopulateOptions options;
    // A zero scale in x makes the matrix singular, so there is no way back from millimetres to
    // figure units.
    EXPECT_FALSE(PopulateScene(*m_scene, m_model, options, DMat33::Scale(0, 1), message));
    EXPECT_EQ(message, "the document's pixel-to-millimetre transform cannot be inverted");
    // The identity transform is invertible, which leaves the empty model as the cause of the
    // failure.
    EXPECT_FALSE(PopulateScene(*m_scene, OcctModel(), options, DMat33::IDENTITY, message));
    EXPECT_EQ(message, "the model holds no solid, shell or face");
    EXPECT_EQ(PopulatedElements(*m_scene).size(), before);
}

TEST_F(PopulatedScene, FigureRoundTripsThroughAStoredFile)
{
    // A cylinder beside the boxes brings arcs and outlines into the figure.
    m_model = zeltest::BrepModel(
        {zeltest::Box(0, 0, 0, 10, 10, 10), zeltest::Box(5, 20, 5, 10, 10, 10), zeltest::Cylinder(30, 0, 4, 12)});
    std::string message;
    ASSERT_TRUE(Populate("iso", message)) << message;
    const SmartPtr<SerializedContentElement> written = zeltest::WriteFigure(*m_scene);
    ASSERT_TRUE(written);

    zeltest::ScratchDir dir("figure-round-trip");
    ASSERT_TRUE(SaveContentFile(*written, dir.File("figure.fig")));
    SmartPtr<SerializedContentElement> loaded;
    ASSERT_TRUE(LoadContentFile(dir.File("figure.fig"), loaded));

    // The reader gets a newly built parts tree, not the one of the populated scene, so the
    // instances must be linked up again from what was stored.
    const SmartPtr<Scene2D> read = zeltest::ReadFigure(*loaded, MakeSbomTree(m_model.GetParts()));
    ASSERT_TRUE(read);

    const std::vector<SmartPtr<Element2D>> want = PopulatedElements(*m_scene);
    const std::vector<SmartPtr<Element2D>> got = PopulatedElements(*read);
    // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(got.size(), want.size());
    int arcs = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        Identity2D a, b;
        want[i]->FillIdentity(a);
        got[i]->FillIdentity(b);
        EXPECT_TRUE(a == b) << i;
        EXPECT_EQ(got[i]->GetLayersMask(), want[i]->GetLayersMask());
        // The comparison adds 1 for an arc and 0 otherwise. The check after the loop makes sure
        // that arcs did take part in the round trip.
        arcs += dynamic_cast<EllipticalArc2D*>(got[i].get()) != nullptr;
    }
    EXPECT_GT(arcs, 0);
    // The instances find their parts again through the scene's bill of material.
    for (const SmartPtr<SbomInstance2D>& instance : Instances(*read))
        EXPECT_NE(dynamic_cast<const PartInstance*>(instance->GetInstance().get()), nullptr);

    // Writing the read scene again and comparing whole contents also catches stored data that the
    // element checks above do not look at.
    EXPECT_TRUE(zeltest::WriteFigure(*read)->IsSameContent(*written));
}

} // namespace
