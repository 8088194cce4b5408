// Opening and reading a stamp's image file beneath the host's image folder, as one step that no
// rename or symlink swapped in between can lead outside it (not installed: the scene's image
// loading uses it, and its tests reach both ways of opening).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zelk::illustration2d::imagefile {

// How a name is resolved beneath the folder: Beneath lets the kernel resolve it in one call that
// follows symlinks only while they stay beneath the folder (openat2 with RESOLVE_BENEATH), and
// falls back to Walk where that call does not exist; Walk opens one component at a time and
// follows no symlink at all.
enum class Method { Beneath, Walk };

// Whether a stored name may be looked up at all: not empty, relative, without a NUL byte or a
// ".." component.
bool IsAcceptableName(const std::string& name);

// The file of that name beneath the folder handle, opened for reading without blocking and
// without becoming the controlling terminal; -1 (errno set) when the name is not acceptable or
// cannot be opened beneath the folder. The caller closes the handle.
int OpenBeneath(int folder, const std::string& name, Method method = Method::Beneath);

// What an opened file is: which file, and whether it is a regular file of that size.
struct FileInfo {
    dev_t device = 0;
    ino_t inode = 0;
    bool regular = false;
    std::uint64_t size = 0;
};
bool Describe(int file, FileInfo& info);

// Reads the whole regular file of that size; false when it cannot be read or is no longer that
// size (a file that grew or shrank meanwhile is not taken in part).
bool ReadWhole(int file, std::uint64_t size, std::vector<std::uint8_t>& bytes);

} // namespace zelk::illustration2d::imagefile
