// The annotation step deltas: made from steps and from stored content through the factory,
// their records, and what applying them does.
#include <zelservices/deltas/AnnotationDeltas.h>
#include <zelservices/deltas/DeltaFactory.h>

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <gtest/gtest.h>

#include <string>

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::DeltaFactory;
using zelservices::HideShowAnnotationDelta;
using zelservices::MoveAnnotationDelta;
using X = zelservices::XMLDefinitions;

namespace {

// A scene whose annotation set holds annotation A (of the annotation library, with markup 1)
// and K (a plain kernel annotation).
struct AnnotatedScene {
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    // A and K differ in class on purpose: both can be found by their path, but a move can only be
    // applied to the annotation library's class, which has markups.
    SmartPtr<zelannotations::Annotation> a = MakeSmart<zelannotations::Annotation>(ConstStrings::zelCallout2D, 1);
    SmartPtr<zelk::Annotation> k = MakeSmart<zelk::Annotation>(ConstStrings::zelSymbol2D, 2);
    AnnotatedScene()
    {
        // The path is what a record stores to name its annotation, so each annotation needs one of
        // its own.
        a->SetPath(Symbol("/anno/A"));
        // Markup 1 starts at the default location, so that a move to kTo leaves a visible
        // difference.
        a->AddMarkup(Markup{1, Location()});
        k->SetPath(Symbol("/anno/K"));
        // The explicit conversion of a gives both items of the braced list the same type; with two
        // different pointer types the loop would not compile.
        for (const SmartPtr<zelk::Annotation>& object : {SmartPtr<zelk::Annotation>(a), k}) {
            object->SetScene(scene.get());
            scene->GetAnnoSet()->AddAnnotationToSet(object, nullptr);
        }
    }
    const SmartPtr<Document2D>& document() const { return scene->GetDocument2D(); }
};

// The delta writes its record below the element it is given, so callers find that record as entry
// 0 of the result.
SmartPtr<SerializedContentElement> RecordOf(Delta2D& delta)
{
    SmartPtr<SerializedContentElement> top = SerializedContentElement::CreateTopElement(Symbol("top"));
    delta.Serialize(top.get());
    return top;
}

// The property names of a node in order, "name=value" for symbols and bools.
std::string Properties(const SerializedContentElement& node)
{
    // Numbers and locations appear by name alone, so their values must be checked through the
    // getters of a delta read back from the record. A child node gets "{}" and is not opened.
    // Since entries keep their order, comparing the string also checks the order in which they
    // were written.
    std::string out;
    for (std::size_t i = 0; i < node.GetEntryCount(); ++i) {
        const ContentEntry& entry = node.GetEntry(i);
        if (!out.empty())
            out += ' ';
        out += entry.GetName().str();
        if (entry.GetType() == ContentValueType::Symbol)
            out += "=" + entry.Get<Symbol>().str();
        else if (entry.GetType() == ContentValueType::Bool)
            out += entry.Get<bool>() ? "=1" : "=0";
        else if (entry.IsNode())
            out += "{}";
    }
    return out;
}

const Location kTo(FMat33(), DPoint3D(4, 5, 6));

} // namespace

TEST(AnnotationDeltas, FactoriesAreEnteredWhenTheLibraryLoads)
{
    // The test enters no factory itself, so the lookups succeed only if the library's own
    // factories were already in the table of the singleton.
    SmartPtr<DeltaFactory> factory = DeltaFactory::GetSingleton();
    EXPECT_EQ(factory, DeltaFactory::GetSingleton());
    EXPECT_NE(factory->FindStepDeltaFactory(HideShowOperationStep::type), nullptr);
    EXPECT_NE(factory->FindStepDeltaFactory(zelannotations::MoveOperationStep::type), nullptr);
    EXPECT_EQ(HideShowAnnotationDelta::GetStepTypeStatic(), HideShowOperationStep::type);
    EXPECT_EQ(MoveAnnotationDelta::GetStepTypeStatic(), zelannotations::MoveOperationStep::type);
}

