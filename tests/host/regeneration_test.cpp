// Regeneration of a stored document from a revised model: a part moved a little or far, a part
// removed, the model unchanged; the hide, delete, background and isolate edits on unchanged
// parts are found again by their identities, and edits on a removed part stay unresolved and
// are stored again.
#include "host/OcctPopulator.h"
#include "tests/host/HostTestSupport.h"

#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/operations/OperationHandler.h>
#include <zelservices/platform/illustration2d/Delta2D.h>

#include <BRepTools.hxx>
#include <gtest/gtest.h>

namespace {

using namespace zelhost;
using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::DeltaFactory;
using zelservices::OperationHandler;

// Four parts: a box in front of a larger one, a cylinder beside them, and a small box that one
// revision removes. Each revision moves the second box or removes the fourth.
struct Revision {
    // Also the stem of the model file's name, so two revisions of one name would overwrite each
    // other in a test's directory.
    const char* name;
    // A shift along x; 0 skips the transformation altogether.
    double move_x;       // of the second box
    bool remove_last;
};

// Builds all four parts anew on each call, so a revision differs from the first model by its own
// change and not by those of earlier revisions.
std::string WriteModel(const zeltest::ScratchDir& dir, const Revision& revision)
{
    OcctModel model = zeltest::BrepModel({zeltest::Box(0, 0, 0, 10, 10, 10), zeltest::Box(5, 20, 5, 10, 10, 10),
                                          zeltest::Cylinder(30, 0, 4, 12), zeltest::Box(50, 0, 0, 5, 5, 5)});
    if (revision.move_x != 0) {
        gp_Trsf move;
        move.SetTranslation(gp_Vec(revision.move_x, 0, 0));
        model.TransformPart(1, move);
    }
    // The part removed is the last one, so the indexes 0 to 2 still name the same parts
    // afterwards.
    if (revision.remove_last)
        model.RemovePart(3);
    std::string message;
    const std::string path = dir.File(std::string(revision.name) + ".brep");
    // An ASSERT macro returns without a value and cannot be used in a function that returns a
    // string; a failed write is therefore recorded here and the path returned all the same.
    EXPECT_TRUE(model.Write(path, message)) << message;
    return path;
}

// Looks at the direct children of the tree only, in their order. The tests use the position as the
// part's index, so instances[1] stands for the second box.
std::vector<SmartPtr<SbomInstance2D>> Instances(const Scene2D& scene)
{
    std::vector<SmartPtr<SbomInstance2D>> found;
    for (const SmartPtr<Node2D>& child : scene.GetDocument2D()->GetTree()->GetChildren())
        if (auto* instance = dynamic_cast<SbomInstance2D*>(child.get()))
            found.push_back(SmartPtr<SbomInstance2D>(instance));
    return found;
}

// Hidden here means drawn in the layer of hidden lines, which is a different thing from being
// switched off by HideElements. Children that are no elements give a null pointer from AsElement
// and are skipped.
std::vector<SmartPtr<Element2D>> HiddenLinesOf(const Scene2D& scene, const SbomInstance2D& instance)
{
    const SmartPtr<Layer2D> hidden = scene.GetDocument2D()->FindLayer(Document2D::HiddenLinesLayerName);
    std::vector<SmartPtr<Element2D>> lines;
    for (const SmartPtr<Node2D>& child : instance.GetChildren())
        if (Element2D* element = child->AsElement(); element && element->IsInLayer(hidden))
            lines.push_back(SmartPtr<Element2D>(element));
    return lines;
}

class Regeneration : public testing::Test {
protected:
    void SetUp() override
    {
        m_first = WriteModel(m_dir, {"first", 0, false});
        // The factory is a singleton that outlives the test, so TearDown has to take the populator
        // out again, or the next test in the process would start with this one's.
        DeltaFactory::GetSingleton()->SetPopulatorInterface(m_populator);
    }
    void TearDown() override { DeltaFactory::GetSingleton()->SetPopulatorInterface(nullptr); }

