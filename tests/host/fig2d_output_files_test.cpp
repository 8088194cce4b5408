// Every fig2d command that writes a file, run as a program over an output already there: a refused
// or failed write (read-only, an input, a folder, a missing folder, a full disk, a kill, memory run
// out) leaves the old file whole and no temporary beside it; a write keeps the replaced file's mode
// and writes through a symbolic link; a model's format follows its extension.
#include "tests/host/HostTestSupport.h"
#include "tests/support/Fig2dRun.h"

#include <BRepTools.hxx>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zeltest::Fig2d;
using zeltest::Quoted;
using zeltest::ScratchDir;
using zeltest::ToolRun;

// Matches none of the formats LooksWhole knows, so a test can tell the old content from a finished
// write.
const std::string kOld = "the old file, which must stay whole\n";
// What the write-sample commands write beside their output.
const std::string kStamp = "sample-stamp.png";

// Reads in binary, byte for byte. A file that cannot be opened reads as an empty string, so a
// comparison with kOld also fails when the file has vanished.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the caller changes its mode or starts fig2d. Truncating an existing file keeps its mode.
void Put(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask keeps the
// permission bits with set-id and sticky; 0 stands for a path that cannot be read.
unsigned ModeOf(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Names only, one level deep, hidden ones included, so a temporary shows up whatever it is called.
// A set makes listings comparable whatever order the folder is read in. A missing folder throws.
std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The files the commands read: a BREP model of three boxes, a document populated from it, and the
// sample document.
struct Inputs {
    std::string model, document, sample;
};

// One command that writes a file: its arguments with {model}, {doc}, {sample} and {out} to fill in.
struct Writer {
    // Shown in the trace of a failed check, and nowhere used to choose behaviour.
    const char* name;
    const char* arguments;
    const char* extension;           // of its output
    // Lets the test of refused outputs try each input in turn as the output; a command that reads
    // no file has an empty list.
    std::vector<const char*> inputs; // the placeholders of the files it reads
    bool draws;                      // needs the renderer
};

const std::vector<Writer>& Writers()
{
    // A command added here is picked up by each test that walks the table. Its arguments must end
    // up valid for the shared inputs, and its extension must be one LooksWhole knows. The last
    // field follows what the command needs, not what it writes: one row that writes a .doc has it
    // set too.
    static const std::vector<Writer> writers = {
        {"document write-sample", "document write-sample -o {out}", ".doc", {}, false},
        {"content write-sample", "content write-sample -o {out}", ".fig", {}, false},
        {"identities write-sample", "identities write-sample -o {out}", ".ids", {}, false},
        {"document upgrade", "document upgrade {sample} -o {out}", ".doc", {"{sample}"}, false},
        {"document edit", "document edit {sample} --background '#ff0000' -o {out}", ".doc", {"{sample}"}, true},
        {"populate", "populate {model} --poly -o {out}", ".doc", {"{model}"}, false},
        {"document edit-parts", "document edit-parts {doc} --hide 1 -o {out}", ".doc", {"{doc}"}, false},
        {"regenerate", "regenerate {doc} {model} --poly -o {out}", ".doc", {"{doc}", "{model}"}, false},
        {"model edit as BREP", "model edit {model} --remove 1 -o {out}", ".brep", {"{model}"}, false},
        {"model edit as STEP", "model edit {model} --remove 1 -o {out}", ".step", {"{model}"}, false},
        {"render SVG", "render {doc} -o {out}", ".svg", {"{doc}"}, true},
        {"render PNG", "render {doc} -o {out}", ".png", {"{doc}"}, true},
        {"render PDF", "render {doc} -o {out}", ".pdf", {"{doc}"}, true},
    };
    return writers;
}

bool Available(const Writer& writer)
{
#ifdef ZEL_HAVE_RENDER
    (void)writer;
    // With the renderer built in, each writer can run; the cast above only quiets the warning
    // about an unused parameter.
    return true;
#else
    return !writer.draws;
#endif
}

std::string InputPath(const std::string& placeholder, const Inputs& inputs)
{
    // Whatever is neither {model} nor {doc} gives the sample, so {out} must be dealt with before
    // calling this, as Arguments does.
    return placeholder == "{model}" ? inputs.model : placeholder == "{doc}" ? inputs.document : inputs.sample;
}

std::string Arguments(const Writer& writer, const Inputs& inputs, const std::string& out)
{
    // Each placeholder is replaced once, at its first place. For example "regenerate {doc} {model}
    // --poly -o {out}" ends as the command with three quoted paths; a placeholder the command
    // lacks is passed over.
    std::string text = writer.arguments;
    for (const char* placeholder : {"{model}", "{doc}", "{sample}", "{out}"}) {
        const std::size_t at = text.find(placeholder);
        if (at != std::string::npos)
            text.replace(at, std::strlen(placeholder),
                         Quoted(std::string(placeholder) == "{out}" ? out : InputPath(placeholder, inputs)));
    }
    return text;
}

ToolRun RunWriter(const Writer& writer, const Inputs& inputs, const std::string& out, const std::string& prefix = "")
{
    // The prefix goes in front of the program's name, which lets a test run the same command as
    // another user. It has to bring its own trailing space.
    return Fig2d(Arguments(writer, inputs, out), prefix);
}

// Whether the bytes are a whole file of the format the extension names.
bool LooksWhole(const std::string& bytes, const std::string& extension)
{
    // Trailing blanks and line ends are skipped before the tail is compared, so a final newline
    // does not matter. Bytes that are empty or all blanks have no end and fail.
    auto ends = [&](std::string_view tail) {
        const std::size_t end = bytes.find_last_not_of(" \r\n");
        return end != std::string::npos && std::string_view(bytes).substr(0, end + 1).ends_with(tail);
    };
    // Checking the start and the end together catches a file cut short as well as one of the wrong
    // kind.
    if (extension == ".doc" || extension == ".fig" || extension == ".ids")
        return bytes.starts_with("<?xml") && ends("</content>");
    if (extension == ".svg")
        return bytes.find("<svg") != std::string::npos && ends("</svg>");
    // The IEND chunk closes a PNG. It is searched for and not matched as a tail, since its
    // checksum bytes come after the name.
    if (extension == ".png")
        return bytes.starts_with("\x89PNG") && bytes.find("IEND") != std::string::npos;
    if (extension == ".pdf")
        return bytes.starts_with("%PDF") && ends("%%EOF");
    if (extension == ".step")
        return bytes.starts_with("ISO-10303-21") && ends("END-ISO-10303-21;");
    // When the header is absent, find returns npos, the largest size, so the comparison with 64
    // also fails for a missing header and no separate test is needed.
    if (extension == ".brep")
        return bytes.find("CASCADE Topology") < 64 && ends("0");
    return false;
}

// The inputs, made once for all the tests of this file that one process runs (tests run in
// processes of their own at the same time), and removed when it ends.
const Inputs& SharedInputs()
{
    // Deletes the folder when the process ends. The error code keeps a failed removal from
    // throwing out of the destructor, which would end the program.
    struct Remover {
        fs::path folder;
        ~Remover()
        {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    };
    // Constructed before the inputs, since making them reads its folder. The process id in the
    // name keeps test processes that run at the same time out of each other's files.
    static const Remover remover{fs::path(ZEL_BINARY_DIR) / "host-test-scratch" /
                                 ("output-files-inputs-" + std::to_string(::getpid()))};
    // The lambda runs on the first call and later calls get the same paths. It uses EXPECT and not
    // ASSERT because ASSERT returns without a value, which a function returning Inputs cannot do.
    static const Inputs inputs = [] {
        const fs::path& folder = remover.folder;
        // An earlier process may have had the same id and been stopped before it could tidy up, so
        // the folder is emptied first.
        fs::remove_all(folder);
        fs::create_directories(folder);
        Inputs made;
        made.model = (folder / "boxes.brep").string();
        made.document = (folder / "boxes.doc").string();
        made.sample = (folder / "sample.doc").string();
        // Three separate boxes, so that commands which remove or hide part 1 still have parts left
        // to write.
        zelhost::OcctModel model = zeltest::BrepModel(
            {zeltest::Box(0, 0, 0, 10, 10, 10), zeltest::Box(20, 0, 0, 5, 5, 5), zeltest::Box(0, 20, 0, 8, 4, 2)});
        std::string message;
        EXPECT_TRUE(model.Write(made.model, message)) << message;
        // The document is populated from the model just written, so the model must come first, and
        // regenerate later gets a document and model that belong together.
        const ToolRun populated = Fig2d("populate " + Quoted(made.model) + " --poly -o " + Quoted(made.document));
        EXPECT_EQ(populated.status, 0) << populated.output;
        const ToolRun sample = Fig2d("document write-sample -o " + Quoted(made.sample));
        EXPECT_EQ(sample.status, 0) << sample.output;
        return made;
    }();
    return inputs;
}

// What a refused or failed write must leave: the old file as it was, and nothing else new.
void ExpectUntouched(const std::string& out, const std::string& old, unsigned mode, const std::set<std::string>& before)
{
    // The listing passed in must be taken after the old file is in place and before the command
    // runs. Comparing it whole catches a leftover temporary and also a sample stamp written
    // although the output was refused.
    EXPECT_EQ(Slurp(out), old);
    EXPECT_EQ(ModeOf(out), mode);
    EXPECT_EQ(Listing(fs::path(out).parent_path().string()), before);
}

// Runs check for each command that writes, in a folder of its own below dir.
template <class Check> void ForEachWriter(const ScratchDir& dir, Check check)
{
    // Folders are numbered 1, 2, 3 and so on over the writers that run; skipped ones use up no
    // number.
    int number = 0;
    for (const Writer& writer : Writers()) {
        if (!Available(writer))
            continue;
        SCOPED_TRACE(writer.name);
        const std::string folder = dir.File(std::to_string(++number));
        fs::create_directories(folder);
        // The check is a function of its own, so an ASSERT that fails in it ends only this
        // writer's turn and the loop goes on to the next.
        check(writer, folder);
    }
}

TEST(Fig2dOutputFiles, RefusedOutputsAreLeftWhole)
{
    // Asked for before the first command runs, so a failure to make the inputs is reported on its
    // own and not under a writer's name.
    const Inputs& inputs = SharedInputs();
    ScratchDir dir("refused");
    ForEachWriter(dir, [&](const Writer& writer, const std::string& folder) {
        const std::string ext = writer.extension;

        // A file its owner made read-only: refused for everyone, root included.
        const std::string readOnly = folder + "/read-only" + ext;
        // The content goes in before the mode is lowered, because an ordinary user could not open
        // a 0444 file for writing.
        Put(readOnly, kOld);
        ::chmod(readOnly.c_str(), 0444);
        std::set<std::string> before = Listing(folder);
        ToolRun run = RunWriter(writer, inputs, readOnly);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("cannot write \"" + readOnly + "\": "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("read-only"), std::string::npos) << run.output;
        ExpectUntouched(readOnly, kOld, 0444, before);

        // The folder's name carries the output's extension, so that a command which looks at the
        // extension gets past that and has to notice that the path is a directory.
        const std::string directory = folder + "/folder" + ext;
        fs::create_directory(directory);
        // Taken again, as the folder has gained an entry since the last listing.
        before = Listing(folder);
        run = RunWriter(writer, inputs, directory);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("\"" + directory + "\": is a directory"), std::string::npos) << run.output;
        EXPECT_TRUE(fs::is_directory(directory));
        // A temporary could be left inside the directory or beside it, so both places are checked.
        EXPECT_TRUE(fs::is_empty(directory));
        EXPECT_EQ(Listing(folder), before);

        const std::string missing = folder + "/missing/out" + ext;
        run = RunWriter(writer, inputs, missing);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("the folder \"" + folder + "/missing\" does not exist"), std::string::npos)
            << run.output;
        // The command must not create the missing folder on its way to failing.
        EXPECT_FALSE(fs::exists(folder + "/missing"));

        // An input as the output, by its own name where the command takes that name, and through a link.
        for (const char* placeholder : writer.inputs) {
            const std::string input = InputPath(placeholder, inputs);
            SCOPED_TRACE(input);
            const std::string original = Slurp(input);
            std::vector<std::string> outputs;
            // An input can be named directly only when its extension is the one this command
            // writes: "document upgrade" can be given sample.doc itself, while "render SVG" reads
            // a .doc and is tried through the link alone.
            if (fs::path(input).extension() == ext)
                outputs.push_back(input);
            const std::string link = folder + "/input-link" + ext;
            // A command with two inputs, such as regenerate, comes round twice with the same link
            // name, and create_symlink throws if the name is taken. Removing a symbolic link
            // leaves the file it points to.
            fs::remove(link);
            fs::create_symlink(input, link);
            outputs.push_back(link);
            for (const std::string& out : outputs) {
                run = RunWriter(writer, inputs, out);
                EXPECT_EQ(run.status, 1) << run.output;
                EXPECT_NE(run.output.find("cannot write \"" + out + "\": it is "), std::string::npos) << run.output;
                EXPECT_NE(run.output.find("input"), std::string::npos) << run.output;
                // The inputs are shared by all the writers, so damage done here would also upset
                // the commands that follow.
                EXPECT_EQ(Slurp(input), original);
            }
            // Checked apart from the content: replacing the link by a file of its own would leave
            // the input whole and still be wrong.
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(fs::read_symlink(link), input);
        }
    });
}

// A file the user may not write is not replaced even where the folder would let the user replace it
// (a rename over it is allowed there).
TEST(Fig2dOutputFiles, AnotherUsersFileIsNotReplaced)
{
    // Only root can both own the file and start fig2d under another user id, so other users skip
    // the test.
    if (::getuid() != 0 || !fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root and setpriv to run fig2d as another user";
    const Inputs& inputs = SharedInputs();
    ScratchDir dir("other-user");
    // The supplementary groups are dropped too; otherwise the program could keep access through a
    // group of root's.
    const std::string prefix = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
    ForEachWriter(dir, [&](const Writer& writer, const std::string& folder) {
        ::chmod(folder.c_str(), 0777);
        // The folder is open to everyone, while the file lets others read but not write. Creating
        // and renaming are thus permitted, and only the file's own mode stands in the way.
        const std::string out = folder + "/owned-by-root" + writer.extension;
        Put(out, kOld);
        ::chmod(out.c_str(), 0644);
        const std::set<std::string> before = Listing(folder);
        const ToolRun run = RunWriter(writer, inputs, out, prefix);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("cannot write \"" + out + "\": permission denied"), std::string::npos) << run.output;
        ExpectUntouched(out, kOld, 0644, before);
        struct stat info {};
        ASSERT_EQ(::stat(out.c_str(), &info), 0);
        // A file put in its place by rename would belong to user 65534, so the owner shows a
        // replacement even if bytes and mode had been copied.
        EXPECT_EQ(info.st_uid, 0u);
    });
}

// A small file system of its own, mounted for one test and taken down after it.
class SmallDisk {
public:
    // The size is passed on as tmpfs mount data, such as "size=256k". A failed mount is no error
    // here: the object is made anyway, and the test must ask IsMounted before using it, or it
    // would fill the disk that holds the scratch folder.
    SmallDisk(const std::string& point, const char* size) : m_point(point)
    {
        fs::create_directories(point);
        m_mounted = ::getuid() == 0 && ::mount("tmpfs", point.c_str(), "tmpfs", 0, size) == 0;
    }
    ~SmallDisk()
    {
        // A lazy unmount takes the mount out of the tree at once, even if something still has a
        // file open on it.
        if (m_mounted)
            ::umount2(m_point.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same point a second time.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool IsMounted() const { return m_mounted; }

    // Fills the free space with the file, to the last block.
    void Fill(const std::string& path) const
    {
        // Whole blocks go first for speed, then single bytes use up what a short last write left.
        // A full disk makes write return -1, which ends each loop; so does a descriptor of -1 from
        // a failed open.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }

private:
    std::string m_point;
    bool m_mounted = false;
};

TEST(Fig2dOutputFiles, AFullDiskLeavesTheOldFileWhole)
{
    const Inputs& inputs = SharedInputs();
    ScratchDir dir("full-disk");
    // Declared after the scratch folder and so destroyed before it, which unmounts the disk before
    // the folder around it is removed.
    const SmallDisk disk(dir.File("disk"), "size=256k");
    if (!disk.IsMounted())
        GTEST_SKIP() << "a small tmpfs can be mounted by root only (mount -t tmpfs); not mounted here";
    // A plain loop and not ForEachWriter, because the writers take turns on one small disk and not
    // in folders of their own.
    for (const Writer& writer : Writers()) {
        if (!Available(writer))
            continue;
        SCOPED_TRACE(writer.name);
        const std::string out = dir.File("disk/out") + writer.extension;
        const std::string filler = dir.File("disk/filler");
        // The old file has to be written before the disk is filled, or there would be no room for
        // it.
        Put(out, kOld);
        ::chmod(out.c_str(), 0640);
        disk.Fill(filler);
        // Includes the filler, so the set after the failed write must hold exactly the output and
        // the filler.
        const std::set<std::string> before = Listing(dir.File("disk"));
        const ToolRun run = RunWriter(writer, inputs, out);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("cannot write \"" + out + "\": no space left on the device"), std::string::npos)
            << run.output;
        ExpectUntouched(out, kOld, 0640, before);
        // Both files go, so the next writer starts with an empty disk and its old file fits.
        fs::remove(out);
        fs::remove(filler);
    }
}

TEST(Fig2dOutputFiles, AWriteKeepsTheModeAndWritesThroughALink)
{
    const Inputs& inputs = SharedInputs();
    ScratchDir dir("kept");
    ForEachWriter(dir, [&](const Writer& writer, const std::string& folder) {
        fs::create_directories(folder + "/links");
        fs::create_directories(folder + "/files");
        const std::string ext = writer.extension;
        // These two commands also write a stamp beside their output, which the listings at the end
        // must allow for. "identities write-sample" is not among them.
        const bool stamps = std::string(writer.arguments).starts_with("document write-sample") ||
                            std::string(writer.arguments).starts_with("content write-sample");

        // Mode 0600 is narrower than a newly created file usually gets, so a replacement that did
        // not take over the old mode would show.
        const std::string private_ = folder + "/files/private" + ext;
        Put(private_, kOld);
        ::chmod(private_.c_str(), 0600);
        ToolRun run = RunWriter(writer, inputs, private_);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(ModeOf(private_), 0600u);
        EXPECT_TRUE(LooksWhole(Slurp(private_), ext));

        // Target and link are kept in separate folders, so the listings tell what was written
        // beside the link from what was written beside the target.
        const std::string target = folder + "/files/target" + ext;
        const std::string link = folder + "/links/link" + ext;
        Put(target, kOld);
        ::chmod(target.c_str(), 0640);
        // A relative link is resolved from the folder that holds it, here links, and not from the
        // working directory of the command.
        fs::create_symlink("../files/target" + ext, link);
        run = RunWriter(writer, inputs, link);
        ASSERT_EQ(run.status, 0) << run.output;
        // Renaming a new file onto the link's own name would turn it into a plain file and leave
        // the target old; these checks cover both halves.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), "../files/target" + ext);
        EXPECT_TRUE(LooksWhole(Slurp(target), ext));
        EXPECT_EQ(ModeOf(target), 0640u);
        std::set<std::string> links = {"link" + ext}, files = {"private" + ext, "target" + ext};
        // The comma makes one statement of the two insertions, so the condition governs both. The
        // stamp goes beside the name given on the command line, hence one in links; the one in
        // files comes from the first write.
        if (stamps)
            links.insert(kStamp), files.insert(kStamp);
        EXPECT_EQ(Listing(folder + "/links"), links);
        EXPECT_EQ(Listing(folder + "/files"), files);
    });
}

TEST(Fig2dOutputFiles, AModelIsWrittenInTheFormatOfItsExtension)
{
    ScratchDir dir("model-format");
    const std::string brep = dir.File("boxes.brep"), step = dir.File("bench.step");
    ASSERT_TRUE(BRepTools::Write(zeltest::Box(0, 0, 0, 1, 1, 1), brep.c_str()));
    ASSERT_TRUE(zeltest::WriteBenchAssembly(step));
    struct Case {
        const char* name;
        std::string input;
        std::string output;
        zelhost::ModelFormat format; // of the file written
        std::size_t parts;
    };
    // With no edit options the command simply converts. Together the cases cover long, short and
    // capital extensions; the part counts follow from the inputs, 1 for the box and 3 for the
    // bench.
    const Case cases[] = {
        {"BREP as STEP", brep, dir.File("a.step"), zelhost::ModelFormat::Step, 1},
        {"BREP as STEP, short extension", brep, dir.File("b.stp"), zelhost::ModelFormat::Step, 1},
        {"STEP as BREP, capitals", step, dir.File("c.BREP"), zelhost::ModelFormat::Brep, 3},
        {"STEP as STEP", step, dir.File("d.STEP"), zelhost::ModelFormat::Step, 3},
        {"BREP as IGES", brep, dir.File("e.iges"), zelhost::ModelFormat::Iges, 1},
        {"STEP as IGES, short extension", step, dir.File("e2.igs"), zelhost::ModelFormat::Iges, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Fig2d("model edit " + Quoted(c.input) + " -o " + Quoted(c.output));
        ASSERT_EQ(run.status, 0) << run.output;
        // The result is read back through the library, so a file that merely carries the right
        // extension does not pass.
        zelhost::OcctModel model;
        std::string message;
        ASSERT_TRUE(model.Read(c.output, message)) << message;
        EXPECT_EQ(model.GetFormat(), c.format);
        EXPECT_EQ(model.GetParts().size(), c.parts);
    }
    // A BREP model written as STEP keeps its parts' names.
    const ToolRun parts = Fig2d("model parts " + Quoted(dir.File("a.step")));
    // The nine characters are the number, a tab and "Solid 1"; the identity path after them is
    // left out of the comparison.
    EXPECT_EQ(parts.output.substr(0, 9), "1\tSolid 1") << parts.output;

    // Only the last extension counts, so "f.brep.txt" is refused like an unknown one, and "g" has
    // none. The status is 2, as for a bad argument, and not the 1 of a write that fails.
    for (const char* other : {"e.obj", "f.brep.txt", "g"}) {
        SCOPED_TRACE(other);
        const ToolRun run = Fig2d("model edit " + Quoted(brep) + " -o " + Quoted(dir.File(other)));
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_EQ(run.output, "fig2d: cannot write \"" + dir.File(other) +
                                  "\": a model is written as STEP (.step, .stp), IGES (.iges, .igs) or BREP (.brep)\n");
        EXPECT_FALSE(fs::exists(dir.File(other)));
    }
}

// Starts fig2d with the arguments, its output discarded.
pid_t Start(const std::vector<std::string>& arguments)
{
    // The program is run directly and not through a shell, so the process id returned is fig2d's
    // own and a signal sent to it reaches the writer.
    std::vector<std::string> words = {ZEL_BINARY_DIR "/tools/fig2d"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const pid_t child = ::fork();
    // The child must not return into the test. If execv fails it leaves through _exit, which skips
    // the destructors of static objects; a normal exit would run the Remover and delete inputs the
    // parent still uses.
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // These point into the strings of words, which stay alive and unmoved until execv takes
        // over; execv needs the closing null pointer.
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

// Waits for the child and returns the raw wait status, for use with macros such as WIFSIGNALED. It
// is 0 only for a normal exit with code 0. A wait interrupted by a signal is tried again.
int Finish(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(Fig2dOutputFiles, AKilledWriteLeavesTheOldFileOrTheNewOneAndNoTemporary)
{
    ScratchDir dir("killed");
    // Inputs large enough that a kill often lands while the output is being written.
    const std::string sample = dir.File("in/big.doc"), model = dir.File("in/many.brep");
    fs::create_directories(dir.File("in"));
    ASSERT_EQ(Fig2d("document write-sample --elements 8000 -o " + Quoted(sample)).status, 0);
    BRep_Builder builder;
    TopoDS_Compound boxes;
    builder.MakeCompound(boxes);
    // Twenty boxes to a row, one unit wide and two apart, so none touch. Box 47, for instance,
    // stands at x 14, y 4 and is 3 high.
    for (int i = 0; i < 200; ++i)
        builder.Add(boxes, zeltest::Box(i % 20 * 2, i / 20 * 2, 0, 1, 1, 1 + i % 3));
    ASSERT_TRUE(BRepTools::Write(boxes, model.c_str()));
    struct Case {
        const char* name;
        std::vector<std::string> arguments; // "OUT" stands for the output
        bool draws;
    };
    const Case cases[] = {
        {"document write-sample", {"document", "write-sample", "--elements", "8000", "-o", "OUT"}, false},
        {"model edit", {"model", "edit", model, "--remove", "1", "-o", "OUT"}, false},
        {"render SVG", {"render", sample, "-o", "OUT"}, true},
    };
    // A fixed seed gives the same series of fractions on each run; only the machine's speed
    // changes where the kills land.
    std::mt19937 random(7);
    for (const Case& c : cases) {
#ifndef ZEL_HAVE_RENDER
        if (c.draws)
            continue;
#endif
        SCOPED_TRACE(c.name);
        // Chosen by the first letter of the case's name: m gives .brep, r gives .svg, the rest
        // .doc. A new case needs a name that fits.
        const std::string ext = c.name[0] == 'm' ? ".brep" : c.name[0] == 'r' ? ".svg" : ".doc";
        const std::string reference = dir.File("reference" + ext);
        // Works on a copy of the arguments, so each run can be given a path of its own.
        auto with = [&](const std::string& path) {
            std::vector<std::string> arguments = c.arguments;
            for (std::string& word : arguments)
                if (word == "OUT")
                    word = path;
            return arguments;
        };
        // One undisturbed run supplies both the time to spread the kills over and the bytes of a
        // finished file. Later results are compared with it byte for byte, so these commands must
        // write the same output each time.
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Finish(Start(with(reference))), 0);
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string complete = Slurp(reference);
        int killed = 0;
        for (int run = 0; run < 10; ++run) {
            // A fresh folder for each run, so that a leftover belongs to the run that reports it.
            const std::string folder = dir.File(std::string("out-") + c.name + "-" + std::to_string(run));
            fs::create_directories(folder);
            Put(folder + "/out" + ext, kOld);
            const pid_t child = Start(with(folder + "/out" + ext));
            // Waits between a tenth and the whole of the measured time: if the full run took 200
            // ms, the kill comes after 20 to 200 ms.
            std::this_thread::sleep_for(std::uniform_real_distribution<double>(0.1, 1.0)(random) * took);
            ::kill(child, SIGKILL);
            // A child that ended before the signal does not count as killed. It remains a zombie
            // until Finish collects it, so its process id cannot have passed to another process by
            // then.
            killed += WIFSIGNALED(Finish(child)) ? 1 : 0;
            const std::string left = Slurp(folder + "/out" + ext);
            EXPECT_TRUE(left == kOld || left == complete) << "run " << run << ": " << left.size() << " bytes";
            std::set<std::string> names = Listing(folder);
            // The stamp may be there or not, depending on when the kill came, so it is taken out
            // before the names are compared.
            names.erase(kStamp);
            EXPECT_EQ(names, std::set<std::string>{"out" + ext}) << "run " << run;
        }
        // Timing varies with the machine's load; enough kills must land for the case to mean something.
        EXPECT_GE(killed, 4) << "runs must be killed before they end";
    }
}

#ifndef ZEL_SANITIZED
// Memory limits from where fig2d cannot start to where it draws the picture: at every limit the
// output is the old file or the whole picture, and a drawing that runs out says so and names the file.
TEST(Fig2dOutputFiles, MemoryRunningOutWhileDrawingLeavesTheOldFileWhole)
{
#ifndef ZEL_HAVE_RENDER
    // The skip returns from the test at run time; what follows is still compiled.
    GTEST_SKIP() << "fig2d is built without the renderer (cairo)";
#endif
    ScratchDir dir("memory");
    const std::string sample = dir.File("sample.doc");
    ASSERT_EQ(Fig2d("document write-sample --elements 2000 -o " + Quoted(sample)).status, 0);
    for (const char* ext : {".png", ".svg", ".pdf"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir.File(std::string("out") + ext), reference = dir.File(std::string("whole") + ext);
        // The widest PNG, so that its pixels are most of what drawing it takes.
        const std::string arguments =
            "render " + Quoted(sample) + " --width " + (std::string(ext) == ".png" ? "4096" : "1200") + " -o ";
        ASSERT_EQ(Fig2d(arguments + Quoted(reference)).status, 0);
        const std::string whole = Slurp(reference);
        // The ends of a bisection, in the unit ulimit -v takes: 16 MiB is assumed to fail and 2
        // GiB to be enough, and neither is tried. The first limit is (16384 + 2097152) / 2 =
        // 1056768 KiB.
        std::uint64_t fails = 16 << 10, draws = 2 << 20; // KiB
        bool saidWhy = false;
        Put(out, kOld);
        // An empty name gives the scratch folder itself. The old output and the reference picture
        // are both there by now, so they belong to the expected set.
        const std::set<std::string> before = Listing(dir.File(""));
        // The shift binds tighter than the comparison, so this stops once the gap is 16 MiB or
        // less. From 127 times that, it takes seven runs.
        while (draws - fails > 16 << 10) {
            const std::uint64_t limit = (fails + draws) / 2;
            // Put back each time, since a run that succeeds replaces it with the picture.
            Put(out, kOld);
            // The limit is set in the shell that starts fig2d, so it holds for this run and not
            // for the test program.
            const ToolRun run = Fig2d(arguments + Quoted(out), "ulimit -v " + std::to_string(limit) + "; ");
            const std::string left = Slurp(out);
            if (run.status == 0) {
                // The length is compared with the reference and not the bytes; LooksWhole checks
                // the start and the end.
                EXPECT_TRUE(LooksWhole(left, ext) && left.size() == whole.size()) << limit << " KiB";
                draws = limit;
            } else {
                EXPECT_TRUE(left == kOld) << limit << " KiB: " << run.output;
                // Remembered over all the limits, because at the lowest ones fig2d may fail before
                // it can say anything; one failure that names the file is enough.
                saidWhy = saidWhy || run.output.find("cannot write \"" + out + "\": ") != std::string::npos;
                fails = limit;
            }
            EXPECT_EQ(Listing(dir.File("")), before) << limit << " KiB";
        }
        // Asked of the PNG only, whose large pixel buffer makes running out during the drawing
        // likely to fall on one of the limits tried.
        if (std::string(ext) == ".png") {
            EXPECT_TRUE(saidWhy) << "a picture too large for the memory names its file";
        }
    }
}
#endif

} // namespace
