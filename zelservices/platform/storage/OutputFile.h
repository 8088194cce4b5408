// Writing a file safely: the data goes to a temporary in the target's folder that takes the
// target's name only when it is complete, so that a failed or killed write leaves the old file whole.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zelk {

enum class OutputFileStatus : std::uint8_t {
    Ok,
    IsDirectory,      // the target is a folder
    NotRegularFile,   // the target is a device, a pipe or a socket, which is not replaced
    FolderMissing,    // the target's folder does not exist (or a part of its path is not a folder)
    ReadOnly,         // the target exists and the user may not write it
    PermissionDenied, // the system refused for want of rights (the folder may not be written, say)
    SameAsInput,      // the target is one of the files the command reads
    NoSpace,          // the device, or the user's quota on it, is full
    OutOfMemory,      // the data could not be made for want of memory
    Failed,           // another fault; the description names it
};

// The outcome of checking or writing an output: true when it went well.
struct ZEL_EXPORT OutputFileResult {
    OutputFileStatus status = OutputFileStatus::Ok;
    // One line naming the file and the cause: "cannot write \"out.svg\": no space left on the device".
    std::string description;
    explicit operator bool() const { return status == OutputFileStatus::Ok; }
};

// Whether path may be written as the output of a command reading the files inputs (compared by
// device and inode, through symbolic links). Refuses a folder, a device, a missing folder, an
// existing file the real user may not write (root included when the file has no write bit at all:
// its owner marked it read-only), a folder the real user may not write, and an input.
ZEL_EXPORT OutputFileResult CheckOutputFile(const std::string& path, const std::vector<std::string>& inputs = {});

// One output being written. Open checks the target as CheckOutputFile and makes the temporary:
// unnamed where the system has it (so that nothing is left when the process dies), otherwise
// "NAME.saving-PID-N" beside the target. Commit renames it over the target, keeping the replaced
// file's mode and, where allowed, its owner; a target that is a symbolic link is written through to
// the file it names. Anything not committed is dropped with the temporary, the target untouched.
class ZEL_EXPORT OutputFile {
public:
    OutputFile() = default;
    ~OutputFile(); // abandons an output not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the target and opens its temporary; the fault when either fails.
    OutputFileResult Open(const std::string& path, const std::vector<std::string>& inputs = {});
    // Appends bytes; false once anything has failed (the first fault is kept for Commit).
    bool Write(const void* data, std::size_t size);
    // Marks the output failed for a cause of the caller's ("out of memory" while drawing, say);
    // the first fault is the one kept.
    void Fail(OutputFileStatus status, std::string_view cause);
    // True while nothing has failed.
    bool IsGood() const { return m_fd >= 0 && m_result.status == OutputFileStatus::Ok; }
    // Puts the data on the disk and gives it the target's name; the first fault otherwise, and then
    // the target is as it was and no temporary remains.
    OutputFileResult Commit();
    // Drops the temporary; the target is untouched.
    void Abandon();

private:
    // Gives the unnamed temporary the name (a link, or a copy where the system refuses the link).
    bool NameTemporary(const std::string& name);
    void SetFault(OutputFileStatus status, const std::string& cause);
    void SetErrno(int error);

    std::string m_path;      // as the caller named it, for messages
    std::string m_target;    // the file replaced: the path with symbolic links followed
    std::string m_folder;    // the target's folder
    std::string m_temporary; // the named temporary; empty while the temporary has no name
    bool m_existed = false;
    mode_t m_mode = 0;
    uid_t m_owner = 0;
    gid_t m_group = 0;
    int m_fd = -1;
    OutputFileResult m_result;
};

// Writes the bytes to path as OutputFile does, in one call.
ZEL_EXPORT OutputFileResult WriteOutputFile(const std::string& path, std::string_view bytes,
                                            const std::vector<std::string>& inputs = {});

} // namespace zelk
