// The fig2d "content" and "identities" commands run as a program: the sample written in each
// layout checks ok and reads back with its counts; identity records come back as written; bad
// command lines and bad files are refused.
#include <zelservices/content/ElementIdentity.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/storage/ContentFile.h>
#include "samples/builder/SampleFigure.h"

#include "tests/support/Fig2dRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace zelk;

namespace {

using zeltest::Fig2d;
using zeltest::ToolRun;

// Gives an empty folder under gtest's TempDir, made anew at each call, so a file left by an
// earlier run can't pass for one the tool has just written. A second call with the same name
// empties the first call's folder, so every name passed in this file is different. The
// "fig2d_content_test" level keeps these folders apart from the document tests, which also use
// "current", "legacy" and "bad".
std::string ScratchDir(const char* name)
{
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "fig2d_content_test" / name;
    // A folder that isn't there yet is no error for remove_all. Any real failure here or in the
    // next call throws, which fails the test before the tool runs.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A plain substring search that knows nothing of line ends, so callers put the limits into the
// text: "  label: 5\n" does not match a line "  label: 50", and the two leading spaces keep a
// longer name ending in "label" from matching.
bool Contains(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

} // namespace

// Each layout: written, "tree check" says ok, "content read" finds what the builder made.
TEST(Fig2dContent, SampleWrittenInEachLayoutChecksAndReadsBack)
{
    // The options are pasted into the command line unquoted, so the shell splits "--elements 2000"
    // into two arguments and an empty string adds none.
    struct Case {
        const char* name;
        const char* options;
        const char* version_line;
        std::vector<std::string> lines; // lines the read must print
    };
    const Case cases[] = {
        {"current", "", "content version: 1 (the current layout)",
         {"  callout: 4\n", "  stamp_2d: 2\n", "  label: 5\n", "  centerline: 2\n",
          "groups: 5 (inset content groups: 1, holding 3 elements)\n", "stamps with an image: 2 of 2\n",
          "highest element id: 46\n"}},
        // Conversion: callouts, the inset (with its content) and the symbol come from annotation objects.
        {"legacy", "--legacy", "content version: 0 (read as the legacy layout)",
         {"  callout: 2\n", "  inset: 1\n", "  symbol: 1\n", "groups: 5 (inset content groups: 1, holding 3 elements)\n",
          "highest element id: 34\n"}},
        // Part blocks.
        {"scaled", "--elements 2000", "content version: 1 (the current layout)", {"  sbom_instance: 329\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One folder per case, because the stamp image is written beside the figure under a fixed
        // name. In a shared folder, the image of the first case would satisfy the existence check
        // of the next ones.
        const std::string dir = ScratchDir(c.name);
        const std::string file = dir + "/figure.fig";
        const ToolRun write = Fig2d(std::string("content write-sample ") + c.options + " -o '" + file + "'");
        // The later steps need the file, so a failed write ends the whole test, remaining cases
        // included. The EXPECT checks below let it run on.
        ASSERT_EQ(write.status, 0) << write.output;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / zelsamples::kSampleStampImageFile));

        const ToolRun check = Fig2d("tree check '" + file + "'");
        EXPECT_EQ(check.status, 0);
        // The output is compared whole and holds stderr too, so a warning printed beside "ok"
        // fails the check.
        EXPECT_EQ(check.output, "ok\n");

        const ToolRun read = Fig2d("content read '" + file + "'");
        ASSERT_EQ(read.status, 0) << read.output;
        // Both lines are searched as one string, so the second must directly follow the first. The
        // lines of the case, in contrast, may stand anywhere in the output and in any order.
        EXPECT_TRUE(Contains(read.output, std::string(c.version_line) + "\nreading complete: yes\n")) << read.output;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Contains(read.output, line)) << line << "\n" << read.output;
    }
}

// The records the tool writes are the identities of six elements, one per kind, and "read"
// prints each as ElementIdentity::Deserialize gives it.
TEST(Fig2dContent, IdentityRecordsAreWrittenAndPrinted)
{
    const std::string file = ScratchDir("identities") + "/identities.fig";
    const ToolRun write = Fig2d("identities write-sample -o '" + file + "'");
    ASSERT_EQ(write.status, 0) << write.output;
    EXPECT_EQ(write.output, "wrote 6 identity records to " + file + "\n");

    SmartPtr<SerializedContentElement> top;
    // The file is loaded through the library here, which judges what was written apart from the
    // tool's own read command further down.
    ASSERT_TRUE(LoadContentFile(file, top));
    std::vector<unsigned> types;
    for (std::size_t i = 0; i < top->GetEntryCount(); ++i) {
        ASSERT_TRUE(top->GetEntry(i).IsNode());
        ASSERT_EQ(top->GetEntry(i).GetName(), zelservices::XMLDefinitions::s_identity);
        // A new object for each record, so that nothing read from one can carry over into the
        // next.
        zelservices::ElementIdentity identity;
        identity.Deserialize(top->GetEntry(i).GetNode());
        types.push_back(identity.GetType());
    }
    // Comparing the vectors checks count, order and values at once: entry i, counted from 0, has
    // type 1 << i, so the last of the six has 1 << 5 = 32.
    EXPECT_EQ(types, (std::vector<unsigned>{1, 2, 4, 8, 16, 32}));

    const ToolRun read = Fig2d("identities read '" + file + "'");
    ASSERT_EQ(read.status, 0) << read.output;
    // The first and the last record stand for a filled and a nearly empty one. Each block is
    // searched as one string, so its lines must follow each other with nothing between. The
    // printed number is the entry index plus one: entry 5 is "identity 6".
    EXPECT_TRUE(Contains(read.output, "identity 1: type bit 1 (polyline)\n"
                                      "  sbom id path: \"/asm-1/housing-1\"\n"
                                      "  anno id path: \"\"\n"
                                      "  points (3): (10, 10) (110, 10) (110, 80)\n"
                                      "  source references (2): type 1 id \"housing-edge-4\", type 1 id \"housing-edge-5\"\n"))
        << read.output;
    EXPECT_TRUE(Contains(read.output, "identity 6: type bit 32 (callout)\n"
                                      "  sbom id path: \"\"\n"
                                      "  anno id path: \"/anno/callout-1\"\n"
                                      "  points (0):\n"
                                      "  source references (0):\n"))
        << read.output;
}

// The shipped samples are what the tool writes today.
TEST(Fig2dContent, ShippedSamplesAreUpToDate)
{
    // Each command ends in -o, so the quoted path appended in the loop becomes its argument.
    struct Case {
        const char* file;
        const char* command;
    };
    const Case cases[] = {
        {"current.fig", "content write-sample -o"},
        {"legacy.fig", "content write-sample --legacy -o"},
        {"identities.fig", "identities write-sample -o"},
    };
    // One folder serves all three cases, since their file names differ.
    const std::string dir = ScratchDir("shipped");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string fresh = dir + "/" + c.file;
        ASSERT_EQ(Fig2d(std::string(c.command) + " '" + fresh + "'").status, 0);
        SmartPtr<SerializedContentElement> shipped, written;
        ASSERT_TRUE(LoadContentFile(std::string(ZEL_SOURCE_DIR) + "/samples/" + c.file, shipped));
        ASSERT_TRUE(LoadContentFile(fresh, written));
        // The loaded trees are compared, not the bytes of the files. Being an EXPECT, it reports
        // every outdated sample in one run.
        EXPECT_TRUE(shipped->IsSameContent(*written)) << "regenerate samples/" << c.file << " with fig2d";
    }
    // The image is no content file, so it is compared byte for byte with what the builder
    // supplies. A file that can't be opened gives an empty vector here, not an error.
    std::ifstream png(std::string(ZEL_SOURCE_DIR) + "/samples/" + zelsamples::kSampleStampImageFile, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(png), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes, zelsamples::SampleStampPng());
}

