// The visit rules of the serialized content tree: entry order, skipping, deep trees.
#include <zelservices/platform/services/SerializedContent.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace zelk;

namespace {

// Records a visit as "<name", "name=value" and ">name" items, skipping nodes named "skip".
class TraceVisitor : public SerializedContentVisitor {
public:
    using SerializedContentVisitor::Visit;
    // The name is traced before the decision, so a skipped child still shows as "<skip|", with no
    // matching ">skip|".
    bool StartElement(const Symbol& name, const SerializedContentElement*) override
    {
        trace += "<" + name.str() + "|";
        return name != Symbol("skip");
    }
    bool EndElement(const Symbol& name) override
    {
        trace += ">" + name.str() + "|";
        return true;
    }
    // Of the value overloads just this one is overridden; properties of other types go to the base
    // class and leave no mark in the trace.
    void Visit(const Symbol& name, const std::int32_t& value) override
    {
        trace += name.str() + "=" + std::to_string(value) + "|";
    }
    std::string trace;
};

} // namespace

TEST(SerializedContentVisit, PropertiesAddedAfterAChildAreReportedAfterIt)
{
    auto top = SerializedContentElement::CreateTopElement("root");
    top->AddProperty("a", 1);
    // The pointer is borrowed: the parent owns the child, so it is good as long as the tree is.
    SerializedContentElement* child = top->StartContent("child");
    child->AddProperty("b", 2);
    child->EndContent();
    top->AddProperty("c", 3);
    TraceVisitor v;
    top->Visit(v);
    // Properties and children share one list of entries, so c, added after the child, is also
    // reported after it.
    EXPECT_EQ(v.trace, "<root|a=1|<child|b=2|>child|c=3|>root|");
}

TEST(SerializedContentVisit, SkippedChildReportsNothingButTheStartingNodeAlwaysDoes)
{
    // The top node has the skipped name too. StartElement returns false for it as for the child,
    // yet its entries and its end are reported, because the visit starts there.
    auto top = SerializedContentElement::CreateTopElement("skip");
    top->AddProperty("a", 1);
    SerializedContentElement* child = top->StartContent("skip");
    child->AddProperty("hidden", 2);
    child->StartContent("deeper")->AddProperty("hidden", 3);
    top->AddProperty("c", 3);
    TraceVisitor v;
    top->Visit(v);
    EXPECT_EQ(v.trace, "<skip|a=1|<skip|c=3|>skip|");
}

TEST(SerializedContentVisit, DeepTreeIsVisitedCopiedComparedAndFreedWithoutRecursion)
{
    // Deep enough that one stack frame per level would overflow a usual thread stack, so a
    // recursive step in visiting, copying, comparing or freeing shows up as a crash.
    constexpr int kDepth = 1000000;
    auto top = SerializedContentElement::CreateTopElement("n");
    SerializedContentElement* node = top.get();
    for (int i = 0; i < kDepth; ++i)
        node = node->StartContent("n");
    node->AddProperty("leaf", 7);

    struct Counter : SerializedContentVisitor {
        using SerializedContentVisitor::Visit;
        bool StartElement(const Symbol&, const SerializedContentElement*) override { return ++starts, true; }
        bool EndElement(const Symbol&) override { return ++ends, true; }
        void Visit(const Symbol&, const std::int32_t& v) override { leaf = v; }
        int starts = 0, ends = 0, leaf = 0;
    } counter;
    top->Visit(counter);
    // The top node counts as well as the kDepth nodes below it.
    EXPECT_EQ(counter.starts, kDepth + 1);
    EXPECT_EQ(counter.ends, kDepth + 1);
    EXPECT_EQ(counter.leaf, 7);

    auto copy = top->Copy();
    EXPECT_TRUE(copy->IsSameContent(*top));
    // Freeing is part of the test: dropping the last reference to the top must take down the whole
    // chain without nesting destructor calls. The copy shares the same depth and is freed on its
    // own.
    top.reset();
    copy.reset();
}

