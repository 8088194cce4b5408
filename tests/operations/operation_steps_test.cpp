// The undoable scene edits: what each step changes, the deltas the document holds, the events
// posted, and the state after every undo and redo.
#include <zelservices/operations/BackgroundColorOperationStep.h>
#include <zelservices/operations/DeleteOperationStep.h>
#include <zelservices/operations/HideOperationStep.h>
#include <zelservices/operations/IsolateOperationStep.h>
#include <zelservices/operations/OperationHandler.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/services/Localizer.h>

#include "tests/support/SceneChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

using namespace zelk;
using namespace zelk::illustration2d;
using namespace zelservices;

namespace {

using Elements = std::vector<SmartPtr<Element2D>>;
constexpr unsigned char kVisibility = Scene2D::ILLUSTRATION2D_VIEW_VISIBILITY_CHANGED_EVENT;
constexpr unsigned char kBackground = Scene2D::ILLUSTRATION2D_VIEW_BACKGROUND_COLOR_CHANGED_EVENT;

// A figure: root > a, b, inst > (c, d), shadow; the caption, page border and annotation set
// come with every document. Named elements by letter.
struct Figure {
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    std::map<std::string, SmartPtr<Element2D>> e;
    std::vector<unsigned char> events;

    Figure()
    {
        auto root = scene->GetDocument2D()->GetTree();
        for (const char* name : {"a", "b"})
            root->AppendChild(Add(name, MakeSmart<Polyline2D>()));
        auto inst = MakeSmart<SbomInstance2D>();
        root->AppendChild(Add("inst", inst));
        inst->AppendChild(Add("c", MakeSmart<Polyline2D>()));
        inst->AppendChild(Add("d", MakeSmart<Text2D>()));
        root->AppendChild(Add("shadow", MakeSmart<Polyline2D>()));
        e["shadow"]->AddFunction(Annotation2D::Function::Shadow);
        e["shadow"]->AddClassName(Element2D::HiddenClassName);
        scene->AddEventListener([this](Scene2D&, unsigned char type) { events.push_back(type); });
    }
    SmartPtr<Element2D> Add(const std::string& name, SmartPtr<Element2D> element)
    {
        e[name] = element;
        return element;
    }
    Elements List(const std::vector<const char*>& names) const
    {
        Elements list;
        for (const char* n : names)
            list.push_back(e.at(n));
        return list;
    }
    void Hide(std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            e.at(n)->AddClassName(Element2D::HiddenClassName);
    }
    // The hidden named elements, in name order, as "a,c".
    std::string Hidden() const
    {
        std::string out;
        for (const auto& [name, element] : e)
            if (element->IsHidden())
                out += (out.empty() ? "" : ",") + name;
        return out;
    }
    // The children of a node by name, as "a,b,inst,shadow".
    std::string Children(const Node2D& node) const
    {
        std::string out;
        for (const auto& child : node.GetChildren())
            for (const auto& [name, element] : e)
                if (element.get() == child.get())
                    out += (out.empty() ? "" : ",") + name;
        return out;
    }
    std::string RootChildren() const { return Children(*scene->GetDocument2D()->GetTree()); }
    const std::vector<SmartPtr<Delta2D>>& Deltas() const { return scene->GetDocument2D()->GetDeltas(); }
};

// The document holds exactly these deltas, in order.
void ExpectDeltas(const Figure& f, std::vector<Delta2D*> expected)
{
    std::vector<Delta2D*> actual;
    for (const auto& d : f.Deltas())
        actual.push_back(d.get());
    EXPECT_EQ(actual, expected);
}

} // namespace

