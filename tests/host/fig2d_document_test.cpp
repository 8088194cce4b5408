// "fig2d populate", "regenerate" and "document edit-parts" run as a program: a document made from a model,
// edited, regenerated from a revision with its report, and bad input refused with a clear
// message and no document written.
#include "tests/host/HostTestSupport.h"
#include "tests/support/Fig2dRun.h"

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/storage/ContentFile.h>

#include <BRepTools.hxx>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using zeltest::Fig2d;
using zeltest::Quoted;
using zeltest::ScratchDir;

// Gives each test a folder of its own with a model of two boxes, from which the tests make their
// documents.
class Fig2dDocument : public testing::Test {
protected:
    // The boxes are equal cubes of 10 that overlap in x and z (0 to 10 against 5 to 15) but stand
    // apart in y. Seen along y, one partly covers the other, which gives the front view hidden
    // lines to delete.
    void SetUp() override
    {
        zelhost::OcctModel model =
            zeltest::BrepModel({zeltest::Box(0, 0, 0, 10, 10, 10), zeltest::Box(5, 20, 5, 10, 10, 10)});
        std::string message;
        ASSERT_TRUE(model.Write(m_model, message)) << message;
    }
    // Declared before m_model, whose initializer calls m_dir; members are initialized in the order
    // of their declaration.
    ScratchDir m_dir{"fig2d-document"};
    std::string m_model = m_dir.File("boxes.brep");
};

// Each step takes the file the step before wrote, so every command must succeed before the next is
// worth running, hence the fatal checks on status.
TEST_F(Fig2dDocument, PopulateEditRegenerate)
{
    const std::string doc = m_dir.File("boxes.doc");
    zeltest::ToolRun run = Fig2d("populate " + Quoted(m_model) + " --view front -o " + Quoted(doc));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "populated " + doc + ": 2 parts, 8 visible and 4 hidden lines (view front, exact)\n");

    const std::string edited = m_dir.File("edited.doc");
    // The undo takes back the last edit and the redo restores it, so the count stays at 3 deltas:
    // the population, the hiding and the deletion.
    run = Fig2d("document edit-parts " + Quoted(doc) + " --hide 1 --delete-hidden 2 3 --undo --redo -o " + Quoted(edited));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("delete 3 hidden lines of "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("wrote " + edited + ": 3 deltas\n"), std::string::npos) << run.output;

    const std::string moved = m_dir.File("moved.brep");
    // Moves only the second box, by 40 along x. The first stays where it was, so the edit on it
    // can be found again and the edit on the second cannot.
    ASSERT_EQ(Fig2d("model edit " + Quoted(m_model) + " --move 2 40,0,0 -o " + Quoted(moved)).status, 0);
    const std::string regenerated = m_dir.File("regenerated.doc");
    run = Fig2d("regenerate " + Quoted(edited) + " " + Quoted(moved) + " -o " + Quoted(regenerated));
    // An edit that finds no target is reported but is no failure: the exit status is still 0.
    ASSERT_EQ(run.status, 0) << run.output;
    // The view comes from the document: front, as populated.
    EXPECT_NE(run.output.find("(view front, exact)\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("delta 2 HideElementsDelta: resolved, 1 of 1 found\n  identity 1: exact\n"),
              std::string::npos)
        << run.output;
    // The second box is one of two equal unnamed solids and moved by four times its size: it
    // cannot be told from a new part, so the lines deleted on it are not looked for elsewhere.
    EXPECT_NE(run.output.find("delta 3 DeleteElementsDelta: unresolved (kept), 0 of 3 found\n  identity 1: not found "
                              "(part /solid-F6E12V8L240:2 moved beyond the match tolerance)\n"),
              std::string::npos)
        << run.output;
    // The unresolved deletion is kept in the document and not dropped, so the total is still 3 = 2
    // + 0 + 1.
    EXPECT_NE(run.output.find("regenerated: 3 deltas, 2 resolved, 0 partly resolved, 1 unresolved (kept)\n"),
              std::string::npos)
        << run.output;
    // Checks that the saved file is still well formed with an unresolved delta in it.
    EXPECT_EQ(Fig2d("tree check " + Quoted(regenerated)).output, "ok\n");
}

// The background colour of a stored document's last background record.
bool StoredBackground(const std::string& path, zelk::Color& colour)
{
    using X = zelservices::XMLDefinitions;
    zelk::SmartPtr<zelk::SerializedContentElement> top;
    // On failure the caller's colour is left as it was, so it means something only when the
    // function returns true.
    if (!zelk::LoadContentFile(path, top))
        return false;
    // The loop does not stop at the first match, so a later background record overrides an earlier
    // one. Without any such record the result is false.
    bool found = false;
    for (std::size_t i = 0; i < top->GetEntryCount(); ++i) {
        // Not every entry need hold a node, so a null record is passed over before its properties
        // are looked up.
        const zelk::SerializedContentElement* record = top->GetEntry(i).GetNode();
        const zelk::ContentEntry* type = record ? record->FindProperty(X::s_delta2d_type) : nullptr;
        const zelk::ContentEntry* value = record ? record->FindProperty(X::s_background_color) : nullptr;
        // The same symbol serves twice: as the value of the record's type and as the name of the
        // property that holds the colour.
        if (type && type->Get<zelk::Symbol>() == X::s_background_color && value) {
            colour = value->Get<zelk::Color>();
            found = true;
        }
    }
    return found;
}

