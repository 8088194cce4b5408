#include <zelservices/platform/services/MemoryPool.h>

#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace zelk {
namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = 33; // classes 1 to 32: pooled sizes up to 512 bytes
constexpr std::size_t kSlabBytes = 64 * 1024;

struct FreeBlock {
    FreeBlock* next;
};

// What threads share: the slabs (kept for the life of the process) and the blocks that threads
// which ended left behind.
struct Shared {
    std::mutex mutex;
    std::array<FreeBlock*, kClasses> free{};
    std::vector<void*> slabs;
};

Shared& TheShared()
{
    static Shared* shared = new Shared; // outlives every static object that frees into it
    return *shared;
}

// Each thread's free lists. Plain data, so that they stay usable after the thread's guard has
// handed them back (frees from destructors that run later go to the shared lists).
thread_local std::array<FreeBlock*, kClasses> t_free{};
thread_local bool t_ended = false;

struct ThreadGuard {
    ~ThreadGuard()
    {
        Shared& shared = TheShared();
        std::lock_guard lock(shared.mutex);
        for (std::size_t cls = 0; cls < kClasses; ++cls) {
            while (FreeBlock* block = t_free[cls]) {
                t_free[cls] = block->next;
                block->next = shared.free[cls];
                shared.free[cls] = block;
            }
        }
        t_ended = true;
    }
};
thread_local ThreadGuard t_guard;

std::atomic<std::size_t> g_live{0};

std::size_t ClassOf(std::size_t size) { return (size + kGranule - 1) / kGranule; }

// Refills the thread's list of the class: the blocks ended threads left, or a new slab.
FreeBlock* Refill(std::size_t cls)
{
    (void)&t_guard; // makes the guard live in this thread, so that its lists go back when it ends
    Shared& shared = TheShared();
    std::lock_guard lock(shared.mutex);
    if (FreeBlock* taken = shared.free[cls]) {
        shared.free[cls] = nullptr;
        return taken;
    }
    const std::size_t bytes = cls * kGranule;
    char* slab = static_cast<char*>(::operator new(kSlabBytes));
    shared.slabs.push_back(slab);
    FreeBlock* head = nullptr;
    for (std::size_t at = kSlabBytes / bytes; at-- > 0;) {
        auto* block = reinterpret_cast<FreeBlock*>(slab + at * bytes);
        block->next = head;
        head = block;
    }
    return head;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer every block goes straight to the system, so that a use
// after free is caught instead of being hidden by reuse.
constexpr bool kPooling = false;
#else
constexpr bool kPooling = true;
#endif

void* MemoryPool::Allocate(std::size_t size)
{
    const std::size_t cls = ClassOf(size == 0 ? 1 : size);
    g_live.fetch_add(1, std::memory_order_relaxed);
    if (!kPooling || cls >= kClasses)
        return ::operator new(size);
    if (t_ended) {
        Shared& shared = TheShared();
        std::lock_guard lock(shared.mutex);
        if (FreeBlock* block = shared.free[cls]) {
            shared.free[cls] = block->next;
            return block;
        }
        return ::operator new(cls * kGranule);
    }
    FreeBlock* block = t_free[cls];
    if (!block)
        block = Refill(cls);
    t_free[cls] = block->next;
    return block;
}

void MemoryPool::Free(void* block, std::size_t size) noexcept
{
    if (!block)
        return;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    const std::size_t cls = ClassOf(size == 0 ? 1 : size);
    if (!kPooling || cls >= kClasses) {
        ::operator delete(block);
        return;
    }
    auto* freed = static_cast<FreeBlock*>(block);
    if (t_ended) {
        Shared& shared = TheShared();
        std::lock_guard lock(shared.mutex);
        freed->next = shared.free[cls];
        shared.free[cls] = freed;
        return;
    }
    freed->next = t_free[cls];
    t_free[cls] = freed;
}

std::size_t MemoryPool::LiveBlocks() { return g_live.load(std::memory_order_relaxed); }

} // namespace zelk
