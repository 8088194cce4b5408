#include <zelservices/platform/services/HugePages.h>

#include <cstdint>
#include <mutex>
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

// Mapped tables given back, kept for the next ones asked: an index built again over a figure of
// about the same size (every match builds its own) takes the regions of the previous one, which
// are already backed by memory, instead of mapping new ones, whose first touch faults every page
// in and, for huge pages, may have the kernel compact memory to find them. A region serves a
// table of at most its size and at least half of it. Kept: the largest few, up to a bound.
class SpareTables {
public:
    // A spare region for `bytes` (whole pages), or null.
    void* Take(std::size_t bytes, bool huge)
    {
        const std::lock_guard lock(m_mutex);
        Region* best = nullptr;
        for (Region& spare : m_spares)
            if (spare.at && spare.huge == huge && spare.bytes >= bytes && spare.bytes / 2 <= bytes && (!best || spare.bytes < best->bytes))
                best = &spare;
        if (!best)
            return nullptr;
        if (best->bytes != bytes) {
            // A larger region must be given back whole: it is lent under its own size.
            Region* free = Free(m_lent);
            if (!free)
                return nullptr;
            *free = *best;
        }
        m_spare_bytes -= best->bytes;
        void* const at = best->at;
        *best = Region();
        return at;
    }

    // Keeps the region of `bytes` (whole pages, as asked for) if it is among the largest;
    // otherwise unmaps it, or a smaller one kept before.
    void Give(void* at, std::size_t bytes, bool huge)
    {
        const std::lock_guard lock(m_mutex);
        for (Region& lent : m_lent)
            if (lent.at == at) {
                bytes = lent.bytes;
                lent = Region();
                break;
            }
        while (bytes <= kSpareBytes) {
            Region* const free = Free(m_spares);
            if (free && m_spare_bytes + bytes <= kSpareBytes) {
                *free = {at, bytes, huge};
                m_spare_bytes += bytes;
                return;
            }
            Region* smallest = nullptr;
            for (Region& spare : m_spares)
                if (spare.at && (!smallest || spare.bytes < smallest->bytes))
                    smallest = &spare;
            if (!smallest || smallest->bytes >= bytes)
                break;
            UnmapHugePages(smallest->at, smallest->bytes);
            m_spare_bytes -= smallest->bytes;
            *smallest = Region();
        }
        UnmapHugePages(at, bytes);
    }

private:
    struct Region {
        void* at = nullptr;
        std::size_t bytes = 0;
        bool huge = false; // advised to be backed by huge pages
    };
    static constexpr std::size_t kSpareBytes = std::size_t(128) << 20;
    template <std::size_t N> static Region* Free(Region (&regions)[N])
    {
        for (Region& region : regions)
            if (!region.at)
                return &region;
        return nullptr;
    }

    std::mutex m_mutex;
    Region m_spares[32];
    std::size_t m_spare_bytes = 0;
    // The regions given out for a smaller size than theirs, with their own.
    Region m_lent[16];
};

SpareTables& Spares()
{
    // Never destroyed, so that a table freed while the program ends finds it.
    static SpareTables* const s_spares = new SpareTables;
    return *s_spares;
}

} // namespace

namespace {

void* MapRegion(std::size_t bytes, bool huge) noexcept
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
    if (huge)
        ::madvise(reinterpret_cast<void*>(aligned), regionBytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
#else
    (void)bytes;
    (void)huge;
    return nullptr;
#endif
}

void* TakeRegion(std::size_t bytes, bool huge)
{
    if (void* region = Spares().Take(WholePages(bytes), huge))
        return region;
    if (void* region = MapRegion(bytes, huge))
        return region;
    throw std::bad_alloc();
}

} // namespace

void* MapHugePages(std::size_t bytes) noexcept { return MapRegion(bytes, true); }

void UnmapHugePages(void* region, std::size_t bytes) noexcept
{
#if defined(__linux__)
    // Rounds as MapHugePages did, so the whole region goes back.
    if (region)
        ::munmap(region, WholePages(bytes));
#else
    (void)region;
    (void)bytes;
#endif
}

namespace {

// A table (huge) or a list: a large one is a region of its own, a small one from operator new.
void* Allocate(std::size_t bytes, bool huge)
{
    if (kTablesOnHugePages && bytes >= kMappedTable)
        return TakeRegion(bytes, huge);
    return ::operator new(bytes);
}

void Free(void* memory, std::size_t bytes, bool huge) noexcept
{
    if (kTablesOnHugePages && bytes >= kMappedTable) {
        if (memory)
            Spares().Give(memory, WholePages(bytes), huge);
        return;
    }
    ::operator delete(memory);
}

} // namespace

void* AllocateTable(std::size_t bytes) { return Allocate(bytes, true); }
void FreeTable(void* table, std::size_t bytes) noexcept { Free(table, bytes, true); }
void* AllocateList(std::size_t bytes) { return Allocate(bytes, false); }
void FreeList(void* list, std::size_t bytes) noexcept { Free(list, bytes, false); }

} // namespace zelk
