// "fig2d model grid" and "fig2d regenerate DOC... --model MODEL --out-dir DIR" run as programs: a
// grid of named copies placed apart, and a batch in which one broken document fails alone and
// the shards of a list hold every document exactly once.
#include "host/OcctModel.h"
#include "tests/host/HostTestSupport.h"
#include "tests/support/Fig2dRun.h"

#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

using zeltest::Fig2d;
using zeltest::Quoted;
using zeltest::ScratchDir;

// Returns the corner with the smallest x, y and z of the shape's bounding box. OCCT widens that
// box by the shape's tolerance, so the point can lie slightly outside the solid. Callers should
// therefore only compare corners of like shapes, where the same widening cancels out in the
// difference. An empty shape leaves the box void, and Get then throws.
gp_Pnt Corner(const TopoDS_Shape& shape)
{
    Bnd_Box box;
    BRepBndLib::Add(shape, box);
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    return gp_Pnt(x0, y0, z0);
}

// Reads the written grid back and checks each part against the source part it was copied from.
// This relies on the parts coming in a fixed order: copy after copy, columns running fastest, and
// within a copy the order of the source.
TEST(Fig2dGrid, CopiesAModelAsNamedInstancesSetApart)
{
    ScratchDir dir("fig2d-grid");
    const std::string model = dir.File("bench.step");
    ASSERT_TRUE(zeltest::WriteBenchAssembly(model));
    const std::string out = dir.File("grid.step");
    const zeltest::ToolRun run = Fig2d("model grid " + Quoted(model) + " 2 -o " + Quoted(out));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "wrote " + out + ": 2 x 2 copies of bench, 12 parts\n");

    zelhost::OcctModel source, grid;
    std::string message;
    ASSERT_TRUE(source.Read(model, message)) << message;
    ASSERT_TRUE(grid.Read(out, message)) << message;
    // This has to be fatal, because the loop works out copy, row and column from the index alone.
    // The 12 parts in the message are 4 copies of the bench's 3 parts.
    ASSERT_EQ(grid.GetParts().size(), 4 * source.GetParts().size());
    std::set<std::string> paths;
    // The bench is 20 x 10 x 20: copies a fifth of its size (4) apart, columns along x, rows along y.
    const std::map<std::string, gp_Vec> offsets = {
        {"bench 1,1", gp_Vec(0, 0, 0)}, {"bench 1,2", gp_Vec(24, 0, 0)},
        {"bench 2,1", gp_Vec(0, 14, 0)}, {"bench 2,2", gp_Vec(24, 14, 0)}};
    // With 3 parts in the source, i = 7 is original 7 % 3 = 1 in copy 7 / 3 = 2. Its row is 7 / 6
    // + 1 = 2 and its column 2 % 2 + 1 = 1, so it must belong to "bench 2,1", moved by (0, 14, 0).
    for (std::size_t i = 0; i < grid.GetParts().size(); ++i) {
        const zelhost::ModelPart& part = grid.GetParts()[i];
        const zelhost::ModelPart& original = source.GetParts()[i % source.GetParts().size()];
        SCOPED_TRACE(part.id_path);
        // The insertion reports false for a path seen before, so two parts sharing an identity
        // path fail here.
        EXPECT_TRUE(paths.insert(part.id_path).second);
        EXPECT_EQ(part.name, original.name);
        // The search starts at 1 to step over the leading slash, so the path's first component is
        // dropped: "/top/bench 2,1/pin:2" leaves "bench 2,1/pin:2". The next slash then separates
        // the instance from the part.
        const std::string copy = part.id_path.substr(part.id_path.find('/', 1) + 1);
        const std::string instance = copy.substr(0, copy.find('/'));
        // Fatal, so that the later offsets.at(instance) cannot throw on an unknown name.
        ASSERT_EQ(offsets.count(instance), 1u);
        EXPECT_EQ(instance, "bench " + std::to_string(i / (2 * source.GetParts().size()) + 1) + "," +
                                std::to_string(i / source.GetParts().size() % 2 + 1));
        // Every copy's parts are named as the first copy's: "block:1", "pin:2".
        EXPECT_EQ(copy.substr(copy.find('/') + 1),
                  grid.GetParts()[i % source.GetParts().size()].id_path.substr(part.id_path.rfind('/') + 1));
        // The length takes in one character past the name, so "pin" is compared as "pin:" and a
        // longer name that merely begins the same does not pass.
        EXPECT_EQ(copy.substr(copy.find('/') + 1, original.name.size() + 1), original.name + ":");
        // The vector runs from the original's corner to the copy's. The expected pitch is the
        // bench's size plus the gap, 20 + 4 = 24 along x and 10 + 4 = 14 along y, while z stays
        // put.
        const gp_Vec moved(Corner(original.shape), Corner(part.shape));
        EXPECT_LT((moved - offsets.at(instance)).Magnitude(), 1e-6);
    }
}

