#include <zelservices/platform/services/MemoryPool.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

namespace zelk {
namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = 32; // pooled sizes up to 512 bytes

struct FreeBlock {
    FreeBlock* next;
};

struct Pool {
    std::mutex mutex;
    std::array<FreeBlock*, kClasses> free{};
};

Pool& ThePool()
{
    static Pool* pool = new Pool; // outlives every static object that frees into it
    return *pool;
}

std::atomic<std::size_t> g_live{0};

std::size_t ClassOf(std::size_t size) { return (size + kGranule - 1) / kGranule; }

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
    Pool& pool = ThePool();
    {
        std::lock_guard lock(pool.mutex);
        if (FreeBlock* block = pool.free[cls]) {
            pool.free[cls] = block->next;
            return block;
        }
    }
    return ::operator new(cls * kGranule);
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
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = pool.free[cls];
    pool.free[cls] = freed;
}

std::size_t MemoryPool::LiveBlocks() { return g_live.load(std::memory_order_relaxed); }

} // namespace zelk
