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

// Memory for a table of `bytes` whose probes land anywhere in it: a large one (a megabyte or
// more) is mapped on its own in huge pages, since with small pages each probe would also miss
// the processor's cache of address translations; a smaller one, which would waste most of a
// huge page, comes from operator new. Throws std::bad_alloc as operator new does.
void* AllocateTable(std::size_t bytes);
// Gives back what AllocateTable returned for the same `bytes`.
void FreeTable(void* table, std::size_t bytes) noexcept;

// Memory for a list of `bytes` that is gone through in order: a large one is mapped on its own
// as a table is, but in small pages (order needs no address cache, and the kernel may have to
// compact memory to find huge pages). Memory given back by either is kept for the next of its
// kind, up to a bound, so that a structure built again of about the same size finds its pages
// already there. Throws std::bad_alloc as operator new does.
void* AllocateList(std::size_t bytes);
// Gives back what AllocateList returned for the same `bytes`.
void FreeList(void* list, std::size_t bytes) noexcept;

// The standard allocator's form of AllocateTable, for the containers of such a table.
template <class T> struct TableAllocator {
    using value_type = T;
    TableAllocator() = default;
    template <class U> TableAllocator(const TableAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateTable(n * sizeof(T))); }
    void deallocate(T* table, std::size_t n) noexcept { FreeTable(table, n * sizeof(T)); }
    template <class U> bool operator==(const TableAllocator<U>&) const noexcept { return true; }
};

// The same for AllocateList.
template <class T> struct ListAllocator {
    using value_type = T;
    ListAllocator() = default;
    template <class U> ListAllocator(const ListAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateList(n * sizeof(T))); }
    void deallocate(T* list, std::size_t n) noexcept { FreeList(list, n * sizeof(T)); }
    template <class U> bool operator==(const ListAllocator<U>&) const noexcept { return true; }
};

} // namespace zelk
