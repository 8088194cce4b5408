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

#include <set>

namespace {

using namespace zelhost;
using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::illustration2d::Deserialize2DContent;
using zelservices::illustration2d::Serialize2DContent;

std::vector<SmartPtr<SbomInstance2D>> Instances(const Scene2D& scene)
{
    std::vector<SmartPtr<SbomInstance2D>> found;
    for (const SmartPtr<Node2D>& child : scene.GetDocument2D()->GetTree()->GetChildren())
        if (auto* instance = dynamic_cast<SbomInstance2D*>(child.get()))
            found.push_back(SmartPtr<SbomInstance2D>(instance));
    return found;
}

using zeltest::PopulatedElements;

class PopulatedScene : public testing::Test {
protected:
    bool Populate(const std::string& view, std::string& message)
    {
        PopulateOptions options;
        options.view.view = view;
        return PopulateScene(*m_scene, m_model, options, DMat33::Scale(0.5, 0.5), message);
    }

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
    const std::uint64_t visible = document->FindLayer(Document2D::DefaultLayerName)->GetBit();
    const std::uint64_t hidden = document->FindLayer(Document2D::HiddenLinesLayerName)->GetBit();

    for (std::size_t p = 0; p < instances.size(); ++p) {
        SCOPED_TRACE(p);
        const ModelPart& part = m_model.GetParts()[p];
        EXPECT_EQ(instances[p]->GetIDPath(), Symbol(part.id_path));
        const auto* instance = dynamic_cast<const PartInstance*>(instances[p]->GetInstance().get());
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetName(), part.name);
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
            EXPECT_EQ(std::string(source.GetID().c_str()).rfind(part.id_path + "#e", 0), 0u) << source.GetID().c_str();
        }
        EXPECT_GT(shown, 0);
        EXPECT_GT(behind, 0);
    }
    // Figure units are model millimetres over 0.5: box B spans 5..15 mm, so 10..30.
    const DBox2D box = instances[1]->GetExtents();
    EXPECT_NEAR(box.min.x, 10, 1e-9);
    EXPECT_NEAR(box.max.x, 30, 1e-9);
    EXPECT_NEAR(box.min.y, 10, 1e-9);
    EXPECT_NEAR(box.max.y, 30, 1e-9);

    std::set<unsigned> ids;
    for (const SmartPtr<Element2D>& element : PopulatedElements(*m_scene))
        EXPECT_TRUE(element->GetId() != 0 && ids.insert(element->GetId()).second);
}

TEST_F(PopulatedScene, PopulatingAgainReplacesTheFigure)
{
    std::string message;
    ASSERT_TRUE(Populate("front", message)) << message;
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
    EXPECT_FALSE(PopulateScene(*m_scene, m_model, options, DMat33::Scale(0, 1), message));
    EXPECT_EQ(message, "the document's pixel-to-millimetre transform cannot be inverted");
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

    const SmartPtr<Scene2D> read = zeltest::ReadFigure(*loaded, MakeSbomTree(m_model.GetParts()));
    ASSERT_TRUE(read);

    const std::vector<SmartPtr<Element2D>> want = PopulatedElements(*m_scene);
    const std::vector<SmartPtr<Element2D>> got = PopulatedElements(*read);
    ASSERT_EQ(got.size(), want.size());
    int arcs = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        Identity2D a, b;
        want[i]->FillIdentity(a);
        got[i]->FillIdentity(b);
        EXPECT_TRUE(a == b) << i;
        EXPECT_EQ(got[i]->GetLayersMask(), want[i]->GetLayersMask());
        arcs += dynamic_cast<EllipticalArc2D*>(got[i].get()) != nullptr;
    }
    EXPECT_GT(arcs, 0);
    // The instances find their parts again through the scene's bill of material.
    for (const SmartPtr<SbomInstance2D>& instance : Instances(*read))
        EXPECT_NE(dynamic_cast<const PartInstance*>(instance->GetInstance().get()), nullptr);

    EXPECT_TRUE(zeltest::WriteFigure(*read)->IsSameContent(*written));
}

} // namespace
