// The render, edit and select commands of fig2d on a stored sample document: edits through the
// operation handler with undos and redos, what the saved document then holds, pictures in each
// format, and bad command lines.
#include "samples/builder/SampleDocument.h"
#include "tests/support/ContentTestSupport.h"
#include "tests/support/Fig2dRun.h"

#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/services/Kernel.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace zelk;
using namespace zelk::illustration2d;
namespace fs = std::filesystem;
using zeltest::Fig2d;
using zeltest::Quoted;

namespace {

// Walks the whole tree and lets the visitor append to the vector it was given by reference. Hidden
// elements come back too, which the checks below on IsHidden() rely on.
std::vector<SmartPtr<Element2D>> Elements(Scene2D& scene)
{
    std::vector<SmartPtr<Element2D>> all;
    GatherElementsVisitor gather(all, 0);
    scene.GetDocument2D()->GetTree()->Accept(gather);
    return all;
}

// Gathers the tree afresh on each call and searches it in order. Without a match the result is a
// null pointer: the deletion checks test for that, while the other callers dereference it directly
// and so need the element to exist.
SmartPtr<Element2D> WithId(Scene2D& scene, unsigned id)
{
    for (const auto& e : Elements(scene))
        if (e->GetId() == id)
            return e;
    return {};
}

// Builds the sample document in process and saves it, so that each test runs the command on a file
// and then loads what the command wrote. The googletest runner makes a new fixture object per
// test, so kernel, ids and folder start fresh every time.
class Fig2dDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Tests within one process run one after the other and can share the name, since
        // TearDown empties it.
        m_dir = fs::temp_directory_path() / ("zel-fig2d-document-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        m_document = (m_dir / "sample.fig2d").string();
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        // A failed ASSERT in SetUp makes googletest skip the test body but still call TearDown, so
        // the folder is removed in that case as well.
        ASSERT_TRUE(zelsamples::BuildSampleDocument(scene, *zelsamples::SampleFigureContent({})));
        // Counted before any edit, so that a test can expect this number plus its own edits.
        m_deltas = scene->GetDocument2D()->GetDeltas().size();
        // Three visible polylines of the figure, by id.
        for (const auto& e : Elements(*scene))
            if (e->GetTypeBit() == Element2D::PolylineTypeBit && !e->IsHidden() && !e->IsTemporary() && e->GetId() &&
                m_ids.size() < 3 && e->GetParent() && !e->GetParent()->IsHidden())
                m_ids.push_back(e->GetId());
        // The tests index m_ids[0] to m_ids[2] without a check, so a sample with fewer suitable
        // polylines has to stop here. Elements with id 0 were passed over, as the tests name
        // elements to the command by id.
        ASSERT_EQ(m_ids.size(), 3u);
        ASSERT_TRUE(scene->GetDocument2D()->SaveDeltas(m_document));
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Loads into a new scene, independent of the one the document was built in. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value; after a failed load
    // the caller therefore still gets a scene and goes on with it.
    SmartPtr<Scene2D> Load(const std::string& path)
    {
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        int status = -1;
        EXPECT_TRUE(zelsamples::LoadSampleDocument(scene, path, status));
        EXPECT_EQ(status, BaseAsyncEvent::EVENT_COMPLETED);
        return scene;
    }
    // The result is not quoted. Callers wrap it in Quoted for a command line and use it as it is
    // for file access.
    std::string Path(const char* name) const { return (m_dir / name).string(); }

    zeltest::AnnotationModel m_model{true};
    // Outlives the scenes, which are local to SetUp and the test bodies and are released before
    // the fixture's members are destroyed.
    ScopedKernel m_kernel;
    fs::path m_dir;
    std::string m_document;
    std::size_t m_deltas = 0;
    std::vector<unsigned> m_ids;
};

} // namespace