// Covers two kinds of refusal: status 2 for arguments that are wrong in themselves, and status 1
// for a well-formed command whose input turns out not to be a model.
TEST(Fig2dGrid, RefusesBadArgumentsClearly)
{
    ScratchDir dir("fig2d-grid-bad");
    const std::string model = dir.File("bench.step");
    ASSERT_TRUE(zeltest::WriteBenchAssembly(model));
    // The name ends like a STEP file, so it is the contents that must be refused. The temporary
    // stream closes at the end of the statement, which puts the text on disk before the program
    // runs.
    std::ofstream(dir.File("words.step")) << "no model here\n";
    const std::string out = dir.File("grid.step");
    const std::string usage = "usage: fig2d model grid MODEL K -o OUT.step\n";
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        std::string output;
    };
    // The counts 0 and 65 lie just outside the range 1 to 64, and "2x" makes sure that a leading
    // digit is not enough. With two stray words, only the first is reported.
    const Case cases[] = {
        {"no output", Quoted(model) + " 2 x y", 2, "fig2d: unexpected argument \"x\"\n" + usage},
        {"no count", Quoted(model) + " -o " + Quoted(out), 2, usage},
        {"zero copies", Quoted(model) + " 0 -o " + Quoted(out), 2,
         "fig2d: K takes a whole number of copies a side from 1 to 64, not \"0\"\n"},
        {"too many copies", Quoted(model) + " 65 -o " + Quoted(out), 2,
         "fig2d: K takes a whole number of copies a side from 1 to 64, not \"65\"\n"},
        {"not a number", Quoted(model) + " 2x -o " + Quoted(out), 2,
         "fig2d: K takes a whole number of copies a side from 1 to 64, not \"2x\"\n"},
        {"not STEP", Quoted(model) + " 2 -o " + Quoted(dir.File("grid.brep")), 2,
         "fig2d: cannot write \"" + dir.File("grid.brep") + "\": a grid is written as a STEP assembly (.step, .stp)\n"},
        {"not a model", Quoted(dir.File("words.step")) + " 2 -o " + Quoted(out), 1,
         "fig2d: \"" + dir.File("words.step") + "\" is not a STEP, IGES or BREP model\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zeltest::ToolRun run = Fig2d("model grid " + c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.output);
        // All cases share these two paths, so a file left by one case would also fail the cases
        // after it. The second path is the target of the "not STEP" case.
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(dir.File("grid.brep")));
    }
}

// Reads the file in binary, so comparisons are byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Documents of the bench assembly for the batch tests, in each test's own folder (the tests may
// run at once).
class Fig2dBatch : public testing::Test {
protected:
    // Populates one document and copies it, so all six hold the same bytes and must regenerate
    // alike. The batch tests depend on that when they compare several outputs with one single run.
    // A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        m_model = m_documents.File("bench.step");
        ASSERT_TRUE(zeltest::WriteBenchAssembly(m_model));
        const std::string first = Document(1);
        const zeltest::ToolRun made = Fig2d("populate " + Quoted(m_model) + " --view top -o " + Quoted(first));
        ASSERT_EQ(made.status, 0) << made.output;
        for (int i = 2; i <= 6; ++i)
            std::filesystem::copy_file(first, Document(i));
    }
    // The number keeps the file names distinct, which a batch needs because it names each output
    // after its document's file name.
    std::string Document(int i) const { return m_documents.File("doc" + std::to_string(i) + ".z2d"); }

    ScratchDir m_documents{"fig2d-batch-documents"};
    std::string m_model;
};

