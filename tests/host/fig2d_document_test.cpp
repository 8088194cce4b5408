// "fig2d populate", "regenerate" and "document edit-parts" run as a program: a document made from a model,
// edited, regenerated from a revision with its report, and bad input refused with a clear
// message and no document written.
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
         "fig2d: \"" + m_dir.File("words.step") + "\" is not a STEP or BREP model\n"},
        {"unknown view", "populate " + Quoted(m_model) + " --view up -o " + Quoted(doc), 1,
         "fig2d: unknown view \"up\" (the views are front, back, top, bottom, left, right, iso)\n"},
        {"bad camera", "populate " + Quoted(m_model) + " --camera 0,0,1 0,0,0 0,0 -o " + Quoted(doc), 2,
         "fig2d: --camera takes eye, target and up as x,y,z each, not \"0,0\"\n"},
        {"no output", "populate " + Quoted(m_model), 2,
         "usage: fig2d populate MODEL [--view V | --camera ex,ey,ez tx,ty,tz ux,uy,uz] [--poly] [--page "
         "A4|A3|A2|letter|WxHmm] [--landscape] [--margin MM] [--hidden-lines phantom|dashed|off] -o DOC\n"},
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
    EXPECT_EQ(run.output, "fig2d: \"" + empty + "\" holds no solid\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
