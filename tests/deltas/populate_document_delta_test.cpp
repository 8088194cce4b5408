// The population delta: its record, populations through the host's populator (completed with
// any status, now or later), rebuilds from stored content of either layout, and its reset.
#include <zelservices/deltas/PopulateDocumentDelta.h>

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/services/View.h>
#include <zelservices/platform/storage/ContentFile.h>

#include "tests/support/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::PopulateDocumentDelta;
using zeltest::CountingEvent;
using X = zelservices::XMLDefinitions;

namespace {

// Adds one polyline from (0, 0) to (10, 20) (3D pixel units) and completes the event with the
// status it is told, at once or when Finish is called.
class TestPopulator : public zelservices::PopulatorInterface {
public:
    // The polyline is appended before the status plays any part, so a population that fails or is
    // cancelled still leaves one line in the tree. The status cases rely on this when they expect
    // one polyline whatever the outcome.
    void Populate(const SmartPtr<Document2D>& document, AsyncEvent* event) override
    {
        ++calls;
        SmartPtr<Polyline2D> line = MakeSmart<Polyline2D>();
        line->SetPoints({{0, 0}, {10, 20}});
        // The new line takes the document's next element id before it is appended, so it already
        // has its id when the tree receives it.
        line->ReinstateId(document->TakeNextElementId());
        document->GetTree()->AppendChild(line);
        // Holding the event here lets Finish complete it after Populate has returned. With later
        // false, Finish runs at once and the event is completed while Apply is still on the stack.
        pending = SmartPtr<AsyncEvent>(event);
        if (!later)
            Finish();
    }
    void Finish()
    {
        // Moving the pointer out first leaves pending empty, so a second Finish returns without
        // completing anything. The local keeps the event alive through its own completion.
        const SmartPtr<AsyncEvent> event = std::move(pending);
        if (!event)
            return;
        if (status == BaseAsyncEvent::EVENT_COMPLETED)
            event->Complete();
        else
            event->CompleteWithError(status);
    }
    int calls = 0;
    // Read inside Populate, so it must be set before the delta is applied. When true, the event
    // stays pending until the test calls Finish.
    bool later = false;
    // Read in Finish, not in Populate. EVENT_COMPLETED goes through Complete, and other values are
    // handed to CompleteWithError unchanged.
    BaseAsyncEvent::EventStatus status = BaseAsyncEvent::EVENT_COMPLETED;
    SmartPtr<AsyncEvent> pending;
};

// Returns the parent node, not the delta's record itself: a delta that writes a record has it as
// entry 0. References taken into the record stay good only while the returned pointer is held.
SmartPtr<SerializedContentElement> RecordOf(Delta2D& delta)
{
    SmartPtr<SerializedContentElement> top = SerializedContentElement::CreateTopElement(Symbol("top"));
    delta.Serialize(top.get());
    return top;
}

// Lists the direct entries in stored order, parted by blanks, with {} after those that are nodes.
// A type property followed by a settings node reads "delta2d_type save_illu_settings{}", so one
// string comparison checks presence, order and kind together, but nothing deeper.
std::string Names(const SerializedContentElement& node)
{
    std::string out;
    for (std::size_t i = 0; i < node.GetEntryCount(); ++i)
        out += (out.empty() ? "" : " ") + node.GetEntry(i).GetName().str() + (node.GetEntry(i).IsNode() ? "{}" : "");
    return out;
}

// The type bit limits the gathering to polylines, which is why the cast result is stored without a
// null check.
std::vector<SmartPtr<Polyline2D>> Polylines(Scene2D& scene)
{
    std::vector<SmartPtr<Element2D>> elements;
    GatherElementsVisitor gather(elements, Element2D::PolylineTypeBit);
    scene.Accept(gather);
    std::vector<SmartPtr<Polyline2D>> lines;
    for (const auto& element : elements)
        lines.push_back(DynamicPointerCast<Polyline2D>(element));
    return lines;
}

// The document is reached through the scene, so the scene must outlive any reference that
// document() gives out. The populator is shared with the deltas from Make, so a test can still set
// its later and status fields or read its call count.
struct Fixture {
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    SmartPtr<TestPopulator> populator = MakeSmart<TestPopulator>();
    const SmartPtr<Document2D>& document() const { return scene->GetDocument2D(); }
    SmartPtr<PopulateDocumentDelta> Make(const SerializedContentElement* content = nullptr,
                                         const SmartPtr<SaveIlluSettings>& settings = nullptr, bool useCurrent = false)
    {
        return MakeSmart<PopulateDocumentDelta>(document(), populator, content, settings, useCurrent);
    }
};

// Expects entry 0 of the parent to be the delta's record. The pointer refers into that tree and
// owns nothing, so with a temporary from RecordOf it may be used only within the same full
// expression.
const SerializedContentElement* PopulatedContent(const SerializedContentElement& top)
{
    return top.GetEntry(0).GetNode()->FindChild(X::s_populated_content);
}

} // namespace