    // The first document and the regenerated ones get the same transform, so a difference between
    // their figures comes from the model and not from the scale.
    SmartPtr<Scene2D> NewScene()
    {
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        scene->GetDocument2D()->Set3dpixelTo2DmmXform(DMat33::Scale(0.5, 0.5));
        return scene;
    }

    // A document populated from the first model.
    SmartPtr<Scene2D> Populate()
    {
        m_populator->SetModelPath(m_first);
        SmartPtr<Scene2D> scene = NewScene();
        EXPECT_TRUE(zeltest::PopulateThroughDelta(scene, m_kernel.Get()));
        return scene;
    }

    // The stored document read into a new scene and regenerated from the model file; paired:
    // with the model's parts paired with the figure's first, as the regenerate command does.
    SmartPtr<Scene2D> Regenerate(const SerializedContentElement& stored, const std::string& model, bool paired = false)
    {
        SmartPtr<Scene2D> scene = NewScene();
        const SmartPtr<Document2D>& document = scene->GetDocument2D();
        zelservices::illustration2d::Delta2DSerializedContentVisitor reader(DeltaFactory::GetSingleton());
        const SmartPtr<AsyncEvent> loaded = MakeSmart<AsyncEvent>();
        EXPECT_TRUE(document->LoadDeltasFromTree(&stored, reader, loaded.get()));
        m_kernel->RunPending();
        EXPECT_EQ(loaded->GetEventStatus(), BaseAsyncEvent::EVENT_COMPLETED);
        m_populator->SetModelPath(model);
        if (paired)
            m_populator->PrepareRegeneration(*document);
        else
            m_populator->ClearEarlierParts();
        const SmartPtr<AsyncEvent> done = MakeSmart<AsyncEvent>();
        document->Regenerate(done.get());
        m_kernel->RunPending();
        EXPECT_TRUE(done->IsComplete());
        EXPECT_EQ(done->GetEventStatus(), BaseAsyncEvent::EVENT_COMPLETED) << m_populator->GetMessage();
        return scene;
    }

