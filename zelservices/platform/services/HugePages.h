// Regions mapped on their own, aligned to huge pages and advised to be backed by them: for memory
// of many megabytes whose accesses land anywhere in it. Walked in 4 KiB pages, nearly every such
// access misses the address cache as well as the data cache.
#pragma once

#include <cstddef>

namespace zelk {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Whether this system maps such regions at all; where it does not, MapHugePages answers null.
#if defined(__linux__)
inline constexpr bool kCanMapHugePages = true;
#else
inline constexpr bool kCanMapHugePages = false;
#endif

// A region of `bytes` rounded up to whole huge pages, or null where none is mapped. Huge
// pages are asked for, not promised: the region works in small pages too.
void* MapHugePages(std::size_t bytes) noexcept;

// Gives back a region that MapHugePages returned for the same `bytes`.
void UnmapHugePages(void* region, std::size_t bytes) noexcept;

} // namespace zelk
