// "fig2d populate", "regenerate" and "document edit-parts" run as a program: a document made from a model,
// edited, regenerated from a revision with its report, and bad input refused with a clear
// message and no document written.
#include "tests/host/HostTestSupport.h"
#include "tests/support/Fig2dRun.h"

#include <BRepTools.hxx>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using zeltest::Fig2d;
using zeltest::Quoted;
using zeltest::ScratchDir;

class Fig2dDocument : public testing::Test {
protected:
    void SetUp() override
    {
        zelhost::OcctModel model =
            zeltest::BrepModel({zeltest::Box(0, 0, 0, 10, 10, 10), zeltest::Box(5, 20, 5, 10, 10, 10)});
        std::string message;
        ASSERT_TRUE(model.Write(m_model, message)) << message;
    }
    ScratchDir m_dir{"fig2d-document"};
    std::string m_model = m_dir.File("boxes.brep");
};

TEST_F(Fig2dDocument, PopulateEditRegenerate)
{
    const std::string doc = m_dir.File("boxes.doc");
    zeltest::ToolRun run = Fig2d("populate " + Quoted(m_model) + " --view front -o " + Quoted(doc));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "populated " + doc + ": 2 parts, 8 visible and 10 hidden lines (view front, exact)\n");

    const std::string edited = m_dir.File("edited.doc");
    run = Fig2d("document edit-parts " + Quoted(doc) + " --hide 1 --delete-hidden 2 3 --undo --redo -o " + Quoted(edited));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("delete 3 hidden lines of "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("wrote " + edited + ": 3 deltas\n"), std::string::npos) << run.output;

    const std::string moved = m_dir.File("moved.brep");
    ASSERT_EQ(Fig2d("model edit " + Quoted(m_model) + " --move 2 40,0,0 -o " + Quoted(moved)).status, 0);
    const std::string regenerated = m_dir.File("regenerated.doc");
    run = Fig2d("regenerate " + Quoted(edited) + " " + Quoted(moved) + " -o " + Quoted(regenerated));
    ASSERT_EQ(run.status, 0) << run.output;
    // The view comes from the document: front, as populated.
    EXPECT_NE(run.output.find("(view front, exact)\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("delta 2 HideElementsDelta: resolved, 1 of 1 found\n  identity 1: exact\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("regenerated: 3 deltas, 3 resolved, 0 unresolved (kept)\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(Fig2d("tree check " + Quoted(regenerated)).output, "ok\n");
}

// Smooth edges asked for once are drawn again in regeneration; a removal past its budget writes
// nothing and says why.
TEST_F(Fig2dDocument, SmoothEdgesAreKeptAndABudgetIsKept)
{
    const std::string rounded = m_dir.File("rounded.brep");
    {
        BRep_Builder builder;
        TopoDS_Compound both;
        builder.MakeCompound(both);
        builder.Add(both, zeltest::Cylinder(0, 0, 5, 10));
        ASSERT_TRUE(BRepTools::Write(both, rounded.c_str()));
    }
    const std::string plain = m_dir.File("plain.doc"), smooth = m_dir.File("smooth.doc");
    // The lines a "populated" line counts.
    auto lines = [](const std::string& output) {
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
    run = Fig2d("populate " + Quoted(rounded) + " --view iso --smooth-edges -o " + Quoted(smooth));
    ASSERT_EQ(run.status, 0) << run.output;
    // The cylinder's seam is its one smooth edge: one more line.
    EXPECT_EQ(lines(run.output), plain_lines + 1) << run.output;
    EXPECT_NE(run.output.find("(view iso, exact, smooth edges)\n"), std::string::npos) << run.output;
    const std::string again = m_dir.File("again.doc");
    run = Fig2d("regenerate " + Quoted(smooth) + " " + Quoted(rounded) + " -o " + Quoted(again));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("(view iso, exact, smooth edges)\n"), std::string::npos) << run.output;
    EXPECT_EQ(lines(run.output.substr(run.output.find("figure: "))), plain_lines + 1) << run.output;

    const std::string late = m_dir.File("late.doc");
    run = Fig2d("populate " + Quoted(rounded) + " --hlr-timeout 0.000001 -o " + Quoted(late));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "fig2d: hidden-line removal took longer than its time budget of 1e-06 s for this model "
                          "(--hlr-timeout SECONDS sets another, 0 none)\n");
    EXPECT_FALSE(std::filesystem::exists(late));
    run = Fig2d("populate " + Quoted(rounded) + " --hlr-timeout -1 -o " + Quoted(late));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "fig2d: --hlr-timeout takes a number of seconds (0 for no limit), not \"-1\"\n");
}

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
    const Case cases[] = {
        {"not a model", "populate " + Quoted(m_dir.File("words.step")) + " -o " + Quoted(doc), 1,
         "fig2d: \"" + m_dir.File("words.step") + "\" is not a STEP, IGES or BREP model\n"},
        {"unknown view", "populate " + Quoted(m_model) + " --view up -o " + Quoted(doc), 1,
         "fig2d: unknown view \"up\" (the views are front, back, top, bottom, left, right, iso)\n"},
        {"bad camera", "populate " + Quoted(m_model) + " --camera 0,0,1 0,0,0 0,0 -o " + Quoted(doc), 2,
         "fig2d: --camera takes eye, target and up as x,y,z each, not \"0,0\"\n"},
        {"no output", "populate " + Quoted(m_model), 2,
         "usage: fig2d populate MODEL [--view V | --camera ex,ey,ez tx,ty,tz ux,uy,uz] [--poly] [--smooth-edges] "
         "[--hlr-timeout SECONDS] -o DOC\n"},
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

TEST_F(Fig2dDocument, RegenerationFromAModelThatFailsSavesNothing)
{
    const std::string doc = m_dir.File("boxes.doc");
    ASSERT_EQ(Fig2d("populate " + Quoted(m_model) + " -o " + Quoted(doc)).status, 0);
    const std::string empty = m_dir.File("empty.brep");
    {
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