    ScopedKernel m_kernel;
    zeltest::ScratchDir m_dir{"regeneration"};
    std::string m_first;
    // Shared by all documents of a test, so its model path is a state that the helpers have to set
    // in the right order. Populate sets it before the first use.
    SmartPtr<OcctPopulator> m_populator = MakeSmart<OcctPopulator>("", PopulateOptions());
};

TEST_F(Regeneration, EditsOnUnchangedPartsAreFoundAgain)
{
    const SmartPtr<Scene2D> scene = Populate();
    std::vector<SmartPtr<SbomInstance2D>> instances = Instances(*scene);
    ASSERT_EQ(instances.size(), 4u);
    const std::size_t hidden_of_second = HiddenLinesOf(*scene, *instances[1]).size();
    // Two lines are deleted below. With fewer, deleted[1] would be out of range and
    // hidden_of_second - 2 would wrap around, since both are unsigned.
    ASSERT_GE(hidden_of_second, 2u);
    OperationHandler edits;
    edits.HideElements(scene, {instances[0]}, true);
    const std::vector<SmartPtr<Element2D>> deleted = HiddenLinesOf(*scene, *instances[1]);
    edits.DeleteElements(scene, {deleted[0], deleted[1]});
    edits.SetBackgroundColor(scene, Color{0.9f, 0.95f, 1, 1}, Color::WHITE, BaseSettingValue2D::Level(0));
    // Has to stay the last edit: reports[4] is read below as the report of this one.
    edits.HideElements(scene, {instances[3]}, true);
    // Stored once, before the loop, so each revision starts from the same five deltas.
    const SmartPtr<SerializedContentElement> stored = scene->GetDocument2D()->SerializeDeltas();

    const Revision revisions[] = {
        {"unchanged", 0, false},
        {"moved-a-little", 0.01, false},
        {"moved-far", 200, false},
        {"last-removed", 0, true},
    };
    for (const Revision& revision : revisions) {
        SCOPED_TRACE(revision.name);
        const SmartPtr<Scene2D> again = Regenerate(*stored, WriteModel(m_dir, revision));
        const SmartPtr<Document2D>& document = again->GetDocument2D();
        instances = Instances(*again);
        ASSERT_EQ(instances.size(), revision.remove_last ? 3u : 4u);
        EXPECT_TRUE(instances[0]->IsHidden());
        // The second box is the one that moves, by 0.01 or by 200, and its two deleted lines still
        // have to be gone. Had it 6 hidden lines at first, 4 must be left after each revision.
        EXPECT_EQ(HiddenLinesOf(*again, *instances[1]).size(), hidden_of_second - 2);
        ASSERT_TRUE(document->GetTree()->FindSetting(BaseSettingValue2D::BackgroundColorKey));
        // Without the last part there are three instances, and index 3 would be out of range.
        if (!revision.remove_last) {
            EXPECT_TRUE(instances[3]->IsHidden());
        }

        // Population, hide, delete, background, hide of the last part: only the last hide may
        // be lost, and only when its part is gone.
        const std::vector<Delta2DReport> reports = document->ReportDeltas();
        ASSERT_EQ(reports.size(), 5u);
        for (std::size_t i = 0; i + 1 < reports.size(); ++i)
            EXPECT_NE(reports[i].resolution, Delta2D::Resolution::Unresolved) << i;
        // Compares two truths: the last hide must be unresolved when its part is removed and must
        // be resolved in the three other revisions.
        EXPECT_EQ(reports[4].resolution == Delta2D::Resolution::Unresolved, revision.remove_last);

        // A lost edit is stored again, so that a later revision that brings the part back finds it.
        const SmartPtr<SerializedContentElement> resaved = document->SerializeDeltas();
        // The first model has all four parts again. After "last-removed" the hide can only come
        // back if SerializeDeltas wrote it although it had found no target.
        const SmartPtr<Scene2D> back = Regenerate(*resaved, m_first);
        ASSERT_EQ(Instances(*back).size(), 4u);
        EXPECT_TRUE(Instances(*back)[3]->IsHidden());
    }
}

TEST_F(Regeneration, IsolatedPartStaysIsolated)
{
    const SmartPtr<Scene2D> scene = Populate();
    OperationHandler edits;
    edits.IsolateElements(scene, {Instances(*scene)[2]});
    const SmartPtr<SerializedContentElement> stored = scene->GetDocument2D()->SerializeDeltas();
    // The part that moves is the second box, one of those the isolation hid, so the test also
    // shows that a hidden part stays hidden when it has moved.
    const SmartPtr<Scene2D> again = Regenerate(*stored, WriteModel(m_dir, {"moved", 3, false}));
    const std::vector<SmartPtr<SbomInstance2D>> instances = Instances(*again);
    ASSERT_EQ(instances.size(), 4u);
    for (std::size_t i = 0; i < instances.size(); ++i)
        EXPECT_EQ(instances[i]->IsHidden(), i != 2) << i;
}

std::vector<SmartPtr<Element2D>> VisibleLinesOf(const Scene2D& scene, const SbomInstance2D& instance)
{
    const SmartPtr<Layer2D> hidden = scene.GetDocument2D()->FindLayer(Document2D::HiddenLinesLayerName);
    std::vector<SmartPtr<Element2D>> lines;
    for (const SmartPtr<Node2D>& child : instance.GetChildren())
        if (Element2D* element = child->AsElement(); element && !element->IsInLayer(hidden))
            lines.push_back(SmartPtr<Element2D>(element));
    return lines;
}

// A small box and a large one beside it, the large one moved (within its match tolerance) to
// stand more or less in front of the small one.
std::string WriteBoxes(const zeltest::ScratchDir& dir, const std::string& name, double dx, double dy, double dz)
{
    OcctModel model = zeltest::BrepModel({zeltest::Box(0, 0, 0, 10, 10, 10), zeltest::Box(15, 0, 0, 20, 20, 20)});
    gp_Trsf move;
    move.SetTranslation(gp_Vec(dx, dy, dz));
    model.TransformPart(1, move);
    std::string message;
    const std::string path = dir.File(name + ".brep");
    EXPECT_TRUE(model.Write(path, message)) << message;
    return path;
}

// Every visible line of both boxes deleted, then the large one moved in front of the small one:
// paired, the deletions act on visible lines only, and the small box's lines now hidden stay.
TEST_F(Regeneration, EditsOnVisibleLinesNeverActOnHiddenOnes)
{
    m_populator->SetModelPath(WriteBoxes(m_dir, "boxes", 0, 0, 0));
    const SmartPtr<Scene2D> scene = NewScene();
    ASSERT_TRUE(zeltest::PopulateThroughDelta(scene, m_kernel.Get()));
    std::vector<SmartPtr<Element2D>> visible;
    std::vector<std::size_t> hidden_before;
    for (const SmartPtr<SbomInstance2D>& instance : Instances(*scene)) {
        for (const SmartPtr<Element2D>& line : VisibleLinesOf(*scene, *instance))
            visible.push_back(line);
        hidden_before.push_back(HiddenLinesOf(*scene, *instance).size());
    }
    ASSERT_EQ(hidden_before.size(), 2u);
    OperationHandler edits;
    edits.DeleteElements(scene, visible);
    const SmartPtr<SerializedContentElement> stored = scene->GetDocument2D()->SerializeDeltas();

    struct Row {
        const char* name;
        double dx, dy, dz;
    };
    const Row rows[] = {{"unchanged", 0, 0, 0}, {"in front", -10, 5, 5}, {"partly in front", -6, 3, 3}};
    bool some_became_hidden = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string model = WriteBoxes(m_dir, row.name, row.dx, row.dy, row.dz);
        m_populator->ClearEarlierParts();
        m_populator->SetModelPath(model);
        const SmartPtr<Scene2D> fresh = NewScene();
        ASSERT_TRUE(zeltest::PopulateThroughDelta(fresh, m_kernel.Get()));
        const SmartPtr<Scene2D> again = Regenerate(*stored, model, true);
        const std::vector<SmartPtr<SbomInstance2D>> instances = Instances(*again), lines = Instances(*fresh);
        ASSERT_EQ(instances.size(), lines.size());
        for (std::size_t i = 0; i < instances.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(instances[i]->GetIDPath(), lines[i]->GetIDPath());
            EXPECT_EQ(HiddenLinesOf(*again, *instances[i]).size(), HiddenLinesOf(*fresh, *lines[i]).size());
            some_became_hidden = some_became_hidden || HiddenLinesOf(*fresh, *lines[i]).size() > hidden_before[i];
        }
    }
    // The rows are of use only when a move hides lines that were visible.
    EXPECT_TRUE(some_became_hidden);
}

TEST_F(Regeneration, AModelThatNoLongerReadsFailsTheRegeneration)
{
    const SmartPtr<Scene2D> scene = Populate();
    const SmartPtr<SerializedContentElement> stored = scene->GetDocument2D()->SerializeDeltas();
    SmartPtr<Scene2D> again = NewScene();
    zelservices::illustration2d::Delta2DSerializedContentVisitor reader(DeltaFactory::GetSingleton());
    ASSERT_TRUE(again->GetDocument2D()->LoadDeltasFromTree(stored.get(), reader, nullptr));
    m_kernel->RunPending();
    m_populator->SetModelPath(m_dir.File("gone.brep"));
    const SmartPtr<AsyncEvent> done = MakeSmart<AsyncEvent>();
    again->GetDocument2D()->Regenerate(done.get());
    m_kernel->RunPending();
    EXPECT_TRUE(done->IsComplete());
    EXPECT_EQ(done->GetEventStatus(), BaseAsyncEvent::EVENT_FAILED);
    EXPECT_EQ(m_populator->GetMessage(), "cannot read \"" + m_dir.File("gone.brep") + "\": no such file");
}

} // namespace
