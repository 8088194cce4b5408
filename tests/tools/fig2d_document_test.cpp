// The fig2d "document" commands run as a program: sample documents in each layout read back with
// every delta resolved that can be; an upgraded legacy document holds current content and reads
// back the same; help, bad command lines and bad files.
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/storage/ContentFile.h>

#include "tests/support/Fig2dRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace zelk;
using X = zelservices::XMLDefinitions;

namespace {

using zeltest::Fig2d;
using zeltest::Quoted;
using zeltest::ToolRun;

// Deletes whatever an earlier run left under this name, so a check that a file exists, or does
// not, speaks only of the current run. A second call with the same name wipes the first caller's
// files, so each use needs its own name, such as "bad", "edits" or "versions".
std::string ScratchDir(const char* name)
{
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "fig2d_document_test" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A plain substring search that is not tied to line starts or ends. Callers put "\n" or the
// leading spaces into the text where that matters: "edits: 9\n" does not match "edits: 90".
bool Contains(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

// The "deltas:" part of a read, the lines from it to "elements:".
std::string DeltaLines(const std::string& output)
{
    // When either heading is missing the result is empty, so a search for a record in it fails
    // instead of matching text elsewhere in the output.
    const std::size_t from = output.find("deltas:");
    const std::size_t to = output.find("elements:");
    return from == std::string::npos || to == std::string::npos ? std::string() : output.substr(from, to - from);
}

} // namespace

// Each layout goes through write, read, upgrade, read, a second upgrade and a last read. The
// reports are compared as printed text, and the upgraded file is also loaded in this process to
// look at its stored version.
TEST(Fig2dDocumentCommands, SampleDocumentsReadBack)
{
    struct Case {
        const char* name;
        const char* flags;
        const char* stepLine; // how the annotation step records come back
    };
    // The read report counts the population as record 1, so record 9 here is the first of the
    // sample's two annotation steps. The edits command leaves the population out and numbers the
    // same step 8.
    const Case cases[] = {
        {"current", "", "  9. OperationStepDelta: resolved, 1 of 1 targets found\n"},
        // Converted legacy annotations leave no annotation object for the steps to name.
        {"legacy", "--legacy", "  9. OperationStepDelta: unresolved, 0 of 1 targets found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = ScratchDir(c.name) + "/doc.fig2d";
        // The flags of the current case are empty, which leaves two spaces in a row; the shell
        // treats them as one separator. The report's 10 records are the population and the nine
        // edits.
        const ToolRun written = Fig2d(std::string("document write-sample --elements 200 ") + c.flags + " -o " + Quoted(file));
        ASSERT_EQ(written.status, 0) << written.output;
        EXPECT_TRUE(Contains(written.output, "10 delta records")) << written.output;
        const ToolRun read = Fig2d("document read " + Quoted(file));
        ASSERT_EQ(read.status, 0) << read.output;
        EXPECT_TRUE(Contains(read.output, "document complete: yes\n")) << read.output;
        // These records must resolve fully in both layouts, unlike the annotation step, whose
        // expected line depends on the case.
        for (const char* line : {"  1. PopulateDocumentDelta: resolved", "  3. settings_delta: resolved, 2 of 2",
                                 "  7. DeleteElementsDelta: resolved, 1 of 1", "  8. HideElementsDelta: resolved, 2 of 2"})
            EXPECT_TRUE(Contains(read.output, line)) << line << "\n" << read.output;
        EXPECT_TRUE(Contains(read.output, c.stepLine)) << read.output;
        EXPECT_TRUE(Contains(read.output, "hidden elements: ")) << read.output;

        // Upgraded: the population holds current content, and the document reads the same.
        const std::string upgraded = file + ".up";
        // The upgrade goes to a second path, so the report read from the original above remains a
        // valid thing to compare with.
        const ToolRun upgrade = Fig2d("document upgrade " + Quoted(file) + " -o " + Quoted(upgraded));
        ASSERT_EQ(upgrade.status, 0) << upgrade.output;
        SmartPtr<SerializedContentElement> top;
        ASSERT_TRUE(LoadContentFile(upgraded, top));
        // The first entry under the top element has to be the population record, since the
        // populated content is looked up as its child. The assertion after it stops the test
        // before a null pointer is used.
        const SerializedContentElement* content = top->GetEntry(0).GetNode()->FindChild(X::s_populated_content);
        ASSERT_NE(content, nullptr);
        // Version 1 is the current layout and 0 the legacy one, so a legacy sample passes only
        // when the upgrade really converted its content.
        EXPECT_EQ(content->FindProperty(X::s_content_version)->Get<std::int32_t>(), 1);
        const ToolRun again = Fig2d("document read " + Quoted(upgraded));
        EXPECT_TRUE(Contains(again.output, "document complete: yes\n")) << again.output;
        // For a document that was current already, the whole report must be identical. The two
        // files have different paths, so this also requires that the report does not name the file
        // it read. The legacy case is held only to being complete.
        if (std::string(c.flags).empty()) {
            EXPECT_EQ(again.output, read.output);
        }
        // Once upgraded, a document stays as it is.
        const std::string twice = file + ".up2";
        ASSERT_EQ(Fig2d("document upgrade " + Quoted(upgraded) + " -o " + Quoted(twice)).status, 0);
        EXPECT_EQ(Fig2d("document read " + Quoted(twice)).output, again.output);
        // Binary mode keeps line endings untranslated, so this compares the stored bytes.
        // Comparing inside EXPECT_TRUE means a mismatch reports a false condition and does not
        // print both documents.
        std::ifstream a(upgraded, std::ios::binary), b(twice, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(a), {}) == std::string(std::istreambuf_iterator<char>(b), {}));
    }
}

TEST(Fig2dDocumentCommands, HelpAndBadInput)
{
    for (const char* command : {"write-sample", "read", "upgrade"}) {
        SCOPED_TRACE(command);
        const ToolRun help = Fig2d(std::string("document ") + command + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(Contains(help.output, std::string("usage: fig2d document ") + command)) << help.output;
    }
    const std::string dir = ScratchDir("bad");
    // Exit status 2 stands for a command line that cannot be used: a count that is no number, a
    // missing output, too many paths. Status 1 stands for a well-formed command whose file cannot
    // be read as a document.
    EXPECT_EQ(Fig2d("document write-sample --elements x -o " + Quoted(dir + "/a")).status, 2);
    EXPECT_EQ(Fig2d("document write-sample --elements 5").status, 2);
    EXPECT_EQ(Fig2d("document upgrade a b c").status, 2);
    EXPECT_EQ(Fig2d("document read " + Quoted(dir + "/missing")).status, 1);

    // Figure content is not a document; a document of records nobody knows reads and keeps them.
    const std::string content = dir + "/content.fig";
    ASSERT_EQ(Fig2d("content write-sample -o " + Quoted(content)).status, 0);
    const ToolRun notDocument = Fig2d("document read " + Quoted(content));
    EXPECT_EQ(notDocument.status, 1) << notDocument.output;
    const std::string future = dir + "/future.fig2d";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool opens the file.
    std::ofstream(future) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<content version=\"1\">\n"
                             "<n k=\"figure_document\"><n k=\"delta\"><s k=\"delta2d_type\" v=\"TomorrowDelta\"/>"
                             "</n></n></content>\n";
    const ToolRun read = Fig2d("document read " + Quoted(future));
    EXPECT_EQ(read.status, 0) << read.output;
    EXPECT_TRUE(Contains(DeltaLines(read.output), "1. TomorrowDelta: kept as stored")) << read.output;
    const ToolRun upgrade = Fig2d("document upgrade " + Quoted(future) + " -o " + Quoted(future + ".up"));
    EXPECT_TRUE(Contains(upgrade.output, "(1 kept as they were stored)")) << upgrade.output;
}

// A saved document's edits are listed in order with their targets, and one of them can be taken
// out: the figure is rebuilt from the population and the other edits, as undoing it would leave
// it. The sample's edits: background, settings, caption, page border, page size, delete (one
// text), hide (two elements), two annotation steps.
TEST(Fig2dDocumentCommands, EditsAreListedAndOneIsTakenOut)
{
    const std::string dir = ScratchDir("edits");
    const std::string file = dir + "/doc.fig2d";
    ASSERT_EQ(Fig2d("document write-sample --elements 200 -o " + Quoted(file)).status, 0);
    const ToolRun edits = Fig2d("document edits " + Quoted(file));
    ASSERT_EQ(edits.status, 0) << edits.output;
    // Numbers here are one lower than in the read report, because the population is not counted:
    // the delete is 6 here and 7 there. The entries that run over a line break also check that the
    // target's description directly follows its edit.
    for (const char* line : {"edits: 9\n", "  1. background_color: resolved, acts on the document\n",
                             "  6. DeleteElementsDelta: resolved, 1 of 1 targets found\n       text in part ",
                             "  7. HideElementsDelta (hide): resolved, 2 of 2 targets found\n       polyline at ",
                             "  9. OperationStepDelta: resolved"})
        EXPECT_TRUE(Contains(edits.output, line)) << line << "\n" << edits.output;
    EXPECT_FALSE(Contains(edits.output, "PopulateDocumentDelta")) << "the population is not an edit";

    // Read: the counts of text elements and hidden elements.
    auto count = [](const std::string& output, const std::string& what) {
        // Takes the first match and lets stoi skip spaces and stop at the first character that is
        // no digit, so "hidden elements: 2\n" gives 2. A label that is absent gives -1, which no
        // real count can be.
        const std::size_t at = output.find(what);
        return at == std::string::npos ? -1 : std::stoi(output.substr(at + what.size()));
    };
    const ToolRun before = Fig2d("document read " + Quoted(file));
    ASSERT_EQ(before.status, 0);
    struct Case {
        const char* name;
        int number;
        const char* says;
        int texts, hidden; // change against the document
    };
    // Taking out the delete brings its one text back, hence +1 text. Taking out the hide shows its
    // two elements again, hence 2 fewer hidden and no change in texts.
    const Case cases[] = {
        {"the delete", 6, "reverted edit 6: DeleteElementsDelta\n", 1, 0},
        {"the hide", 7, "reverted edit 7: HideElementsDelta (hide)\n", 0, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir + "/reverted.fig2d";
        // Every case starts from the untouched sample and not from the previous result, so 8 of
        // the 9 edits are left each time although the output path is reused.
        const ToolRun revert = Fig2d("document revert " + Quoted(file) + " " + std::to_string(c.number) + " -o " +
                                     Quoted(out));
        ASSERT_EQ(revert.status, 0) << revert.output;
        EXPECT_TRUE(Contains(revert.output, c.says)) << revert.output;
        EXPECT_TRUE(Contains(revert.output, "document complete: yes\n")) << revert.output;
        EXPECT_TRUE(Contains(revert.output, "wrote " + out + ": 8 edits left (0 not wholly resolved)\n"))
            << revert.output;
        const ToolRun after = Fig2d("document read " + Quoted(out));
        ASSERT_EQ(after.status, 0);
        EXPECT_EQ(count(after.output, "  text: "), count(before.output, "  text: ") + c.texts) << after.output;
        EXPECT_EQ(count(after.output, "hidden elements: "), count(before.output, "hidden elements: ") + c.hidden)
            << after.output;
        const ToolRun left = Fig2d("document edits " + Quoted(out));
        EXPECT_TRUE(Contains(left.output, "edits: 8\n")) << left.output;
    }

    // Bad numbers and command lines; nothing is written.
    const std::string out = dir + "/never.fig2d";
    // 10 is a valid number but past the nine edits, which can be known only after reading the
    // document, so the status is 1. The values in the loop below are refused as arguments with
    // status 2.
    const ToolRun none = Fig2d("document revert " + Quoted(file) + " 10 -o " + Quoted(out));
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(Contains(none.output, "has 9 edits; there is no edit 10")) << none.output;
    for (const char* number : {"0", "x", "-1", "2x"}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(Fig2d("document revert " + Quoted(file) + " " + number + " -o " + Quoted(out)).status, 2);
    }
    EXPECT_EQ(Fig2d("document revert " + Quoted(file) + " 1 " + Quoted(out)).status, 2);
    EXPECT_EQ(Fig2d("document edits " + Quoted(dir + "/missing")).status, 1);
    const std::string content = dir + "/content.fig";
    ASSERT_EQ(Fig2d("content write-sample -o " + Quoted(content)).status, 0);
    EXPECT_EQ(Fig2d("document revert " + Quoted(content) + " 1 -o " + Quoted(out)).status, 1);
    // All the failing reverts above name this same output, so one check at the end covers them
    // together. It relies on the scratch folder having started empty.
    EXPECT_FALSE(std::filesystem::exists(out));
    for (const char* command : {"edits", "revert"}) {
        const ToolRun help = Fig2d(std::string("document ") + command + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(Contains(help.output, std::string("usage: fig2d document ") + command)) << help.output;
    }
}

TEST(Fig2dDocumentCommands, UnknownContentVersionsAreReadAsLegacyWithAWarning)
{
    const std::string dir = ScratchDir("versions");
    const std::string sample = dir + "/doc.fig2d";
    ASSERT_EQ(Fig2d("document write-sample --elements 50 -o " + Quoted(sample)).status, 0);
    std::ifstream in(sample);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The population's content declares its version first of all the records.
    const std::string declared = "<i32 k=\"content_version\" v=\"1\"/>";
    const std::size_t at = text.find(declared);
    // Without a match the position would be npos, and the splicing below would build a file that
    // is not the sample with another version.
    ASSERT_NE(at, std::string::npos);
    struct Case {
        const char* name;
        const char* value;
        const char* warning; // empty: none
    };
    const Case cases[] = {
        {"99", "99", "content version 99 is not one this library writes; read as the legacy layout"},
        {"-1", "-1", "content version -1 is not one this library writes; read as the legacy layout"},
        {"legacy 0", "0", ""},
        {"current 1", "1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/v" + c.value + ".fig2d";
        // Only the first version record is replaced; everything before and after it stays as the
        // sample wrote it. The temporary stream closes the file before the commands run.
        std::ofstream(file) << text.substr(0, at) << "<i32 k=\"content_version\" v=\"" << c.value << "\"/>"
                            << text.substr(at + declared.size());
        // Reading, upgrading and rendering each load the document, and each must succeed and give
        // the same warning. The derived outputs get their own suffixes, so the input stays
        // unchanged for the next command.
        const std::string commands[] = {
            "document read " + Quoted(file),
            "document upgrade " + Quoted(file) + " -o " + Quoted(file + ".up"),
            "render " + Quoted(file) + " -o " + Quoted(file + ".svg"),
        };
        for (const std::string& command : commands) {
            SCOPED_TRACE(command);
            const ToolRun run = Fig2d(command);
            EXPECT_EQ(run.status, 0) << run.output;
            // The expected warning begins with the input's path, which ties it to that file. Where
            // none is expected, the search is for the wording shared by the warnings, so one about
            // some other number would fail the test too.
            if (*c.warning)
                EXPECT_TRUE(Contains(run.output, file + ": " + c.warning)) << run.output;
            else
                EXPECT_FALSE(Contains(run.output, "is not one this library writes")) << run.output;
        }
    }
}