// Three edits are made, the last two undone and one redone: 3 - 2 + 1 = 2 records remain on top of
// the sample's own. Undo works backwards, so the background goes first and the deletion second,
// and the redo brings back the deletion.
TEST_F(Fig2dDocument, EditsUndosAndRedosAreSavedWithTheDeltaList)
{
    const std::string out = Path("edited.fig2d");
    // Two ids in one --hide make one operation, hence a single "done: Hide" and a single record
    // for both elements.
    std::string ids = std::to_string(m_ids[0]) + "," + std::to_string(m_ids[1]);
    zeltest::ToolRun run = Fig2d("document edit " + Quoted(m_document) + " --hide " + ids + " --delete " +
                                 std::to_string(m_ids[2]) + " --background '#336699' --undo 2 --redo 1 -o " +
                                 Quoted(out));
    ASSERT_EQ(run.status, 0) << run.output;
    // Compared as a whole, so an additional message or a changed order of steps fails the test
    // too.
    EXPECT_EQ(run.output, "done: Hide\ndone: Delete\ndone: Background Colour\nundone: Background Colour\n"
                          "undone: Delete\nredone: Delete\nwrote " + out + " with " + std::to_string(m_deltas + 2) +
                          " deltas\n");
    SmartPtr<Scene2D> edited = Load(out);
    EXPECT_EQ(edited->GetDocument2D()->GetDeltas().size(), m_deltas + 2);
    EXPECT_TRUE(WithId(*edited, m_ids[0])->IsHidden());
    EXPECT_TRUE(WithId(*edited, m_ids[1])->IsHidden());
    EXPECT_FALSE(WithId(*edited, m_ids[2])) << "deleted";
    // The source document gives the background that the undo should have led back to.
    SmartPtr<Scene2D> original = Load(m_document);
    SmartPtr<Setting2D> before = original->GetDocument2D()->GetTree()->FindSetting(BaseSettingValue2D::BackgroundColorKey);
    SmartPtr<Setting2D> after = edited->GetDocument2D()->GetTree()->FindSetting(BaseSettingValue2D::BackgroundColorKey);
    // The sample may or may not store a background, so presence has to agree before values are
    // compared. It is an ASSERT because the code below dereferences both settings once the first
    // is found.
    ASSERT_EQ(before != nullptr, after != nullptr);
    if (before) {
        EXPECT_EQ(*after->GetValueAs<Color>(), *before->GetValueAs<Color>()) << "the colour change was undone";
    }
}

