// Writing a file through a temporary in its folder that is renamed over it when complete.
#include <zelservices/platform/storage/OutputFile.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk {
namespace {

// As many links as the system itself follows before it answers "too many levels".
constexpr int kMaxLinks = 40;

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

OutputFileResult Fault(const std::string& path, OutputFileStatus status, const std::string& cause)
{
    return {status, "cannot write \"" + path + "\": " + cause};
}

// The status and cause of a system error while writing into folder.
OutputFileResult FromErrno(const std::string& path, const std::string& folder, int error)
{
    using S = OutputFileStatus;
    switch (error) {
    case ENOSPC: return Fault(path, S::NoSpace, "no space left on the device");
    case EDQUOT: return Fault(path, S::NoSpace, "the disk quota is exceeded");
    case EACCES:
    case EPERM: return Fault(path, S::PermissionDenied, "permission denied (the folder \"" + folder + "\" may not be written)");
    case EROFS: return Fault(path, S::PermissionDenied, "the file system is read-only");
    case EISDIR: return Fault(path, S::IsDirectory, "is a directory");
    case ENOENT: return Fault(path, S::FolderMissing, "the folder \"" + folder + "\" does not exist");
    case ENOTDIR: return Fault(path, S::FolderMissing, "a part of the path is not a folder");
    case ENOMEM: return Fault(path, S::OutOfMemory, "out of memory");
    case EFBIG: return Fault(path, S::NoSpace, "the file is too large for the device");
    case ELOOP: return Fault(path, S::Failed, "too many levels of symbolic links");
    case ENAMETOOLONG: return Fault(path, S::Failed, "the name is too long");
    default: break;
    }
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return Fault(path, S::Failed, text);
}

// The file a path names once its symbolic links are followed, its folder, and its state.
struct Target {
    std::string path;
    std::string folder;
    bool exists = false;
    struct stat info {};
};

OutputFileResult Resolve(const std::string& path, Target& target)
{
    if (path.empty())
        return Fault(path, OutputFileStatus::Failed, "no file name");
    if (path.back() == '/')
        return Fault(path, OutputFileStatus::IsDirectory, "names a folder");
    std::string current = path;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == EACCES)
                return Fault(path, OutputFileStatus::PermissionDenied,
                             "permission denied (a folder of the path may not be searched)");
            if (errno != ENOENT)
                return FromErrno(path, FolderOf(current), errno);
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            target.exists = true;
            target.info = info;
            break;
        }
        if (links == kMaxLinks)
            return FromErrno(path, FolderOf(current), ELOOP);
        char buffer[PATH_MAX];
        const ssize_t size = ::readlink(current.c_str(), buffer, sizeof buffer);
        if (size < 0 || static_cast<std::size_t>(size) == sizeof buffer)
            return FromErrno(path, FolderOf(current), size < 0 ? errno : ENAMETOOLONG);
        const std::string link(buffer, static_cast<std::size_t>(size));
        current = link.starts_with('/') ? link : FolderOf(current) + "/" + link;
    }
    target.path = current;
    target.folder = FolderOf(current);
    if (target.exists) {
        if (S_ISDIR(target.info.st_mode))
            return Fault(path, OutputFileStatus::IsDirectory, "is a directory");
        if (!S_ISREG(target.info.st_mode))
            return Fault(path, OutputFileStatus::NotRegularFile, "is not a regular file");
        return {};
    }
    struct stat folder {};
    if (::stat(target.folder.c_str(), &folder) != 0)
        return FromErrno(path, target.folder, errno);
    if (!S_ISDIR(folder.st_mode))
        return Fault(path, OutputFileStatus::FolderMissing, "\"" + target.folder + "\" is not a folder");
    return {};
}

// The refusals of CheckOutputFile on a resolved target. Rights are those of the real user, as
// the shell's own checks are; root may write any file some write bit allows, but not one whose
// mode has none (0444): that is how its owner marks a file as not to be replaced.
OutputFileResult Check(const std::string& path, const std::vector<std::string>& inputs, Target& target)
{
    OutputFileResult result = Resolve(path, target);
    if (!result)
        return result;
    if (target.exists) {
        if (::access(target.path.c_str(), W_OK) != 0) {
            if (errno == EROFS)
                return Fault(path, OutputFileStatus::ReadOnly, "the file system is read-only");
            return Fault(path, OutputFileStatus::ReadOnly, "permission denied (the file is read-only for this user)");
        }
        if (::getuid() == 0 && (target.info.st_mode & 0222) == 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(target.info.st_mode & 07777));
            return Fault(path, OutputFileStatus::ReadOnly, std::string("the file is read-only (mode ") + mode + ")");
        }
        for (const std::string& input : inputs) {
            struct stat info {};
            if (::stat(input.c_str(), &info) == 0 && info.st_dev == target.info.st_dev &&
                info.st_ino == target.info.st_ino)
                return Fault(path, OutputFileStatus::SameAsInput,
                             input == path ? std::string("it is an input of the command")
                                           : "it is the input \"" + input + "\" of the command");
        }
    }
    if (::access(target.folder.c_str(), W_OK | X_OK) != 0)
        return FromErrno(path, target.folder, errno);
    return {};
}