// Places the two bad documents between good ones, so a batch that stopped at the first failure
// would lose the lines and outputs that follow.
TEST_F(Fig2dBatch, ABrokenDocumentFailsAloneAndTheOthersAreRegenerated)
{
    ScratchDir dir("fig2d-batch");
    const std::string broken = dir.File("broken.z2d");
    std::ofstream(broken) << "<not a figure";
    const std::string missing = dir.File("missing.z2d");
    const std::string out = dir.File("out");
    // What a single regeneration of a document says is what its report in the batch holds.
    const zeltest::ToolRun single =
        Fig2d("regenerate " + Quoted(Document(1)) + " " + Quoted(m_model) + " -o " + Quoted(dir.File("single.z2d")));
    ASSERT_EQ(single.status, 0) << single.output;

    const zeltest::ToolRun run = Fig2d("regenerate " + Quoted(Document(1)) + " " + Quoted(broken) + " " +
                                       Quoted(Document(2)) + " " + Quoted(missing) + " " + Quoted(Document(3)) +
                                       " --model " + Quoted(m_model) + " --out-dir " + Quoted(out) + " --jobs 2");
    // One failed document is enough for exit status 1, even though the other three are written.
    EXPECT_EQ(run.status, 1) << run.output;
    struct Row {
        std::string document;
        bool regenerated;
    };
    // The rows stand in command line order. The program has to print its lines in that order too,
    // whichever of the two jobs finishes first.
    const Row rows[] = {{Document(1), true}, {broken, false}, {Document(2), true}, {missing, false}, {Document(3), true}};
    std::istringstream lines(run.output);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.document);
        const std::string name = std::filesystem::path(row.document).filename().string();
        const std::string output = out + "/" + name;
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix. The rest of the line is left open.
        EXPECT_EQ(line.rfind(row.document + ": " + (row.regenerated ? "regenerated as " + output : "failed"), 0), 0u)
            << line;
        EXPECT_EQ(std::filesystem::exists(output), row.regenerated);
        const std::string report = Contents(output + ".report.txt");
        if (row.regenerated) {
            // The single run used document 1 and another output path, yet its text must equal the
            // report of documents 2 and 3 as well. Text that named the document or the output file
            // would fail here.
            EXPECT_EQ(report, single.output);
            // Byte equality also demands that regeneration is repeatable: nothing that varies from
            // run to run may get into the document.
            EXPECT_EQ(Contents(output), Contents(dir.File("single.z2d")));
        } else {
            // A failed document has no output file but still gets a report, which holds the
            // program's error message and is pointed to by the printed line.
            EXPECT_NE(report.find("fig2d: "), std::string::npos) << report;
            EXPECT_NE(line.find("; report " + output + ".report.txt"), std::string::npos) << line;
        }
    }
    std::string total;
    ASSERT_TRUE(std::getline(lines, total));
    EXPECT_EQ(total, "total: 3 of 5 documents regenerated, 2 failed");
    // The total must be the last line, with nothing after it.
    EXPECT_FALSE(std::getline(lines, total));

    // All well: exit status 0.
    const zeltest::ToolRun good = Fig2d("regenerate " + Quoted(Document(4)) + " --model " + Quoted(m_model) +
                                        " --out-dir " + Quoted(dir.File("good")) + " --jobs 1");
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_NE(good.output.find("total: 1 of 1 documents regenerated\n"), std::string::npos) << good.output;
}

