// Writing an output file: what replaces a file keeps its mode and owner and goes through its links;
// what is refused or fails leaves the old file and its folder as they were.
#include <zelservices/platform/storage/OutputFile.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace zelk;

namespace {

namespace fs = std::filesystem;

// Differs from everything the tests write, so finding it again proves that a file was not touched.
const std::string kOld = "old\n";

// Gives each test a folder of its own, named after the test, and removes it afterwards. Listing
// can therefore be compared with an exact set of names, and a forgotten temporary file shows up as
// an extra one.
class OutputFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        m_dir = testing::TempDir() + "output_file_test_" + info->name();
        // Clears what an interrupted earlier run may have left, which would otherwise appear in
        // Listing.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string File(const std::string& name) const { return m_dir + "/" + name; }
    // Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a
    // comparison with expected contents fails instead of throwing.
    static std::string Slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The mode is set after the bytes are written, so the umask has no effect on it and even a
    // 0444 file can be filled first.
    static void Put(const std::string& path, const std::string& bytes, mode_t mode = 0644)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        ::chmod(path.c_str(), mode);
    }
    // Follows links and keeps the permission bits together with the set-id and sticky bits. It
    // returns 0 when the file cannot be examined.
    static unsigned ModeOf(const std::string& path)
    {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
    // Every name below the folder, links not followed.
    std::set<std::string> Listing(const std::string& below = "") const
    {
        std::set<std::string> names;
        // The argument is either empty or ends in a slash, so names come out relative to the test
        // folder: "files", then "files/target".
        for (const fs::directory_entry& entry : fs::directory_iterator(m_dir + "/" + below)) {
            const std::string name = below + entry.path().filename().string();
            names.insert(name);
            // Asks about the entry itself and not what a link points to, so a link to a folder is
            // listed as one name and a link to itself cannot trap the recursion.
            if (fs::is_directory(fs::symlink_status(entry.path()))) {
                const std::set<std::string> inside = Listing(name + "/");
                names.insert(inside.begin(), inside.end());
            }
        }
        return names;
    }

    std::string m_dir;
};

TEST_F(OutputFileTest, AReplacedFileKeepsItsModeAndANewOneTakesTheUmask)
{
    // None of these modes is 0644, which a new file gets under the common umask 022, so a
    // replacement that took a fresh mode would be noticed there.
    for (const mode_t mode : {0600, 0640, 0755, 0604}) {
        SCOPED_TRACE(mode);
        Put(File("kept"), kOld, mode);
        ASSERT_TRUE(WriteOutputFile(File("kept"), "new"));
        EXPECT_EQ(Slurp(File("kept")), "new");
        EXPECT_EQ(ModeOf(File("kept")), mode);
    }
    // The umask can only be read by setting it, so it is set to some value and put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_TRUE(WriteOutputFile(File("new"), "new"));
    // A mask of 022, for example, gives 0644.
    EXPECT_EQ(ModeOf(File("new")), 0666u & ~mask);
    EXPECT_EQ(Listing(), (std::set<std::string>{"kept", "new"}));
}