bool WriteAll(int fd, const char* data, std::size_t size, int& error)
{
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

#ifdef O_TMPFILE
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives the unnamed file open at fd the name; errno tells why not.
bool LinkUnnamed(int fd, const std::string& name)
{
    if (::linkat(AT_FDCWD, ProcPath(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    const int first = errno;
    if (first == EEXIST || first == ENOSPC || first == EDQUOT)
        return false;
    // Without /proc, a process allowed to may name the descriptor itself.
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    errno = first;
    return false;
}
#endif

std::string TemporaryName(const std::string& target)
{
    static std::atomic<unsigned> s_serial{0};
    return FolderOf(target) + "/" + NameOf(target) + ".saving-" + std::to_string(::getpid()) + "-" +
           std::to_string(s_serial.fetch_add(1));
}

} // namespace

OutputFileResult CheckOutputFile(const std::string& path, const std::vector<std::string>& inputs)
{
    Target target;
    return Check(path, inputs, target);
}

OutputFile::~OutputFile() { Abandon(); }

OutputFileResult OutputFile::Open(const std::string& path, const std::vector<std::string>& inputs)
{
    Abandon();
    m_result = {};
    m_path = path;
    Target target;
    m_result = Check(path, inputs, target);
    if (!m_result)
        return m_result;
    m_target = target.path;
    m_folder = target.folder;
    m_existed = target.exists;
    m_mode = target.info.st_mode & 07777;
    m_owner = target.info.st_uid;
    m_group = target.info.st_gid;
    // A new file takes the mode the user's umask gives; one replacing another is private until it
    // is given the old file's mode, so that no one reads through the temporary what the old kept.
    const mode_t mode = m_existed ? 0600 : 0666;
#ifdef O_TMPFILE
    // Open for reading too, so that it can be copied where the system will not link it.
    m_fd = ::open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    // Without /proc only a privileged process can name it later: a named temporary then.
    if (m_fd >= 0 && ::access(ProcPath(m_fd).c_str(), F_OK) != 0 && ::geteuid() != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
#endif
    if (m_fd < 0) {
        m_temporary = TemporaryName(m_target);
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (m_fd < 0) {
            const int error = errno;
            m_temporary.clear();
            SetErrno(error);
        }
    }
    return m_result;
}

bool OutputFile::Write(const void* data, std::size_t size)
{
    if (!IsGood())
        return false;
    int error = 0;
    if (!WriteAll(m_fd, static_cast<const char*>(data), size, error))
        SetErrno(error);
    return IsGood();
}

void OutputFile::Fail(OutputFileStatus status, std::string_view cause) { SetFault(status, std::string(cause)); }

void OutputFile::SetFault(OutputFileStatus status, const std::string& cause)
{
    if (m_result)
        m_result = Fault(m_path, status, cause);
}

void OutputFile::SetErrno(int error)
{
    if (m_result)
        m_result = FromErrno(m_path, m_folder, error);
}

OutputFileResult OutputFile::Commit()
{
    if (m_fd < 0 && m_result)
        SetFault(OutputFileStatus::Failed, "the file was not opened");
    if (m_result && ::fsync(m_fd) != 0)
        SetErrno(errno);
    if (m_result && m_existed) {
        // The owner can be kept by a privileged process only; the group where the user is in it.
        if (::fchown(m_fd, m_owner, m_group) != 0)
            (void)!::fchown(m_fd, static_cast<uid_t>(-1), m_group);
        // After the owner, since a change of owner clears the set-id bits.
        if (::fchmod(m_fd, m_mode) != 0)
            SetErrno(errno);
    }
#ifdef O_TMPFILE
    if (m_result && m_temporary.empty()) {
        // A new file takes its name at once where it can; an old one, or a new one that cannot,
        // is named beside the target and renamed over it.
        if (m_existed || !LinkUnnamed(m_fd, m_target)) {
            if (!m_existed && (errno == ENOSPC || errno == EDQUOT)) {
                SetErrno(errno);
            } else {
                m_temporary = TemporaryName(m_target);
                if (!NameTemporary(m_temporary)) {
                    const int error = errno;
                    m_temporary.clear();
                    SetErrno(error);
                }
            }
        }
    }
#endif
    if (m_fd >= 0) {
        // Network file systems may report a failed write only now.
        if (::close(m_fd) != 0 && errno != EINTR)
            SetErrno(errno);
        m_fd = -1;
    }
    if (m_result && !m_temporary.empty()) {
        if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0)
            SetErrno(errno);
        else
            m_temporary.clear();
    }
    if (!m_result) {
        Abandon();
        return m_result;
    }
    // The new name is durable once its folder is.
    const int folder = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return m_result;
}

#ifdef O_TMPFILE
bool OutputFile::NameTemporary(const std::string& name)
{
    if (LinkUnnamed(m_fd, name))
        return true;
    if (errno == EEXIST || errno == ENOSPC || errno == EDQUOT)
        return false;
    // The system will not link it: a copy under the name instead, made as the temporary was.
    const int copy = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (copy < 0)
        return false;
    int error = 0;
    bool ok = true;
    char buffer[1 << 16];
    for (off_t at = 0; ok;) {
        const ssize_t got = ::pread(m_fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            error = errno;
            break;
        }
        ok = WriteAll(copy, buffer, static_cast<std::size_t>(got), error);
        at += got;
    }
    struct stat info {};
    if (ok && ::fstat(m_fd, &info) == 0) {
        if (::fchown(copy, info.st_uid, info.st_gid) != 0)
            (void)!::fchown(copy, static_cast<uid_t>(-1), info.st_gid);
        ok = ::fchmod(copy, info.st_mode & 07777) == 0 && ::fsync(copy) == 0;
        error = ok ? 0 : errno;
    }
    if (!ok) {
        ::close(copy);
        ::unlink(name.c_str());
        errno = error;
        return false;
    }
    ::close(m_fd);
    m_fd = copy;
    return true;
}
#endif

void OutputFile::Abandon()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

OutputFileResult WriteOutputFile(const std::string& path, std::string_view bytes, const std::vector<std::string>& inputs)
{
    OutputFile file;
    if (OutputFileResult opened = file.Open(path, inputs); !opened)
        return opened;
    file.Write(bytes.data(), bytes.size());
    return file.Commit();
}

} // namespace zelk