TEST(PopulateDocumentDelta, ClassAnswers)
{
    Fixture f;
    SmartPtr<PopulateDocumentDelta> delta = f.Make();
    EXPECT_EQ(delta->GetType(), Symbol("PopulateDocumentDelta"));
    EXPECT_TRUE(delta->UseAnEvent());
    EXPECT_TRUE(delta->IsCriticalDelta());
    EXPECT_EQ(delta->GetActionType(), 1);
    EXPECT_FALSE(delta->GetNode());
    // Starts at zero so that the comparison below shows the code was written by the call and was
    // not there before.
    unsigned char code = 0;
    EXPECT_TRUE(delta->GetPostCompletionEventType(code));
    EXPECT_EQ(code, Scene2D::ILLUSTRATION2D_VIEW_CONTENT_CHANGED_EVENT);
    // The table entry is set after the delta was built, so the text from Debug has to come from
    // the scene at the time of the call and not from something stored at construction.
    f.scene->SetAnnotationSetTableEntry(MakeSmart<AnnoSetTableEntry>(Symbol("Pump"), Symbol("/p/pump.anno")));
    EXPECT_EQ(delta->Debug(), "PopulateDocumentDelta for Pump (/p/pump.anno)");
}

TEST(PopulateDocumentDelta, RecordWithAndWithoutContentAndCamera)
{
    Fixture f;
    SmartPtr<PopulateDocumentDelta> plain = f.Make();
    SmartPtr<SerializedContentElement> top = RecordOf(*plain);
    ASSERT_EQ(top->GetEntryCount(), 1u);
    const SerializedContentElement& record = *top->GetEntry(0).GetNode();
    EXPECT_EQ(Names(record), "delta2d_type use_current_view save_illu_settings{}");
    const SerializedContentElement& settings = *record.FindChild(X::s_save_illu_settings);
    EXPECT_EQ(Names(settings), "thick_thin_units thick_line_width thin_line_width thick_line_color thin_line_color "
                               "phantom_units phantom_thin_width phantom_thick_width phantom_line_style "
                               "phantom_transparency flags");
    // An empty settings pointer: the kernel's defaults are written.
    const SmartPtr<SaveIlluSettings> defaults = MakeSmart<SaveIlluSettings>();
    EXPECT_EQ(settings.FindProperty(X::s_settings_ThickLineWidth)->Get<float>(),
              defaults->GetThickThinLinesSettings().thick_width);
    EXPECT_EQ(settings.FindProperty(X::s_settings_phantom_transparency)->Get<std::int32_t>(),
              defaults->GetPhantomSettings().transparency);
    // The stored type is checked here, not the value: a reader of the record depends on the flags
    // being a 16-bit integer.
    EXPECT_EQ(settings.FindProperty(X::s_settings_Flags)->GetType(), ContentValueType::Int16);

    SmartPtr<SaveIlluSettings> withCamera = MakeSmart<SaveIlluSettings>();
    Camera3D camera;
    camera.SetSize(1024, 768);
    withCamera->SetCamera(camera);
    // This tree has no entries, yet the record below lists populated_content{}. Whether the delta
    // has a content tree decides if the node is written, not whether the tree holds anything.
    SmartPtr<SerializedContentElement> content = SerializedContentElement::CreateTopElement(X::s_populated_content);
    SmartPtr<PopulateDocumentDelta> full = f.Make(content.get(), withCamera, true);
    // Two checks belong together: the pointers differ, but the values compare equal. The camera
    // set on the caller's settings must therefore have been carried into the delta's own object.
    EXPECT_NE(full->GetSaveIlluSettings(), withCamera) << "the delta keeps settings of its own";
    EXPECT_TRUE(*full->GetSaveIlluSettings() == *withCamera);
    SmartPtr<SerializedContentElement> fullTop = RecordOf(*full);
    const SerializedContentElement& fullRecord = *fullTop->GetEntry(0).GetNode();
    EXPECT_EQ(Names(fullRecord), "delta2d_type use_current_view populated_content{} save_illu_settings{}");
    // The address differs because the delta copied the caller's tree when it was built. Saving
    // adds no further copy, as the next test shows.
    EXPECT_NE(PopulatedContent(*fullTop), content.get()) << "a copy is written";
    const SerializedContentElement* cameraNode = fullRecord.FindChild(X::s_save_illu_settings)->FindChild(X::s_camera);
    ASSERT_NE(cameraNode, nullptr);
    EXPECT_EQ(Names(*cameraNode),
              "camera_left camera_right camera_bottom camera_top camera_depth camera_ortho camera_h_locked "
              "camera_v_locked camera_fit_on_resize camera_width camera_height camera_near_clip camera_far_clip "
              "camera_pixel_aspect_ratio camera_location_matrix_row_0 camera_location_matrix_row_1 "
              "camera_location_matrix_row_2 camera_location_position camera_scale");
    EXPECT_EQ(cameraNode->FindProperty(X::s_camera_width)->Get<std::uint32_t>(), 1024u);
}