TEST(HideOperationStep, Cases)
{
    struct Case {
        const char* name;
        std::vector<const char*> hiddenBefore;
        std::vector<const char*> list;
        bool hide;
        const char* hiddenAfter;
        bool hasDelta;
    };
    const Case cases[] = {
        {"hide visible ones", {}, {"a", "c"}, true, "a,c,shadow", true},
        // Every listed element hidden already: the delta holds nothing and changes nothing.
        {"hide hidden ones", {"a"}, {"a"}, true, "a,shadow", true},
        {"show listed hidden ones", {"a", "b"}, {"a", "c"}, false, "b,shadow", true},
        // Show all: every hidden element but the shadow.
        {"show all", {"a", "c"}, {}, false, "shadow", true},
        // Nothing listed is hidden: nothing is shown, and the step makes no delta at all.
        {"show visible ones", {"b"}, {"a"}, false, "b,shadow", false},
        {"hide nothing", {"b"}, {}, true, "b,shadow", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Figure f;
        for (const char* n : c.hiddenBefore)
            f.Hide({n});
        std::string before = f.Hidden();
        SmartPtr<HideOperationStep> step(new HideOperationStep(f.scene, f.List(c.list), c.hide));
        EXPECT_EQ(f.Hidden(), c.hiddenAfter);
        EXPECT_EQ(step->GetDelta() != nullptr, c.hasDelta);
        EXPECT_EQ(step->Type(), Symbol("HideOperationStep"));
        std::vector<unsigned char> posted = c.hasDelta ? std::vector<unsigned char>{kVisibility}
                                                       : std::vector<unsigned char>{};
        EXPECT_EQ(f.events, posted);
        for (int round = 0; round < 3; ++round) {
            step->Undo();
            EXPECT_EQ(f.Hidden(), before);
            ExpectDeltas(f, {});
            step->Redo();
            EXPECT_EQ(f.Hidden(), c.hiddenAfter);
            ExpectDeltas(f, c.hasDelta ? std::vector<Delta2D*>{step->GetDelta().get()} : std::vector<Delta2D*>{});
        }
        // Each do, undo and redo posts one visibility event when there is a delta.
        EXPECT_EQ(f.events.size(), c.hasDelta ? 7u : 0u);
    }
}

TEST(DeleteOperationStep, UndoPutsElementsBackInPlace)
{
    Figure f;
    f.Hide({"b"});
    auto orphan = MakeSmart<Polyline2D>();
    // b and shadow are hidden (kept); orphan has no parent (deleted from nothing, never
    // re-attached).
    Elements list = f.List({"c", "a", "b", "shadow"});
    list.push_back(orphan);
    std::string before = f.RootChildren();
    SmartPtr<DeleteOperationStep> step(new DeleteOperationStep(f.scene, list));
    EXPECT_EQ(f.RootChildren(), "b,inst,shadow");
    EXPECT_EQ(f.Children(*f.e["inst"]), "d");
    EXPECT_EQ(step->GetDeletedElements().size(), 3u); // c, a, orphan
    EXPECT_EQ(f.events, std::vector<unsigned char>{kVisibility});
    for (int round = 0; round < 3; ++round) {
        step->Undo();
        EXPECT_EQ(f.RootChildren(), before);
        EXPECT_EQ(f.Children(*f.e["inst"]), "c,d");
        EXPECT_EQ(orphan->GetParent(), nullptr);
        ExpectDeltas(f, {});
        step->Redo();
        EXPECT_EQ(f.RootChildren(), "b,inst,shadow");
        ExpectDeltas(f, {step->GetDelta().get()});
    }
    EXPECT_EQ(f.events.size(), 7u);
}

TEST(DeleteOperationStep, ElementAndItsChildAndDuplicates)
{
    Figure f;
    SmartPtr<DeleteOperationStep> step(new DeleteOperationStep(f.scene, f.List({"d", "inst", "d", "a"})));
    EXPECT_EQ(f.RootChildren(), "b,shadow");
    step->Undo();
    EXPECT_EQ(f.RootChildren(), "a,b,inst,shadow");
    EXPECT_EQ(f.Children(*f.e["inst"]), "c,d");
}

TEST(IsolateOperationStep, Cases)
{
    struct Case {
        const char* name;
        std::vector<const char*> hiddenBefore;
        std::vector<const char*> selection;
        const char* hiddenAfter;
        bool showDelta, hideDelta;
    };
    const Case cases[] = {
        // The instance holds c, so it stays; d is hidden; the document's own parts are hidden.
        {"visible leaf", {}, {"c"}, "a,b,d,shadow", false, true},
        {"hidden selected shown", {"c", "a"}, {"c", "b"}, "a,d,shadow", true, true},
        // Everything inside a selected instance stays as it is.
        {"instance", {"d"}, {"inst"}, "a,b,d,shadow", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Figure f;
        for (const char* n : c.hiddenBefore)
            f.Hide({n});
        std::string before = f.Hidden();
        SmartPtr<IsolateOperationStep> step(new IsolateOperationStep(f.scene, f.List(c.selection)));
        EXPECT_EQ(f.Hidden(), c.hiddenAfter);
        EXPECT_FALSE(f.scene->GetDocument2D()->GetTree()->IsHidden());
        EXPECT_EQ(step->GetShowDelta() != nullptr, c.showDelta);
        EXPECT_EQ(step->GetHideDelta() != nullptr, c.hideDelta);
        std::vector<Delta2D*> deltas;
        for (const auto& d : {step->GetShowDelta(), step->GetHideDelta()})
            if (d)
                deltas.push_back(d.get());
        for (int round = 0; round < 3; ++round) {
            step->Undo();
            EXPECT_EQ(f.Hidden(), before);
            ExpectDeltas(f, {});
            step->Redo();
            EXPECT_EQ(f.Hidden(), c.hiddenAfter);
            ExpectDeltas(f, deltas);
        }
    }
}

TEST(IsolateOperationStep, NothingToChangeStillPostsOnUndo)
{
    Figure f;
    SmartPtr<Element2D> root = f.scene->GetDocument2D()->GetTree();
    // Everything but the selection hidden already (the document's own parts included).
    for (const auto& child : root->GetChildren())
        child->AsElement()->AddClassName(Element2D::HiddenClassName);
    f.e["inst"]->RemoveClassName(Element2D::HiddenClassName);
    f.e["d"]->AddClassName(Element2D::HiddenClassName);
    SmartPtr<IsolateOperationStep> step(new IsolateOperationStep(f.scene, f.List({"c"})));
    EXPECT_FALSE(step->GetShowDelta());
    EXPECT_FALSE(step->GetHideDelta());
    EXPECT_TRUE(f.events.empty());
    step->Undo();
    EXPECT_EQ(f.events, std::vector<unsigned char>{kVisibility});
    ExpectDeltas(f, {});
}

namespace {

// Puts lines 0 to 3 on the root, line i from (i, 0) to (i, 10), each time new objects with new
// ids in place of the old: what a regeneration does to a figure.
class RebuildLines : public Delta2D {
public:
    explicit RebuildLines(Document2D* document) : Delta2D(DocumentAction, nullptr), m_document(document) {}
    Symbol GetType() const override { return "test_rebuild_lines"; }

protected:
    bool _Apply() override
    {
        const SmartPtr<Root2D>& root = m_document->GetTree();
        for (std::size_t i = root->GetChildCount(); i-- > 0;)
            if (dynamic_cast<Polyline2D*>(root->GetChild(i).get()))
                root->RemoveChild(root->GetChild(i));
        for (int i = 0; i < 4; ++i) {
            auto line = MakeSmart<Polyline2D>();
            line->SetPoints({{double(i), 0}, {double(i), 10}});
            line->AppendGeomSourceData(zelhlr::GeomSourceData(1, Symbol("L" + std::to_string(i))));
            line->ReinstateId(m_document->TakeNextElementId());
            root->AppendChild(line);
        }
        return true;
    }
    bool _Verify() override { return true; }
    void _Reset() override {}
    void _Serialize(SerializedContentElement*) override {}

private:
    Document2D* m_document;
};

Elements LinesOf(const Document2D& document)
{
    Elements lines;
    for (const auto& child : document.GetTree()->GetChildren())
        if (auto* line = dynamic_cast<Polyline2D*>(child.get()))
            lines.emplace_back(line);
    return lines;
}

// The hidden lines by number, as "0,2".
std::string HiddenLines(const Document2D& document)
{
    std::string out;
    const Elements lines = LinesOf(document);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i]->IsHidden())
            out += (out.empty() ? "" : ",") + std::to_string(i);
    return out;
}

} // namespace

