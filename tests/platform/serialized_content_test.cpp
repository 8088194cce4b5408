// The visit rules of the serialized content tree: entry order, skipping, deep trees.
#include "platform/SerializedContent.h"

#include <gtest/gtest.h>

#include <string>

using namespace zelk;

namespace {

// Records a visit as "<name", "name=value" and ">name" items, skipping nodes named "skip".
class TraceVisitor : public SerializedContentVisitor {
public:
    using SerializedContentVisitor::Visit;
    // The result decides whether the visit goes into the node. On false its entries and its
    // EndElement are left out, but the "<name" item has already been recorded here.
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
    // Only int32 values are traced, which is why the tests add plain int properties.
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
    // StartContent returns a plain pointer to the new node, which stays in the tree that top
    // holds, so the test never frees it.
    SerializedContentElement* child = top->StartContent("child");
    child->AddProperty("b", 2);
    child->EndContent();
    // The property c is added to the root after the child has ended. A visitor that reported
    // properties first and children second would give a, c, child instead of a, child, c.
    top->AddProperty("c", 3);
    TraceVisitor v;
    top->Visit(v);
    EXPECT_EQ(v.trace, "<root|a=1|<child|b=2|>child|c=3|>root|");
}

TEST(SerializedContentVisit, SkippedChildReportsNothingButTheStartingNodeAlwaysDoes)
{
    // Both nodes are named "skip", so the visitor returns false for each. For the root that answer
    // has no effect: a, c and the closing item are still reported. For the child it drops b's
    // counterpart "hidden", the node below and the ">skip" item.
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
    // A visit, copy, comparison or release that used one stack frame for each level would likely
    // exhaust the stack at a million levels.
    constexpr int kDepth = 1000000;
    auto top = SerializedContentElement::CreateTopElement("n");
    SerializedContentElement* node = top.get();
    // Each pass opens a node inside the last one, so the result is a single chain with the leaf
    // property at its far end.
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
    // The top node counts too, hence one more than the number of nodes started in the loop. Equal
    // start and end counts show that every level was closed again.
    EXPECT_EQ(counter.starts, kDepth + 1);
    EXPECT_EQ(counter.ends, kDepth + 1);
    EXPECT_EQ(counter.leaf, 7);

    auto copy = top->Copy();
    EXPECT_TRUE(copy->IsSameContent(*top));
    // Both trees are released inside the test, so freeing the deep chain is exercised as well,
    // once for the original and once for the copy.
    top.reset();
    copy.reset();
}