// Options take effect in the order they are written, so a later one can name an element that is
// already gone. Such a command has to fail as a whole and leave no output, even if other ids in
// the same list could be edited, as b in the "delete then show" row.
TEST_F(Fig2dDocument, AnEditOfAnElementAnEarlierOptionDeletedIsRefused)
{
    const std::string a = std::to_string(m_ids[0]), b = std::to_string(m_ids[1]);
    struct Case {
        const char* name;
        std::string options;
        const char* says; // empty: the edit succeeds
    };
    const Case cases[] = {
        {"delete then hide", "--delete " + a + " --hide " + a, "was deleted by the earlier --delete"},
        {"delete twice", "--delete " + a + " --delete " + a, "was deleted by the earlier --delete"},
        {"delete then isolate", "--delete " + a + "," + b + " --isolate " + b, "was deleted by the earlier --delete"},
        {"delete then show", "--hide " + b + " --delete " + a + " --show " + b + "," + a,
         "was deleted by the earlier --delete"},
        // A deletion would pass over the hidden element and save a record that deletes nothing.
        {"hide then delete", "--hide " + a + " --delete " + a, "is hidden, and a deletion passes over hidden"},
        // Another element than the one deleted is still there to edit.
        {"delete then hide another", "--delete " + a + " --hide " + b, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Path("contradicting.fig2d");
        // All rows share one output name. Removing it first means that a file found after the run
        // was written by this row.
        fs::remove(out);
        zeltest::ToolRun run = Fig2d("document edit " + Quoted(m_document) + " " + c.options + " -o " + Quoted(out));
        if (!*c.says) {
            ASSERT_EQ(run.status, 0) << run.output;
            SmartPtr<Scene2D> edited = Load(out);
            // Every record of the saved document, those of the sample included, must find its
            // target again when loaded.
            for (const Delta2DReport& report : edited->GetDocument2D()->ReportDeltas())
                EXPECT_EQ(report.resolution, Delta2D::Resolution::Resolved) << report.type.view();
            // The deleted element must be missing and the other one present but hidden, so the
            // second option was carried out after the first.
            EXPECT_FALSE(WithId(*edited, m_ids[0]));
            EXPECT_TRUE(WithId(*edited, m_ids[1])->IsHidden());
            continue;
        }
        // Refused edits end with 1, unlike the 2 that a missing output or a malformed colour gets
        // in the tests further down.
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("nothing saved"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(out)) << "nothing is saved";
    }
}

// Runs two commands in a row, the second reading what the first wrote, so --show-all has to lift
// hiding that came from a stored file and not from its own command line.
TEST_F(Fig2dDocument, IsolateShowAllAndSelect)
{
    const std::string out = Path("isolated.fig2d");
    zeltest::ToolRun run =
        Fig2d("document edit " + Quoted(m_document) + " --isolate " + std::to_string(m_ids[0]) + " -o " + Quoted(out));
    ASSERT_EQ(run.status, 0) << run.output;
    SmartPtr<Scene2D> isolated = Load(out);
    EXPECT_FALSE(WithId(*isolated, m_ids[0])->IsHidden());
    EXPECT_TRUE(WithId(*isolated, m_ids[1])->IsHidden());
    run = Fig2d("document edit " + Quoted(out) + " --show-all -o " + Quoted(Path("shown.fig2d")));
    ASSERT_EQ(run.status, 0) << run.output;
    // The temporary scene from Load lives until the end of the full expression, long enough for
    // the lookup and the check.
    EXPECT_FALSE(WithId(*Load(Path("shown.fig2d")), m_ids[1])->IsHidden());

    run = Fig2d("document select " + Quoted(m_document));
    ASSERT_EQ(run.status, 0) << run.output;
    // Only the form of the listing is checked, not its numbers, so changes to the sample figure do
    // not break the test.
    EXPECT_NE(run.output.find("instance "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" selectable items\n"), std::string::npos);
}

// The suffix of the output name picks the format; the rest of the command line is the same for all
// three.
TEST_F(Fig2dDocument, RendersEveryFormat)
{
    for (const char* name : {"picture.svg", "picture.png", "picture.pdf"}) {
        SCOPED_TRACE(name);
        zeltest::ToolRun run = Fig2d("render " + Quoted(m_document) + " -o " + Quoted(Path(name)) + " --width 320");
        ASSERT_EQ(run.status, 0) << run.output;
        // A picture is as wide as asked; a PDF page is the paper (A4 landscape) in points.
        const bool pdf = std::string(name) == "picture.pdf";
        // The height follows from A4 landscape: 320 x 210 / 297 = 226.3, written as 226. The PDF
        // ignores --width: 297 mm / 25.4 x 72 = 841.9 and 210 mm / 25.4 x 72 = 595.3 points.
        EXPECT_NE(run.output.find(pdf ? ": 842 x 595 points" : ": 320 x 226 pixels"), std::string::npos) << run.output;
        EXPECT_GT(fs::file_size(Path(name)), 100u);
    }
    std::ifstream png(Path("picture.png"), std::ios::binary);
    // Zeroed so that a file too short to fill it fails the comparison instead of leaving undefined
    // bytes. The first byte of the PNG signature is not a letter, so the comparison starts at the
    // second.
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

// The edit commands take a colour as #RRGGBB or as r,g,b with each part from 0 to 1.
TEST_F(Fig2dDocument, BackgroundColourInEitherForm)
{
    struct Case {
        const char* colour;
        Color expected;
    };
    // The first two rows are the same colour in both forms: 0x33 is 51, and 51 / 255 = 0.2. The
    // quotes in the first row are there because a bare # at the start of a word begins a comment
    // in a shell.
    const Case cases[] = {
        {"'#336699'", Color(0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f)},
        {"0.2,0.4,0.6", Color(0.2f, 0.4f, 0.6f)},
        {"1,0,0.5", Color(1, 0, 0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        // Every row writes to the same name, so the command also has to replace an existing
        // output; the third row would show it, as its colour differs from the one before.
        const std::string out = Path("coloured.fig2d");
        zeltest::ToolRun run =
            Fig2d("document edit " + Quoted(m_document) + " --background " + c.colour + " -o " + Quoted(out));
        ASSERT_EQ(run.status, 0) << run.output;
        SmartPtr<Scene2D> edited = Load(out);
        SmartPtr<Setting2D> setting = edited->GetDocument2D()->GetTree()->FindSetting(BaseSettingValue2D::BackgroundColorKey);
        ASSERT_TRUE(setting);
        ASSERT_TRUE(setting->GetValueAs<Color>());
        EXPECT_EQ(*setting->GetValueAs<Color>(), c.expected);
    }
    // In turn: a part above 1, too few parts, too many, a part below 0 that also starts like an
    // option, five hex digits, and a hex prefix other than #. All must lead to the same message
    // naming both accepted forms.
    for (const char* bad : {"1.5,0,0", "0,0", "0,0,0,0", "-0.1,0,0", "#12345", "0x336699"}) {
        SCOPED_TRACE(bad);
        zeltest::ToolRun run = Fig2d("document edit " + Quoted(m_document) + " --background " + Quoted(bad) +
                                     " -o " + Quoted(Path("bad.fig2d")));
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find("#RRGGBB or r,g,b (each from 0 to 1)"), std::string::npos) << run.output;
    }
}

// Each row fixes the exit status together with a piece of the message, so a command that fails for
// another reason than the intended one is noticed.
TEST_F(Fig2dDocument, BadCommandLinesAndInputs)
{
    fs::path content = m_dir / "figure.fig";
    // Figure content is a valid input for render but not for document edit, and the table uses
    // this one file for both.
    ASSERT_EQ(Fig2d("content write-sample -o " + Quoted(content.string())).status, 0);
    fs::path garbage = m_dir / "garbage.fig";
    // XML that ends with its elements still open. The temporary stream is closed at the end of the
    // statement, so the file is complete on disk before the tool reads it.
    std::ofstream(garbage) << "<content version=\"1\"><n name=\"x\">";
    const std::string d = Quoted(m_document), o = " -o " + Quoted(Path("out.fig2d"));
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        const char* says;
    };
    // Undo and redo count the edits of the same command line, so with no edit before them there is
    // nothing to act on. In "1,,2" the empty place between the commas is what makes the list bad.
    const Case cases[] = {
        {"render: no output", "render " + d, 2, "usage"},
        {"render: unknown suffix", "render " + d + " -o " + Quoted(Path("x.bmp")), 2, ".svg, .png or .pdf"},
        {"render: width 0", "render " + d + " -o " + Quoted(Path("x.svg")) + " --width 0", 2, "--width"},
        {"render: missing file", "render " + Quoted(Path("none.fig")) + " -o " + Quoted(Path("x.svg")), 1, "none.fig"},
        {"render: damaged file", "render " + Quoted(garbage.string()) + " -o " + Quoted(Path("x.svg")), 1, "garbage"},
        {"render: figure content works", "render " + Quoted(content.string()) + " -o " + Quoted(Path("c.svg")), 0,
         "elements drawn"},
        {"edit: no output", "document edit " + d + " --hide 1", 2, "usage"},
        {"edit: unknown id", "document edit " + d + " --hide 999999" + o, 1, "no element with id 999999"},
        {"edit: bad ids", "document edit " + d + " --hide 1,,2" + o, 1, "separated by commas"},
        {"edit: bad colour", "document edit " + d + " --background red" + o, 2, "#RRGGBB"},
        {"edit: too many undos", "document edit " + d + " --undo 1" + o, 1, "nothing left to undo"},
        {"edit: too many redos", "document edit " + d + " --redo 1" + o, 1, "nothing left to redo"},
        {"edit: figure content", "document edit " + Quoted(content.string()) + o, 1, "not a stored document"},
        {"select: missing file", "document select " + Quoted(Path("none.fig")), 1, "none.fig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zeltest::ToolRun run = Fig2d(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}