// The figure is regenerated while the step is done: its deltas find the new figure's elements,
// and undo gives those back the visibility they had, not the old elements.
TEST(OperationSteps, UndoAfterRegenerationActsOnTheNewFigure)
{
    using Make = std::function<OperationStep*(const SmartPtr<Scene2D>&, const Elements&)>;
    struct Case {
        const char* name;
        std::vector<std::size_t> hiddenBefore;
        std::vector<std::size_t> list;
        Make make;
        const char* hiddenAfter;
    };
    const Make hide = [](const SmartPtr<Scene2D>& scene, const Elements& list) {
        return new HideOperationStep(scene, list, true);
    };
    const Make show = [](const SmartPtr<Scene2D>& scene, const Elements& list) {
        return new HideOperationStep(scene, list, false);
    };
    const Make isolate = [](const SmartPtr<Scene2D>& scene, const Elements& list) {
        return new IsolateOperationStep(scene, list);
    };
    const Case cases[] = {
        {"hide", {3}, {0, 1}, hide, "0,1,3"},
        {"show", {2, 3}, {2}, show, "3"},
        {"isolate", {1}, {1}, isolate, "0,2,3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedKernel kernel;
        auto scene = MakeSmart<Scene2D>();
        const SmartPtr<Document2D>& document = scene->GetDocument2D();
        ASSERT_TRUE(document->AddAndApplyDelta(MakeSmart<RebuildLines>(document.get()), false));
        auto pick = [&](const std::vector<std::size_t>& which) {
            const Elements lines = LinesOf(*document);
            Elements picked;
            for (std::size_t i : which)
                picked.push_back(lines.at(i));
            return picked;
        };
        // Lines hidden before are hidden by an edit of the document, so that they stay hidden in
        // the new figure.
        if (!c.hiddenBefore.empty()) {
            const auto hidden = MakeSmart<HideElementsDelta>(document, pick(c.hiddenBefore), true);
            ASSERT_TRUE(document->AddAndApplyDelta(hidden, false));
        }
        const std::string before = HiddenLines(*document);
        SmartPtr<OperationStep> step(c.make(scene, pick(c.list)));
        ASSERT_EQ(HiddenLines(*document), c.hiddenAfter);

        const Elements old = LinesOf(*document);
        document->Regenerate(nullptr);
        kernel->RunPending();
        const Elements fresh = LinesOf(*document);
        ASSERT_EQ(fresh.size(), old.size());
        for (std::size_t i = 0; i < fresh.size(); ++i)
            ASSERT_NE(fresh[i], old[i]);
        EXPECT_EQ(HiddenLines(*document), c.hiddenAfter);

        for (int round = 0; round < 2; ++round) {
            step->Undo();
            EXPECT_EQ(HiddenLines(*document), before);
            step->Redo();
            EXPECT_EQ(HiddenLines(*document), c.hiddenAfter);
        }
    }
}

TEST(BackgroundColorOperationStep, UndoRestoresThePreviousColour)
{
    struct Case {
        const char* name;
        Color previous;
        bool settingAfterUndo;
    };
    const Case cases[] = {
        {"white previous: no setting", Color::WHITE, false},
        {"coloured previous restored", Color(0.2f, 0.4f, 0.6f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Figure f;
        auto doc = f.scene->GetDocument2D();
        Color red(1, 0, 0);
        SmartPtr<BackgroundColorOperationStep> step(
            new BackgroundColorOperationStep(doc, red, c.previous, BaseSettingValue2D::UserLevel));
        auto colourOf = [&]() -> const Color* {
            SmartPtr<Setting2D> s = doc->GetTree()->FindSetting(BaseSettingValue2D::BackgroundColorKey);
            return s ? s->GetValueAs<Color>() : nullptr;
        };
        ASSERT_TRUE(colourOf());
        EXPECT_EQ(*colourOf(), red);
        EXPECT_EQ(f.events, std::vector<unsigned char>{kBackground});
        for (int round = 0; round < 3; ++round) {
            step->Undo();
            ExpectDeltas(f, {});
            ASSERT_EQ(colourOf() != nullptr, c.settingAfterUndo);
            if (c.settingAfterUndo) {
                EXPECT_EQ(*colourOf(), c.previous);
                EXPECT_EQ(doc->GetTree()->FindSetting(BaseSettingValue2D::BackgroundColorKey)->GetLevel(),
                          BaseSettingValue2D::UserLevel);
            }
            step->Redo();
            ExpectDeltas(f, {step->GetDelta().get()});
            ASSERT_TRUE(colourOf());
            EXPECT_EQ(*colourOf(), red);
        }
        // Redo's setting replaces the restored one, which has the same level.
        EXPECT_EQ(doc->GetTree()->GetSettingCount(), 1u);
        EXPECT_EQ(f.events.size(), 7u);
    }
}

TEST(OperationHandler, RecordsOneNamedOperationPerEdit)
{
    ScopedKernel kernel;
    UndoHistory& history = kernel->GetUndoHistory();
    Figure f;
    OperationHandler handler;
    struct Step {
        const char* name;
        std::function<void()> call;
        const char* operationName;
        const char* stepType;
    };
    const Step steps[] = {
        {"hide", [&] { handler.HideElements(f.scene, f.List({"a"}), true); }, "Hide", "HideOperationStep"},
        // Show with an empty list acts as show all, under the Show name.
        {"show empty", [&] { handler.HideElements(f.scene, {}, false); }, "Show", "HideOperationStep"},
        {"show all", [&] { handler.ShowAll(f.scene); }, "Show All", "HideOperationStep"},
        {"isolate", [&] { handler.IsolateElements(f.scene, f.List({"c"})); }, "Isolate", "IsolateOperationStep"},
        {"delete", [&] { handler.DeleteElements(f.scene, f.List({"b"})); }, "Delete", "DeleteOperationStep"},
        {"background",
         [&] { handler.SetBackgroundColor(f.scene, Color(0, 0, 1), Color::WHITE, BaseSettingValue2D::DocumentLevel); },
         "Background Colour", "BackgroundColorOperationStep"},
    };
    std::size_t count = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.call();
        ASSERT_EQ(history.GetUndoCount(), ++count);
        SmartPtr<Operation> op = history.GetUndoOperation();
        EXPECT_EQ(op->GetName(), s.operationName);
        ASSERT_EQ(op->GetSteps().size(), 1u);
        EXPECT_EQ(op->GetSteps()[0]->Type(), Symbol(s.stepType));
        EXPECT_EQ(op->GetScene(), f.scene.get());
    }
    // Undo everything: the figure and the delta list are as they were.
    while (history.Undo()) {
    }
    EXPECT_EQ(f.Hidden(), "shadow");
    EXPECT_EQ(f.RootChildren(), "a,b,inst,shadow");
    ExpectDeltas(f, {});
    EXPECT_FALSE(f.scene->GetDocument2D()->GetTree()->FindSetting(BaseSettingValue2D::BackgroundColorKey));
    while (history.Redo()) {
    }
    EXPECT_EQ(f.Deltas().size(), 6u); // hide, show, show all, isolate's hide, delete, background
}

TEST(OperationHandler, NamesComeFromTheHostsTableWhenItHasOne)
{
    ScopedKernel kernel;
    Figure f;
    ASSERT_TRUE(Localizer::AddTable(OperationHandler::kStringTable, "en", "OpStep2DHide = Verstecken\n"));
    OperationHandler().HideElements(f.scene, f.List({"a"}), true);
    EXPECT_EQ(kernel->GetUndoHistory().GetUndoOperation()->GetName(), "Verstecken");
    Localizer::ResetToShippedTables();
    OperationHandler().HideElements(f.scene, f.List({"b"}), true);
    EXPECT_EQ(kernel->GetUndoHistory().GetUndoOperation()->GetName(), "Hide");
}

namespace {

// The figure's groups, from the container down, in member order: a group as "(...)", an
// element as its id; and then each element's groups in the order it joined them, as
// "1:g0,g2" (g<i>: the i-th group met in that walk). Stored content keeps which members a group
// has but not their order among the groups nested in it: asSet writes each group's members
// with the nested groups first and the elements by id.
std::string DescribeGroups(const Document2D& document, bool asSet = false)
{
    std::map<const Group2D*, std::string> names;
    std::map<unsigned, const Element2D*> members;
    std::function<std::string(const Group2D&)> walk = [&](const Group2D& group) {
        std::vector<std::string> inner;
        std::vector<unsigned> ids;
        for (const SmartPtr<GroupMember2D>& member : group.GetMembers()) {
            if (auto* nested = dynamic_cast<const Group2D*>(member.get())) {
                names.emplace(nested, "g" + std::to_string(names.size()));
                inner.push_back(walk(*nested));
                if (!asSet)
                    ids.push_back(0);
            } else if (auto* element = dynamic_cast<const Element2D*>(member.get())) {
                ids.push_back(element->GetId());
                members[element->GetId()] = element;
            }
        }
        if (asSet)
            std::sort(ids.begin(), ids.end());
        std::string out;
        auto next = inner.begin();
        if (asSet)
            for (; next != inner.end(); ++next)
                out += (out.empty() ? "" : " ") + *next;
        for (unsigned id : ids)
            out += (out.empty() ? "" : " ") + (id ? std::to_string(id) : *next++);
        return "(" + out + ")";
    };
    std::string out = walk(*document.GetGroups());
    for (const auto& [id, element] : members) {
        out += " " + std::to_string(id) + ":";
        for (const Group2D* owner : element->GetOwners())
            out += (out.back() == ':' ? "" : ",") + names[owner];
    }
    return out;
}

// Figure with ids a=1, b=2, inst=3, c=4, d=5, shadow=6 and groups in the container, joined
// out of container order so that owner order and member order differ:
// g0 = (a b c), g1 = (b g2 d), g2 = (b a); b joins g2, then g0, then g1.
struct GroupedFigure : Figure {
    SmartPtr<Group2D> g0 = MakeSmart<Group2D>(), g1 = MakeSmart<Group2D>(), g2 = MakeSmart<Group2D>();

    GroupedFigure()
    {
        unsigned id = 0;
        for (const char* n : {"a", "b", "inst", "c", "d", "shadow"})
            e.at(n)->ReinstateId(++id);
        scene->GetDocument2D()->ResetNextElementId(id);
        const SmartPtr<Group2D>& container = scene->GetDocument2D()->GetGroups();
        container->AddMember(g0);
        container->AddMember(g1);
        g2->AddMember(e["b"]);
        g0->AddMember(e["a"]);
        g0->AddMember(e["b"]);
        g0->AddMember(e["c"]);
        g1->AddMember(e["b"]);
        g1->AddMember(g2);
        g1->AddMember(e["d"]);
        g2->AddMember(e["a"]);
    }
    std::string Groups() const { return DescribeGroups(*scene->GetDocument2D()); }
    std::string Fault() const { return zeltest::Inconsistency(*scene, scene->GetDocument2D()->GetTree()); }
};

} // namespace

// Deleted elements, and the elements below them, leave their groups while they are out of the
// tree; undo puts them back where they stood in every group; a saved and reloaded figure has
// the groups the deleting left.
TEST(DeleteOperationStep, DeletedElementsLeaveTheirGroupsUntilUndo)
{
    struct Case {
        const char* name;
        std::vector<const char*> list;
        const char* groupsAfter;
    };
    const char* before = "((1 2 4) (2 (2 1) 5)) 1:g0,g2 2:g2,g0,g1 4:g0 5:g1";
    const Case cases[] = {
        {"in one group", {"c"}, "((1 2) (2 (2 1) 5)) 1:g0,g2 2:g2,g0,g1 5:g1"},
        {"in several groups", {"b"}, "((1 4) ((1) 5)) 1:g0,g2 4:g0 5:g1"},
        {"several of one group", {"c", "a", "b"}, "(() (() 5)) 5:g1"},
        {"below a deleted element", {"inst"}, "((1 2) (2 (2 1))) 1:g0,g2 2:g2,g0,g1"},
        {"below one and listed too", {"d", "inst", "a"}, "((2) (2 (2))) 2:g2,g0,g1"},
        {"hidden: kept", {"shadow"}, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroupedFigure f;
        ASSERT_EQ(f.Groups(), before);
        SmartPtr<DeleteOperationStep> step(new DeleteOperationStep(f.scene, f.List(c.list)));
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(f.Groups(), c.groupsAfter);
            EXPECT_EQ(f.Fault(), "");
            for (const SmartPtr<Element2D>& deleted : step->GetDeletedElements())
                EXPECT_TRUE(deleted->GetOwners().empty());
            step->Undo();
            EXPECT_EQ(f.Groups(), before);
            EXPECT_EQ(f.Fault(), "");
            step->Redo();
        }
        // What is written is what the document holds: read back, the groups are the same.
        auto writer = MakeSmart<zelservices::illustration2d::Serialize2DContent>(true);
        f.scene->Accept(*writer);
        const SmartPtr<SerializedContentElement> content = writer->TakeContent();
        ASSERT_TRUE(content);
        const std::string groupsAfter = DescribeGroups(*f.scene->GetDocument2D(), true);
        EXPECT_EQ(zeltest::ReadAndDrop(*content, true, {},
                                       [&](Scene2D& read) {
                                           const std::string groups = DescribeGroups(*read.GetDocument2D(), true);
                                           return groups == groupsAfter ? "" : "read back: " + groups;
                                       }),
                  "");
    }
}

// Elements that are not back in the tree (a figure regenerated since, whose elements undo does
// not put back) do not rejoin their groups.
TEST(DeleteOperationStep, ElementsOutOfTheTreeDoNotRejoinTheirGroups)
{
    GroupedFigure f;
    SmartPtr<DeleteOperationStep> step(new DeleteOperationStep(f.scene, f.List({"inst", "b"})));
    const std::string deleted = f.Groups();
    ASSERT_EQ(deleted, "((1) ((1))) 1:g0,g2");
    step->GetDelta()->RejoinGroups();
    EXPECT_EQ(f.Groups(), deleted);
    EXPECT_EQ(f.Fault(), "");
}