// Goes round once: a step becomes a delta, the delta a record, the content of that record a second
// delta, and the second delta a record again. Comparing the two records in full also covers what
// the Properties strings leave out.
TEST(AnnotationDeltas, HideShowRecordReadsBackTheSame)
{
    AnnotatedScene s;
    SmartPtr<DeltaFactory> factory = DeltaFactory::GetSingleton();
    SmartPtr<OperationStep> step = MakeSmart<HideShowOperationStep>(SmartPtr<zelk::Annotation>(s.a), true);
    SmartPtr<Delta2D> delta = factory->CreateDeltaForStep(s.document(), step);
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->GetType(), X::s_operation_step);
    EXPECT_EQ(delta->GetActionType(), 0);
    SmartPtr<SerializedContentElement> top = RecordOf(*delta);
    // Has to stop the test on failure, because the next line dereferences entry 0.
    ASSERT_EQ(top->GetEntryCount(), 1u);
    const SerializedContentElement& record = *top->GetEntry(0).GetNode();
    EXPECT_EQ(Properties(record), "delta2d_type=OperationStepDelta step_type=hide_show_annotation step_delta_content{}");
    const SerializedContentElement* content = record.FindChild(X::s_step_delta_content);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(Properties(*content), "anno_path=/anno/A hide=1");

    // The step type is passed apart from the content because it is stored apart: step_type is an
    // entry of the record, while anno_path and hide belong to the child node.
    SmartPtr<Delta2D> back = factory->CreateDeltaForStep(s.document(), HideShowOperationStep::type, content);
    auto* hideShow = dynamic_cast<HideShowAnnotationDelta*>(back.get());
    ASSERT_NE(hideShow, nullptr);
    EXPECT_EQ(hideShow->GetPath(), Symbol("/anno/A"));
    EXPECT_TRUE(hideShow->GetHide());
    EXPECT_TRUE(RecordOf(*back)->IsSameContent(*top));
    // Only receives an output value; the false result is what the test is about.
    unsigned char code = 0;
    EXPECT_FALSE(back->GetPostCompletionEventType(code)) << "the kernel's default";
    EXPECT_FALSE(back->UseAnEvent());
    EXPECT_FALSE(back->IsCriticalDelta());
    SmartPtr<HideShowAnnotationDelta> copy = MakeSmart<HideShowAnnotationDelta>(*hideShow);
    EXPECT_EQ(copy->GetPath(), hideShow->GetPath());
    EXPECT_EQ(copy->GetNode(), hideShow->GetNode());
    EXPECT_TRUE(RecordOf(*copy)->IsSameContent(*top));
}

TEST(AnnotationDeltas, MoveRecordOrderAndReadBack)
{
    AnnotatedScene s;
    SmartPtr<DeltaFactory> factory = DeltaFactory::GetSingleton();
    SmartPtr<OperationStep> step = MakeSmart<zelannotations::MoveOperationStep>(s.a, 1, kTo);
    SmartPtr<Delta2D> delta = factory->CreateDeltaForStep(s.document(), step);
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->GetType(), X::s_operation_step) << "only step_type tells the two apart";
    EXPECT_EQ(delta->GetActionType(), 4);
    // Must stay alive as long as content is used, which is a plain pointer into it.
    SmartPtr<SerializedContentElement> top = RecordOf(*delta);
    const SerializedContentElement* content = top->GetEntry(0).GetNode()->FindChild(X::s_step_delta_content);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(Properties(*content), "anno_path=/anno/A markup_id location");
    // The string above shows markup_id and location by name only, so their values 1 and kTo are
    // checked on the delta read back.
    SmartPtr<Delta2D> back = factory->CreateDeltaForStep(s.document(), MoveAnnotationDelta::GetStepTypeStatic(), content);
    auto* move = dynamic_cast<MoveAnnotationDelta*>(back.get());
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->GetMarkupId(), 1u);
    EXPECT_EQ(move->GetLocation(), kTo);
}

