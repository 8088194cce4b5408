// The selectable items collector: items for visible elements inside bill-of-material instances,
// nested instances, and annotation markups.
#include <zelservices/visitors/SelectableItems.h>

#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/SbomInstanceSelectionItem2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <gtest/gtest.h>

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::SelectableItems;

namespace {

// "instance:element" per item, by the names given, and "markup N" for markups.
std::string Trace(const std::vector<SmartPtr<SelectionItem>>& items, const std::map<const void*, std::string>& names)
{
    std::string out;
    for (const auto& item : items) {
        if (!out.empty())
            out += " ";
        // Items for elements name the instance first, then the element; other items describe
        // themselves. A lookup with at() throws for an element that was given no name, so an
        // unexpected one cannot slip through.
        if (auto* s = dynamic_cast<SbomInstanceSelectionItem2D*>(item.get()))
            out += names.at(s->GetInstance().get()) + ":" + names.at(s->GetElement().get());
        else
            out += item->Describe();
    }
    return out;
}

} // namespace

TEST(SelectableItems, InstancesElementsAndMarkups)
{
    auto scene = MakeSmart<Scene2D>();
    auto root = scene->GetDocument2D()->GetTree();
    std::map<const void*, std::string> names;
    // Appends the element, records its name for the trace and hands it back, so that a call can be
    // chained or the result used as the next parent.
    auto add = [&](const SmartPtr<Node2D>& parent, SmartPtr<Element2D> e, const char* name) {
        parent->AppendChild(e);
        names[e.get()] = name;
        return e;
    };
    add(root, MakeSmart<Polyline2D>(), "free"); // outside every instance: no item
    auto outer = add(root, MakeSmart<SbomInstance2D>(), "outer");
    add(outer, MakeSmart<Text2D>(), "text");
    add(outer, MakeSmart<Polyline2D>(), "hidden")->AddClassName(Element2D::HiddenClassName);
    // A nested instance plays two parts: it is an item of the outer instance, and it is the owner
    // of the items for its own children.
    auto inner = add(outer, MakeSmart<SbomInstance2D>(), "inner");
    add(inner, MakeSmart<EllipticalArc2D>(), "arc");
    add(inner, MakeSmart<BezierPath2D>(), "bezier");
    add(outer, MakeSmart<Inset2D>(), "inset");
    add(outer, MakeSmart<Callout2D>(), "callout");
    // Not selectable kinds.
    add(outer, MakeSmart<Centerline2D>(), "centerline");
    add(outer, MakeSmart<Symbol2D>(), "symbol");
    add(outer, MakeSmart<Stamp2D>(), "stamp");
    add(outer, MakeSmart<Label2D>(), "label");
    // An annotation with three markups, hidden: its markups are items all the same, in order.
    auto annotation = MakeSmart<zelannotations::Annotation>(ConstStrings::zelCallout2D);
    // The ids 7, 3 and 5 are out of order on purpose, so sorting the markups would show in the
    // trace.
    annotation->AddMarkup(Markup{7, Location::IDENTITY});
    annotation->AddMarkup(Markup{3, Location::IDENTITY});
    annotation->AddMarkup(Markup{5, Location::IDENTITY});
    annotation->Hide();
    auto element = scene->GetDocument2D()->AddAnnotation(annotation);
    ASSERT_TRUE(element);
    element->AppendChild(MakeSmart<Polyline2D>()); // not walked

    // The list starts with one item, which must still be at the front afterwards: the collector
    // adds to the list and does not clear it.
    std::vector<SmartPtr<SelectionItem>> items{SmartPtr<SelectionItem>(new ObjectSelectionItem(nullptr))};
    SelectableItems collect(items);
    scene->Accept(collect);
    // The annotation set is the root's first child.
    EXPECT_EQ(Trace(items, names), "markup (none) markup 7 markup 3 markup 5 outer:text outer:inner inner:arc "
                                   "inner:bezier outer:inset outer:callout");
    // Position 0 is the item put in beforehand and the markups follow at 1 to 3, so this is the
    // third markup, with id 5.
    auto* markupItem = dynamic_cast<ObjectSelectionItem*>(items[3].get());
    ASSERT_TRUE(markupItem);
    // Compares addresses: the item has to refer to the annotation's own markup, not to an equal
    // copy.
    EXPECT_EQ(markupItem->GetMarkup().get(), annotation->GetMarkups()[2].get());
}

// A drawn element alone is not enough: without an instance around it the list stays empty.
TEST(SelectableItems, EmptyFigureYieldsNothing)
{
    auto scene = MakeSmart<Scene2D>();
    scene->GetDocument2D()->GetTree()->AppendChild(MakeSmart<Polyline2D>());
    std::vector<SmartPtr<SelectionItem>> items;
    SelectableItems collect(items);
    scene->Accept(collect);
    EXPECT_TRUE(items.empty());
}

// Only an element that carries the hidden class name is left out: a hidden nested instance is
// not an item, but its elements are items of it; a hidden annotation element yields its markups.
// The other choice skips hidden nodes with what is below them.
TEST(SelectableItems, HiddenNodesLeaveOutOnlyThemselvesUnlessAskedToSkip)
{
    auto scene = MakeSmart<Scene2D>();
    auto root = scene->GetDocument2D()->GetTree();
    std::map<const void*, std::string> names;
    auto add = [&](const SmartPtr<Node2D>& parent, SmartPtr<Element2D> e, const char* name) {
        parent->AppendChild(e);
        names[e.get()] = name;
        return e;
    };
    auto outer = add(root, MakeSmart<SbomInstance2D>(), "outer");
    add(outer, MakeSmart<Polyline2D>(), "before");
    auto inner = add(outer, MakeSmart<SbomInstance2D>(), "inner");
    inner->AddClassName(Element2D::HiddenClassName);
    add(inner, MakeSmart<Polyline2D>(), "line");
    add(inner, MakeSmart<Polyline2D>(), "hidden")->AddClassName(Element2D::HiddenClassName);
    add(outer, MakeSmart<Text2D>(), "after");
    auto hiddenTop = add(root, MakeSmart<SbomInstance2D>(), "top");
    hiddenTop->AddClassName(Element2D::HiddenClassName);
    add(hiddenTop, MakeSmart<BezierPath2D>(), "bezier");
    auto annotation = MakeSmart<zelannotations::Annotation>(ConstStrings::zelCallout2D);
    annotation->AddMarkup(Markup{7, Location::IDENTITY});
    annotation->AddMarkup(Markup{3, Location::IDENTITY});
    annotation->AddMarkup(Markup{5, Location::IDENTITY});
    auto element = scene->GetDocument2D()->AddAnnotation(annotation);
    ASSERT_TRUE(element);
    element->AddClassName(Element2D::HiddenClassName);

    struct Case {
        const char* name;
        SelectableItems::HiddenNodes hidden;
        const char* expected;
    };
    const Case cases[] = {
        {"the collector's rule", SelectableItems::HiddenNodes::LeaveOutTheElement,
         "markup 7 markup 3 markup 5 outer:before inner:line outer:after top:bezier"},
        {"hidden nodes skipped", SelectableItems::HiddenNodes::SkipWithContent, "outer:before outer:after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SmartPtr<SelectionItem>> items;
        SelectableItems collect(items, c.hidden);
        scene->Accept(collect);
        EXPECT_EQ(Trace(items, names), c.expected);
    }
}