// Runs each shard as a program of its own and counts how often each document is reported over all
// shards of a list.
TEST_F(Fig2dBatch, ShardsHoldEveryDocumentExactlyOnce)
{
    ScratchDir dir("fig2d-batch-shards");
    std::string documents;
    for (int i = 1; i <= 5; ++i)
        documents += Quoted(Document(i)) + " ";
    // One shard takes the whole list, 2 and 3 divide 5 documents unevenly, and 7 exceeds their
    // number, so some shards get nothing and must still exit with status 0.
    for (const std::size_t shards : {1u, 2u, 3u, 7u}) {
        SCOPED_TRACE(shards);
        std::map<std::string, int> seen;
        for (std::size_t shard = 0; shard < shards; ++shard) {
            // Each shard writes to its own folder, so an output found there can only come from
            // that shard.
            const std::string out = dir.File("out-" + std::to_string(shards) + "-" + std::to_string(shard));
            const zeltest::ToolRun run = Fig2d("regenerate " + documents + "--model " + Quoted(m_model) +
                                               " --out-dir " + Quoted(out) + " --shard " + std::to_string(shard) +
                                               "/" + std::to_string(shards));
            EXPECT_EQ(run.status, 0) << run.output;
            std::istringstream lines(run.output);
            std::string line;
            std::size_t here = 0;
            while (std::getline(lines, line)) {
                if (line.rfind("total: ", 0) == 0)
                    continue;
                // A line without this phrase is kept whole, because the search then gives npos. It
                // counts as an extra key and upsets the check that exactly 5 were seen.
                const std::string document = line.substr(0, line.find(": regenerated as "));
                ++seen[document];
                ++here;
                EXPECT_TRUE(std::filesystem::exists(out + "/" + std::filesystem::path(document).filename().string()));
            }
            // Shards differ in size by one document at most.
            EXPECT_LE(here, (5 + shards - 1) / shards);
            // Together with the bound above, this is 5 / shards rounded down and up: 2 to 3
            // documents for 2 shards, 1 to 2 for 3, and 0 to 1 for 7.
            EXPECT_GE(here, 5 / shards);
        }
        // Must come before the loop, since seen[...] inserts a zero entry for a document that is
        // missing.
        ASSERT_EQ(seen.size(), 5u);
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(seen[Document(i)], 1) << Document(i);
    }
}

// Every case ends with status 2 and leaves no output folder behind, not even an empty one, which
// shows that the arguments are checked before anything is created.
TEST_F(Fig2dBatch, RefusesBadArgumentsBeforeAnyWork)
{
    ScratchDir dir("fig2d-batch-bad");
    const std::string out = dir.File("out");
    // Complete but for --out-dir, so each case adds that and one mistake. The first case adds
    // nothing.
    const std::string start = "regenerate " + Quoted(Document(1)) + " --model " + Quoted(m_model);
    const std::string usage =
        "usage: fig2d regenerate DOC... --model MODEL --out-dir DIR [--jobs N] [--shard I/N] [regenerate options]\n";
    struct Case {
        const char* name;
        std::string arguments;
        std::string output;
    };
    // Shards count from 0, so 3/3 is one past the last of three, and 0/0 has no valid shard at
    // all. The last case clashes because outputs are named by file name alone, so two documents
    // called doc1.z2d would share one output.
    const Case cases[] = {
        {"no output directory", start, usage},
        {"no model", "regenerate " + Quoted(Document(1)) + " --out-dir " + Quoted(out), usage},
        {"an output file", start + " --out-dir " + Quoted(out) + " -o x.z2d",
         "fig2d: unexpected argument \"-o\" (a batch writes to --out-dir)\n" + usage},
        {"shard past the last", start + " --out-dir " + Quoted(out) + " --shard 3/3",
         "fig2d: --shard takes I/N, shard I of N counted from 0 (0 <= I < N), not \"3/3\"\n"},
        {"no shards", start + " --out-dir " + Quoted(out) + " --shard 0/0",
         "fig2d: --shard takes I/N, shard I of N counted from 0 (0 <= I < N), not \"0/0\"\n"},
        {"negative shard", start + " --out-dir " + Quoted(out) + " --shard -1/2",
         "fig2d: --shard takes I/N, shard I of N counted from 0 (0 <= I < N), not \"-1/2\"\n"},
        {"no jobs", start + " --out-dir " + Quoted(out) + " --jobs 0",
         "fig2d: --jobs takes a number of processes from 1 to 1024, not \"0\"\n"},
        {"a view without its name", start + " --out-dir " + Quoted(out) + " --view",
         "fig2d: --view takes 1 value\n" + usage},
        {"one name twice", start + " " + Quoted(Document(1)) + " --out-dir " + Quoted(out),
         "fig2d: \"" + Document(1) + "\" and \"" + Document(1) + "\" would both be written to \"" + out +
             "/doc1.z2d\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zeltest::ToolRun run = Fig2d(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, c.output);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
