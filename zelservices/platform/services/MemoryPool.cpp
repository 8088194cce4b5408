#include <zelservices/platform/services/MemoryPool.h>

#include <array>
#include <atomic>
#include <mutex>
#include <new>

namespace zelk {
namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = 33; // classes 1 to 32: pooled sizes up to 512 bytes

struct FreeBlock {
    FreeBlock* next;
};

// What threads share: the blocks that threads which ended left behind.
struct Shared {
    std::mutex mutex;
    std::array<FreeBlock*, kClasses> free{};
    // Whether a class's list may hold blocks, read without the lock.
    std::array<std::atomic<bool>, kClasses> stocked{};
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
                shared.stocked[cls].store(true, std::memory_order_relaxed);
            }
        }
        t_ended = true;
    }
};
thread_local ThreadGuard t_guard;

std::atomic<std::size_t> g_live{0};

std::size_t ClassOf(std::size_t size) { return (size + kGranule - 1) / kGranule; }

// A block for the thread's list of the class: one an ended thread left, or a new one. New blocks
// come from the system allocator one by one rather than in slabs, so that they can take the room
// that freed memory of other kinds left (a content tree dropped while its figure is built).
FreeBlock* Refill(std::size_t cls)
{
    (void)&t_guard; // makes the guard live in this thread, so that its lists go back when it ends
    Shared& shared = TheShared();
    if (shared.stocked[cls].load(std::memory_order_relaxed)) {
        std::lock_guard lock(shared.mutex);
        FreeBlock* taken = shared.free[cls];
        shared.free[cls] = nullptr;
        shared.stocked[cls].store(false, std::memory_order_relaxed);
        if (taken)
            return taken;
    }
    auto* block = static_cast<FreeBlock*>(::operator new(cls * kGranule));
    block->next = nullptr;
    return block;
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
    // Freed blocks lie wherever their objects were: fetch the next one now, so that taking it
    // does not wait for memory (a list walked block by block otherwise misses the cache each time).
    if (block->next)
        __builtin_prefetch(block->next, 1);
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
        shared.stocked[cls].store(true, std::memory_order_relaxed);
        return;
    }
    freed->next = t_free[cls];
    t_free[cls] = freed;
}

std::size_t MemoryPool::LiveBlocks() { return g_live.load(std::memory_order_relaxed); }

} // namespace zelk
