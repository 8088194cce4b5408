// The geometry and instance finders.
#include <zelservices/visitors/ContainsGeometry.h>
#include <zelservices/visitors/FindInstanceIdElement.h>

#include <gtest/gtest.h>

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::ContainsGeometry;
using zelservices::FindInstanceIdElement;

// Four situations are asked about: an instance with a layer mask, one whose child alone has a
// mask, one with no counterpart in the scene, and no scene at all. Just the first gives true.
TEST(ContainsGeometry, AnswersByTheLayerMaskOfThe2DInstance)
{
    auto scene = MakeSmart<Scene2D>();
    auto with = MakeSmart<zelk::illustration::SbomInstance>(Symbol("/a"));
    auto without = MakeSmart<zelk::illustration::SbomInstance>(Symbol("/b"));
    auto unknown = MakeSmart<zelk::illustration::SbomInstance>(Symbol("/c"));
    auto root = scene->GetDocument2D()->GetTree();
    auto a = MakeSmart<SbomInstance2D>(with);
    a->SetLayersMask(1);
    auto b = MakeSmart<SbomInstance2D>(without);
    auto child = MakeSmart<Polyline2D>();
    child->SetLayersMask(1); // below the instance: not looked at
    b->AppendChild(child);
    root->AppendChild(a);
    root->AppendChild(b);

    // There is no Accept call here: the finder gets the scene in its constructor and can be asked
    // at once.
    ContainsGeometry found(with, scene);
    EXPECT_TRUE(found.ContainsGeometryAndReset());
    // Reading clears the answer, so a caller that needs it twice has to keep the first result.
    EXPECT_FALSE(found.ContainsGeometryAndReset());
    EXPECT_FALSE(ContainsGeometry(without, scene).ContainsGeometryAndReset() ? true : false);
    ContainsGeometry none(unknown, scene);
    EXPECT_FALSE(none.ContainsGeometryAndReset());
    ContainsGeometry noScene(with, nullptr);
    EXPECT_FALSE(noScene.ContainsGeometryAndReset());
    // The finder was already reset when it was copied, so the copy has no true answer to give.
    ContainsGeometry copy(found);
    EXPECT_FALSE(copy.ContainsGeometryAndReset());
}

TEST(FindInstanceIdElement, FirstMatchInWalkOrder)
{
    auto scene = MakeSmart<Scene2D>();
    auto root = scene->GetDocument2D()->GetTree();
    auto instance = MakeSmart<SbomInstance2D>(MakeSmart<zelk::illustration::SbomInstance>(Symbol("/1")));
    // The instance now answers to "/2" as well as "/1". The centerline below carries "/2" too, so
    // that id shows which of them the walk meets first.
    instance->AddWeldedIDPath(Symbol("/2"));
    auto below = MakeSmart<Centerline2D>();
    below->SetPartID(Symbol("/1")); // below a matching instance: never reached
    instance->AppendChild(below);
    auto centerline = MakeSmart<Centerline2D>();
    centerline->SetPartID(Symbol("/2"));
    auto symbol = MakeSmart<Symbol2D>();
    symbol->SetInstanceIdPath(Symbol("/3"));
    auto underSymbol = MakeSmart<Centerline2D>();
    underSymbol->SetPartID(Symbol("/4")); // below a symbol: never reached
    symbol->AppendChild(underSymbol);
    auto hidden = MakeSmart<Symbol2D>();
    hidden->SetInstanceIdPath(Symbol("/5"));
    // Being hidden is enough to rule the symbol out, although its id matches "/5" exactly.
    hidden->AddClassName(Element2D::HiddenClassName);
    root->AppendChild(instance);
    root->AppendChild(centerline);
    root->AppendChild(symbol);
    root->AppendChild(hidden);

    struct Case {
        const char* id;
        Element2D* expected;
    };
    const Case cases[] = {
        {"/1", instance.get()},
        {"/2", instance.get()}, // the welded instance comes before the centerline
        {"/3", symbol.get()},
        {"/4", nullptr},
        {"/5", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A fresh, empty result for each case, since one that is already set would keep the finder
        // from storing its match. The finder writes to this variable, so it has to outlive the
        // walk.
        SmartPtr<Element2D> result;
        FindInstanceIdElement find(Symbol(c.id), result);
        scene->Accept(find);
        EXPECT_EQ(result.get(), c.expected);
    }
    // A result already set stays as it is.
    SmartPtr<Element2D> preset = symbol;
    // On an empty result "/1" would give the instance; the symbol staying in place shows that the
    // earlier value wins.
    FindInstanceIdElement find(Symbol("/1"), preset);
    scene->Accept(find);
    EXPECT_EQ(preset.get(), symbol.get());
}

// The centerline is given no part id of its own. It is linked to the edge, the edge sits in the
// instance "/7", and so the centerline reports "/7" as well.
TEST(FindInstanceIdElement, CenterlinePartIdFollowsItsGeometry)
{
    auto scene = MakeSmart<Scene2D>();
    auto root = scene->GetDocument2D()->GetTree();
    auto instance = MakeSmart<SbomInstance2D>(MakeSmart<zelk::illustration::SbomInstance>(Symbol("/7")));
    auto edge = MakeSmart<Polyline2D>();
    instance->AppendChild(edge);
    auto centerline = MakeSmart<Centerline2D>();
    centerline->AddAssociatedElement(edge);
    // The centerline goes in before the instance, so the walk reaches it first and it is the
    // match. With the two appended the other way round, the instance would be found.
    root->AppendChild(centerline);
    root->AppendChild(instance);
    EXPECT_EQ(centerline->GetPartID(), Symbol("/7"));
    SmartPtr<Element2D> result;
    FindInstanceIdElement find(Symbol("/7"), result);
    scene->Accept(find);
    EXPECT_EQ(result.get(), centerline.get());
}