// Both edit commands take a colour as #RRGGBB or as r,g,b from 0 to 1.
TEST_F(Fig2dDocument, EditPartsTakesEitherColourForm)
{
    const std::string doc = m_dir.File("boxes.doc");
    ASSERT_EQ(Fig2d("populate " + Quoted(m_model) + " -o " + Quoted(doc)).status, 0);
    struct Case {
        const char* colour;
        zelk::Color expected;
    };
    // Both forms spell the same colour: 0x33 is 51, and 51 / 255 = 0.2; likewise 102 / 255 = 0.4
    // and 153 / 255 = 0.6. The first is quoted because a shell takes a word starting with # as a
    // comment, which would swallow the rest of the command.
    const Case cases[] = {
        {"'#336699'", zelk::Color(0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f)},
        {"0.2,0.4,0.6", zelk::Color(0.2f, 0.4f, 0.6f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        const std::string out = m_dir.File("coloured.doc");
        // Each case edits the untouched populated document, not the previous result, so the
        // backgrounds do not pile up.
        const zeltest::ToolRun run =
            Fig2d("document edit-parts " + Quoted(doc) + " --background " + c.colour + " -o " + Quoted(out));
        ASSERT_EQ(run.status, 0) << run.output;
        zelk::Color stored;
        ASSERT_TRUE(StoredBackground(out, stored));
        EXPECT_EQ(stored, c.expected);
    }
    // The first component, 2, is above the upper limit of 1. That is an argument error, hence
    // status 2.
    const zeltest::ToolRun bad =
        Fig2d("document edit-parts " + Quoted(doc) + " --background 2,0,0 -o " + Quoted(m_dir.File("bad.doc")));
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.output, "fig2d: --background takes a colour #RRGGBB or r,g,b (each from 0 to 1), not \"2,0,0\"\n");
}

// What --move and --rotate take is told by --help: units, axes and the pivot.
TEST_F(Fig2dDocument, ModelEditHelpSaysUnitsAndPivot)
{
    const zeltest::ToolRun run = Fig2d("model edit --help");
    EXPECT_EQ(run.status, 0);
    // Looks for fragments only, so the help text may be reworded around them as long as units,
    // axis form and pivot are still named.
    for (const char* says : {"--move PART dx,dy,dz", "millimetres", "--rotate PART axis,deg", "degrees",
                             "centre of the part's bounding box"})
        EXPECT_NE(run.output.find(says), std::string::npos) << says << "\n" << run.output;
}

// Smooth edges asked for once are drawn again in regeneration; a removal past its budget writes
// nothing and says why.
TEST_F(Fig2dDocument, SmoothEdgesAreKeptAndABudgetIsKept)
{
    const std::string rounded = m_dir.File("rounded.brep");
    {
        // Wraps a single cylinder in a compound and writes it directly with OCCT. A cylinder has a
        // seam along its side, where its one curved face meets itself.
        BRep_Builder builder;
        TopoDS_Compound both;
        builder.MakeCompound(both);
        builder.Add(both, zeltest::Cylinder(0, 0, 5, 10));
        ASSERT_TRUE(BRepTools::Write(both, rounded.c_str()));
    }
    const std::string plain = m_dir.File("plain.doc"), smooth = m_dir.File("smooth.doc");
    // The lines a "populated" line counts.
    auto lines = [](const std::string& output) {
        // Adds both counts, so "2 parts, 8 visible and 4 hidden lines" gives 12. Text without
        // these counts gives 0, and the comparisons with plain_lines + 1 then fail. The literal is
        // 0u because all returns of a lambda must deduce the same type.
        const std::size_t at = output.find("parts, ");
        unsigned visible = 0, hidden = 0;
        if (at == std::string::npos ||
            std::sscanf(output.c_str() + at, "parts, %u visible and %u hidden", &visible, &hidden) != 2)
            return 0u;
        return visible + hidden;
    };
    zeltest::ToolRun run = Fig2d("populate " + Quoted(rounded) + " --view iso -o " + Quoted(plain));
    ASSERT_EQ(run.status, 0) << run.output;
    const unsigned plain_lines = lines(run.output);
    // Same model and view as before, so any difference in the count comes from the option alone.
    run = Fig2d("populate " + Quoted(rounded) + " --view iso --smooth-edges -o " + Quoted(smooth));
    ASSERT_EQ(run.status, 0) << run.output;
    // The cylinder's seam is its one smooth edge: one more line.
    EXPECT_EQ(lines(run.output), plain_lines + 1) << run.output;
    EXPECT_NE(run.output.find("(view iso, exact, smooth edges)\n"), std::string::npos) << run.output;
    const std::string again = m_dir.File("again.doc");
    // The option is not repeated here, so regeneration can only know of the smooth edges from the
    // document.
    run = Fig2d("regenerate " + Quoted(smooth) + " " + Quoted(rounded) + " -o " + Quoted(again));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("(view iso, exact, smooth edges)\n"), std::string::npos) << run.output;
    // Counting starts at "figure: ", so that earlier text in the regeneration's output cannot be
    // taken for the figure's counts.
    EXPECT_EQ(lines(run.output.substr(run.output.find("figure: "))), plain_lines + 1) << run.output;

    const std::string late = m_dir.File("late.doc");
    // A millionth of a second is too short for any removal, so the budget is sure to run out. This
    // is a failure of the work, status 1, whereas the negative budget below is refused as an
    // argument, status 2.
    run = Fig2d("populate " + Quoted(rounded) + " --hlr-timeout 0.000001 -o " + Quoted(late));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "fig2d: hidden-line removal took longer than its time budget of 1e-06 s for this model "
                          "(--hlr-timeout SECONDS sets another, 0 none)\n");
    EXPECT_FALSE(std::filesystem::exists(late));
    run = Fig2d("populate " + Quoted(rounded) + " --hlr-timeout -1 -o " + Quoted(late));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "fig2d: --hlr-timeout takes a number of seconds (0 for no limit), not \"-1\"\n");
}

