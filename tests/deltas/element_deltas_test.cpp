// The deletion and hiding deltas: what they apply, verify and write, show all, and the rewrite
// of hide records made for legacy content.
#include "DeltaTestSupport.h"

#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>
#include <zelservices/platform/storage/ContentFile.h>

#include <gtest/gtest.h>

using namespace zeltest;
using zelservices::DeleteElementsDelta;
using zelservices::HideElementsDelta;
using zelk::illustration2d::Annotation2D;
using zelk::illustration2d::Callout2D;
using zelk::illustration2d::Figure2DContentVersion;

namespace {

TEST(ElementDeltas, DeleteRemovesHeldElementsAndPassesOverThoseWithoutParent)
{
    LineFigure figure(3);
    auto delta = MakeSmart<DeleteElementsDelta>(figure.document(), figure.Pick({0, 2}));
    EXPECT_EQ(delta->GetIdentities().size(), 2u);
    figure.document()->GetTree()->RemoveChild(figure.lines[2]);
    const std::size_t before = figure.document()->GetTree()->GetChildCount();
    ASSERT_TRUE(figure.document()->AddAndApplyDelta(delta, true));
    EXPECT_EQ(figure.lines[0]->GetParent(), nullptr);
    EXPECT_EQ(figure.lines[1]->GetParent(), figure.document()->GetTree().get());
    EXPECT_EQ(figure.document()->GetTree()->GetChildCount(), before - 1);
    EXPECT_EQ(figure.scene->GetPostedEvents(),
              std::vector<unsigned char>{Scene2D::ILLUSTRATION2D_VIEW_VISIBILITY_CHANGED_EVENT});
}

TEST(ElementDeltas, DeleteFromIdentitiesFindsItsElementsAndWritesEveryIdentity)
{
    LineFigure figure(3);
    // A plain kernel identity is written too (as a stored identity), so the record loses nothing.
    auto plain = MakeSmart<Identity2D>();
    figure.lines[1]->FillIdentity(*plain);
    Identities identities = figure.IdentitiesOf({0});
    identities.emplace_back(plain);
    auto delta = MakeSmart<DeleteElementsDelta>(figure.document(), identities);
    EXPECT_EQ(Outline(*RecordOf(*delta)->GetEntry(0).GetNode()), "delta2d_type|[identity]|[identity]");
    EXPECT_TRUE(delta->Verify());
    EXPECT_EQ(delta->GetElements(), figure.Pick({0, 1}));
    EXPECT_TRUE(delta->Apply(nullptr));
    EXPECT_EQ(figure.lines[1]->GetParent(), nullptr);
    delta->Reset();
    EXPECT_TRUE(delta->GetElements().empty());
    EXPECT_EQ(delta->GetIdentities().size(), 2u);
}

TEST(ElementDeltas, HideAndShowCases)
{
    struct Case {
        const char* name;
        bool hide;
        std::vector<int> targets;
        bool verifies;
        std::vector<bool> hiddenAfter; // per line; line 1 starts hidden, line 2 hidden and a shadow
    };
    const Case cases[] = {
        {"hide some", true, {0}, true, {true, true, true}},
        {"hide a hidden one again", true, {1}, true, {false, true, true}},
        {"show one", false, {1}, true, {false, false, true}},
        {"show one that is not hidden", false, {0}, true, {false, true, true}},
        {"show all but shadows", false, {}, true, {false, false, true}},
        {"hide nothing never verifies", true, {}, false, {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineFigure figure(3);
        figure.lines[1]->AddClassName(Element2D::HiddenClassName);
        figure.lines[2]->AddClassName(Element2D::HiddenClassName);
        figure.lines[2]->AddFunction(Annotation2D::Function::Shadow);
        Elements targets;
        for (int i : c.targets)
            targets.emplace_back(figure.lines[std::size_t(i)]);
        auto delta = MakeSmart<HideElementsDelta>(figure.document(), targets, c.hide);
        EXPECT_EQ(delta->IsShowAll(), !c.hide && targets.empty());
        EXPECT_EQ(figure.document()->AddAndApplyDelta(delta, true), c.verifies);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(figure.lines[i]->IsHidden(), c.hiddenAfter[i]) << "line " << i;
    }
}

TEST(ElementDeltas, HideRecordsCarryTheContentVersionFirstAndAShowOfElementsStaysOne)
{
    LineFigure figure(2);
    auto hide = MakeSmart<HideElementsDelta>(figure.document(), figure.Pick({0}), true);
    auto record = RecordOf(*hide);
    EXPECT_EQ(Outline(*record->GetEntry(0).GetNode()), "content_version|delta2d_type|[identity]|hide");
    EXPECT_EQ(record->GetEntry(0).GetNode()->FindProperty("content_version")->Get<std::int32_t>(), 1);
    // Fixed: an unresolved "show these" record writes its identities and so is not read back
    // as "show all".
    auto show = MakeSmart<HideElementsDelta>(figure.document(), figure.IdentitiesOf({1}), false);
    auto stored = RecordOf(*show);
    EXPECT_EQ(Outline(*stored->GetEntry(0).GetNode()), "content_version|delta2d_type|[identity]|hide");
    auto back = RecordReader::Read(figure.document(), *stored->GetEntry(0).GetNode());
    auto* reread = dynamic_cast<HideElementsDelta*>(back.get());
    ASSERT_NE(reread, nullptr);
    EXPECT_FALSE(reread->IsShowAll());
    EXPECT_FALSE(reread->IsHide());
    EXPECT_EQ(reread->GetIdentities().size(), 1u);
}

// A figure of current annotations as legacy content becomes: a callout of path "A1" with a line
// of its own in the annotation set, and a line outside any annotation.
struct AnnotationFigure : LineFigure {
    AnnotationFigure() : LineFigure(1)
    {
        callout = MakeSmart<Callout2D>();
        callout->SetAnnotationIDPath("A1");
        document()->GetAnnoSet()->AppendChild(callout);
        part = AddLine(callout, {{5, 5}, {6, 6}}, "C");
        part->SetAnnotationIDPath("A1");
    }
    // A legacy identity naming the whole annotation.
    static SmartPtr<Identity2D> Legacy(const char* path, unsigned type = Element2D::AnnotationTypeBit)
    {
        auto identity = MakeSmart<zelservices::ElementIdentity>();
        identity->SetType(type);
        identity->SetAnnoIDPath(path);
        return identity;
    }
    SmartPtr<Callout2D> callout;
    SmartPtr<Polyline2D> part;
};

TEST(ElementDeltas, LegacyHideRecordsNameTheElementsOfTheirAnnotationsOnce)
{
    struct Case {
        const char* name;
        Identities identities;
        bool verifies;
        std::vector<const Element2D*> hidden;
        std::size_t pending;
    };
    AnnotationFigure f;
    const Case cases[] = {
        {"annotation and plain line", {AnnotationFigure::Legacy("A1"), f.IdentitiesOf({0})[0]}, true,
         {f.lines[0].get(), f.callout.get(), f.part.get()}, 0},
        // An identity in an annotation that is not the annotation's own is dropped.
        {"part of an annotation dropped", {AnnotationFigure::Legacy("A1", Element2D::PolylineTypeBit),
                                           f.IdentitiesOf({0})[0]},
         true, {f.lines[0].get()}, 0},
        // Fixed: an annotation that is not there does not verify as true with no target.
        {"annotation not there", {AnnotationFigure::Legacy("A9")}, false, {}, 1},
        {"one there, one not", {AnnotationFigure::Legacy("A1"), AnnotationFigure::Legacy("A9")}, false,
         {f.callout.get(), f.part.get()}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnnotationFigure figure;
        // The cases were written against f; map its elements onto this figure's.
        auto map = [&](const Element2D* e) -> const Element2D* {
            if (e == f.lines[0].get()) return figure.lines[0].get();
            if (e == f.callout.get()) return figure.callout.get();
            return figure.part.get();
        };
        auto delta = MakeSmart<HideElementsDelta>(figure.document(), c.identities, true);
        delta->SetContentVersion(Figure2DContentVersion::X29);
        EXPECT_EQ(delta->Verify(), c.verifies);
        EXPECT_EQ(delta->GetPendingAnnotations().size(), c.pending);
        EXPECT_EQ(delta->GetContentVersion(), Figure2DContentVersion::X30);
        if (delta->GetResolution() != Delta2D::Resolution::Unresolved) {
            EXPECT_TRUE(delta->Verify() || c.pending);
            delta->Apply(nullptr);
        }
        std::vector<const Element2D*> hidden;
        for (const auto& e : {SmartPtr<Element2D>(figure.lines[0]), SmartPtr<Element2D>(figure.callout),
                              SmartPtr<Element2D>(figure.part)})
            if (e->IsHidden())
                hidden.push_back(e.get());
        std::vector<const Element2D*> expected;
        for (const Element2D* e : c.hidden)
            expected.push_back(map(e));
        EXPECT_EQ(hidden, expected);
    }
}

TEST(ElementDeltas, TheLegacyRewriteDoesNotRunAgainAfterAReset)
{
    AnnotationFigure figure;
    auto delta = MakeSmart<HideElementsDelta>(figure.document(), Identities{AnnotationFigure::Legacy("A1")}, true);
    delta->SetContentVersion(Figure2DContentVersion::X29);
    ASSERT_TRUE(figure.document()->AddAndApplyDelta(delta, true));
    EXPECT_EQ(delta->GetElements().size(), 2u);
    delta->Reset();
    // Fixed: the rewritten identities (the callout's and its line's, both of path "A1") are
    // current ones; a second rewrite would drop the line.
    EXPECT_EQ(delta->GetIdentities().size(), 2u);
    EXPECT_TRUE(delta->Verify());
    EXPECT_EQ(delta->GetElements().size(), 2u);
    EXPECT_EQ(Outline(*RecordOf(*delta)->GetEntry(0).GetNode()),
              "content_version|delta2d_type|[identity]|[identity]|hide");
}

// A hide record of legacy annotations saved while one of them is not in the figure yet: read
// back through the library's reader, it still finds the annotation once the figure has it, as
// the delta that was saved does.
TEST(ElementDeltas, ALegacyAnnotationNotThereYetIsFoundAfterASaveAndLoad)
{
    struct Case {
        const char* name;
        Identities identities;
        bool hide;
        bool verifyBeforeSave; // the rewrite ran before the save
    };
    const Case cases[] = {
        {"show of a missing annotation, verified", {AnnotationFigure::Legacy("A9")}, false, true},
        {"show of a missing annotation, never verified", {AnnotationFigure::Legacy("A9")}, false, false},
        {"hide of one there and one not, verified",
         {AnnotationFigure::Legacy("A1"), AnnotationFigure::Legacy("A9")}, true, true},
        {"hide of one there and one not, never verified",
         {AnnotationFigure::Legacy("A1"), AnnotationFigure::Legacy("A9")}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnnotationFigure figure;
        auto live = zelservices::DeltaFactory::GetSingleton()->CreateHideElementsDelta(figure.document(),
                                                                                         c.identities, c.hide);
        ASSERT_TRUE(live);
        live->SetContentVersion(Figure2DContentVersion::X29);
        if (c.verifyBeforeSave) {
            EXPECT_FALSE(live->Verify()) << "A9 is missing";
        }
        auto top = zelk::SerializedContentElement::CreateTopElement(Document2D::DocumentNodeName);
        live->Serialize(top.get());
        top->EndContent();

        // The same figure, loaded with the record; then A9 appears under the root.
        AnnotationFigure loaded;
        auto reader = MakeSmart<zelservices::illustration2d::Delta2DSerializedContentVisitor>(
            zelservices::DeltaFactory::GetSingleton());
        reader->Deserialize(loaded.document(), top.get(), nullptr);
        ASSERT_EQ(loaded.document()->GetDeltas().size(), 1u);
        auto* reread = dynamic_cast<HideElementsDelta*>(loaded.document()->GetDeltas()[0].get());
        ASSERT_NE(reread, nullptr);
        EXPECT_FALSE(reread->IsShowAll());
        EXPECT_EQ(reread->IsHide(), c.hide);

        for (AnnotationFigure* f : {&figure, &loaded}) {
            auto symbol = MakeSmart<zelk::illustration2d::Symbol2D>();
            symbol->SetAnnotationIDPath("A9");
            f->document()->GetTree()->AppendChild(symbol);
            if (!c.hide)
                symbol->AddClassName(Element2D::HiddenClassName);
        }
        for (Delta2D* delta : {live.get(), static_cast<Delta2D*>(reread)}) {
            delta->Reset();
            EXPECT_TRUE(delta->Verify());
            EXPECT_TRUE(delta->Apply(nullptr));
        }
        auto symbolOf = [](const AnnotationFigure& f) {
            const auto& children = f.document()->GetTree()->GetChildren();
            return dynamic_cast<Element2D*>(children.back().get());
        };
        ASSERT_NE(symbolOf(figure), nullptr);
        ASSERT_NE(symbolOf(loaded), nullptr);
        EXPECT_EQ(symbolOf(figure)->IsHidden(), c.hide);
        EXPECT_EQ(symbolOf(loaded)->IsHidden(), c.hide) << "the reloaded record finds A9";
        EXPECT_EQ(loaded.part->IsHidden(), figure.part->IsHidden());
        EXPECT_EQ(loaded.lines[0]->IsHidden(), figure.lines[0]->IsHidden());
    }
}

} // namespace

namespace {

// An edit whose element a later edit deletes still names the element's place in the figure when
// it is reset (as a regeneration does) and when it is written: the deleted element no longer
// hangs below its instance, so its own identity would have lost the instance's id path.
TEST(ElementDeltas, AnEditKeepsTheFullIdentityOfAnElementALaterEditDeleted)
{
    struct Case {
        const char* name;
        bool hide; // else a settings change
    };
    for (const Case c : {Case{"hide", true}, Case{"settings", false}}) {
        SCOPED_TRACE(c.name);
        LineFigure figure(0);
        auto instance = MakeSmart<zelk::illustration2d::SbomInstance2D>(
            MakeSmart<zelk::illustration::SbomInstance>(zelk::Symbol("asm/part-1")));
        figure.document()->GetTree()->AppendChild(instance);
        const SmartPtr<Polyline2D> line = AddLine(instance, {{0, 0}, {0, 10}}, "E1");
        const Elements targets{line};
        SmartPtr<Delta2D> edit;
        if (c.hide)
            edit = MakeSmart<HideElementsDelta>(figure.document(), targets, true);
        else
            edit = MakeSmart<zelservices::SettingsDelta>(figure.document(), targets, Settings{IntSetting(7, 1)}, 0);
        ASSERT_TRUE(figure.document()->AddAndApplyDelta(edit, true));
        ASSERT_TRUE(figure.document()->AddAndApplyDelta(MakeSmart<DeleteElementsDelta>(figure.document(), targets), true));
        ASSERT_EQ(line->GetParent(), nullptr);

        // The record as a saved document holds it.
        const std::string written = zelk::WriteContentText(*RecordOf(*edit));
        edit->Reset();
        const Identities identities = c.hide ? static_cast<HideElementsDelta&>(*edit).GetIdentities()
                                             : static_cast<zelservices::SettingsDelta&>(*edit).GetIdentities();
        ASSERT_EQ(identities.size(), 1u);
        EXPECT_EQ(identities[0]->GetSbomIDPath().view(), "asm/part-1");
        EXPECT_NE(written.find("asm/part-1"), std::string::npos) << written;
    }
}

// Siblings share the walk up to their instance: an instance among them is its own, and the
// sibling after it is not inside it.
TEST(ElementDeltas, AnEditRemembersTheInstanceOfEachElementAmongSiblings)
{
    LineFigure figure(0);
    const SmartPtr<Element2D> tree = figure.document()->GetTree();
    auto instanceA = MakeSmart<zelk::illustration2d::SbomInstance2D>(
        MakeSmart<zelk::illustration::SbomInstance>(zelk::Symbol("asm/a")));
    auto instanceB = MakeSmart<zelk::illustration2d::SbomInstance2D>(
        MakeSmart<zelk::illustration::SbomInstance>(zelk::Symbol("asm/b")));
    tree->AppendChild(instanceA);
    const SmartPtr<Polyline2D> inA = AddLine(instanceA, {{0, 0}, {0, 10}}, "E1");
    const SmartPtr<Polyline2D> before = AddLine(tree, {{1, 0}, {1, 10}}, "E2");
    tree->AppendChild(instanceB);
    const SmartPtr<Polyline2D> after = AddLine(tree, {{2, 0}, {2, 10}}, "E3");
    const Elements targets{inA, before, instanceB, after};
    auto edit = MakeSmart<HideElementsDelta>(figure.document(), targets, true);
    ASSERT_TRUE(figure.document()->AddAndApplyDelta(edit, true));
    // Applied again with the first one out of the figure, which keeps what was remembered,
    // and the last one moved into instance B, which is remembered anew.
    ASSERT_TRUE(
        figure.document()->AddAndApplyDelta(MakeSmart<DeleteElementsDelta>(figure.document(), Elements{inA}), true));
    ASSERT_TRUE(tree->RemoveChild(after));
    ASSERT_TRUE(instanceB->AppendChild(after));
    ASSERT_TRUE(edit->Apply(nullptr));
    ASSERT_TRUE(figure.document()->AddAndApplyDelta(MakeSmart<DeleteElementsDelta>(figure.document(), targets), true));

    edit->Reset();
    const Identities identities = edit->GetIdentities();
    ASSERT_EQ(identities.size(), 4u);
    EXPECT_EQ(identities[0]->GetSbomIDPath().view(), "asm/a");
    EXPECT_EQ(identities[1]->GetSbomIDPath().view(), "");
    EXPECT_EQ(identities[2]->GetSbomIDPath().view(), "asm/b");
    EXPECT_EQ(identities[3]->GetSbomIDPath().view(), "asm/b");
}

} // namespace