// A caller's tree stays the caller's: what it changes afterwards is not in the delta's record.
// A tree handed over (one a reader just loaded, which nobody else has) is kept without a copy.
TEST(PopulateDocumentDelta, TheCallersContentIsCopiedAndContentHandedOverIsKept)
{
    Fixture f;
    SmartPtr<SerializedContentElement> content = SerializedContentElement::CreateTopElement(X::s_populated_content);
    content->AddProperty(X::s_content_version, std::int32_t(1));
    SmartPtr<PopulateDocumentDelta> copied = f.Make(content.get());
    // This second property reaches the caller's tree alone. The delta copied the tree while it had
    // a single content_version, so its record must still list that name once.
    content->AddProperty(X::s_content_version, std::int32_t(7));
    ASSERT_TRUE(copied->GetPopulatedContent());
    EXPECT_NE(copied->GetPopulatedContent().get(), content.get());
    EXPECT_EQ(Names(*PopulatedContent(*RecordOf(*copied))), "content_version");
    // The record holds the delta's own content, not a copy of it: a large figure is not held
    // twice while it is saved.
    EXPECT_EQ(PopulatedContent(*RecordOf(*copied)), copied->GetPopulatedContent().get());

    // The address is taken before the move, since content no longer refers to the tree afterwards.
    // The pointer stays valid because the new delta now holds the tree.
    SerializedContentElement* kept = content.get();
    SmartPtr<PopulateDocumentDelta> taking =
        MakeSmart<PopulateDocumentDelta>(f.document(), f.populator, std::move(content), nullptr, false);
    EXPECT_EQ(taking->GetPopulatedContent().get(), kept);

    // Through the reader: a stored document the caller keeps, and one handed over.
    const SmartPtr<zelservices::DeltaFactory> factory = zelservices::DeltaFactory::GetSingleton();
    // The factory is a singleton, so a populator set on it is seen by other users too. The earlier
    // one is remembered here and set back after the loop.
    const SmartPtr<zelservices::PopulatorInterface> before = factory->GetPopulatorInterface();
    factory->SetPopulatorInterface(f.populator);
    SmartPtr<SerializedContentElement> stored = SerializedContentElement::CreateTopElement(Document2D::DocumentNodeName);
    copied->Serialize(stored.get());
    stored->EndContent();
    // Serves as an address to compare with. A loaded delta that kept the tree holds this very
    // node, while one that copied it holds a node at another address. The local stored keeps the
    // node alive in both passes.
    const SerializedContentElement* storedContent = PopulatedContent(*stored);
    // The borrowing load runs first and the taking load last, so no later pass depends on a tree
    // that has been given away.
    for (bool handOver : {false, true}) {
        SCOPED_TRACE(handOver ? "handed over" : "the caller's");
        ScopedKernel kernel;
        Fixture g;
        auto reader = MakeSmart<zelservices::illustration2d::Delta2DSerializedContentVisitor>(factory);
        SmartPtr<SerializedContentElement> tree = stored;
        if (handOver)
            ASSERT_TRUE(g.document()->LoadDeltasTakingTree(std::move(tree), *reader, nullptr));
        else
            ASSERT_TRUE(g.document()->LoadDeltasFromTree(tree.get(), *reader, nullptr));
        kernel->RunPending();
        ASSERT_EQ(g.document()->GetDeltas().size(), 1u);
        auto* loaded = dynamic_cast<PopulateDocumentDelta*>(g.document()->GetDeltas()[0].get());
        ASSERT_NE(loaded, nullptr);
        ASSERT_TRUE(loaded->GetPopulatedContent());
        EXPECT_EQ(loaded->GetPopulatedContent().get() == storedContent, handOver);
    }
    factory->SetPopulatorInterface(before);
}