TEST_F(OutputFileTest, AReplacedFileKeepsItsOwnerWhereThatIsAllowed)
{
    // Giving a file away needs privileges, so without root the setup itself would fail.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    Put(File("theirs"), kOld, 0644);
    // Both ids differ from root's 0, so a new file that simply belonged to the running user would
    // fail the checks below.
    ASSERT_EQ(::chown(File("theirs").c_str(), 65534, 65534), 0);
    ASSERT_TRUE(WriteOutputFile(File("theirs"), "new"));
    struct stat info {};
    ASSERT_EQ(::stat(File("theirs").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(OutputFileTest, LinksAreWrittenThroughToTheFileTheyName)
{
    fs::create_directories(File("files"));
    fs::create_directories(File("links"));
    Put(File("files/target"), kOld, 0600);
    // A link to a link, each relative to its own folder.
    fs::create_symlink("../files/target", File("links/first"));
    // The name is resolved from links/, so the chain runs links/second, links/first, files/target.
    // Resolving it from the test folder or the working directory would miss the file.
    fs::create_symlink("first", File("links/second"));
    ASSERT_TRUE(WriteOutputFile(File("links/second"), "new"));
    EXPECT_EQ(Slurp(File("files/target")), "new");
    EXPECT_EQ(ModeOf(File("files/target")), 0600u);
    // The links must still hold their old text. Replacing the name that was given, instead of the
    // file at the end of the chain, would have turned links/second into a regular file.
    EXPECT_EQ(fs::read_symlink(File("links/first")), "../files/target");
    EXPECT_EQ(fs::read_symlink(File("links/second")), "first");
    // A link to no file makes the file it names.
    fs::create_symlink("../files/made", File("links/dangling"));
    ASSERT_TRUE(WriteOutputFile(File("links/dangling"), "made"));
    EXPECT_EQ(Slurp(File("files/made")), "made");
    EXPECT_TRUE(fs::is_symlink(File("links/dangling")));
    // Covers both folders, so a temporary left beside the link or beside its target would be
    // found.
    EXPECT_EQ(Listing(), (std::set<std::string>{"files", "files/target", "files/made", "links", "links/first",
                                                 "links/second", "links/dangling"}));
}

TEST_F(OutputFileTest, RefusalsNameTheFileAndTheCauseAndChangeNothing)
{
    Put(File("input"), kOld);
    Put(File("read-only"), kOld, 0444);
    fs::create_directories(File("folder"));
    // A second name for the same file. Comparing paths would not reveal it as the input; the
    // identity of the file has to be compared.
    fs::create_hard_link(File("input"), File("hard-link"));
    fs::create_symlink("input", File("soft-link"));
    fs::create_symlink("loop", File("loop"));
    // The description is only the cause; the loop puts the common start with the quoted path
    // before it.
    struct Case {
        const char* name;
        std::string path;
        OutputFileStatus status;
        std::string description;
    };
    const Case cases[] = {
        {"folder", File("folder"), OutputFileStatus::IsDirectory, "is a directory"},
        {"name ending in a slash", File("new/"), OutputFileStatus::IsDirectory, "names a folder"},
        {"missing folder", File("missing/out"), OutputFileStatus::FolderMissing,
         "the folder \"" + File("missing") + "\" does not exist"},
        {"a file as a folder", File("input/out"), OutputFileStatus::FolderMissing, "a part of the path is not a folder"},
        {"the input", File("input"), OutputFileStatus::SameAsInput, "it is an input of the command"},
        {"a hard link to the input", File("hard-link"), OutputFileStatus::SameAsInput,
         "it is the input \"" + File("input") + "\" of the command"},
        {"a link to the input", File("soft-link"), OutputFileStatus::SameAsInput,
         "it is the input \"" + File("input") + "\" of the command"},
        {"a device", "/dev/null", OutputFileStatus::NotRegularFile, "is not a regular file"},
        {"a link to itself", File("loop"), OutputFileStatus::Failed, "too many levels of symbolic links"},
        // Root may write any file, but not one with no write bit: its owner made it read-only.
        {"read-only", File("read-only"), OutputFileStatus::ReadOnly,
         ::getuid() == 0 ? "the file is read-only (mode 0444)" : "permission denied (the file is read-only for this user)"},
    };
    // Taken once before the first case, so every refusal is held against the same state, and a
    // "new" or "missing" folder made on the way would show.
    const std::set<std::string> before = Listing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same input list goes with every case, so the others must still be refused for their
        // own cause.
        const std::vector<std::string> inputs = {File("input")};
        // Each path is tried in three ways, by a check alone, by opening and by the one-call
        // write, and all must agree on the refusal.
        const OutputFileResult checked = CheckOutputFile(c.path, inputs);
        EXPECT_EQ(checked.status, c.status);
        EXPECT_EQ(checked.description, "cannot write \"" + c.path + "\": " + c.description);
        OutputFile file;
        const OutputFileResult opened = file.Open(c.path, inputs);
        EXPECT_EQ(opened.status, c.status);
        // After a refused Open the object can still be used without harm: Write returns false and
        // Commit gives back the status of the refusal.
        EXPECT_FALSE(file.Write("new", 3));
        EXPECT_EQ(file.Commit().status, c.status);
        const OutputFileResult written = WriteOutputFile(c.path, "new", inputs);
        EXPECT_EQ(written.description, checked.description);
        EXPECT_EQ(Listing(), before);
    }
    // Listing compares names only, so contents and mode are checked separately.
    EXPECT_EQ(Slurp(File("input")), kOld);
    EXPECT_EQ(Slurp(File("read-only")), kOld);
    EXPECT_EQ(ModeOf(File("read-only")), 0444u);
}

TEST_F(OutputFileTest, AFailedOrAbandonedWriteLeavesTheOldFileAndNoTemporary)
{
    Put(File("out"), kOld, 0640);
    {
        // The inner block ends the object's life before the checks at the end, so whatever its
        // destructor cleans up is gone by then.
        OutputFile file;
        ASSERT_TRUE(file.Open(File("out")));
        ASSERT_TRUE(file.Write("half", 4));
        // Dropped without a commit.
    }
    {
        OutputFile file;
        ASSERT_TRUE(file.Open(File("out")));
        ASSERT_TRUE(file.Write("half", 4));
        file.Fail(OutputFileStatus::OutOfMemory, "out of memory");
        // The first fault wins: Commit below must still report OutOfMemory, since later faults are
        // often just results of the first.
        file.Fail(OutputFileStatus::Failed, "a later fault is not the one kept");
        EXPECT_FALSE(file.IsGood());
        // A write after a fault is refused even though the one before it succeeded.
        EXPECT_FALSE(file.Write("more", 4));
        const OutputFileResult committed = file.Commit();
        EXPECT_EQ(committed.status, OutputFileStatus::OutOfMemory);
        EXPECT_EQ(committed.description, "cannot write \"" + File("out") + "\": out of memory");
    }
    EXPECT_EQ(Slurp(File("out")), kOld);
    EXPECT_EQ(ModeOf(File("out")), 0640u);
    // Checked after both blocks, so neither the abandoned nor the failed write may leave a second
    // name in the folder.
    EXPECT_EQ(Listing(), std::set<std::string>{"out"});
}

} // namespace
