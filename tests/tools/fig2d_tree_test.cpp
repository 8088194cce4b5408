// The fig2d "tree" commands run as a program: "ok" for files the library saves, one located
// error line and exit status 1 for each malformed file, usage errors with status 2.
#include <zelservices/platform/storage/ContentFile.h>
#include <zelservices/platform/storage/ContentOutline.h>
#include "tests/platform/storage/content_file_cases.h"

#include "tests/support/Fig2dRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace zelk;

namespace {

using zeltest::Fig2d;
using zeltest::ToolRun;
using zeltest::Quoted;

// Of this process alone: other builds may run the same test at the same time.
std::string TempPath(const std::string& name)
{
    return testing::TempDir() + "fig2d_tree_test_" + std::to_string(::getpid()) + "_" + name;
}

// Binary mode keeps the text byte for byte, so line ends stay as the case wrote them and the line
// numbers it expects still hold. The stream closes on return, before the tool opens the file.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Builds a small tree whose values are awkward to store: fractions, quotes, a line break, a zero
// byte and the largest 64-bit number. Only the top element is returned, so a caller has to hold it
// for as long as it uses the tree.
SmartPtr<SerializedContentElement> SampleTree()
{
    auto top = SerializedContentElement::CreateTopElement("figure");
    top->AddProperty("content_version", std::uint32_t(1));
    SerializedContentElement* root = top->StartContent("root");
    SerializedContentElement* poly = root->StartContent("polyline");
    poly->AddProperty("points", PointList{{0, 0}, {1.5, -2}});
    poly->AddProperty("functions", SymbolList{"Magnifier", "a \"quoted\" name"});
    // This is 2^64 - 1, the largest value the type holds; going through a signed integer or a
    // double would change it.
    poly->AddProperty("layers_mask", std::uint64_t(18446744073709551615u));
    poly->AddProperty("image_data", ImagePtr(new zelimg::Image({137, 80, 78, 71}, 1, 1)));
    // The length of 14 is needed: built from the literal alone, the string would stop at the zero
    // byte, after 10 characters.
    root->AddProperty("text_str", Symbol(std::string("line\nbreak\0nul", 14)));
    return top;
}

} // namespace

TEST(Fig2dTree, CheckSaysOkForSavedFiles)
{
    auto deep = SerializedContentElement::CreateTopElement("n");
    SerializedContentElement* node = deep.get();
    // Each pass goes one level down, so the chain is 100001 elements deep with the top one. The
    // default depth limit has to admit that, and code using a stack frame per level would risk
    // running out of stack.
    for (int i = 0; i < 100000; ++i)
        node = node->StartContent("n");
    struct Case {
        const char* name;
        SmartPtr<SerializedContentElement> tree;
    };
    const Case cases[] = {
        {"sample", SampleTree()},
        {"lone empty node", SerializedContentElement::CreateTopElement("")},
        {"deep", deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes part of the file name, and one name has spaces, so the path has to
        // be quoted on the command line.
        const std::string path = TempPath(std::string(c.name) + ".xml");
        ASSERT_TRUE(SaveContentFile(*c.tree, path));
        const ToolRun run = Fig2d("tree check " + Quoted(path));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "ok\n");
        std::remove(path.c_str());
    }
}

TEST(Fig2dTree, DumpPrintsTheOutline)
{
    const auto top = SampleTree();
    const std::string path = TempPath("dump.xml");
    // Stops the test when saving fails, since the run below needs the file.
    ASSERT_TRUE(SaveContentFile(*top, path));
    const ToolRun run = Fig2d("tree dump " + Quoted(path));
    EXPECT_EQ(run.status, 0);
    // The expected text comes from the tree in memory, while the tool prints what it loaded, so a
    // value that changes on the way through the file shows up here if the outline prints it.
    EXPECT_EQ(run.output, ContentOutlineText(*top));
    // A literal line fixes the format itself; the comparison above would still pass if the outline
    // function changed for both sides.
    EXPECT_NE(run.output.find("    points: PointList = [(0, 0), (1.5, -2)]\n"), std::string::npos) << run.output;
    std::remove(path.c_str());
}

TEST(Fig2dTree, MalformedFilesGiveOneLocatedErrorLine)
{
    for (const auto& c : contentfilecases::MalformedCases()) {
        // A default case supplies the default limits to compare with. A case that differs in even
        // one of them may not fail in the tool, so it is passed over.
        const contentfilecases::MalformedCase defaults{};
        if (c.limits.max_bytes != defaults.limits.max_bytes || c.limits.max_depth != defaults.limits.max_depth ||
            c.limits.max_entries != defaults.limits.max_entries)
            continue; // the tool loads with the default limits
        SCOPED_TRACE(c.name);
        const std::string path = TempPath("malformed.xml");
        WriteFile(path, c.text);
        for (const char* command : {"check", "dump"}) {
            const ToolRun run = Fig2d(std::string("tree ") + command + " " + Quoted(path));
            EXPECT_EQ(run.status, 1) << command;
            const std::string expected = path + ":" + std::to_string(c.line) + ": ";
            EXPECT_EQ(run.output.substr(0, expected.size()), expected) << run.output;
            EXPECT_NE(run.output.find(c.description), std::string::npos) << run.output;
            // The first line break must also be the last character. Empty output would pass this
            // line alone, as both sides are then npos, but it fails the prefix check above.
            EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line: " << run.output;
        }
        std::remove(path.c_str());
    }
}

TEST(Fig2dTree, MissingFilesAndUsageErrors)
{
    const std::string missing = TempPath("missing.xml");
    ToolRun run = Fig2d("tree check " + Quoted(missing));
    EXPECT_EQ(run.status, 1);
    // Searching backwards from position 0 can only match at the start, so this is a "starts with"
    // test. No line number follows the path, because a file that cannot be opened has no place to
    // point to.
    EXPECT_EQ(run.output.rfind(missing + ": cannot open", 0), 0u) << run.output;

    struct Case {
        const char* name;
        const char* arguments;
        const char* usage;
    };
    // A known command with the wrong number of arguments gets its own usage line, while an unknown
    // group or command gets the general one. Status 2 sets both apart from the status 1 of a bad
    // file.
    const Case cases[] = {
        {"no arguments", "", "usage: fig2d <group> <command>"},
        {"no file", "tree check", "usage: fig2d tree check FILE\n"},
        {"two files", "tree dump a b", "usage: fig2d tree dump FILE\n"},
        {"unknown command", "tree grow x", "usage: fig2d <group> <command>"},
        {"unknown group", "forest check x", "usage: fig2d <group> <command>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run = Fig2d(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.output.find(c.usage), std::string::npos) << run.output;
    }
    run = Fig2d("help");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("fig2d tree check FILE"), std::string::npos) << run.output;
}
