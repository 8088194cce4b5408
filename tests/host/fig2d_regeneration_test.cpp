// "fig2d regenerate" on the packaged models as a user runs it: edits on one of many equal balls
// stay on that ball or are reported unresolved with the reason, edits on hidden lines never act
// on visible ones, and a model that shares little with the document is said to.
#include "host/OcctPopulator.h"
#include "tests/host/HostTestSupport.h"
#include "tests/support/Fig2dRun.h"

#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/deltas/DeltaFactory.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace {

using namespace zelk;
using namespace zelk::illustration2d;
using zeltest::Fig2d;
using zeltest::Quoted;

DPoint3D Centre(const DPoint3D& min, const DPoint3D& max)
{
    return {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
}

double Distance(const DPoint3D& a, const DPoint3D& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// The model's parts with their boxes, as the populator records them.
std::vector<zelhost::FigurePart> PartsOf(const std::string& model)
{
    zelhost::OcctModel read;
    std::string message;
    EXPECT_TRUE(read.Read(model, message)) << message;
    return zelhost::FigurePartsOf(read.GetParts());
}

// A stored document's figure: per instance, whether it is hidden and where its part stood.
struct Instance {
    bool hidden;
    bool placed;
    DPoint3D centre;
};

std::vector<Instance> InstancesOf(const std::string& document)
{
    ScopedKernel kernel;
    zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(
        MakeSmart<zelhost::OcctPopulator>(std::string(), zelhost::PopulateOptions()));
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    zelservices::illustration2d::Delta2DSerializedContentVisitor reader(zelservices::DeltaFactory::GetSingleton());
    EXPECT_TRUE(scene->GetDocument2D()->LoadDeltas(document, reader, nullptr));
    kernel->RunPending();
    zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(nullptr);
    std::vector<Instance> instances;
    for (const SmartPtr<Node2D>& child : scene->GetDocument2D()->GetTree()->GetChildren()) {
        if (const auto* instance = dynamic_cast<const SbomInstance2D*>(child.get())) {
            DPoint3D min, max;
            const bool placed = instance->GetModelExtents(min, max);
            instances.push_back({instance->IsHidden(), placed, Centre(min, max)});
        }
    }
    return instances;
}

// "populated D: N parts, V visible and H hidden lines" or "figure: N parts, ...": V and H.
struct Lines {
    long visible = -1, hidden = -1;
};

Lines LinesIn(const std::string& output, const std::string& lead)
{
    Lines lines;
    const std::size_t line = output.rfind(lead, 0) == 0 ? 0 : output.find("\n" + lead);
    if (line == std::string::npos)
        return lines;
    const std::size_t counts = output.find(" parts, ", line);
    if (counts == std::string::npos ||
        std::sscanf(output.c_str() + counts, " parts, %ld visible and %ld hidden lines", &lines.visible,
                    &lines.hidden) != 2)
        lines = Lines();
    return lines;
}

// How many of the 4 targets of the document's delete delta (delta 2) were found; -1 for no line.
long FoundOfDelete(const std::string& output)
{
    const std::string lead = "delta 2 DeleteElementsDelta: ";
    const std::size_t line = output.find(lead);
    const std::size_t of = line == std::string::npos ? line : output.find(" of 4 found", line);
    if (of == std::string::npos || of == 0 || output.find('\n', line) < of || !std::isdigit(output[of - 1]))
        return -1;
    return output[of - 1] - '0';
}

std::string Triple(double x, double y, double z)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.9g,%.9g,%.9g", x, y, z);
    return text;
}

class Fig2dRegeneration : public testing::Test {
protected:
    void SetUp() override
    {
        if (!zeltest::HaveSample("occ/Axis_of_bearing.brep") || !zeltest::HaveSample("occ/Motor-c.brep"))
            GTEST_SKIP() << "the packaged models of occt-misc are not installed (" << zeltest::SampleModel("occ")
                         << ")";
    }

    // Populates the model (iso view) into a document; the output of the command.
    std::string Populate(const std::string& model, const std::string& document)
    {
        const zeltest::ToolRun run = Fig2d("populate " + Quoted(model) + " -o " + Quoted(document));
        EXPECT_EQ(run.status, 0) << run.output;
        return run.output;
    }
    std::string Run(const std::string& arguments)
    {
        const zeltest::ToolRun run = Fig2d(arguments);
        EXPECT_EQ(run.status, 0) << arguments << "\n" << run.output;
        return run.output;
    }

    zeltest::ScratchDir m_dir{"fig2d-regeneration"};
};

// Ball 7 of the bearing (part 9) hidden; then the rows revise the model. The hide lands on the
// ball standing where ball 7 stood (or on ball 7 moved a little), or it is reported unresolved
// with the reason and no ball is hidden.
TEST_F(Fig2dRegeneration, AnEditOnOneOfEqualBallsStaysOnThatBall)
{
    const std::string model = zeltest::SampleModel("occ/Axis_of_bearing.brep");
    const std::vector<zelhost::FigurePart> parts = PartsOf(model);
    ASSERT_EQ(parts.size(), 18u);
    // Parts 3 to 14 are the twelve equal balls.
    for (std::size_t p = 3; p <= 14; ++p)
        ASSERT_EQ(parts[p - 1].id_path.rfind("/solid-F1E3V2L12.5664:", 0), 0u) << p;
    const int k = 9, other = 5, neighbour = 10;
    const DPoint3D at_k = Centre(parts[k - 1].min, parts[k - 1].max);
    const DPoint3D at_neighbour = Centre(parts[neighbour - 1].min, parts[neighbour - 1].max);
    const double diameter = parts[k - 1].max.x - parts[k - 1].min.x;
    ASSERT_GT(diameter, 0);
    ASSERT_GT(Distance(at_k, at_neighbour), diameter / 2);

    const std::string doc = m_dir.File("bearing.doc"), hidden = m_dir.File("hidden.doc");
    Populate(model, doc);
    EXPECT_EQ(Run("document edit-parts " + Quoted(doc) + " --hide " + std::to_string(k) + " -o " + Quoted(hidden)),
              "hide /solid-F1E3V2L12.5664:7\nwrote " + hidden + ": 2 deltas\n");

    const std::string swap = " --move " + std::to_string(k) + " " +
                             Triple(at_neighbour.x - at_k.x, at_neighbour.y - at_k.y, at_neighbour.z - at_k.z) +
                             " --move " + std::to_string(neighbour) + " " +
                             Triple(at_k.x - at_neighbour.x, at_k.y - at_neighbour.y, at_k.z - at_neighbour.z);
    struct Row {
        const char* name;
        std::string edit;  // the model edit's options
        const char* reason; // null: the hide lands, on the ball at hidden_at
        DPoint3D hidden_at;
    };
    const Row rows[] = {
        {"unchanged", "--move 1 0,0,0", nullptr, at_k},
        {"ball k removed", "--remove " + std::to_string(k), "is gone from the model", {}},
        // The balls after the one removed are counted one less in the model: order names nothing.
        {"another ball removed", "--remove " + std::to_string(other), nullptr, at_k},
        {"ball k moved a little", "--move " + std::to_string(k) + " " + Triple(diameter / 10, 0, 0), nullptr,
         {at_k.x + diameter / 10, at_k.y, at_k.z}},
        {"ball k moved far", "--move " + std::to_string(k) + " " + Triple(10 * diameter, 0, 0),
         "moved beyond the match tolerance", {}},
        // Equal balls are told apart by their place: the picture stays as it was.
        {"two balls swapped", swap.substr(1), nullptr, at_k},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string revised = m_dir.File("revised.brep"), regenerated = m_dir.File("regenerated.doc");
        Run("model edit " + Quoted(model) + " " + row.edit + " -o " + Quoted(revised));
        const std::string output = Run("regenerate " + Quoted(hidden) + " " + Quoted(revised) + " -o " +
                                       Quoted(regenerated));
        const std::vector<Instance> instances = InstancesOf(regenerated);
        std::vector<DPoint3D> hidden_at;
        for (const Instance& instance : instances) {
            if (instance.hidden) {
                EXPECT_TRUE(instance.placed);
                hidden_at.push_back(instance.centre);
            }
        }
        if (row.reason) {
            EXPECT_TRUE(hidden_at.empty()) << output;
            EXPECT_NE(output.find("delta 2 HideElementsDelta: unresolved (kept), 0 of 1 found\n  identity 1: not "
                                  "found (part /solid-F1E3V2L12.5664:7 " +
                                  std::string(row.reason) + ")\n"),
                      std::string::npos)
                << output;
            EXPECT_NE(output.find("regenerated: 2 deltas, 1 resolved, 0 partly resolved, 1 unresolved (kept)\n"),
                      std::string::npos)
                << output;
        } else {
            ASSERT_EQ(hidden_at.size(), 1u) << output;
            EXPECT_LT(Distance(hidden_at[0], row.hidden_at), diameter * 1e-6) << output;
            EXPECT_NE(output.find("delta 2 HideElementsDelta: resolved, 1 of 1 found\n  identity 1: exact\n"),
                      std::string::npos)
                << output;
        }
        EXPECT_EQ(output.find("warning"), std::string::npos) << output;

        // Kept, the edit is looked for again in the next regeneration, and found on no ball.
        if (row.reason) {
            const std::string next = Run("regenerate " + Quoted(regenerated) + " " + Quoted(revised) + " -o " +
                                         Quoted(m_dir.File("next.doc")));
            EXPECT_NE(next.find("identity 1: not found (part /solid-F1E3V2L12.5664:7 is not in the figure)\n"),
                      std::string::npos)
                << next;
            for (const Instance& instance : InstancesOf(m_dir.File("next.doc")))
                EXPECT_FALSE(instance.hidden);
        }
    }
}

// Four hidden lines of Motor-c's part 5 deleted, then the part moved: far, it is not told from a
// new part and the edit is kept unresolved; a little, out of what hid them, the lines now
// visible are not deleted and the report says so; turned, only lines still hidden are deleted.
// In every case the regenerated figure has every visible line a fresh population has.
TEST_F(Fig2dRegeneration, AnEditOnHiddenLinesNeverDeletesVisibleOnes)
{
    const std::string model = zeltest::SampleModel("occ/Motor-c.brep");
    const std::string doc = m_dir.File("motor.doc"), edited = m_dir.File("edited.doc");
    Populate(model, doc);
    EXPECT_NE(Run("document edit-parts " + Quoted(doc) + " --delete-hidden 5 4 -o " + Quoted(edited))
                  .find("delete 4 hidden lines of /solid-F11E24V16L2824:1\n"),
              std::string::npos);

    struct Row {
        const char* name;
        const char* edit;
        const char* status;    // of the delete
        const char* reason;    // of every identity not found (null: all found)
    };
    const Row rows[] = {
        {"moved far", "--move 5 5000,3000,0", "unresolved (kept), 0 of 4 found",
         "(part /solid-F11E24V16L2824:1 moved beyond the match tolerance)"},
        {"moved out of what hid them", "--move 5 60,0,0", "partly resolved, 2 of 4 found", "(now visible)"},
        {"turned", "--rotate 5 z,30", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string revised = m_dir.File("revised.brep"), regenerated = m_dir.File("regenerated.doc");
        Run(std::string("model edit ") + Quoted(model) + " " + row.edit + " -o " + Quoted(revised));
        const Lines fresh = LinesIn(Populate(revised, m_dir.File("fresh.doc")), "populated");
        const std::string output = Run("regenerate " + Quoted(edited) + " " + Quoted(revised) + " -o " +
                                       Quoted(regenerated));
        const Lines again = LinesIn(output, "figure");
        ASSERT_GE(fresh.visible, 0) << output;
        EXPECT_EQ(again.visible, fresh.visible) << output;
        // What was deleted was hidden: as many hidden lines fewer as identities were found.
        const long found = FoundOfDelete(output);
        ASSERT_GE(found, 0) << output;
        EXPECT_EQ(again.hidden, fresh.hidden - found) << output;
        if (row.status) {
            EXPECT_NE(output.find(std::string("delta 2 DeleteElementsDelta: ") + row.status + "\n"), std::string::npos)
                << output;
        }
        std::size_t reasons = 0;
        for (std::size_t at = output.find(": not found"); at != std::string::npos;
             at = output.find(": not found", at + 1)) {
            ++reasons;
            const std::string line = output.substr(at, output.find('\n', at) - at);
            if (row.reason) {
                EXPECT_EQ(line, std::string(": not found ") + row.reason);
            }
        }
        EXPECT_EQ(reasons, 4 - static_cast<std::size_t>(found));
    }
}

// A document stored before instances recorded where their parts stood and hidden sources were
// marked: its parts are paired by their id paths as before, with a note, and its edits on hidden
// lines still never delete visible ones; the document it regenerates into records both.
TEST_F(Fig2dRegeneration, ADocumentStoredBeforePlacesWereRecordedStillRegenerates)
{
    const std::string model = zeltest::SampleModel("occ/Motor-c.brep");
    const std::string doc = m_dir.File("motor.doc"), edited = m_dir.File("edited.doc");
    Populate(model, doc);
    Run("document edit-parts " + Quoted(doc) + " --delete-hidden 5 4 -o " + Quoted(edited));
    // The file as the earlier version wrote it: no boxes, no marks.
    std::string text;
    std::size_t marks = 0;
    {
        std::ifstream in(edited);
        for (std::string line; std::getline(in, line);) {
            if (line.find("k=\"instance_extents_") != std::string::npos)
                continue;
            const std::size_t value = line.find("k=\"geom_data_id\" v=\"");
            const std::size_t end = line.rfind("\"/>");
            if (value != std::string::npos && end != std::string::npos && end > 0 && line[end - 1] == 'h' &&
                zelhost::IsHiddenSourceId(line.substr(0, end))) {
                line.erase(end - 1, 1);
                ++marks;
            }
            text += line + "\n";
        }
    }
    ASSERT_GT(marks, 4u);
    ASSERT_EQ(text.find("instance_extents"), std::string::npos);
    const std::string old = m_dir.File("old.doc");
    std::ofstream(old) << text;

    const std::string revised = m_dir.File("revised.brep"), regenerated = m_dir.File("regenerated.doc");
    Run("model edit " + Quoted(model) + " --move 5 60,0,0 -o " + Quoted(revised));
    const Lines fresh = LinesIn(Populate(revised, m_dir.File("fresh.doc")), "populated");
    std::string output = Run("regenerate " + Quoted(old) + " " + Quoted(revised) + " -o " + Quoted(regenerated));
    EXPECT_EQ(LinesIn(output, "figure").visible, fresh.visible) << output;
    EXPECT_NE(output.find("delta 2 DeleteElementsDelta: partly resolved, 2 of 4 found\n"), std::string::npos) << output;
    EXPECT_NE(output.find("identity 2: not found (now visible)\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\nnote: the document does not record where its 17 unnamed parts stood; they were "
                          "paired by their order in the model\n"),
              std::string::npos)
        << output;

    output = Run("regenerate " + Quoted(regenerated) + " " + Quoted(revised) + " -o " + Quoted(m_dir.File("again.doc")));
    EXPECT_EQ(output.find("note:"), std::string::npos) << output;
    EXPECT_EQ(LinesIn(output, "figure").visible, fresh.visible) << output;
}

// Named parts of a STEP assembly are paired by their id paths wherever they go: the second of
// two equal pins hidden, the first removed and the second moved far, the hide stays on it.
TEST(Fig2dRegenerationOfAssemblies, NamedPartsArePairedByTheirIdPaths)
{
    zeltest::ScratchDir dir("fig2d-regeneration-step");
    const std::string model = dir.File("bench.step"), doc = dir.File("bench.doc"), hidden = dir.File("hidden.doc");
    ASSERT_TRUE(zeltest::WriteBenchAssembly(model));
    ASSERT_EQ(Fig2d("populate " + Quoted(model) + " -o " + Quoted(doc)).status, 0);
    zeltest::ToolRun run = Fig2d("document edit-parts " + Quoted(doc) + " --hide 3 -o " + Quoted(hidden));
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(run.output.rfind("hide /bench:1/pin:2\n", 0), 0u) << run.output;
    const std::string revised = dir.File("revised.step");
    run = Fig2d("model edit " + Quoted(model) + " --remove 2 --move 3 0,500,0 -o " + Quoted(revised));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string regenerated = dir.File("regenerated.doc");
    run = Fig2d("regenerate " + Quoted(hidden) + " " + Quoted(revised) + " -o " + Quoted(regenerated));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("delta 2 HideElementsDelta: resolved, 1 of 1 found\n  identity 1: exact\n"),
              std::string::npos)
        << run.output;
    const std::vector<Instance> instances = InstancesOf(regenerated);
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_FALSE(instances[0].hidden);
    EXPECT_TRUE(instances[1].hidden);
    // The pin stood at y 5 (centre), and went 500 further.
    EXPECT_NEAR(instances[1].centre.y, 505, 0.5);
}

// A grid of equal copies, edits on several of them, and a revision that removes a part of one
// copy and lifts another: each edit stays on its own copy.
TEST(Fig2dRegenerationOfAssemblies, EditsOnCopiesOfAGridStayOnTheirCopies)
{
    zeltest::ScratchDir dir("fig2d-regeneration-grid");
    const std::string bench = dir.File("bench.step"), grid = dir.File("grid.step"), doc = dir.File("grid.doc");
    ASSERT_TRUE(zeltest::WriteBenchAssembly(bench));
    ASSERT_EQ(Fig2d("model grid " + Quoted(bench) + " 3 -o " + Quoted(grid)).status, 0);
    ASSERT_EQ(Fig2d("populate " + Quoted(grid) + " --jobs 2 -o " + Quoted(doc)).status, 0);
    // Parts by number: three a copy (block, pin, pin), copies row by row.
    const std::string edited = dir.File("edited.doc");
    zeltest::ToolRun run = Fig2d("document edit-parts " + Quoted(doc) + " --hide 5 --hide 12 --hide 25 -o " +
                                 Quoted(edited));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.rfind("hide /bench grid 3x3:1/bench 1,2/pin:1\nhide /bench grid 3x3:1/bench 2,1/pin:2\n"
                               "hide /bench grid 3x3:1/bench 3,3/block:1\n",
                               0),
              0u)
        << run.output;
    const std::string revised = dir.File("revised.step");
    run = Fig2d("model edit " + Quoted(grid) + " --remove 2 --move 12 0,0,30 -o " + Quoted(revised));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string regenerated = dir.File("regenerated.doc");
    run = Fig2d("regenerate " + Quoted(edited) + " " + Quoted(revised) + " --jobs 7 -o " + Quoted(regenerated));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("regenerated: 4 deltas, 4 resolved, 0 partly resolved, 0 unresolved (kept)\n"),
              std::string::npos)
        << run.output;
    const std::vector<Instance> instances = InstancesOf(regenerated);
    ASSERT_EQ(instances.size(), 26u);
    for (std::size_t i = 0; i < instances.size(); ++i) {
        SCOPED_TRACE(i);
        // Parts 5, 12 and 25 of the grid, one part earlier now that part 2 is gone.
        EXPECT_EQ(instances[i].hidden, i == 3 || i == 10 || i == 23);
    }
    // The lifted pin stood with its centre at z 15.
    EXPECT_NEAR(instances[10].centre.z, 45, 0.5);
}

// A document regenerated against a model it has nothing to do with: every edit unresolved and a
// warning that the model shares few of the document's parts.
TEST_F(Fig2dRegeneration, AnUnrelatedModelIsWarnedOf)
{
    const std::string doc = m_dir.File("bearing.doc"), edited = m_dir.File("edited.doc");
    Populate(zeltest::SampleModel("occ/Axis_of_bearing.brep"), doc);
    Run("document edit-parts " + Quoted(doc) + " --hide 9 --delete-hidden 1 2 -o " + Quoted(edited));
    const std::string output = Run("regenerate " + Quoted(edited) + " " +
                                   Quoted(zeltest::SampleModel("occ/Motor-c.brep")) + " -o " +
                                   Quoted(m_dir.File("motor.doc")));
    EXPECT_NE(output.find("\nwarning: the model shares 0 of 18 parts with the document\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("regenerated: 3 deltas, 1 resolved, 0 partly resolved, 2 unresolved (kept)\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("identity 1: not found (part /solid-F1E3V2L12.5664:7 is gone from the model)\n"),
              std::string::npos)
        << output;
}

} // namespace
