// Scene2D::LoadImage: reads a stamp's image file, named by stored content, from beneath the
// host's image folder on the kernel's queue; the file opening of ImageFile.h.
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <zelservices/platform/illustration2d/ImageFile.h>
#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/Image.h>
#include <zelservices/platform/services/Kernel.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zelk::illustration2d {
namespace {

// A handle closed when it goes out of scope.
class Handle {
public:
    // A negative descriptor means the handle is empty; Release leaves it so, and nothing is closed
    // for it.
    explicit Handle(int fd = -1) : m_fd(fd) {}
    ~Handle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }
    // Closes the old descriptor before taking the new one, so fd must not be the one already held.
    void Reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Opening beneath a folder

namespace imagefile {

namespace {

// O_NONBLOCK keeps the open from hanging on a named pipe without a writer; Read turns such files
// away afterwards by the regular flag of Describe.
constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The components of a relative name, without empty and "." ones.
std::vector<std::string> Components(const std::string& name)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes name.size(), so a trailing slash or an empty name gives one last empty
    // part, which is dropped: "a//./b/" yields "a" and "b".
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        std::string part = name.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// Opens "a/b/c.png" as folder a, then b from a, then the file from b. O_NOFOLLOW at each step
// makes a symbolic link fail, even one that stays inside the folder. It does not look for "..", so
// OpenBeneath must have checked the name.
int OpenByWalk(int folder, const std::string& name)
{
    const std::vector<std::string> parts = Components(name);
    if (parts.empty()) {
        errno = EISDIR;
        return -1;
    }
    // Works on a duplicate, since Reset closes each folder it leaves and the caller's descriptor
    // must stay open.
    Handle at(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (at.Get() < 0)
        return -1;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(at.Get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return -1;
        at.Reset(next);
    }
    return ::openat(at.Get(), parts.back().c_str(), kFileFlags | O_NOFOLLOW);
}

int OpenByKernel(int folder, const std::string& name, bool& unsupported)
{
    open_how how{};
    how.flags = kFileFlags;
    // RESOLVE_BENEATH fails a step that leads outside folder, but follows links that stay inside,
    // which OpenByWalk refuses.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, folder, name.c_str(), &how, sizeof how);
    // Kernels before 5.6 know no such call; some sandboxes refuse it outright.
    unsupported = fd < 0 && (errno == ENOSYS || errno == EPERM);
    return static_cast<int>(fd);
}

} // namespace

// An embedded NUL is refused because c_str() would end the name there and open a different file. A
// ".." is refused wherever it stands, so "a/../b" fails, while "..a" passes.
bool IsAcceptableName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos)
        return false;
    for (const std::string& part : Components(name))
        if (part == "..")
            return false;
    return true;
}

int OpenBeneath(int folder, const std::string& name, Method method)
{
    if (!IsAcceptableName(name)) {
        errno = EINVAL;
        return -1;
    }
    if (method == Method::Beneath) {
        bool unsupported = false;
        const int fd = OpenByKernel(folder, name, unsupported);
        // Only a missing or refused call leads to the walk; other failures, such as a file not
        // found, are final.
        if (!unsupported)
            return fd;
    }
    return OpenByWalk(folder, name);
}

// Asks the open descriptor, not the path, so the answer holds for the file that will be read even
// if the name is replaced meanwhile.
bool Describe(int file, FileInfo& info)
{
    struct stat status {};
    if (::fstat(file, &status) != 0)
        return false;
    info.device = status.st_dev;
    info.inode = status.st_ino;
    info.regular = S_ISREG(status.st_mode);
    info.size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool ReadWhole(int file, std::uint64_t size, std::vector<std::uint8_t>& bytes)
{
    bytes.resize(static_cast<std::size_t>(size));
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(file, bytes.data() + done, static_cast<std::size_t>(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::uint64_t>(got);
    }
    // One byte more would mean the file grew since its size was taken.
    std::uint8_t extra;
    for (;;) {
        const ssize_t got = ::read(file, &extra, 1);
        if (got < 0 && errno == EINTR)
            continue;
        return got == 0;
    }
}

} // namespace imagefile

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

void Finish(AsyncEvent* event, bool loaded)
{
    if (!event)
        return;
    if (loaded)
        event->Complete();
    else
        event->CompleteWithError(BaseAsyncEvent::EVENT_FAILED);
}

} // namespace

SmartPtr<zelimg::Image> ImageLoadBatch::Read(const std::string& folder, const std::string& name)
{
    if (folder.empty() || !imagefile::IsAcceptableName(name))
        return {};
    Handle dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0)
        return {};
    Handle file(imagefile::OpenBeneath(dir.Get(), name));
    imagefile::FileInfo info;
    if (file.Get() < 0 || !imagefile::Describe(file.Get(), info) || !info.regular)
        return {};
    // Device and inode identify the file, so "a.png" and "./a.png" share one image and count once.
    // The lookup comes before the limits: a file already read is served even when the batch's
    // allowance is spent.
    const std::pair<std::uint64_t, std::uint64_t> key(info.device, info.inode);
    if (auto known = m_files.find(key); known != m_files.end())
        return known->second;
    // Subtracting avoids the overflow of a sum, and the middle test keeps the subtraction from
    // wrapping. With a total of 100 and 70 read, 30 bytes pass and 31 do not.
    if (info.size > m_limits.max_file_bytes || m_bytes_read > m_limits.max_total_bytes ||
        info.size > m_limits.max_total_bytes - m_bytes_read)
        return {};
    std::vector<std::uint8_t> bytes;
    if (!imagefile::ReadWhole(file.Get(), info.size, bytes))
        return {};
    m_bytes_read += info.size;
    SmartPtr<zelimg::Image> image = MakeSmart<zelimg::Image>(std::move(bytes));
    m_files.emplace(key, image);
    return image;
}

bool Scene2D::LoadImage(const SmartPtr<Stamp2D>& stamp, AsyncEvent* event) { return LoadImage(stamp, event, nullptr); }

// True means only that the load was queued; its outcome comes through event. Without a kernel the
// event fails at once.
bool Scene2D::LoadImage(const SmartPtr<Stamp2D>& stamp, AsyncEvent* event, const SmartPtr<ImageLoadBatch>& batch)
{
    Kernel* kernel = Kernel::GetKernel();
    if (!kernel) {
        Finish(event, false);
        return false;
    }
    // An event that a SmartPtr holds is kept alive until the task has run.
    SmartPtr<AsyncEvent> keep = ShareIfHeld(event);
    SmartPtr<ImageLoadBatch> loads = batch ? batch : NewImageLoadBatch();
    // Copies the folder and holds the stamp, but not the scene, so the scene may go first. The
    // file name is read when the task runs. An event that no SmartPtr holds must be kept alive by
    // the caller until then.
    kernel->Post([stamp, folder = m_image_folder, event, keep, loads] {
        SmartPtr<zelimg::Image> data;
        if (stamp)
            data = loads->Read(folder, stamp->GetImageFilename().str());
        if (data) {
            SmartPtr<zelk::Image> image(new zelk::Image);
            image->SetImageData(data);
            stamp->SetImage(image);
        }
        // Comes after SetImage, so whoever waits on the event finds the image in place; on failure
        // the stamp keeps the image it had.
        Finish(event, static_cast<bool>(data));
    });
    return true;
}

} // namespace zelk::illustration2d