TEST(PopulateDocumentDelta, PopulationCompletesTheCallerWithItsStatus)
{
    struct Case {
        const char* name;
        bool later;
        BaseAsyncEvent::EventStatus status;
        bool withKernel;
    };
    const Case cases[] = {
        {"done at once", false, BaseAsyncEvent::EVENT_COMPLETED, false},
        {"done later, kernel keeps the event", true, BaseAsyncEvent::EVENT_COMPLETED, true},
        {"failed", true, BaseAsyncEvent::EVENT_FAILED, true},
        {"cancelled at once", false, BaseAsyncEvent::EVENT_CANCELLED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the fixture, so it is destroyed after it: the scene, the delta and the
        // caller's event are gone before the kernel goes.
        std::optional<ScopedKernel> kernel;
        if (c.withKernel)
            kernel.emplace();
        Fixture f;
        f.populator->later = c.later;
        f.populator->status = c.status;
        // With no stored content, hidden-line removal is what makes the delta verify and sends
        // Apply to the populator.
        f.document()->SetRunningHLR(true);
        // The factor 0.5 makes scaling visible: the test line's end (10, 20) becomes (5, 10) after
        // a finished population and stays (10, 20) after a failed or cancelled one.
        f.document()->Set3dpixelTo2DmmXform(DMat33::Scale(0.5, 0.5));
        // Set to true beforehand so that the false expected after Apply is a change made by Apply
        // and not the scene's starting value.
        f.scene->SetIsPopulated(true);
        SmartPtr<PopulateDocumentDelta> delta = f.Make();
        SmartPtr<CountingEvent> caller = MakeSmart<CountingEvent>();
        EXPECT_TRUE(delta->Verify());
        EXPECT_TRUE(delta->Apply(caller.get()));
        EXPECT_EQ(f.populator->calls, 1);
        EXPECT_FALSE(f.scene->IsPopulated());
        EXPECT_EQ(f.document()->GetSaveIlluSettings(), delta->GetSaveIlluSettings());
        // For the cases done at once this finds no pending event and does nothing. For the later
        // ones it supplies the completion, which must come before the kernel's pending work is
        // run.
        f.populator->Finish();
        if (kernel)
            (*kernel)->RunPending();
        // Exactly one completion is required. Two would mean that both the population and the
        // delta had completed the caller, and none would leave it waiting.
        EXPECT_EQ(caller->completions, 1);
        EXPECT_EQ(caller->last, c.status);
        const bool stored = c.status == BaseAsyncEvent::EVENT_COMPLETED;
        EXPECT_EQ(static_cast<bool>(delta->GetPopulatedContent()), stored);
        const std::vector<SmartPtr<Polyline2D>> lines = Polylines(*f.scene);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]->GetPoints()[1], stored ? DPoint2D(5, 10) : DPoint2D(10, 20))
            << "scaled from pixels to millimetres only when the population finished";
        if (kernel) {
            // A count of zero shows that the kernel has let go of the event it kept for the later
            // completion, on failure as well as on success.
            EXPECT_EQ((*kernel)->GetManagedCount(), 0u);
        }
    }
}

TEST(PopulateDocumentDelta, WithoutCallerEventStillScalesAndStores)
{
    // The populator completes at once, so without any kernel the content and the points must be
    // ready when Apply returns. A scale of 2 takes (10, 20) to (20, 40); with no transform set the
    // points stay as they are.
    for (const bool identity : {false, true}) {
        SCOPED_TRACE(identity ? "identity transform" : "scaled");
        Fixture f;
        f.document()->SetRunningHLR(true);
        if (!identity)
            f.document()->Set3dpixelTo2DmmXform(DMat33::Scale(2, 2));
        SmartPtr<PopulateDocumentDelta> delta = f.Make();
        EXPECT_TRUE(delta->Apply(nullptr));
        ASSERT_TRUE(delta->GetPopulatedContent());
        EXPECT_EQ(delta->GetPopulatedContent()->GetName(), X::s_populated_content);
        EXPECT_EQ(Polylines(*f.scene)[0]->GetPoints()[1], identity ? DPoint2D(10, 20) : DPoint2D(20, 40));
    }
}

