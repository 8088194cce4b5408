#include <zelservices/platform/services/HugePages.h>

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zelk {

namespace {

std::size_t WholePages(std::size_t bytes) { return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }

// An address sanitizer build keeps every table where it checks them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kTablesOnHugePages = false;
#else
constexpr bool kTablesOnHugePages = kCanMapHugePages;
#endif
constexpr std::size_t kMappedTable = std::size_t(1) << 20;

} // namespace

void* MapHugePages(std::size_t bytes) noexcept
{
#if defined(__linux__)
    // Mapped with a page to spare, so that it can be aligned; the unaligned ends go back.
    const std::size_t regionBytes = WholePages(bytes);
    void* const mapped =
        ::mmap(nullptr, regionBytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~std::uintptr_t{kHugePageBytes - 1};
    const std::size_t head = aligned - start;
    if (head != 0)
        ::munmap(mapped, head);
    if (head != kHugePageBytes)
        ::munmap(reinterpret_cast<void*>(aligned + regionBytes), kHugePageBytes - head);
#if defined(MADV_HUGEPAGE)
    ::madvise(reinterpret_cast<void*>(aligned), regionBytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
#else
    (void)bytes;
    return nullptr;
#endif
}

void UnmapHugePages(void* region, std::size_t bytes) noexcept
{
#if defined(__linux__)
    if (region)
        ::munmap(region, WholePages(bytes));
#else
    (void)region;
    (void)bytes;
#endif
}

void* AllocateTable(std::size_t bytes)
{
    if (kTablesOnHugePages && bytes >= kMappedTable) {
        if (void* table = MapHugePages(bytes))
            return table;
        throw std::bad_alloc();
    }
    return ::operator new(bytes);
}

void FreeTable(void* table, std::size_t bytes) noexcept
{
    if (kTablesOnHugePages && bytes >= kMappedTable) {
        UnmapHugePages(table, bytes);
        return;
    }
    ::operator delete(table);
}

} // namespace zelk
