// The render info generator: which elements get render information, what a callout's holds,
// captions and page borders, and Get2dEntities.
#include <zelservices/visitors/GenerateRenderInfo2D.h>

#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <gtest/gtest.h>

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::GenerateRenderInfo2D;

namespace {

// Counts the render information it builds, per element.
class CountingFactory : public BaseKernelFactory {
public:
    // Counts the call, then lets the base class do the work, so elements still receive real render
    // information and the test can check both the count and the result.
    SmartPtr<RenderInfo2D> CreateRenderInfo(const SmartPtr<Element2D>& element, const zel2d::EntityList& entities) override
    {
        ++built[element.get()];
        return BaseKernelFactory::CreateRenderInfo(element, entities);
    }
    // Keyed by address without owning the elements, so they have to stay alive while the counts
    // are read. Looking up an element that was never built adds an entry of 0, which is what the
    // checks rely on.
    std::map<const Element2D*, int> built;
};

SmartPtr<Label2D> MakeLabel(const char* text, DPoint2D at)
{
    auto label = MakeSmart<Label2D>();
    label->SetString(Symbol(text));
    label->SetStickPoint(at);
    return label;
}

SmartPtr<Polyline2D> MakeLine(DPoint2D a, DPoint2D b)
{
    auto line = MakeSmart<Polyline2D>();
    line->SetPoints({a, b});
    return line;
}

} // namespace

// Puts one element of each interesting kind under the root, walks the scene once, then checks how
// often information was built for each and whether it was stored on the element.
TEST(GenerateRenderInfo2D, WhichElementsGetRenderInformation)
{
    auto scene = MakeSmart<Scene2D>();
    auto root = scene->GetDocument2D()->GetTree();
    auto line = MakeLine({0, 0}, {10, 0});
    auto loose = MakeLabel("loose", {5, 5});
    auto callout = MakeSmart<Callout2D>();
    callout->SetPosition({20, 20});
    callout->AddAnchorPosition({0, 0});
    auto first = MakeLabel("1", {20, 20}), second = MakeLabel("2", {20, 18});
    // The order of these two calls matters: the entities of label "1" have to come before those of
    // label "2" in the callout's list.
    callout->AppendChild(first);
    callout->AppendChild(second);
    auto centerline = MakeSmart<Centerline2D>();
    centerline->SetStartEnd({0, 0, 0}, {0, 10, 0});
    auto part = MakeLine({0, 0}, {0, 10});
    centerline->AppendChild(part);
    auto symbol = MakeSmart<Symbol2D>();
    symbol->SetTitle(Symbol("title"));
    auto instance = MakeSmart<SbomInstance2D>();
    auto inner = MakeLine({1, 1}, {2, 2});
    inner->AddClassName(Element2D::HiddenClassName); // hidden elements get render information too
    instance->AppendChild(inner);
    // The element type is spelled out because the pointers in the list have different types, from
    // which none could be deduced.
    for (SmartPtr<Element2D> e : std::vector<SmartPtr<Element2D>>{line, loose, callout, centerline, symbol, instance})
        root->AppendChild(e);

    auto factory = MakeSmart<CountingFactory>();
    {
        // The generator is gone when the block ends, so the checks see just what it left on the
        // elements and in the factory.
        GenerateRenderInfo2D generate(factory);
        scene->Accept(generate);
    }
    struct Expect {
        const char* name;
        Element2D* element;
        int built;
    };
    // Labels in a callout get nothing of their own because their entities go into the callout's
    // information. A centerline is drawn through its parts, so the part is built and the
    // centerline is not.
    const Expect expected[] = {
        {"polyline", line.get(), 1},
        {"label outside a callout", loose.get(), 1},
        {"callout", callout.get(), 1},
        {"label inside a callout", first.get(), 0},
        {"second label inside", second.get(), 0},
        {"centerline", centerline.get(), 0},
        {"centerline's part", part.get(), 1},
        {"symbol", symbol.get(), 0},
        {"instance", instance.get(), 0},
        {"hidden element in the instance", inner.get(), 1},
        {"root", root.get(), 0},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        // An exact count also catches an element that is built twice, which the pointer check
        // below could not tell from one built once.
        EXPECT_EQ(factory->built[e.element], e.built);
        EXPECT_EQ(e.element->GetRenderInfo() != nullptr, e.built == 1);
    }

    // The callout's information: the labels' entities first, then its own.
    zel2d::EntityList labels;
    // Entities are added to the end of the list passed in, so two calls on one list gather both
    // labels in order. The callout's own entities go into a separate list, for comparison.
    GenerateRenderInfo2D::Get2dEntities(first, labels);
    GenerateRenderInfo2D::Get2dEntities(second, labels);
    zel2d::EntityList own;
    GenerateRenderInfo2D::Get2dEntities(callout, own);
    const zel2d::EntityList& whole = callout->GetRenderInfo()->GetEntities();
    // The sizes must agree before the loop below indexes into the lists.
    ASSERT_EQ(whole.size(), labels.size() + own.size());
    ASSERT_EQ(labels.size(), 2u);
    // With two label entities, positions 0 and 1 are compared with the labels and position 2 with
    // the callout's first own entity.
    for (std::size_t i = 0; i < whole.size(); ++i)
        EXPECT_EQ(whole[i], i < labels.size() ? labels[i] : own[i - labels.size()]);
    EXPECT_EQ(whole[0].As<zel2d::TextRun>()->text, "1");
}