TEST(PopulateDocumentDelta, HiddenLineRemovalWithoutPopulatorDoesNothing)
{
    Fixture f;
    f.document()->SetRunningHLR(true);
    // Built directly because Make passes the fixture's populator, and this case needs none while
    // hidden-line removal is on.
    SmartPtr<PopulateDocumentDelta> delta =
        MakeSmart<PopulateDocumentDelta>(f.document(), nullptr, nullptr, nullptr, false);
    EXPECT_FALSE(delta->Verify());
    SmartPtr<CountingEvent> caller = MakeSmart<CountingEvent>();
    EXPECT_FALSE(delta->Apply(caller.get()));
    EXPECT_EQ(f.document()->GetPopulationCount(), 0u) << "no population was begun";
    EXPECT_FALSE(f.document()->GetSaveIlluSettings());
    EXPECT_EQ(caller->completions, 1) << "the caller is not left waiting";
    EXPECT_EQ(caller->last, BaseAsyncEvent::EVENT_FAILED);
}

TEST(PopulateDocumentDelta, NoContentAndNoHiddenLineRemovalCompletesAtOnce)
{
    Fixture f;
    SmartPtr<PopulateDocumentDelta> delta = f.Make();
    // Verify answers false, yet Apply below succeeds: having nothing to build is no error. A
    // population is counted and the settings reach the document, although the populator is not
    // called.
    EXPECT_FALSE(delta->Verify());
    SmartPtr<CountingEvent> caller = MakeSmart<CountingEvent>();
    EXPECT_TRUE(delta->Apply(caller.get()));
    EXPECT_EQ(caller->completions, 1);
    EXPECT_EQ(caller->last, BaseAsyncEvent::EVENT_COMPLETED);
    EXPECT_EQ(f.document()->GetSaveIlluSettings(), delta->GetSaveIlluSettings());
    EXPECT_EQ(f.document()->GetPopulationCount(), 1u);
    EXPECT_EQ(f.populator->calls, 0);
}

TEST(PopulateDocumentDelta, LegacyContentIsRebuiltAndUpgradedBeforeTheCallerHears)
{
    zeltest::AnnotationModel current(true);
    SmartPtr<SerializedContentElement> legacy;
    ASSERT_TRUE(LoadContentFile(std::string(ZEL_SOURCE_DIR) + "/samples/legacy.fig", legacy));
    // Guards the sample itself: if it already carried version 1, the upgrade checked below would
    // prove nothing.
    ASSERT_FALSE(legacy->FindProperty(X::s_content_version) &&
                 legacy->FindProperty(X::s_content_version)->Get<std::int32_t>() == 1);
    for (const bool withKernel : {false, true}) {
        SCOPED_TRACE(withKernel ? "kernel completes later" : "no kernel");
        std::optional<ScopedKernel> kernel;
        if (withKernel)
            kernel.emplace();
        Fixture f;
        SmartPtr<PopulateDocumentDelta> delta = f.Make(legacy.get());
        EXPECT_TRUE(delta->Verify());
        // The caller's completion checks the content the delta holds at that moment.
        struct Check : CountingEvent {
            // A plain pointer, so the event does not own the delta it inspects. It has to be set
            // before Apply, since without a kernel the completion may come during that call.
            PopulateDocumentDelta* delta = nullptr;
            bool upgraded = false;
            void OnComplete(EventStatus status) override
            {
                // The base class is called first so that completions and the last status are still
                // recorded for the checks after Apply.
                CountingEvent::OnComplete(status);
                const SmartPtr<SerializedContentElement>& content = delta->GetPopulatedContent();
                const ContentEntry* version = content ? content->FindProperty(X::s_content_version) : nullptr;
                // Both the type and the value must match: a version of 1 stored as another type
                // does not count as upgraded.
                upgraded = version && version->GetType() == ContentValueType::Int32 && version->Get<std::int32_t>() == 1;
            }
        };
        SmartPtr<Check> caller = MakeSmart<Check>();
        caller->delta = delta.get();
        EXPECT_TRUE(delta->Apply(caller.get()));
        if (kernel)
            (*kernel)->RunPending();
        EXPECT_EQ(caller->completions, 1);
        EXPECT_TRUE(caller->upgraded);
        EXPECT_FALSE(Polylines(*f.scene).empty());
    }
}

