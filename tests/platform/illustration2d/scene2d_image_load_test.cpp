// Loading stamp images beneath the host's image folder: the name resolved and the file opened in
// one step that a swapped symlink or FIFO cannot lead astray or block, names with NUL bytes, and
// the batch of one reading that reads each file once and bounds the bytes read in all.
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <zelservices/platform/illustration2d/ImageFile.h>
#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/Kernel.h>

#include "tests/support/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace zelk;
using namespace zelk::illustration2d;
namespace fs = std::filesystem;

// A fresh folder removed with everything in it at the end of the test.
class Scratch {
public:
    Scratch()
    {
        // mkdtemp writes the unique name over the six X characters, so the pattern has to be a
        // modifiable string, and it is read as the path only after the call.
        std::string pattern = (fs::temp_directory_path() / "zel-image-load-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~Scratch()
    {
        std::error_code ignored;
        // The error_code overload reports a failure without an exception, which must not leave a
        // destructor. Symlinks are removed themselves and not followed, so a link pointing back up
        // the tree does no harm.
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }
    void Write(const fs::path& relative, const std::string& bytes) const
    {
        // An output stream does not create folders, so the parents come first. The stream is a
        // temporary and closes at the end of its statement, leaving the file complete for the next
        // reader.
        fs::create_directories((m_path / relative).parent_path());
        std::ofstream(m_path / relative, std::ios::binary | std::ios::trunc) << bytes;
    }

private:
    fs::path m_path;
};

using zeltest::CountingEvent;

// Answers an empty string when the stamp has no image or the image has no data, so callers can
// compare without checking for null.
std::string BytesOf(const SmartPtr<Stamp2D>& stamp)
{
    if (!stamp->GetImage() || !stamp->GetImage()->GetImageData())
        return "";
    const std::vector<std::uint8_t>& bytes = stamp->GetImage()->GetImageData()->GetBytes();
    return std::string(bytes.begin(), bytes.end());
}

// Sets the name only; the image stays empty until a load completes.
SmartPtr<Stamp2D> StampNaming(const std::string& name)
{
    SmartPtr<Stamp2D> stamp = MakeSmart<Stamp2D>();
    stamp->SetImageFilename(Symbol(name));
    return stamp;
}

// ---------------------------------------------------------------------------------------------
// Opening beneath the folder, both ways

TEST(ImageFileOpen, BothWaysStayBeneathTheFolderAndNeverBlock)
{
    Scratch root;
    const fs::path folder = root.Path() / "images";
    root.Write("images/a.png", "inside");
    root.Write("images/deep/b.png", "deeper");
    root.Write("secret.png", "outside");
    // The three links differ in where they lead: out.png to a file outside, up to the folder
    // above, and alias.png, by a relative target, to a file beside it.
    fs::create_symlink(root.Path() / "secret.png", folder / "out.png");
    fs::create_directory_symlink(root.Path(), folder / "up");
    fs::create_symlink("a.png", folder / "alias.png");
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);

    struct Case {
        const char* name;
        // A std::string and not a plain pointer, because one name carries a NUL byte inside it.
        std::string file;
        const char* beneath; // what each way reads, or null when it refuses
        const char* walk;
    };
    // Empty and "." parts of a name are accepted, while ".." is refused even where the path would
    // end inside the folder. The NUL case is given its length of 8: cut at the NUL it would name
    // a.png and read "inside".
    const Case cases[] = {
        {"a file", "a.png", "inside", "inside"},
        {"a file below", "deep//./b.png", "deeper", "deeper"},
        {"a symlink out", "out.png", nullptr, nullptr},
        {"through a symlinked folder out", "up/secret.png", nullptr, nullptr},
        // The walk follows no symlink at all.
        {"a symlink that stays inside", "alias.png", "inside", nullptr},
        {"a NUL byte cuts nothing short", std::string("a.png\0/x", 8), nullptr, nullptr},
        {"going up", "deep/../a.png", nullptr, nullptr},
        {"absolute", (folder / "a.png").string(), nullptr, nullptr},
    };
    // O_PATH gives a descriptor that serves as the starting point for opening names, not for
    // reading the folder.
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto method : {imagefile::Method::Beneath, imagefile::Method::Walk}) {
            const char* expected = method == imagefile::Method::Beneath ? c.beneath : c.walk;
            const int fd = imagefile::OpenBeneath(dir, c.file, method);
            imagefile::FileInfo info;
            std::vector<std::uint8_t> bytes;
            // The order matters: info is filled by Describe before its size is used, and nothing
            // is read unless the file is regular. A refusal at any step ends the chain.
            const bool read = fd >= 0 && imagefile::Describe(fd, info) && info.regular &&
                              imagefile::ReadWhole(fd, info.size, bytes);
            if (fd >= 0)
                ::close(fd);
            // Null and a failed read both become "(refused)", so that the two sides compare as
            // strings.
            EXPECT_EQ(read ? std::string(bytes.begin(), bytes.end()) : std::string("(refused)"),
                      expected ? expected : "(refused)")
                << (method == imagefile::Method::Beneath ? "beneath" : "walk");
        }
    }
    // A FIFO opens at once for reading without a writer, and is not a regular file.
    for (auto method : {imagefile::Method::Beneath, imagefile::Method::Walk}) {
        const int fd = imagefile::OpenBeneath(dir, "pipe.png", method);
        // The open itself succeeds, which leaves it to the caller to check for a regular file
        // before reading.
        ASSERT_GE(fd, 0);
        imagefile::FileInfo info;
        EXPECT_TRUE(imagefile::Describe(fd, info));
        EXPECT_FALSE(info.regular);
        ::close(fd);
    }
    ::close(dir);
}