// An active page border always has something to draw, while a caption also needs text. The middle
// case tells them apart: the border gets information and the caption gets none.
TEST(GenerateRenderInfo2D, CaptionAndPageBorderOnlyWhenTheyDrawSomething)
{
    struct Case {
        const char* name;
        bool active;
        const char* caption; // caption text, or null for none
        bool hasInfo;
    };
    const Case cases[] = {
        {"inactive", false, "Figure 1", false},
        {"active without text", true, nullptr, false},
        {"active with text", true, "Figure 1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = MakeSmart<Scene2D>();
        auto doc = scene->GetDocument2D();
        doc->GetCaption()->SetActive(c.active);
        doc->GetPageBorder()->SetActive(c.active);
        // The caption text is not set on the caption but as a document-level setting on the tree's
        // root, and it has to be there before the walk.
        if (c.caption)
            doc->GetTree()->AddSetting(Setting2D::CreateSetting2D(
                BaseSettingValue2D::CaptionTextKey, MakeSmart<SettingValue2D<Symbol>>(Symbol(c.caption)),
                BaseSettingValue2D::DocumentLevel, false));
        // Left over from an earlier walk: cleared when nothing is drawn now.
        zel2d::EntityList stale;
        stale.Add(zel2d::LineStrip{{{0, 0}, {1, 1}}}, nullptr);
        doc->GetCaption()->SetRenderInfo(MakeSmart<RenderInfo2D>(stale));
        GenerateRenderInfo2D generate(Kernel2D::GetSingleton()->GetKernelFactory());
        scene->Accept(generate);
        EXPECT_EQ(doc->GetCaption()->GetRenderInfo() != nullptr, c.hasInfo);
        EXPECT_EQ(doc->GetPageBorder()->GetRenderInfo() != nullptr, c.active);
        // The text is read only in the case that expects information; in the others the pointer is
        // null.
        if (c.hasInfo) {
            EXPECT_EQ(doc->GetCaption()->GetRenderInfo()->GetEntities()[0].As<zel2d::TextRun>()->text, c.caption);
        }
    }
}

TEST(GenerateRenderInfo2D, Get2dEntitiesCountsWhatTheListHeldBefore)
{
    auto line = MakeLine({0, 0}, {1, 0});
    zel2d::EntityList list;
    list.Add(zel2d::TextRun{"before", {0, 0}}, nullptr);
    list.Add(zel2d::TextRun{"before", {0, 1}}, nullptr);
    // The return value is the length of the whole list, not the number added: 2 entries held
    // before plus 1 for the line gives 3.
    EXPECT_EQ(GenerateRenderInfo2D::Get2dEntities(line, list), 3u);
    // A null element is accepted and adds nothing, so the count stays at 3.
    EXPECT_EQ(GenerateRenderInfo2D::Get2dEntities(nullptr, list), 3u);
    EXPECT_EQ(list[2].GetKind(), zel2d::EntityKind::LineStrip);
}

// The outer callout's label has been gathered when the walk reaches the inner callout, which
// starts a list of its own. The outer list is dropped and not resumed, so the outer callout ends
// with no render information.
TEST(GenerateRenderInfo2D, NestedCalloutDiscardsTheOuterList)
{
    auto scene = MakeSmart<Scene2D>();
    auto outer = MakeSmart<Callout2D>(), inner = MakeSmart<Callout2D>();
    outer->AppendChild(MakeLabel("outer", {0, 0}));
    outer->AppendChild(inner);
    scene->GetDocument2D()->GetTree()->AppendChild(outer);
    GenerateRenderInfo2D generate(Kernel2D::GetSingleton()->GetKernelFactory());
    scene->Accept(generate);
    EXPECT_TRUE(inner->GetRenderInfo());
    EXPECT_FALSE(outer->GetRenderInfo());
}