// Every case names the same output path, and none may create it. Malformed arguments give status
// 2; a model, view name or document that proves unusable gives status 1.
TEST_F(Fig2dDocument, BadInputWritesNoDocument)
{
    std::ofstream(m_dir.File("words.step")) << "no model\n";
    const std::string doc = m_dir.File("out.doc");
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        std::string output;
    };
    // An empty output means the exact wording is not fixed, and only the program's prefix is
    // checked. The bad camera fails on its third triple, which has two numbers instead of three.
    const Case cases[] = {
        {"not a model", "populate " + Quoted(m_dir.File("words.step")) + " -o " + Quoted(doc), 1,
         "fig2d: \"" + m_dir.File("words.step") + "\" is not a STEP, IGES or BREP model\n"},
        {"unknown view", "populate " + Quoted(m_model) + " --view up -o " + Quoted(doc), 1,
         "fig2d: unknown view \"up\" (the views are front, back, top, bottom, left, right, iso)\n"},
        {"bad camera", "populate " + Quoted(m_model) + " --camera 0,0,1 0,0,0 0,0 -o " + Quoted(doc), 2,
         "fig2d: --camera takes eye, target and up as x,y,z each, not \"0,0\"\n"},
        {"no output", "populate " + Quoted(m_model), 2,
         "usage: fig2d populate MODEL [--view V | --camera ex,ey,ez tx,ty,tz ux,uy,uz] [--poly] [--smooth-edges] "
         "[--hlr-timeout SECONDS] [--page A4|A3|A2|letter|WxHmm] [--landscape] [--margin MM] "
         "[--hidden-lines phantom|dashed|off] [--jobs N] -o DOC\n"},
        {"document is a model", "regenerate " + Quoted(m_model) + " " + Quoted(m_model) + " -o " + Quoted(doc), 1,
         ""},
        {"no such document", "regenerate " + Quoted(m_dir.File("none.doc")) + " " + Quoted(m_model) + " -o " +
                                 Quoted(doc),
         1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zeltest::ToolRun run = Fig2d(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        if (!c.output.empty())
            EXPECT_EQ(run.output, c.output);
        else
            EXPECT_EQ(run.output.rfind("fig2d: ", 0), 0u) << run.output;
        EXPECT_FALSE(std::filesystem::exists(doc));
    }
}

// The document is good and only the new model is unusable, so the refusal must come from reading
// the model.
TEST_F(Fig2dDocument, RegenerationFromAModelThatFailsSavesNothing)
{
    const std::string doc = m_dir.File("boxes.doc");
    ASSERT_EQ(Fig2d("populate " + Quoted(m_model) + " -o " + Quoted(doc)).status, 0);
    const std::string empty = m_dir.File("empty.brep");
    {
        // An empty compound is a readable BREP file with no geometry in it. It therefore gets past
        // the check for a model format and must be caught by the check for solids, shells or
        // faces.
        BRep_Builder builder;
        TopoDS_Compound compound;
        builder.MakeCompound(compound);
        ASSERT_TRUE(BRepTools::Write(compound, empty.c_str()));
    }
    const std::string out = m_dir.File("out.doc");
    const zeltest::ToolRun run = Fig2d("regenerate " + Quoted(doc) + " " + Quoted(empty) + " -o " + Quoted(out));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "fig2d: \"" + empty + "\" holds no solid, shell or face\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
