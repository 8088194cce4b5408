// Writing a tree as it is made: the text is the one the tree writer gives for the same tree, node
// by node, entry by entry or whole subtrees at a time, and a stream that fails is reported.
#include <zelservices/platform/storage/ContentFile.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace zelk;

namespace {

// A tree with empty nodes, nodes holding only nodes, properties after children, a child shared
// twice and one deep chain.
SmartPtr<SerializedContentElement> Sample()
{
    SmartPtr<SerializedContentElement> top = SerializedContentElement::CreateTopElement("top");
    top->StartContent("empty")->EndContent();
    SerializedContentElement* outer = top->StartContent("outer");
    SerializedContentElement* inner = outer->StartContent("inner");
    inner->AddProperty("p", DPoint2D{1.5, -2});
    inner->AddProperty("name", Symbol("a \"quoted\" <name>"));
    inner->EndContent();
    outer->StartContent("")->EndContent();
    outer->AddProperty("after", std::int32_t(-7));
    outer->EndContent();
    SmartPtr<SerializedContentElement> shared = SerializedContentElement::CreateTopElement("shared");
    shared->AddProperty("u", std::uint32_t(3));
    shared->EndContent();
    top->AddChild(shared);
    top->AddChild(shared);
    top->AddProperty("points", PointList{{0, 0}, {1, 2}, {3, 4}});
    top->AddProperty("list", SymbolList{Symbol("x"), Symbol("")});
    SerializedContentElement* chain = top.get();
    for (int i = 0; i < 50; ++i)
        chain = chain->StartContent("d");
    chain->AddProperty("deepest", true);
    top->EndContent();
    return top;
}

// Writes the node as it would be made: starts, entries one by one, ends.
void WriteMade(const SerializedContentElement& node, ContentStreamWriter& out)
{
    out.StartNode(node.GetName());
    for (std::size_t i = 0; i < node.GetEntryCount(); ++i) {
        const ContentEntry& entry = node.GetEntry(i);
        if (const SerializedContentElement* child = entry.GetNode())
            WriteMade(*child, out);
        else
            out.WriteEntry(entry);
    }
    out.EndNode();
}

} // namespace

TEST(ContentStreamWriter, WritesTheTextOfTheTreeItMakes)
{
    const SmartPtr<SerializedContentElement> top = Sample();
    const std::string expected = WriteContentText(*top);
    const struct {
        const char* name;
        void (*write)(const SerializedContentElement&, ContentStreamWriter&);
    } ways[] = {
        {"node by node", &WriteMade},
        {"the whole tree at once", [](const SerializedContentElement& node, ContentStreamWriter& out) { out.WriteNode(node); }},
        {"the top's entries whole",
         [](const SerializedContentElement& node, ContentStreamWriter& out) {
             out.StartNode(node.GetName());
             for (std::size_t i = 0; i < node.GetEntryCount(); ++i)
                 out.WriteEntry(node.GetEntry(i));
             out.EndNode();
         }},
        {"an empty top", [](const SerializedContentElement&, ContentStreamWriter& out) {
             out.StartNode("top");
             out.EndNode();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        std::ostringstream text;
        ContentStreamWriter out(text);
        way.write(*top, out);
        EXPECT_TRUE(out.Finish());
        if (std::string(way.name) == "an empty top")
            EXPECT_EQ(text.str(), WriteContentText(*SerializedContentElement::CreateTopElement("top")));
        else
            EXPECT_EQ(text.str(), expected);
    }
}

TEST(ContentStreamWriter, AFailedStreamIsReported)
{
    std::ostringstream text;
    text.setstate(std::ios::badbit);
    ContentStreamWriter out(text);
    out.WriteNode(*Sample());
    EXPECT_FALSE(out.Finish());
}
