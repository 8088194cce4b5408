// Tests of the content reader front: the version reader it chooses, what it passes on, and the
// caller's event through either reader.
#include <zelservices/content/Deserialize2DContent.h>

#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/services/Kernel.h>

#include "tests/support/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using zeltest::CountingEvent;

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::XMLDefinitions;
using zelservices::illustration2d::Deserialize2DContent;
using zelservices::illustration2d::Serialize2DContent;

// Checks how the content front chooses between the legacy and the current-version reader, and that
// the caller's event is settled once through either of them. Content builds a tree that the two
// readers understand differently, and Read sends it through a front and turns the resulting scene
// into a string, so the string shows which reader did the work. Later tests move or repeat the
// version declaration, leave out the root, and read back a figure made by the real writer. Tests
// that need a kernel install one for their own scope and drain its queue before counting
// completions.
SmartPtr<BaseKernelFactory> Factory() { return Kernel2D::GetSingleton()->GetKernelFactory(); }

// Content both readers read differently: a text with a horizontal alignment (applied by the
// legacy reader only) and a label with its alignment (a node kind the legacy reader skips).
SmartPtr<SerializedContentElement> Content(std::optional<std::int32_t> version)
{
    SmartPtr<SerializedContentElement> top = SerializedContentElement::CreateTopElement(XMLDefinitions::s_populated_content);
    // The version has to come before the first child, since a later declaration does not count.
    // Without a value the property is left out altogether, which is another case than version 0.
    if (version)
        top->AddProperty(XMLDefinitions::s_content_version, *version);
    SerializedContentElement* root = top->StartContent(XMLDefinitions::s_root);
    SerializedContentElement* text = root->StartContent(XMLDefinitions::s_text);
    text->AddProperty(XMLDefinitions::s_text_str, Symbol("t"));
    text->AddProperty(XMLDefinitions::s_text_halign, std::int32_t(zel2d::HorizontalAlign::Right));
    text->AddProperty(XMLDefinitions::s_element_id, std::uint32_t(3));
    SerializedContentElement* label = root->StartContent(Element2D::LabelType);
    label->AddProperty(XMLDefinitions::s_label_text, Symbol("L"));
    label->AddProperty(XMLDefinitions::s_label_align, std::int32_t(Label2D::StickPointAlignment::Center));
    label->AddProperty(XMLDefinitions::s_element_id, std::uint32_t(4));
    root->AddProperty(XMLDefinitions::s_element_id, std::uint32_t(1));
    return top;
}

// What the scene holds after the reading: "text:<halign>" and "label:<alignment>" per element.
std::string Read(const SmartPtr<SerializedContentElement>& top, bool& current, AsyncEvent* event = nullptr)
{
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    {
        // The block ends the front before the scene is looked at, so the string shows what stays
        // behind without it. The version answer is taken while the front still lives.
        Deserialize2DContent front(scene, Factory(), event);
        top->Visit(front);
        current = front.IsCurrentVersion();
    }
    std::string out;
    // Children of other kinds, such as the document's own annotation set, fail both casts and
    // leave no trace in the string.
    for (const SmartPtr<Node2D>& child : scene->GetDocument2D()->GetTree()->GetChildren()) {
        if (auto* text = dynamic_cast<Text2D*>(child.get()))
            out += "text:" + std::to_string(int(text->GetHorizontalAlign())) + " ";
        if (auto* label = dynamic_cast<Label2D*>(child.get()))
            out += "label:" + std::to_string(int(label->GetStickPointAlignment())) + " ";
    }
    return out;
}