// ---------------------------------------------------------------------------------------------
// Swaps while loading

// Loads the name n times on the kernel's queue while another thread keeps swapping what stands
// at swapped; answers the distinct outcomes ("inside", "(refused)", ...).
std::vector<std::string> LoadWhileSwapping(const fs::path& folder, const std::string& name, int loads,
                                           const std::function<void(bool)>& swap)
{
    // Written by this thread and read by the swapper, hence atomic.
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (bool state = false; !stop.load(); state = !state)
            swap(state);
    });
    std::vector<std::string> outcomes;
    {
        ScopedKernel kernel;
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        scene->SetImageFolder(folder.string());
        for (int i = 0; i < loads; ++i) {
            // A new stamp and a new event for each load, so that an image or a result from an
            // earlier round cannot be taken for this one.
            SmartPtr<Stamp2D> stamp = StampNaming(name);
            SmartPtr<CountingEvent> done = MakeSmart<CountingEvent>();
            scene->LoadImage(stamp, done.get());
            // Runs the queued load to its end, after which the event holds the outcome.
            kernel->RunPending();
            const std::string outcome = done->last == BaseAsyncEvent::EVENT_COMPLETED ? BytesOf(stamp) : "(refused)";
            if (std::find(outcomes.begin(), outcomes.end(), outcome) == outcomes.end())
                outcomes.push_back(outcome);
        }
    }
    // Must be set before the join, which would otherwise wait for a loop that does not end.
    stop = true;
    swapper.join();
    return outcomes;
}