TEST(PopulateDocumentDelta, ContentThatIsNotAFigureFailsTheCaller)
{
    Fixture f;
    SmartPtr<SerializedContentElement> notFigure = SerializedContentElement::CreateTopElement(Symbol("something"));
    // The version is the current one, so what is wrong with this tree is its name, "something",
    // where a figure's content is named populated_content.
    notFigure->AddProperty(X::s_content_version, std::int32_t(1));
    SmartPtr<PopulateDocumentDelta> delta = f.Make(notFigure.get());
    SmartPtr<CountingEvent> caller = MakeSmart<CountingEvent>();
    delta->Apply(caller.get());
    EXPECT_EQ(caller->completions, 1);
    EXPECT_EQ(caller->last, BaseAsyncEvent::EVENT_FAILED);
    // Compared by content, not by address, because the delta holds its own copy of the tree it was
    // given.
    EXPECT_TRUE(delta->GetPopulatedContent()->IsSameContent(*notFigure)) << "the stored content is kept";
}

TEST(PopulateDocumentDelta, ResetCapturesTheCameraUnlessTheCurrentViewIsUsed)
{
    for (const bool useCurrent : {false, true}) {
        SCOPED_TRACE(useCurrent ? "use current view" : "capture the camera");
        Fixture f;
        SmartPtr<Scene> reference = MakeSmart<Scene>();
        SmartPtr<zelk::illustration::Illustration3dView> view = MakeSmart<zelk::illustration::Illustration3dView>();
        Camera3D camera;
        camera.SetProjection(-1, 1, -1, 1, 3, true);
        camera.SetSize(400, 200);
        view->SetCamera(camera);
        // The page of 200 by 100 is twice as wide as it is high. Enclosing the square window of -1
        // to 1 on it keeps the height and doubles the width, which gives the -2 and 2 expected
        // below.
        view->SetPrintPreview(MakeSmart<zelk::illustration::Illu3dPagePreview>(200, 100), true);
        reference->AddView(view);
        f.scene->SetReferenceScene(reference);
        SmartPtr<SerializedContentElement> content = SerializedContentElement::CreateTopElement(X::s_populated_content);
        SmartPtr<PopulateDocumentDelta> delta = f.Make(content.get(), nullptr, useCurrent);
        delta->SetNode(f.document()->GetTree());
        EXPECT_TRUE(delta->Verify());
        // Reset drops the stored content, so the delta verifies again only once hidden-line
        // removal is turned on. The same call takes the camera from the reference scene's view,
        // unless the current view is to be used.
        delta->Reset();
        EXPECT_FALSE(delta->GetPopulatedContent());
        EXPECT_FALSE(delta->Verify()) << "no content, no hidden-line removal";
        f.document()->SetRunningHLR(true);
        EXPECT_TRUE(delta->Verify());
        EXPECT_EQ(delta->GetSaveIlluSettings()->HasCamera(), !useCurrent);
        if (!useCurrent) {
            double l, r, b, t, depth;
            bool ortho;
            delta->GetSaveIlluSettings()->GetCamera().GetProjectionValues(l, r, b, t, depth, ortho);
            EXPECT_DOUBLE_EQ(l, -2) << "enclosed on the page";
            EXPECT_DOUBLE_EQ(r, 2);
        }
    }
}

TEST(PopulateDocumentDelta, ADroppedSceneFreesEverything)
{
    // Taken as a baseline, not assumed to be zero, because other nodes may be alive in the same
    // process.
    const std::size_t nodes = Node2D::GetLiveCount();
    {
        Fixture f;
        f.document()->SetRunningHLR(true);
        SmartPtr<PopulateDocumentDelta> delta = f.Make();
        // The document now holds a delta that was itself built on that document. If the two kept
        // each other alive, the tree's nodes would still be counted after the scope ends.
        f.document()->AddAndApplyDeltas({delta}, nullptr, false);
        SmartPtr<PopulateDocumentDelta> copy = MakeSmart<PopulateDocumentDelta>(*delta);
        EXPECT_EQ(copy->GetPopulatedContent(), delta->GetPopulatedContent()) << "a copy shares the content";
        EXPECT_EQ(copy->GetScene(), f.scene);
    }
    EXPECT_EQ(Node2D::GetLiveCount(), nodes);
}
