// The element tree: child order and reparenting, cycle refusal, unique-child lookup, and
// destruction of very deep trees.
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/Root2D.h>

#include <gtest/gtest.h>

#include <string>

using namespace zelk;
using namespace zelk::illustration2d;

namespace {

// Checks the tree under the elements: a parent holds its children in order by smart pointer, and a
// child points back to its one parent. Appending or inserting moves a child out of its old place
// first, and calls that would make a cycle are refused without changing anything. Children turns
// the order into a string of names so that a test can compare it in one step, with Line giving
// each node its name.
std::string Children(const Node2D& n)
{
    std::string s;
    // The result of AsElement is used without a check, so this helper is only for nodes whose
    // children are all elements. The bar after each name keeps neighbours apart.
    for (auto it = n.BeginChild(); it != n.EndChild(); ++it)
        s += (*it)->AsElement()->GetAnnotationIDPath().str() + "|";
    return s;
}

SmartPtr<Polyline2D> Line(const char* name)
{
    auto p = MakeSmart<Polyline2D>();
    p->SetAnnotationIDPath(Symbol(name));
    return p;
}

} // namespace

TEST(Node2D, AppendDetachesFromPreviousParent)
{
    auto p1 = Line("p1"), p2 = Line("p2"), a = Line("a"), b = Line("b"), c = Line("c");
    ASSERT_TRUE(p1->AppendChild(a));
    ASSERT_TRUE(p1->AppendChild(b));
    ASSERT_TRUE(p1->AppendChild(c));
    EXPECT_EQ(Children(*p1), "a|b|c|");
    // No RemoveChild is needed before this: the append takes b out of p1 itself, so a node never
    // has two parents.
    EXPECT_TRUE(p2->AppendChild(b));
    EXPECT_EQ(Children(*p1), "a|c|");
    EXPECT_EQ(Children(*p2), "b|");
    EXPECT_EQ(b->GetParent(), p2.get());
    // Appending a child again moves it to the end.
    EXPECT_TRUE(p1->AppendChild(a));
    EXPECT_EQ(Children(*p1), "c|a|");
    // The child is taken out before the place is counted: {c, a} becomes {c} and then {a, c}, with
    // no second entry for a.
    EXPECT_TRUE(p1->InsertChild(0, a));
    EXPECT_EQ(Children(*p1), "a|c|");
    EXPECT_TRUE(p1->RemoveChild(c));
    EXPECT_EQ(c->GetParent(), nullptr);
    EXPECT_FALSE(p1->RemoveChild(c));
    EXPECT_FALSE(p2->RemoveChild(a)); // not its child
    EXPECT_EQ(Children(*p1), "a|");
}

TEST(Node2D, RefusesCycles)
{
    auto a = Line("a"), b = Line("b"), c = Line("c");
    a->AppendChild(b);
    b->AppendChild(c);
    EXPECT_FALSE(a->AppendChild(a));
    // a is two levels above c, so the check has to follow the whole line of ancestors and not just
    // the parent.
    EXPECT_FALSE(c->AppendChild(a));
    EXPECT_FALSE(b->AppendChild(SmartPtr<Node2D>()));
    // The refused calls must leave no trace, such as a parent set before the check failed.
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(Children(*a), "b|");
    EXPECT_TRUE(c->IsDescendantOf(a.get()));
}

TEST(Node2D, ChildrenLiveWhileHeldElsewhere)
{
    const std::size_t before = Node2D::GetLiveCount();
    SmartPtr<Polyline2D> kept = Line("kept");
    {
        auto parent = Line("parent");
        parent->AppendChild(kept);
        // The grandchild is held by kept alone, so it lives exactly as long as kept does.
        kept->AppendChild(Line("grandchild"));
    }
    // The parent is gone and must have cleared this pointer, or it would dangle. The subtree below
    // kept is untouched.
    EXPECT_EQ(kept->GetParent(), nullptr);
    EXPECT_EQ(kept->GetChildCount(), 1u);
    kept.reset();
    EXPECT_EQ(Node2D::GetLiveCount(), before);
}

TEST(Node2D, MillionDeepTreeIsFreedWithoutRecursion)
{
    const std::size_t before = Node2D::GetLiveCount();
    {
        auto root = MakeSmart<Root2D>();
        SmartPtr<Node2D> tip = root;
        for (int i = 0; i < 1000000; ++i) {
            auto next = MakeSmart<Polyline2D>();
            tip->AppendChild(next);
            tip = next;
        }
        // Identity of the deepest element asks for its enclosing instance once per ancestor.
        Identity2D id;
        // The search for an enclosing instance climbs a million ancestors and finds none; it has
        // to be a loop, as one call per level would exhaust the stack.
        tip->AsElement()->FillIdentity(id);
        EXPECT_TRUE(id.GetSbomIDPath().empty());
        // The million lines and the root are all alive here, which shows that the drop back to the
        // starting count below is due to the release.
        EXPECT_EQ(Node2D::GetLiveCount(), before + 1000001);
    }
    EXPECT_EQ(Node2D::GetLiveCount(), before);
}

TEST(Root2D, GetUniqueChild)
{
    auto root = MakeSmart<Root2D>();
    auto annoSet = MakeSmart<AnnoSet2D>();
    auto text = MakeSmart<Text2D>();
    auto line = Line("line");
    root->AppendChild(line);
    line->AppendChild(text);
    root->AppendChild(annoSet);
    struct Case {
        const char* name;
        unsigned bits;
        bool recursive;
        Element2D* expected;
    };
    // The walk goes down before it goes on: line, text, annoSet. So the text is met before the
    // annotation set, although it lies one level deeper.
    const Case cases[] = {
        {"direct child", Element2D::AnnoSetTypeBit, false, annoSet.get()},
        {"grandchild not found flat", Element2D::TextTypeBit, false, nullptr},
        {"grandchild found recursively", Element2D::TextTypeBit, true, text.get()},
        // With several kinds the first in walk order wins.
        {"first in walk order", Element2D::TextTypeBit | Element2D::AnnoSetTypeBit, true, text.get()},
        {"absent kind", Element2D::StampTypeBit, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(root->GetUniqueChild(c.bits, c.recursive).get(), c.expected);
    }
}
