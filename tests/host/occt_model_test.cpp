// Models read from STEP (assembly structure and names) and BREP files, edited and written
// again; bad files fail with a clear message and leave no parts.
#include "host/OcctModel.h"
#include "tests/host/HostTestSupport.h"

#include <BRepBndLib.hxx>
#include <BRepTools.hxx>
#include <IGESControl_Writer.hxx>
#include <TopExp_Explorer.hxx>
#include <Bnd_Box.hxx>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

using namespace zelhost;
using zeltest::ScratchDir;

// Gives the corner of the shape's axis-aligned bounding box with the smallest x, y and z. The
// shape must hold some geometry, because Bnd_Box::Get throws on a void box.
gp_Pnt Low(const TopoDS_Shape& shape)
{
    Bnd_Box box;
    // The two false flags leave out any stored triangulation and the shape's tolerances. A box
    // grown by tolerances would sit slightly outside the true faces, and the 1e-6 comparisons
    // built on it could fail.
    BRepBndLib::AddOptimal(shape, box, false, false);
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    return gp_Pnt(x0, y0, z0);
}

// Checks where a part lies by its low corner alone, so size and orientation are not covered. The
// checks are EXPECT, so a wrong x still lets y and z be reported, each with the part's id path.
void ExpectAt(const ModelPart& part, double x, double y, double z)
{
    const gp_Pnt low = Low(part.shape);
    EXPECT_NEAR(low.X(), x, 1e-6) << part.id_path;
    EXPECT_NEAR(low.Y(), y, 1e-6) << part.id_path;
    EXPECT_NEAR(low.Z(), z, 1e-6) << part.id_path;
}

// Gives each test its own scratch folder, a freshly written bench.step and a model read from it,
// so edits in one test cannot reach another.
class StepAssembly : public testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so the tests may index the parts
    // without checking that the read worked.
    void SetUp() override
    {
        ASSERT_TRUE(zeltest::WriteBenchAssembly(m_path));
        std::string message;
        ASSERT_TRUE(m_model.Read(m_path, message)) << message;
    }
    ScratchDir m_dir{"step-assembly"};
    // Built from m_dir, so it must stay declared after it: members are initialised in declaration
    // order.
    std::string m_path = m_dir.File("bench.step");
    OcctModel m_model;
};

TEST_F(StepAssembly, PartsKeepTheProductStructureAndNames)
{
    EXPECT_EQ(m_model.GetFormat(), ModelFormat::Step);
    const std::vector<ModelPart>& parts = m_model.GetParts();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].name, "block");
    EXPECT_EQ(parts[1].name, "pin");
    EXPECT_EQ(parts[2].name, "pin");
    std::set<std::string> paths;
    for (const ModelPart& part : parts) {
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test.
        EXPECT_EQ(part.id_path.rfind("/bench", 0), 0u) << part.id_path;
        paths.insert(part.id_path);
    }
    // Both pins carry the same name, so the id path has to tell them apart; a set of three proves
    // no two paths are equal.
    EXPECT_EQ(paths.size(), 3u);
    ExpectAt(parts[0], 0, 0, 0);
    ExpectAt(parts[1], 3, 3, 10);
    ExpectAt(parts[2], 13, 3, 10);
}

TEST_F(StepAssembly, EditsAreWrittenAndReadBack)
{
    // A copy, not a reference, so the id paths from before the edits are still there to compare
    // with after the model has changed.
    const std::vector<ModelPart> before = m_model.GetParts();
    std::string message;
    gp_Trsf lift;
    lift.SetTranslation(gp_Vec(0, 0, 50));
    // The pin is moved before the block is removed, so index 2 still refers to the full list of
    // three parts.
    ASSERT_TRUE(m_model.TransformPart(2, lift));
    ASSERT_TRUE(m_model.RemovePart(0));
    const std::string out = m_dir.File("bench-2.step");
    ASSERT_TRUE(m_model.Write(out, message)) << message;

    OcctModel again;
    ASSERT_TRUE(again.Read(out, message)) << message;
    ASSERT_EQ(again.GetParts().size(), 2u);
    // The pins keep their id paths: a removed sibling does not renumber them.
    EXPECT_EQ(again.GetParts()[0].id_path, before[1].id_path);
    EXPECT_EQ(again.GetParts()[1].id_path, before[2].id_path);
    ExpectAt(again.GetParts()[0], 3, 3, 10);
    // Only the second pin was lifted: its base goes from z 10 to 10 + 50 = 60, while the other pin
    // stays at 10.
    ExpectAt(again.GetParts()[1], 13, 3, 60);
}