// Swaps what the two paths name in one step, so that each of them always names something.
void Exchange(const fs::path& a, const fs::path& b)
{
    ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

TEST(Scene2DImageLoadRace, AFolderSwappedForASymlinkNeverLeadsOutside)
{
    Scratch root;
    const fs::path folder = root.Path() / "images";
    root.Write("images/sub/img.png", "inside");
    root.Write("elsewhere/img.png", "outside");
    fs::create_directory_symlink(root.Path() / "elsewhere", root.Path() / "link");
    // sub is, in turn, the real folder and a symlink to the folder outside, swapped in one step.
    const auto swap = [&](bool) { Exchange(folder / "sub", root.Path() / "link"); };
    // The swap has to fall within a load to matter, so the load is repeated 20000 times. Both
    // "inside" and a refusal are fine, depending on which folder stood there at that moment.
    const std::vector<std::string> outcomes = LoadWhileSwapping(folder, "sub/img.png", 20000, swap);
    for (const std::string& outcome : outcomes)
        EXPECT_NE(outcome, "outside");
}

TEST(Scene2DImageLoadRace, AFileSwappedForAFifoNeverBlocksTheQueue)
{
    Scratch root;
    const fs::path folder = root.Path() / "images";
    root.Write("images/img.png", "inside");
    // The FIFO starts outside the image folder and gets in only by the exchange.
    ASSERT_EQ(::mkfifo((root.Path() / "pipe.png").c_str(), 0600), 0);
    // The state is not needed: exchanging twice restores the start, so repeated calls alternate by
    // themselves.
    const auto swap = [&](bool) { Exchange(folder / "img.png", root.Path() / "pipe.png"); };
    // Runs on another thread, so that a load stuck on the FIFO shows as a timeout here and does
    // not hang the test.
    auto loading = std::async(std::launch::async, [&] { return LoadWhileSwapping(folder, "img.png", 5000, swap); });
    if (loading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "a load blocked on the FIFO";
        // Let the blocked open go on, so that the test can end.
        for (const fs::path& fifo : {folder / "img.png", root.Path() / "pipe.png"}) {
            // Opening the FIFO for writing releases a reader blocked in its open. O_NONBLOCK makes
            // this open fail at once when no reader waits. Both paths are tried because either may
            // hold the FIFO, and the regular file is not truncated by being opened.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
    }
    // Waits for the loads to finish, so it has to come after the blocked open was released.
    for (const std::string& outcome : loading.get())
        EXPECT_TRUE(outcome == "inside" || outcome == "(refused)") << outcome;
}

TEST(Scene2DImageLoad, ANameWithANulByteIsRefused)
{
    Scratch root;
    root.Write("ok.png", "ok");
    ScopedKernel kernel;
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    scene->SetImageFolder(root.Path().string());
    // Nine characters: "ok.png", the NUL and "/x". Cut at the NUL, the name would be that of an
    // existing file and the load would succeed.
    SmartPtr<Stamp2D> stamp = StampNaming(std::string("ok.png\0/x", 9));
    SmartPtr<CountingEvent> done = MakeSmart<CountingEvent>();
    // The answer is true although the load fails later; the failure arrives through the event.
    EXPECT_TRUE(scene->LoadImage(stamp, done.get()));
    kernel->RunPending();
    EXPECT_EQ(done->completions, 1);
    EXPECT_EQ(done->last, BaseAsyncEvent::EVENT_FAILED);
    EXPECT_FALSE(stamp->GetImage());
}

// ---------------------------------------------------------------------------------------------
// One reading's batch

TEST(Scene2DImageLoad, ABatchReadsEachFileOnceAndSharesItsBytes)
{
    Scratch root;
    root.Write("one.png", std::string(1000, 'a'));
    // A hard link gives the same file a second name, so the batch must recognise the file and not
    // just the spelling.
    ASSERT_EQ(::link((root.Path() / "one.png").c_str(), (root.Path() / "same.png").c_str()), 0);
    ScopedKernel kernel;
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    scene->SetImageFolder(root.Path().string());
    SmartPtr<ImageLoadBatch> batch = scene->NewImageLoadBatch();
    std::vector<SmartPtr<Stamp2D>> stamps;
    // Three spellings for one file, with repeats. All six loads are queued before any runs.
    for (const char* name : {"one.png", "one.png", "./one.png", "same.png", "one.png", "one.png"}) {
        stamps.push_back(StampNaming(name));
        scene->LoadImage(stamps.back(), nullptr, batch);
    }
    kernel->RunPending();
    EXPECT_EQ(batch->GetFilesRead(), 1u);
    // 1000 and not 6000: a repeated load adds nothing to the total.
    EXPECT_EQ(batch->GetBytesRead(), 1000u);
    for (const SmartPtr<Stamp2D>& stamp : stamps) {
        ASSERT_TRUE(stamp->GetImage());
        // Compares the data objects themselves and not their contents, so equal copies would fail.
        EXPECT_EQ(stamp->GetImage()->GetImageData(), stamps.front()->GetImage()->GetImageData());
    }
}

TEST(Scene2DImageLoad, ABatchStaysWithinItsLimits)
{
    Scratch root;
    for (const char* name : {"a.png", "b.png", "c.png"})
        root.Write(name, std::string(100, name[0]));
    // One byte more than the limit of 100 for a single file.
    root.Write("big.png", std::string(101, 'x'));
    struct Case {
        const char* name;
        ImageLoadLimits limits;
        std::vector<const char*> loads;
        std::vector<bool> loaded;
    };
    // The limits are the bytes for one file, then for the whole batch. With 250, a and b make 200
    // and c would make 300, so c is refused; a is then loaded again because its bytes are already
    // there. With 200, b lands exactly on the limit and is admitted.
    const Case cases[] = {
        {"the total admits two files", {100, 250}, {"a.png", "b.png", "c.png", "a.png"}, {true, true, false, true}},
        {"exactly at the total", {100, 200}, {"a.png", "b.png", "c.png"}, {true, true, false}},
        {"one file over the file limit", {100, 1000}, {"big.png", "a.png"}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedKernel kernel;
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        scene->SetImageFolder(root.Path().string());
        scene->SetImageLoadLimits(c.limits);
        SmartPtr<ImageLoadBatch> batch = scene->NewImageLoadBatch();
        std::vector<SmartPtr<CountingEvent>> events;
        std::vector<SmartPtr<Stamp2D>> stamps;
        for (const char* name : c.loads) {
            stamps.push_back(StampNaming(name));
            events.push_back(MakeSmart<CountingEvent>());
            scene->LoadImage(stamps.back(), events.back().get(), batch);
        }
        kernel->RunPending();
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            EXPECT_EQ(static_cast<bool>(stamps[i]->GetImage()), c.loaded[i]) << c.loads[i] << " at " << i;
            // A refused load reports back as well, and no load reports twice.
            EXPECT_EQ(events[i]->completions, 1);
        }
        EXPECT_LE(batch->GetBytesRead(), c.limits.max_total_bytes);
    }
}

} // namespace