TEST(AnnotationDeltas, StoredContentCases)
{
    AnnotatedScene s;
    SmartPtr<DeltaFactory> factory = DeltaFactory::GetSingleton();
    struct Case {
        const char* name;
        const char* path;       // "anno_path", or null for none
        bool nestedHide;        // a nested child says "hide" true and "anno_path" /anno/K
        // Whether the factory is expected to return a delta for this content.
        bool made;
        // Compared only when a delta was made.
        bool hide;
    };
    const Case cases[] = {
        {"path and nothing else: hide false", "/anno/A", false, true, false},
        {"a nested child does not count", "/anno/A", true, true, false},
        {"no path: no delta, whatever else", nullptr, true, false, false},
        {"an empty path: no delta", "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<SerializedContentElement> content = SerializedContentElement::CreateTopElement(X::s_step_delta_content);
        if (c.path)
            content->AddProperty(Symbol("anno_path"), Symbol(c.path));
        // Present in every case: an entry of an unknown name must neither prevent a delta nor
        // change it.
        content->AddProperty(Symbol("unknown"), 7u);
        // With a path of its own, the content must give hide false and /anno/A although the nested
        // node says true and /anno/K. Without one, the nested path must not take its place, so no
        // delta is made.
        if (c.nestedHide) {
            SerializedContentElement* nested = content->StartContent(X::s_step_delta_content);
            nested->AddProperty(X::s_hide, true);
            nested->AddProperty(Symbol("anno_path"), Symbol("/anno/K"));
            nested->EndContent();
        }
        SmartPtr<Delta2D> delta = factory->CreateDeltaForStep(s.document(), HideShowOperationStep::type, content.get());
        ASSERT_EQ(static_cast<bool>(delta), c.made);
        if (delta) {
            auto& hideShow = dynamic_cast<HideShowAnnotationDelta&>(*delta);
            // c.path is not null here: the one case without a path expects no delta, and the
            // assertion above would have ended the test.
            EXPECT_EQ(hideShow.GetPath(), Symbol(c.path));
            EXPECT_EQ(hideShow.GetHide(), c.hide);
        }
    }
    // Defaults of a move record: no markup id, the identity location.
    SmartPtr<SerializedContentElement> content = SerializedContentElement::CreateTopElement(X::s_step_delta_content);
    content->AddProperty(Symbol("anno_path"), Symbol("/anno/A"));
    SmartPtr<Delta2D> move =
        factory->CreateDeltaForStep(s.document(), zelannotations::MoveOperationStep::type, content.get());
    ASSERT_TRUE(move);
    EXPECT_EQ(dynamic_cast<MoveAnnotationDelta&>(*move).GetMarkupId(), 0xFFFFFFFFu);
    EXPECT_EQ(dynamic_cast<MoveAnnotationDelta&>(*move).GetLocation(), Location::IDENTITY);
    // Null content is treated like content without a path and gives no delta.
    EXPECT_FALSE(factory->CreateDeltaForStep(s.document(), HideShowOperationStep::type, nullptr));
}

TEST(AnnotationDeltas, ApplyAndVerify)
{
    AnnotatedScene s;
    SmartPtr<DeltaFactory> factory = DeltaFactory::GetSingleton();
    s.a->Hide();
    SmartPtr<Delta2D> show = factory->CreateDeltaForStep(
        s.document(), MakeSmart<HideShowOperationStep>(SmartPtr<zelk::Annotation>(s.a), false));
    // Sets the hidden state again after the step and the delta were made. Whatever making them did
    // to the annotation, the visible state found below can then only come from Apply.
    s.a->Hide();
    ASSERT_TRUE(show);
    EXPECT_TRUE(show->Verify());
    EXPECT_TRUE(show->Apply(nullptr));
    EXPECT_FALSE(s.a->IsHidden());

    SmartPtr<Delta2D> move = factory->CreateDeltaForStep(s.document(), MakeSmart<zelannotations::MoveOperationStep>(
                                                                          s.a, 1, kTo));
    // Puts the markup back for the same reason, so that kTo is reached by applying the delta and
    // not by making the step.
    s.a->MoveMarkup(1, Location());
    EXPECT_TRUE(move->Apply(nullptr));
    EXPECT_EQ(s.a->FindMarkup(1)->location, kTo);

    // A move of an annotation that is only a kernel annotation does nothing.
    SmartPtr<SerializedContentElement> content = SerializedContentElement::CreateTopElement(X::s_step_delta_content);
    content->AddProperty(Symbol("anno_path"), Symbol("/anno/K"));
    SmartPtr<Delta2D> kernelMove =
        factory->CreateDeltaForStep(s.document(), zelannotations::MoveOperationStep::type, content.get());
    // Verify passes because the path leads to K, which is in the set. Apply returns false because
    // K is not of the class that has markups.
    EXPECT_TRUE(kernelMove->Verify());
    EXPECT_FALSE(kernelMove->Apply(nullptr));

    // Once the annotation is gone, nothing verifies or applies.
    s.scene->GetAnnoSet()->RemoveAnnotationFromSet(SmartPtr<zelk::Annotation>(s.a));
    // Gives the show delta something to change. If A is still hidden afterwards, Apply really did
    // nothing.
    s.a->Hide();
    EXPECT_FALSE(show->Verify());
    EXPECT_FALSE(show->Apply(nullptr));
    EXPECT_TRUE(s.a->IsHidden());
    EXPECT_FALSE(move->Apply(nullptr));
    // The delta goes on naming its one annotation by path; only the number found drops to 0.
    EXPECT_EQ(show->GetTargets().named, 1u);
    EXPECT_EQ(show->GetTargets().found, 0u);
}

TEST(AnnotationDeltas, StepsOfOtherClassesAndStepsWithoutAnnotation)
{
    AnnotatedScene s;
    SmartPtr<DeltaFactory> factory = DeltaFactory::GetSingleton();
    {
        // Asks the hide and show factory directly. Going through DeltaFactory would choose by the
        // type of the step and hand a move to the move factory, so the refusal would not be
        // tested.
        zelservices::StepDeltaFactory* hideShow = factory->FindStepDeltaFactory(HideShowOperationStep::type);
        ASSERT_NE(hideShow, nullptr);
        SmartPtr<OperationStep> move = MakeSmart<zelannotations::MoveOperationStep>(s.a, 1, kTo);
        EXPECT_FALSE(hideShow->CreateDeltaForStep(s.document(), move));
    }
    // A step of no annotation: empty path, never verifies, and its record reads back as nothing.
    SmartPtr<Delta2D> none = factory->CreateDeltaForStep(s.document(), MakeSmart<HideShowOperationStep>(nullptr, true));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->Verify());
    EXPECT_FALSE(none->Apply(nullptr));
    SmartPtr<SerializedContentElement> top = RecordOf(*none);
    const SerializedContentElement* content = top->GetEntry(0).GetNode()->FindChild(X::s_step_delta_content);
    EXPECT_FALSE(factory->CreateDeltaForStep(s.document(), HideShowOperationStep::type, content));
}