TEST(SerializedContentCompare, ValuesMadeOfFloatingNumbersCompareBitForBit)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*add)(SerializedContentElement&, bool other);
    };
    // Each row adds 0 to one tree and, with other set, -0 (which == calls equal) to the other.
    const Case cases[] = {
        {"colour", [](SerializedContentElement& n, bool o) { n.AddProperty("v", Color(o ? -0.0f : 0.0f, 1, 1, 1)); }},
        {"point", [](SerializedContentElement& n, bool o) { n.AddProperty("v", DPoint2D(o ? -0.0 : 0.0, 1)); }},
        {"vector", [](SerializedContentElement& n, bool o) { n.AddProperty("v", DVec3(1, 1, o ? -0.0 : 0.0)); }},
        {"point 3D", [](SerializedContentElement& n, bool o) { n.AddProperty("v", DPoint3D(1, o ? -0.0 : 0.0, 1)); }},
        {"float vector", [](SerializedContentElement& n, bool o) { n.AddProperty("v", FVec3(1, 1, o ? -0.0f : 0.0f)); }},
        {"location", [](SerializedContentElement& n, bool o) {
             n.AddProperty("v", Location(FMat33(), DPoint3D(o ? -0.0 : 0.0, 0, 0)));
         }},
        {"point list", [](SerializedContentElement& n, bool o) { n.AddProperty("v", PointList{{1, o ? -0.0 : 0.0}}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = SerializedContentElement::CreateTopElement("t");
        auto b = SerializedContentElement::CreateTopElement("t");
        c.add(*a, false);
        c.add(*b, true);
        // 0.0 == -0.0 holds, but the sign bits differ, so a comparison by value would wrongly find
        // these trees the same. The next line checks the other side: a copy keeps the bits and
        // matches.
        EXPECT_FALSE(a->IsSameContent(*b));
        EXPECT_TRUE(a->IsSameContent(*a->Copy()));
    }
    auto a = SerializedContentElement::CreateTopElement("t");
    // A NaN, which == calls different from itself, is the same value as its copy.
    a->AddProperty("c", Color(fnan, 0, 0, 1));
    a->AddProperty("p", PointList{{nan, 1}});
    a->AddProperty("l", Location(FMat33(), DPoint3D(nan, 0, 0)));
    EXPECT_TRUE(a->IsSameContent(*a->Copy()));
}

// A releasing visit reports what a visit reports, frees the children only the tree held as it
// goes (seen from inside the visit), and leaves nodes that others hold as they are.
TEST(SerializedContentVisit, ReleasingVisitFreesWhatOnlyTheTreeHeld)
{
    // Gives a new tree for each use, as a releasing visit consumes its tree. The root's entries
    // are a at 0, first at 1, skip at 2 and last at 3; the index 1 used below depends on this
    // order.
    auto build = [] {
        auto top = SerializedContentElement::CreateTopElement("root");
        top->AddProperty("a", 1);
        SerializedContentElement* first = top->StartContent("first");
        first->AddProperty("b", 2);
        first->StartContent("inner")->AddProperty("c", 3);
        top->StartContent("skip")->AddProperty("hidden", 4);
        top->StartContent("last")->AddProperty("d", 5);
        return top;
    };
    TraceVisitor plain;
    build()->Visit(plain);

    // Counts, at each start, the first child's references: freed children leave the tree.
    class Watch : public TraceVisitor {
    public:
        bool StartElement(const Symbol& name, const SerializedContentElement* node) override
        {
            // The root's start comes first and stores the pointer, so the marks begin with its
            // first child.
            if (name == Symbol("root"))
                root = node;
            else if (root)
                trace += "[" + std::to_string(root->GetEntry(1).IsNode()) + "]";
            return TraceVisitor::StartElement(name, node);
        }
        // Borrowed from the visit and used just while it runs; the tree is gone once
        // VisitReleasing returns.
        const SerializedContentElement* root = nullptr;
    };
    Watch releasing;
    SerializedContentElement::VisitReleasing(build(), releasing);
    // Entry 1 is still a node at the starts of first and inner, hence [1]. It is released once
    // first has ended, so skip and last see [0]. Apart from the marks the trace is that of a plain
    // visit.
    EXPECT_EQ(releasing.trace, "<root|a=1|[1]<first|b=2|[1]<inner|c=3|>inner|>first|[0]<skip|[0]<last|d=5|>last|>root|");

    // Held by the caller too: nothing is changed.
    auto held = build();
    TraceVisitor again;
    // Passing held by copy adds a second reference to the top node, which is what keeps the visit
    // from releasing its children.
    SerializedContentElement::VisitReleasing(held, again);
    EXPECT_EQ(again.trace, plain.trace);
    EXPECT_TRUE(held->IsSameContent(*build()));

    // A child held elsewhere leaves the consumed tree but keeps its own entries.
    auto top = build();
    // Takes its own reference to the child before the tree is given up.
    const zelk::ConstSmartPtr<SerializedContentElement> first(top->GetEntry(1).GetNode());
    TraceVisitor shared;
    // The move hands over the caller's reference; a copy here would leave the tree held from
    // outside and nothing would be released.
    SerializedContentElement::VisitReleasing(std::move(top), shared);
    EXPECT_EQ(shared.trace, plain.trace);
    // The tree's reference is gone and the one taken above is left. The child's own entries, b and
    // inner, were not released on the way, as the checks below confirm.
    EXPECT_EQ(first->GetReferenceCount(), 1);
    ASSERT_EQ(first->GetEntryCount(), 2u);
    EXPECT_TRUE(first->GetEntry(1).IsNode());
}

// A node made with its entries in one allocation behaves as one built entry by entry, also once
// entries added later move its entries out of that room, and through reserving and shrinking.
TEST(SerializedContentNode, EntriesMadeWithTheNodeGrowAndShrinkLikeAppendedOnes)
{
    // Covers the indexes from "from" up to but not including "to", and derives each entry from its
    // index alone. So filling 0 to 5 and then 5 to 14 gives the same entries as filling 0 to 14 at
    // once. The three cases mix plain values, lists and child nodes.
    auto fill = [](SerializedContentElement& node, int from, int to) {
        for (int i = from; i < to; ++i) {
            switch (i % 3) {
            case 0: node.AddProperty("n", std::int32_t(i)); break;
            case 1: node.AddProperty("points", PointList{{double(i), 0.5}, {1.0, double(i)}}); break;
            default: node.StartContent("child")->AddProperty("s", Symbol("value " + std::to_string(i))); break;
            }
        }
    };
    for (const int made : {0, 1, 5}) {
        for (const int later : {0, 1, 9}) {
            SCOPED_TRACE(std::to_string(made) + " made, " + std::to_string(later) + " later");
            auto expected = SerializedContentElement::CreateTopElement("node");
            fill(*expected, 0, made + later);

            auto source = SerializedContentElement::CreateTopElement("source");
            // Sits at index 0, ahead of the entries meant for the new node, to check that
            // CreateWithEntries leaves what comes before its start index in the vector.
            source->AddProperty("kept", std::int32_t(-1));
            fill(*source, 0, made);
            std::vector<ContentEntry> entries;
            for (std::size_t i = 0; i < source->GetEntryCount(); ++i)
                entries.push_back(source->GetEntry(i));
            // Takes the entries from index 1 on: with 5 made, the vector holds 6 and the node gets
            // the last 5.
            auto node = SerializedContentElement::CreateWithEntries("node", entries, 1);
            EXPECT_EQ(entries.size(), 1u); // truncated to first
            EXPECT_FALSE(node->IsOpen());
            // Dropped before the comparison, so the node has to stand without the tree its entries
            // came from, child nodes included.
            source.reset();
            // The node is already closed, yet it still takes entries; with 1 or 9 later ones it
            // has to grow beyond those it was made with.
            fill(*node, made, made + later);
            EXPECT_TRUE(node->IsSameContent(*expected));

            // Room for 7 entries that never come, given back by the next call; neither step may
            // change the content.
            node->ReserveEntries(node->GetEntryCount() + 7);
            node->ShrinkEntries();
            EXPECT_TRUE(node->IsSameContent(*expected));
            EXPECT_TRUE(node->Copy()->IsSameContent(*expected));
            TraceVisitor a, b;
            node->Visit(a);
            // The traces compare the order of nodes and integers as a visitor meets them; the
            // point lists and symbols are covered by IsSameContent above.
            expected->Visit(b);
            EXPECT_EQ(a.trace, b.trace);
        }
    }
}

TEST(SerializedContentNode, StartedChildKeepsEveryEntryInOrderAroundItsFirstRoom)
{
    // A started child holds its first entries in its own block and moves them out when it grows.
    for (const int count : {0, 3, 4, 5, 17}) {
        SCOPED_TRACE(std::to_string(count) + " entries");
        auto top = SerializedContentElement::CreateTopElement("top");
        // The same pointer is used through all the additions and after EndContent: growing moves
        // the entries, not the node.
        SerializedContentElement* child = top->StartContent("child");
        std::string expected = "<top|<child|";
        for (int i = 0; i < count; ++i) {
            child->AddProperty("n", std::int32_t(i));
            expected += "n=" + std::to_string(i) + "|";
        }
        child->EndContent();
        // With no entries this gives "<top|<child|>child|>top|": an empty child is still started
        // and ended.
        expected += ">child|>top|";
        TraceVisitor trace;
        top->Visit(trace);
        EXPECT_EQ(trace.trace, expected);
        EXPECT_EQ(child->GetEntryCount(), static_cast<std::size_t>(count));
        EXPECT_TRUE(top->Copy()->IsSameContent(*top));
    }
}
