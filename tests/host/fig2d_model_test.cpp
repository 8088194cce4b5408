// "fig2d model" run as a program: revisions of STEP and BREP models with parts moved, rotated
// and removed, and clear failures for bad models, bad part names and bad arguments.
#include "host/OcctModel.h"
#include "tests/host/HostTestSupport.h"
#include "tests/support/Fig2dRun.h"

#include <BRepTools.hxx>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using zeltest::Fig2d;
using zeltest::Quoted;
using zeltest::ScratchDir;

TEST(Fig2dModel, EditWritesARevisionOfAStepAssembly)
{
    // Everything the test reads and writes sits in one scratch folder, so a run leaves the source
    // tree alone.
    ScratchDir dir("fig2d-model-step");
    const std::string model = dir.File("bench.step");
    ASSERT_TRUE(zeltest::WriteBenchAssembly(model));
    const std::string out = dir.File("bench-2.step");
    // Parts are picked by number, counted from 1, and by name. The removal comes last on the line,
    // so 3 still means the third part of the model as it was read.
    const zeltest::ToolRun run =
        Fig2d("model edit " + Quoted(model) + " --move 3 0,0,5 --rotate block z,90 --remove 2 -o " + Quoted(out));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "wrote " + out + ": 2 parts (1 moved, 1 rotated, 1 removed)\n");
    // The output is first written under a temporary name ending in .part; none may remain once the
    // command has succeeded.
    EXPECT_FALSE(std::filesystem::exists(out + ".part"));

    zelhost::OcctModel before, after;
    std::string message;
    ASSERT_TRUE(before.Read(model, message)) << message;
    ASSERT_TRUE(after.Read(out, message)) << message;
    // Removing the second of three parts leaves old indexes 0 and 2 at new indexes 0 and 1. Their
    // identity paths must come through the edit unchanged, although one part moved and the other
    // turned.
    ASSERT_EQ(after.GetParts().size(), 2u);
    EXPECT_EQ(after.GetParts()[0].id_path, before.GetParts()[0].id_path);
    EXPECT_EQ(after.GetParts()[1].id_path, before.GetParts()[2].id_path);

    const zeltest::ToolRun parts = Fig2d("model parts " + Quoted(out));
    ASSERT_EQ(parts.status, 0) << parts.output;
    // Each line holds number, name and identity path, split by tabs. Numbers count afresh in the
    // revision: the pin was part 3 and is now part 2, with its old path.
    EXPECT_EQ(parts.output, "1\tblock\t" + before.GetParts()[0].id_path + "\n2\tpin\t" + before.GetParts()[2].id_path +
                                "\n");
}

TEST(Fig2dModel, EditRefusesBadInputClearly)
{
    // Status 2 is expected where the arguments themselves are malformed, and 1 where they parse
    // but the edit cannot be done on the given file.
    ScratchDir dir("fig2d-model-bad");
    // A model of a single box, so that 2 is the lowest part number it lacks and removing part 1
    // twice can fail only the second time.
    ASSERT_TRUE(BRepTools::Write(zeltest::Box(0, 0, 0, 1, 1, 1), dir.File("box.brep").c_str()));
    std::ofstream(dir.File("words.step")) << "no model here\n";
    const std::string box = Quoted(dir.File("box.brep"));
    const std::string out = dir.File("out.brep");
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        std::string output;
    };
    // Whole outputs are compared, so a changed word in a message or in the usage line must be
    // changed here too. The usage line follows complaints about unexpected arguments, but not
    // those about a bad value.
    const Case cases[] = {
        {"no output", "model edit " + box, 2,
         "usage: fig2d model edit MODEL [--move PART dx,dy,dz] [--rotate PART axis,deg] [--remove PART] -o OUT\n"},
        // An option short of its values is not taken for one with a value missing.
        {"move without its offset", "model edit " + box + " -o " + Quoted(out) + " --move 1", 2,
         "fig2d: unexpected argument \"--move\"\n"
         "usage: fig2d model edit MODEL [--move PART dx,dy,dz] [--rotate PART axis,deg] [--remove PART] -o OUT\n"},
        {"unknown option", "model edit " + box + " --scale 1 -o " + Quoted(out), 2,
         "fig2d: unexpected argument \"--scale\"\n"
         "usage: fig2d model edit MODEL [--move PART dx,dy,dz] [--rotate PART axis,deg] [--remove PART] -o OUT\n"},
        {"two models", "model edit " + box + " " + box + " --remove 1 -o " + Quoted(out), 2,
         "fig2d: unexpected argument \"" + dir.File("box.brep") + "\"\n"
         "usage: fig2d model edit MODEL [--move PART dx,dy,dz] [--rotate PART axis,deg] [--remove PART] -o OUT\n"},
        {"unknown part", "model edit " + box + " --remove 2 -o " + Quoted(out), 1,
         "fig2d: the model has no part number 2 (it has 1 parts)\n"},
        {"bad move", "model edit " + box + " --move 1 1,2 -o " + Quoted(out), 2,
         "fig2d: --move takes dx,dy,dz (three numbers), not \"1,2\"\n"},
        {"bad rotation", "model edit " + box + " --rotate 1 w,30 -o " + Quoted(out), 2,
         "fig2d: --rotate takes axis,deg (axis x, y or z), not \"w,30\"\n"},
        {"part removed twice", "model edit " + box + " --remove 1 --remove 1 -o " + Quoted(out), 1,
         "fig2d: part \"1\" was removed by an earlier edit\n"},
        {"not a model", "model edit " + Quoted(dir.File("words.step")) + " --remove 1 -o " + Quoted(out), 1,
         "fig2d: \"" + dir.File("words.step") + "\" is not a STEP, IGES or BREP model\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zeltest::ToolRun run = Fig2d(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.output);
        // The cases share one output path and none may create it. A file left by one case would
        // therefore fail the cases after it as well; look at the first failure.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
