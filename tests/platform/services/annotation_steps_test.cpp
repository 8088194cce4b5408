// Hiding, showing and moving annotations: the steps, their undo and redo, and the scene told.
#include <zelservices/platform/services/AnnotationSteps.h>

#include <zelservices/platform/illustration2d/Scene2D.h>

#include <gtest/gtest.h>

using namespace zelk;
using namespace zelk::illustration2d;

namespace {

// One annotation with two figures in the scene's 2D document. The document makes legacy from the
// annotation object itself, while current is tied to it by nothing but an equal path, so the tests
// check that both kinds of figure follow.
struct AnnotatedScene {
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    SmartPtr<zelannotations::Annotation> object =
        MakeSmart<zelannotations::Annotation>(ConstStrings::zelCallout2D, 5);
    SmartPtr<Annotation2D> legacy;
    SmartPtr<Callout2D> current = MakeSmart<Callout2D>();

    AnnotatedScene()
    {
        // The path must be set before the figure current is linked, because SetIDPath below takes
        // its value from the object.
        object->SetPath(Symbol("/anno/c5"));
        object->AddMarkup(Markup{1, Location(FMat33(), DPoint3D(1, 2, 3))});
        object->SetScene(scene.get());
        scene->GetAnnoSet()->AddAnnotationToSet(object, nullptr);
        legacy = scene->GetDocument2D()->AddAnnotation(object);
        current->SetIDPath(object->GetPath());
        scene->GetDocument2D()->GetAnnoSet()->AppendChild(current);
    }
    // This and ElementsShown aren't opposites: with one figure hidden and the other shown, both
    // return false. A half-applied change therefore fails whichever check is used.
    bool ElementsHidden() const { return legacy->IsHidden() && current->IsHidden(); }
    bool ElementsShown() const { return !legacy->IsHidden() && !current->IsHidden(); }
};

} // namespace

TEST(AnnotationHideShow, TellsTheSceneUnlessQuiet)
{
    AnnotatedScene s;
    // The arguments are whether to record a step, the operation to record it in, and whether to
    // stay quiet. Here nothing is recorded and the scene is told.
    s.object->Hide(false, nullptr, false);
    EXPECT_TRUE(s.object->IsHidden());
    EXPECT_TRUE(s.ElementsHidden());
    EXPECT_EQ(s.scene->GetPostedEvents(),
              std::vector<unsigned char>{Scene2D::ILLUSTRATION2D_VIEW_VISIBILITY_CHANGED_EVENT});
    s.object->Show(false, nullptr);
    EXPECT_TRUE(s.ElementsShown());
    // Hide and Show above have left events behind. Without clearing them, the check for an empty
    // list below would say nothing about the quiet hide.
    s.scene->ClearPostedEvents();
    s.object->Hide(false, nullptr, true);
    EXPECT_TRUE(s.object->IsHidden());
    EXPECT_TRUE(s.ElementsShown()) << "a quiet hide leaves the figure";
    EXPECT_TRUE(s.scene->GetPostedEvents().empty());
}

TEST(AnnotationHideShow, RecordedStepUndoesAndRedoes)
{
    AnnotatedScene s;
    SmartPtr<Operation> operation = MakeSmart<Operation>("hide", s.scene, true);
    // With recording on, Hide both changes the state and adds one step to the operation, so the
    // figures are hidden before any Redo.
    s.object->Hide(true, operation, false);
    ASSERT_EQ(operation->GetSteps().size(), 1u);
    // The steps are held by a base type, so the cast checks which kind was recorded. The assertion
    // on the count above makes index 0 valid.
    auto* step = dynamic_cast<HideShowOperationStep*>(operation->GetSteps()[0].get());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->Type(), HideShowOperationStep::type);
    EXPECT_TRUE(step->IsHiding());
    EXPECT_EQ(step->GetAnnotation(), s.object);
    EXPECT_TRUE(s.ElementsHidden());
    operation->Undo();
    EXPECT_FALSE(s.object->IsHidden());
    EXPECT_TRUE(s.ElementsShown());
    operation->Redo();
    EXPECT_TRUE(s.ElementsHidden());

    // Show of a shown annotation: undo keeps it shown (the state before).
    SmartPtr<Operation> show = MakeSmart<Operation>("show", s.scene, true);
    // The Redo above left the annotation hidden. This unrecorded Show makes it visible first, so
    // the recorded Show that follows changes nothing.
    s.object->Show(false, nullptr);
    s.object->Show(true, show);
    // Undo goes back to the state remembered before the step. An undo that just did the opposite
    // of Show would hide the annotation here.
    show->Undo();
    EXPECT_FALSE(s.object->IsHidden());
}

TEST(MoveOperationStep, MovesTheMarkupAndBack)
{
    AnnotatedScene s;
    const Location to(FMat33(), DPoint3D(9, 9, 9));
    // Building the step already performs the move: markup 1 is at the new location before Undo or
    // Redo has been called.
    SmartPtr<zelannotations::MoveOperationStep> step = MakeSmart<zelannotations::MoveOperationStep>(s.object, 1, to);
    EXPECT_TRUE(step->Moves());
    EXPECT_EQ(step->GetMarkupId(), 1u);
    EXPECT_EQ(step->GetNewLocation(), to);
    EXPECT_EQ(step->GetAnnotation(), s.object);
    EXPECT_EQ(s.object->FindMarkup(1)->location, to);
    // The step keeps the old location, so Undo returns to (1, 2, 3) from the fixture and Redo
    // applies (9, 9, 9) again.
    step->Undo();
    EXPECT_EQ(s.object->FindMarkup(1)->location.position, DPoint3D(1, 2, 3));
    step->Redo();
    EXPECT_EQ(s.object->FindMarkup(1)->location, to);

    // The annotation has no markup 7. Such a step reports that it moves nothing, and its Undo
    // leaves markup 1 where it was.
    SmartPtr<zelannotations::MoveOperationStep> none = MakeSmart<zelannotations::MoveOperationStep>(s.object, 7, to);
    EXPECT_FALSE(none->Moves());
    none->Undo();
    EXPECT_EQ(s.object->FindMarkup(1)->location, to);
    // A null annotation is accepted too: the step moves nothing and Redo returns without touching
    // an object.
    SmartPtr<zelannotations::MoveOperationStep> empty = MakeSmart<zelannotations::MoveOperationStep>(nullptr, 1, to);
    EXPECT_FALSE(empty->Moves());
    empty->Redo();
}