TEST_F(StepAssembly, PartsAreFoundByNameIdPathOrNumber)
{
    std::string message;
    // FindPart returns an index from 0, but a number given as text counts from 1, so "3" yields 2.
    EXPECT_EQ(m_model.FindPart("block", message), 0);
    EXPECT_EQ(m_model.FindPart("3", message), 2);
    EXPECT_EQ(m_model.FindPart(m_model.GetParts()[1].id_path, message), 1);
    struct Case {
        const char* name;
        const char* message;
    };
    // A name shared by two parts is refused instead of picking the first, and "0" and "4" lie just
    // outside the valid range 1 to 3.
    const Case bad[] = {
        {"pin", "2 parts are named \"pin\"; name one by its number"},
        {"4", "the model has no part number 4 (it has 3 parts)"},
        {"0", "the model has no part number 0 (it has 3 parts)"},
        {"wheel", "the model has no part named \"wheel\""},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        // Cleared so that text left by the previous case cannot pass for this one's answer.
        message.clear();
        EXPECT_EQ(m_model.FindPart(c.name, message), -1);
        EXPECT_EQ(message, c.message);
    }
}

TEST(BrepModel, SolidsArePartsWithIdPathsThatSurviveEdits)
{
    ScratchDir dir("brep-model");
    OcctModel model = zeltest::BrepModel(
        {zeltest::Box(0, 0, 0, 10, 10, 10), zeltest::Cylinder(30, 0, 3, 8), zeltest::Box(50, 0, 0, 10, 10, 10)});
    ASSERT_EQ(model.GetParts().size(), 3u);
    EXPECT_EQ(model.GetParts()[0].name, "Solid 1");
    const std::vector<ModelPart> before = model.GetParts();
    // Two equal boxes are told apart by their order.
    EXPECT_NE(before[0].id_path, before[2].id_path);

    gp_Trsf turn;
    // A quarter turn takes an offset (dx, dy) from the axis to (-dy, dx). The box's offsets of x
    // 15..25 and y -5..5 become x -5..5 and y 15..25.
    turn.SetRotation(gp_Ax1(gp_Pnt(35, 5, 5), gp_Dir(0, 0, 1)), M_PI / 2);
    ASSERT_TRUE(model.TransformPart(2, turn));
    ASSERT_TRUE(model.RemovePart(1));
    std::string message;
    const std::string path = dir.File("edited.brep");
    ASSERT_TRUE(model.Write(path, message)) << message;

    OcctModel again;
    ASSERT_TRUE(again.Read(path, message)) << message;
    EXPECT_EQ(again.GetFormat(), ModelFormat::Brep);
    ASSERT_EQ(again.GetParts().size(), 2u);
    EXPECT_EQ(again.GetParts()[0].id_path, before[0].id_path);
    // The turned box is now second in the list and lies elsewhere, yet must keep the path it had
    // as third part.
    EXPECT_EQ(again.GetParts()[1].id_path, before[2].id_path);
    // The box at x 50..60 turned a quarter about (35, 5): now at x 30..40, y 20..30.
    ExpectAt(again.GetParts()[1], 30, 20, 0);
}