// The exit status tells two kinds of refusal apart: 2 for a command line that can't be used, 1 for
// a good command line whose file is missing or of the wrong kind.
TEST(Fig2dContent, BadCommandLinesAndFilesAreRefused)
{
    const std::string dir = ScratchDir("bad");
    // Two valid files, each given below to the command meant for the other. They must exist,
    // because a missing file also exits with 1 and only the message would then show the
    // difference.
    const std::string notContent = dir + "/identities.fig";
    ASSERT_EQ(Fig2d("identities write-sample -o '" + notContent + "'").status, 0);
    const std::string figure = dir + "/figure.fig";
    ASSERT_EQ(Fig2d("content write-sample -o '" + figure + "'").status, 0);
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        const char* message;
    };
    // 99999999999 is all digits but above the largest 32-bit value, 4294967295. It must get the
    // same message as "many", not be cut down to some smaller count.
    const Case cases[] = {
        {"no output file", "content write-sample --legacy", 2, "usage: fig2d content write-sample"},
        {"count not a number", "content write-sample --elements many -o x.fig", 2, "--elements takes a count"},
        {"count too large", "content write-sample --elements 99999999999 -o x.fig", 2, "--elements takes a count"},
        {"unknown option", "content write-sample --fast -o x.fig", 2, "unexpected argument \"--fast\""},
        {"missing file", "content read '" + dir + "/none.fig'", 1, "none.fig"},
        {"not figure content", "content read '" + notContent + "'", 1, "not figure content"},
        {"no identity records", "identities read '" + figure + "'", 1, "no identity records"},
        {"identities without -o", "identities write-sample out.fig", 2, "usage: fig2d identities write-sample"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Fig2d(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_TRUE(Contains(run.output, c.message)) << run.output;
    }
}