// The legacy reader applies the text's Right alignment (2) and drops the label. The current one
// leaves the text at 0 and reads the label with Center (4). Each expected string therefore fits
// one reader only.
TEST(Deserialize2DContent, VersionChoosesTheReader)
{
    struct Case {
        const char* name;
        std::optional<std::int32_t> version;
        bool current;
        const char* read;
    };
    const Case cases[] = {
        {"version 0", 0, false, "text:2 "},
        // A newer version than this reader knows is read as legacy content.
        {"version 2", 2, false, "text:2 "},
        {"no version", std::nullopt, false, "text:2 "},
        // "label_align" is an int of another name: it reaches the current-version reader.
        {"version 1", 1, true, "text:0 label:4 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of what is expected, so a Read that did not set it would fail the
        // test.
        bool current = !c.current;
        EXPECT_EQ(Read(Content(c.version), current), c.read);
        EXPECT_EQ(current, c.current);
    }
}

// Layout and known are separate answers: 99 and -1 are read in the X29 layout but are not known,
// while content without a declaration is read the same way and counts as known.
TEST(Deserialize2DContent, AnswersTheLayoutReadAndWhetherTheDeclaredVersionIsKnown)
{
    struct Case {
        const char* name;
        std::optional<std::int32_t> version;
        Figure2DContentVersion layout;
        bool known;
    };
    const Case cases[] = {
        {"version 0", 0, Figure2DContentVersion::X29, true},
        {"version 1", 1, Figure2DContentVersion::X30, true},
        {"version 99", 99, Figure2DContentVersion::X29, false},
        {"version -1", -1, Figure2DContentVersion::X29, false},
        {"no version", std::nullopt, Figure2DContentVersion::X29, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        Deserialize2DContent front(scene, Factory(), nullptr);
        Content(c.version)->Visit(front);
        const zelservices::illustration2d::ContentVersionRead read = front.GetContentVersionRead();
        EXPECT_EQ(read.layout, c.layout);
        // Compares optionals, so no declaration must come back as empty and not as 0.
        EXPECT_EQ(read.declared, c.version);
        EXPECT_EQ(read.known, c.known);
        EXPECT_EQ(front.IsCurrentVersion(), c.layout == Figure2DContentVersion::X30);
    }
    // A declaration that does not count (below the top node) is not the content's version.
    SmartPtr<SerializedContentElement> below = SerializedContentElement::CreateTopElement(XMLDefinitions::s_populated_content);
    // The number is one that would answer known == false at the top node. Being ignored on the
    // root, it leaves declared empty and known true.
    below->StartContent(XMLDefinitions::s_root)->AddProperty(XMLDefinitions::s_content_version, std::int32_t(99));
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    Deserialize2DContent front(scene, Factory(), nullptr);
    below->Visit(front);
    EXPECT_FALSE(front.GetContentVersionRead().declared);
    EXPECT_TRUE(front.GetContentVersionRead().known);
}

TEST(Deserialize2DContent, OnlyTheTopNodesFirstDeclarationCounts)
{
    struct Case {
        const char* name;
        void (*build)(SerializedContentElement& top);
    };
    const Case cases[] = {
        // Switching then would throw away what the legacy reader has read.
        {"after the top node's first child",
         [](SerializedContentElement& top) {
             // The group is the top node's first child, so the version after it comes too late
             // even though it stands on the right node.
             top.StartContent(XMLDefinitions::s_group)->AddProperty(XMLDefinitions::s_group_id, std::uint32_t(1));
             top.AddProperty(XMLDefinitions::s_content_version, std::int32_t(1));
         }},
        {"inside a node below the top",
         [](SerializedContentElement& top) {
             top.StartContent(XMLDefinitions::s_root)->AddProperty(XMLDefinitions::s_content_version, std::int32_t(1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<SerializedContentElement> tree =
            SerializedContentElement::CreateTopElement(XMLDefinitions::s_populated_content);
        c.build(*tree);
        // Starts true, so the expectation below holds only if the front reports the legacy reader.
        bool current = true;
        Read(tree, current);
        EXPECT_FALSE(current);
    }
    // A second declaration after the first does not start the reading again.
    SmartPtr<SerializedContentElement> twice = Content(1);
    // Content(1) has declared its version and holds a root; the group and the second declaration
    // come after both. Starting again at that point would lose the text and the label already
    // read.
    twice->StartContent(XMLDefinitions::s_group);
    twice->AddProperty(XMLDefinitions::s_content_version, std::int32_t(1));
    bool current = false;
    EXPECT_EQ(Read(twice, current), "text:0 label:4 ");
    EXPECT_TRUE(current);
}

TEST(Deserialize2DContent, CallersEventCompletesOnceThroughEitherReader)
{
    for (std::int32_t version : {0, 1}) {
        SCOPED_TRACE(version);
        ScopedKernel kernel;
        SmartPtr<CountingEvent> done = MakeSmart<CountingEvent>();
        bool current = false;
        Read(Content(version), current, done.get());
        // The queue is run before counting, so a second completion still waiting there would be
        // seen.
        kernel->RunPending();
        EXPECT_EQ(done->completions, 1);
        // Nothing may stay registered with the kernel once the reading is over.
        EXPECT_EQ(kernel->GetManagedCount(), 0u);
    }
}

// Content that holds no root never reaches the end of a reading: the end of the top node fails
// the caller's event, so that the caller does not wait for ever.
TEST(Deserialize2DContent, ContentWithoutRootFailsTheCallersEvent)
{
    struct Case {
        const char* name;
        void (*build)(SerializedContentElement& top);
    };
    const Case cases[] = {
        {"groups only",
         [](SerializedContentElement& top) {
             top.StartContent(XMLDefinitions::s_group)->AddProperty(XMLDefinitions::s_group_id, std::uint32_t(1));
         }},
        {"root inside an unknown node",
         [](SerializedContentElement& top) {
             top.StartContent(Symbol("mystery"))->StartContent(XMLDefinitions::s_root);
         }},
        {"root renamed to an element kind",
         [](SerializedContentElement& top) {
             top.StartContent(XMLDefinitions::s_polyline)->StartContent(XMLDefinitions::s_text);
         }},
        {"nothing below the top node", [](SerializedContentElement&) {}},
    };
    // Four trees, two versions, with and without a kernel: sixteen readings that must each end in
    // exactly one failure.
    for (const Case& c : cases) {
        for (std::int32_t version : {0, 1}) {
            for (bool withKernel : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", version " + std::to_string(version) +
                             (withKernel ? ", kernel" : ", no kernel"));
                // Left empty for the runs without a kernel, where the failure has to reach the
                // event without a queue.
                std::optional<ScopedKernel> kernel;
                if (withKernel)
                    kernel.emplace();
                SmartPtr<SerializedContentElement> top =
                    SerializedContentElement::CreateTopElement(XMLDefinitions::s_populated_content);
                top->AddProperty(XMLDefinitions::s_content_version, version);
                c.build(*top);
                SmartPtr<CountingEvent> done = MakeSmart<CountingEvent>();
                bool current = false;
                Read(top, current, done.get());
                if (kernel)
                    (*kernel)->RunPending();
                EXPECT_EQ(done->completions, 1);
                EXPECT_EQ(done->GetEventStatus(), BaseAsyncEvent::EVENT_FAILED);
                if (kernel) {
                    EXPECT_EQ((*kernel)->GetManagedCount(), 0u);
                }
            }
        }
    }
}

TEST(Deserialize2DContent, WrittenFigureIsReadByTheReaderOfItsVersion)
{
    // The annotation model is a process-wide switch that decides the writer's layout. It is put
    // back before the reading, so the reader below has only the written version to go by.
    const bool before = X30Annotations();
    SetX30Annotations(true);
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    SmartPtr<Label2D> label = MakeSmart<Label2D>();
    label->SetString(Symbol("L"));
    // The id is set by hand, so that finding 7 again shows it came from the content and not from a
    // counter.
    label->ReinstateId(7);
    scene->GetDocument2D()->GetTree()->AppendChild(label);
    SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(true);
    scene->Accept(*writer);
    SmartPtr<SerializedContentElement> written = writer->TakeContent();
    SetX30Annotations(before);

    SmartPtr<Scene2D> read = MakeSmart<Scene2D>();
    Deserialize2DContent front(read, Factory(), nullptr);
    written->Visit(front);
    EXPECT_TRUE(front.IsCurrentVersion());
    const auto children = read->GetDocument2D()->GetTree()->GetChildren();
    ASSERT_FALSE(children.empty());
    // The document's own nodes stand first among the root's children, so the label that was read
    // is the last.
    auto* readLabel = dynamic_cast<Label2D*>(children.back().get());
    ASSERT_NE(readLabel, nullptr);
    EXPECT_EQ(readLabel->GetString(), Symbol("L"));
    EXPECT_EQ(readLabel->GetId(), 7u);
}

} // namespace