TEST(ModelReading, BadFilesFailWithAClearMessage)
{
    ScratchDir dir("bad-models");
    ASSERT_TRUE(zeltest::WriteBenchAssembly(dir.File("whole.step")));
    std::string step;
    {
        std::ifstream in(dir.File("whole.step"), std::ios::binary);
        step.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Writes the bytes unchanged and returns the full path. The stream is a temporary that closes
    // at the end of its statement, so the file is complete before a reader opens it.
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir.File(name), std::ios::binary) << bytes;
        return dir.File(name);
    };
    // A compound without children is well-formed BREP, so this case gets past parsing and must be
    // refused for holding no parts.
    BRep_Builder builder;
    TopoDS_Compound empty;
    builder.MakeCompound(empty);
    ASSERT_TRUE(BRepTools::Write(empty, dir.File("empty.brep").c_str()));
    std::string brep;
    {
        ASSERT_TRUE(BRepTools::Write(zeltest::Box(0, 0, 0, 1, 1, 1), dir.File("box.brep").c_str()));
        std::ifstream in(dir.File("box.brep"), std::ios::binary);
        brep.assign(std::istreambuf_iterator<char>(in), {});
    }

    struct Case {
        const char* name;
        std::string path;
        std::string message;
        std::string or_message = {}; // a second answer that is as clear, where the reader gives either
    };
    const std::string truncated = write("truncated.step", step.substr(0, step.size() / 2));
    const std::string text = write("notes.step", "just some words\n");
    const std::string header_only = write("header.step", "ISO-10303-21;\nHEADER;\n");
    const std::string cut_brep = write("cut.brep", brep.substr(0, brep.size() / 3));
    // The newline takes offset brep.size(), so the garbage starts one byte later. With a 1000-byte
    // shape the expected message says byte 1001; in two.brep, with no newline added, it says byte
    // 1000.
    const std::string trailing = write("trailing.brep", brep + "\n" + std::string(5000, 'x'));
    const std::string trailing_shape = write("two.brep", brep + brep);
    // An IGES line has 80 columns: 72 of data, then a section letter and a seven-digit sequence
    // number. The first line keeps that form, so the file is taken for IGES and fails only later.
    const std::string bad_iges =
        write("bad.igs", std::string(72, ' ') + "S0000001\n" + "garbage where the sections belong\n");
    // The content decides the format, not the extension: notes.step is reported as no model at
    // all, while header.step, which has the STEP opening, is reported as STEP that does not parse.
    const Case cases[] = {
        {"truncated STEP", truncated, "cannot read \"" + truncated + "\": the STEP file does not parse"},
        {"not a model", text, "\"" + text + "\" is not a STEP, IGES or BREP model"},
        {"STEP header alone", header_only, "cannot read \"" + header_only + "\": the STEP file does not parse"},
        {"empty compound", dir.File("empty.brep"), "\"" + dir.File("empty.brep") + "\" holds no solid, shell or face"},
        // Open CASCADE's BREP reader either refuses a cut file or stops quietly with what it read
        // so far, from one run to the next; both end in a clear refusal.
        {"truncated BREP", cut_brep, "cannot read \"" + cut_brep + "\": not a readable BREP model",
         "\"" + cut_brep + "\" holds no solid, shell or face"},
        {"missing file", dir.File("none.step"), "cannot read \"" + dir.File("none.step") + "\": no such file"},
        {"a folder", dir.File(""), "cannot read \"" + dir.File("") + "\": is a directory"},
        {"a device", "/dev/null", "cannot read \"/dev/null\": not a regular file"},
        // A shape followed by 5 KB of garbage, or by a second shape, is not the model it looks like.
        {"BREP with data after it", trailing,
         "cannot read \"" + trailing + "\": data after the shape (from byte " + std::to_string(brep.size() + 1) + ")"},
        {"BREP with a second shape after it", trailing_shape,
         "cannot read \"" + trailing_shape + "\": data after the shape (from byte " + std::to_string(brep.size()) + ")"},
        {"IGES that does not parse", bad_iges, "cannot read \"" + bad_iges + "\": the IGES file does not parse",
         "cannot read \"" + bad_iges + "\": the IGES file holds nothing that can be transferred"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OcctModel model;
        std::string message;
        EXPECT_FALSE(model.Read(c.path, message));
        // The alternative counts only when a case sets one; without the empty check, a read that
        // failed with no message would match the default.
        EXPECT_TRUE(message == c.message || (!c.or_message.empty() && message == c.or_message)) << message;
        EXPECT_TRUE(model.GetParts().empty());
    }
}

} // namespace

namespace {

// Returns the sub-shape of the given type that comes after `skip` others in explorer order, or a
// null shape when there are too few.
TopoDS_Shape FirstOf(const TopoDS_Shape& shape, TopAbs_ShapeEnum type, int skip = 0)
{
    TopExp_Explorer it(shape, type);
    for (int i = 0; i < skip && it.More(); ++i)
        it.Next();
    return it.More() ? it.Current() : TopoDS_Shape();
}

// Counts visits, not distinct sub-shapes: one shared by two parents is counted once under each.
int CountOf(const TopoDS_Shape& shape, TopAbs_ShapeEnum type)
{
    int count = 0;
    for (TopExp_Explorer it(shape, type); it.More(); it.Next())
        ++count;
    return count;
}

} // namespace

TEST(BrepModel, ShellsAndConnectedFaceSetsOutsideSolidsAreParts)
{
    ScratchDir dir("surface-model");
    // Kept in a variable because both faces must come from the same box to share an edge; faces of
    // two separately built boxes would not be connected.
    const TopoDS_Shape box = zeltest::Box(100, 0, 0, 10, 10, 10);
    // A solid; the shell of a box; two faces of a box that share an edge; a lone face.
    OcctModel model = zeltest::BrepModel({zeltest::Box(0, 0, 0, 10, 10, 10),
                                          FirstOf(zeltest::Box(20, 0, 0, 10, 10, 10), TopAbs_SHELL),
                                          FirstOf(box, TopAbs_FACE, 0), FirstOf(box, TopAbs_FACE, 2),
                                          FirstOf(zeltest::Box(200, 0, 0, 5, 5, 5), TopAbs_FACE)});
    const std::vector<ModelPart> parts = model.GetParts();
    // Five shapes go in but four parts come out, since the two connected faces form one part.
    ASSERT_EQ(parts.size(), 4u);
    const char* names[] = {"Solid 1", "Shell 1", "Faces 1", "Faces 2"};
    const int faces[] = {6, 6, 2, 1};
    std::set<std::string> paths;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(parts[i].name, names[i]);
        EXPECT_EQ(CountOf(parts[i].shape, TopAbs_FACE), faces[i]);
        // insert reports false for a path already in the set, so this fails on a duplicate.
        EXPECT_TRUE(paths.insert(parts[i].id_path).second);
    }

    // The face set moves and the shell goes as a solid does, through a file and back.
    gp_Trsf up;
    up.SetTranslation(gp_Vec(0, 0, 50));
    ASSERT_TRUE(model.TransformPart(2, up));
    ASSERT_TRUE(model.RemovePart(1));
    std::string message;
    const std::string path = dir.File("edited.brep");
    ASSERT_TRUE(model.Write(path, message)) << message;
    OcctModel again;
    ASSERT_TRUE(again.Read(path, message)) << message;
    ASSERT_EQ(again.GetParts().size(), 3u);
    EXPECT_EQ(again.GetParts()[0].name, "Solid 1");
    EXPECT_EQ(again.GetParts()[1].name, "Faces 1");
    EXPECT_EQ(again.GetParts()[1].id_path, parts[2].id_path);
    // Still two faces in one part, so the move and the file kept them connected.
    EXPECT_EQ(CountOf(again.GetParts()[1].shape, TopAbs_FACE), 2);
    EXPECT_NEAR(Low(again.GetParts()[1].shape).Z(), 50, 1e-6);
    EXPECT_EQ(again.GetParts()[2].id_path, parts[3].id_path);
}

TEST(ModelReading, IgesFacesAreSewnIntoAShellPerBody)
{
    ScratchDir dir("iges-model");
    const std::string path = dir.File("two.iges");
    {
        zelhost::QuietOcctMessages();
        // Written as trimmed surfaces, each face with a boundary of its own, as IGES files are.
        IGESControl_Writer writer("MM", 0);
        ASSERT_TRUE(writer.AddShape(zeltest::Box(0, 0, 0, 10, 10, 10)));
        ASSERT_TRUE(writer.AddShape(zeltest::Cylinder(40, 0, 3, 8)));
        ASSERT_TRUE(writer.Write(path.c_str()));
    }
    OcctModel model;
    std::string message;
    ASSERT_TRUE(model.Read(path, message)) << message;
    EXPECT_EQ(model.GetFormat(), ModelFormat::Iges);
    const std::vector<ModelPart> parts = model.GetParts();
    // The file holds 6 + 3 = 9 separately bounded faces. Sewing must join those of one body
    // without merging the two bodies, which lie apart in x (0..10 and 37..43).
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "Shell 1");
    EXPECT_EQ(parts[1].name, "Shell 2");
    EXPECT_EQ(CountOf(parts[0].shape, TopAbs_FACE), 6);
    // The cylinder's side and its two ends.
    EXPECT_EQ(CountOf(parts[1].shape, TopAbs_FACE), 3);
    // The axis is at x 40 and the radius is 3, so the low side is at 37.
    EXPECT_NEAR(Low(parts[1].shape).X(), 37, 1e-4);

    // Edited and written, it stays an IGES model of the same parts.
    ASSERT_TRUE(model.RemovePart(0));
    const std::string edited = dir.File("one.iges");
    ASSERT_TRUE(model.Write(edited, message)) << message;
    OcctModel again;
    ASSERT_TRUE(again.Read(edited, message)) << message;
    EXPECT_EQ(again.GetFormat(), ModelFormat::Iges);
    ASSERT_EQ(again.GetParts().size(), 1u);
    // The remaining shell is now first in the list, so it is matched by id path, not by position.
    EXPECT_EQ(again.GetParts()[0].id_path, parts[1].id_path);
}

TEST(ModelReading, ABrepFileMayEndWithTheNumberDrawWritesAfterAShape)
{
    ScratchDir dir("draw-model");
    const std::string path = dir.File("box.brep");
    ASSERT_TRUE(BRepTools::Write(zeltest::Box(0, 0, 0, 1, 1, 1), path.c_str()));
    // Appended after the complete shape. Unlike the trailing data refused in
    // BadFilesFailWithAClearMessage, this short ending must be accepted and must not add a part.
    std::ofstream(path, std::ios::app) << "0\n\n";
    OcctModel model;
    std::string message;
    ASSERT_TRUE(model.Read(path, message)) << message;
    EXPECT_EQ(model.GetParts().size(), 1u);
}
