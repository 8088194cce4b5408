#include <zelservices/platform/services/MemoryPool.h>

#include <zelservices/platform/services/HugePages.h>
#include <zelservices/platform/services/ThreadLocal.h>
#include <zelservices/platform/services/FetchAhead.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#define ZEL_POOL_HAS_ARENAS 1
#endif

namespace zelk {
namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = 33; // classes 1 to 32: pooled sizes up to 512 bytes

// New blocks come from one of two sources, chosen by watching the memory they land in:
// - the system allocator, one block at a time, while it hands out memory already in use (the room
//   that freed memory of other kinds left, such as a content tree dropped while its figure is
//   built), so that the pool does not grow beside that room;
// - once it hands out fresh memory, arenas mapped on their own: aligned to huge pages and advised
//   to be backed by them, and cut in turn into blocks of every class in the order they are taken.
//   A figure of a million elements spans hundreds of megabytes; walked in 4 KiB pages it misses
//   the address cache on nearly every element, and cut in order an element lies beside the lists
//   and points made with it.
constexpr std::size_t kArenaBytes = 4 * kHugePageBytes;
// How many bytes of new blocks the system allocator hands out before its memory is judged: fresh
// when a quarter of their pages or more were first touched meanwhile.
constexpr std::size_t kProbeBytes = std::size_t{1} << 20;
constexpr long kFreshFaults = static_cast<long>(kProbeBytes / 4096 / 4);
// How many bytes arenas give before the system allocator is tried again: doubled each time its
// memory is still fresh, so that a growing figure rarely goes back to it.
constexpr std::size_t kFirstArenaRun = std::size_t{16} << 20;
constexpr std::size_t kLongestArenaRun = std::size_t{256} << 20;
// What is left of an arena when a thread ends is kept for the next thread, unless it is this small.
constexpr std::size_t kSmallestSpare = 4096;

struct FreeBlock {
    FreeBlock* next;
};

// The unused end of an arena, kept in itself.
struct Spare {
    Spare* next;
    char* end;
};

// What threads share: the blocks and arena ends that threads which ended left behind.
struct Shared {
    std::mutex mutex;
    std::array<FreeBlock*, kClasses> free{};
    // Whether a class's list may hold blocks, read without the lock.
    std::array<std::atomic<bool>, kClasses> stocked{};
    Spare* spares = nullptr;
    // The blocks counted by each running thread, and those counted by threads that ended or by
    // a thread after its end (see Count).
    std::vector<const std::atomic<std::ptrdiff_t>*> counts;
    std::atomic<std::ptrdiff_t> ended_live{0};
};

Shared& TheShared()
{
    static Shared* shared = new Shared; // outlives every static object that frees into it
    return *shared;
}

// Where the thread's new blocks come from.
struct Growth {
    char* next = nullptr; // the part of the thread's arena not yet handed out
    char* end = nullptr;
    bool chosen = false;
    bool fromArenas = false;
    std::size_t bytes = 0;  // given by the current source since it was chosen
    long faults = 0;        // the thread's page faults when the system allocator was chosen
    std::size_t run = 0;    // what the arenas give this time
    std::size_t nextRun = kFirstArenaRun;
};

// What each thread keeps, in one object: a library's thread-local variables are each looked up
// through a call, and taking or freeing a block then looks up this one once. Plain data, so
// that it stays usable after the thread's guard has handed the lists back (frees from
// destructors that run later go to the shared lists).
struct ThreadState {
    std::array<FreeBlock*, kClasses> free{};
    bool ended = false;
    // Blocks the thread took less those it gave back (a block may go back in another thread).
    // Only the thread writes it, so counting needs no locked instruction, which a figure of a
    // million blocks would pay twice per block; LiveBlocks reads every thread's count.
    std::atomic<std::ptrdiff_t> live{0};
    bool counted = false;
    Growth growth;
};
thread_local ThreadState t_state;

// The thread's state, looked up once by each caller.
ThreadState& ThisThread() { return KeptAddress(t_state); }

struct ThreadGuard {
    ~ThreadGuard()
    {
        Shared& shared = TheShared();
        std::lock_guard lock(shared.mutex);
        for (std::size_t cls = 0; cls < kClasses; ++cls) {
            while (FreeBlock* block = t_state.free[cls]) {
                t_state.free[cls] = block->next;
                block->next = shared.free[cls];
                shared.free[cls] = block;
                shared.stocked[cls].store(true, std::memory_order_relaxed);
            }
        }
        if (static_cast<std::size_t>(t_state.growth.end - t_state.growth.next) >= kSmallestSpare) {
            auto* spare = reinterpret_cast<Spare*>(t_state.growth.next);
            spare->end = t_state.growth.end;
            spare->next = shared.spares;
            shared.spares = spare;
        }
        t_state.growth.next = t_state.growth.end = nullptr;
        if (t_state.counted) {
            shared.counts.erase(std::find(shared.counts.begin(), shared.counts.end(), &t_state.live));
            shared.ended_live.fetch_add(t_state.live.load(std::memory_order_relaxed), std::memory_order_relaxed);
        }
        t_state.ended = true;
    }
};
thread_local ThreadGuard t_guard;

// Counts a block taken (+1) or given back (-1) in this thread.
void Count(ThreadState& state, std::ptrdiff_t change)
{
    if (state.ended) [[unlikely]] {
        TheShared().ended_live.fetch_add(change, std::memory_order_relaxed);
        return;
    }
    if (!state.counted) [[unlikely]] {
        (void)&t_guard; // the guard hands the count over when the thread ends
        Shared& shared = TheShared();
        std::lock_guard lock(shared.mutex);
        shared.counts.push_back(&state.live);
        state.counted = true;
    }
    state.live.store(state.live.load(std::memory_order_relaxed) + change, std::memory_order_relaxed);
}

std::size_t ClassOf(std::size_t size) { return (size + kGranule - 1) / kGranule; }

#if defined(ZEL_POOL_HAS_ARENAS)
// The page faults the thread has taken that found memory at hand: each is a page touched first.
long ThreadFaults()
{
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0)
        return -1;
    return usage.ru_minflt;
}

// Makes the thread's arena hold at least `bytes`: the end of an arena an ended thread left, or a
// new one. The end of the old arena, smaller than any block, stays unused.
bool StockArena(std::size_t bytes)
{
    Growth& growth = t_state.growth;
    if (static_cast<std::size_t>(growth.end - growth.next) >= bytes)
        return true;
    Shared& shared = TheShared();
    Spare* spare = nullptr;
    {
        std::lock_guard lock(shared.mutex);
        if ((spare = shared.spares))
            shared.spares = spare->next;
    }
    if (spare) {
        growth.end = spare->end;
        growth.next = reinterpret_cast<char*>(spare);
        return true;
    }
    auto* arena = static_cast<char*>(MapHugePages(kArenaBytes));
    if (!arena)
        return false;
    growth.next = arena;
    growth.end = arena + kArenaBytes;
    return true;
}

void ChooseSystemAllocator()
{
    Growth& growth = t_state.growth;
    growth.fromArenas = false;
    growth.bytes = 0;
    growth.faults = ThreadFaults();
    if (growth.faults < 0) { // memory cannot be judged: arenas it is
        growth.fromArenas = true;
        growth.run = std::numeric_limits<std::size_t>::max();
    }
}

// A new block of the class, from the source the thread grows from now.
FreeBlock* Cut(std::size_t cls)
{
    const std::size_t bytes = cls * kGranule;
    Growth& growth = t_state.growth;
    if (!growth.chosen) {
        growth.chosen = true;
        ChooseSystemAllocator();
    }
    growth.bytes += bytes;
    if (growth.fromArenas) {
        if (growth.bytes <= growth.run && StockArena(bytes)) {
            auto* block = reinterpret_cast<FreeBlock*>(growth.next);
            growth.next += bytes;
            return block;
        }
        ChooseSystemAllocator();
    } else if (growth.bytes >= kProbeBytes) {
        if (ThreadFaults() - growth.faults >= kFreshFaults) {
            growth.fromArenas = true;
            growth.bytes = 0;
            growth.run = growth.nextRun;
            growth.nextRun = std::min(2 * growth.nextRun, kLongestArenaRun);
        } else {
            growth.nextRun = kFirstArenaRun;
            ChooseSystemAllocator();
        }
    }
    return static_cast<FreeBlock*>(::operator new(bytes));
}
#else
FreeBlock* Cut(std::size_t cls) { return static_cast<FreeBlock*>(::operator new(cls * kGranule)); }
#endif

// A block for the thread's list of the class: one an ended thread left, or a new one.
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
    FreeBlock* block = Cut(cls);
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
    ThreadState& state = ThisThread();
    Count(state, 1);
    if (!kPooling || cls >= kClasses)
        return ::operator new(size);
    if (state.ended) {
        Shared& shared = TheShared();
        std::lock_guard lock(shared.mutex);
        if (FreeBlock* block = shared.free[cls]) {
            shared.free[cls] = block->next;
            return block;
        }
        return ::operator new(cls * kGranule);
    }
    FreeBlock* block = state.free[cls];
    if (!block)
        block = Refill(cls);
    state.free[cls] = block->next;
    // Freed blocks lie wherever their objects were: fetch the next one now, so that taking it
    // does not wait for memory (a list walked block by block otherwise misses the cache each time).
    if (block->next)
        fetch::Line(block->next, fetch::Use::Write);
    return block;
}

void MemoryPool::Free(void* block, std::size_t size) noexcept
{
    if (!block)
        return;
    ThreadState& state = ThisThread();
    Count(state, -1);
    const std::size_t cls = ClassOf(size == 0 ? 1 : size);
    if (!kPooling || cls >= kClasses) {
        ::operator delete(block);
        return;
    }
    auto* freed = static_cast<FreeBlock*>(block);
    if (state.ended) {
        Shared& shared = TheShared();
        std::lock_guard lock(shared.mutex);
        freed->next = shared.free[cls];
        shared.free[cls] = freed;
        shared.stocked[cls].store(true, std::memory_order_relaxed);
        return;
    }
    freed->next = state.free[cls];
    state.free[cls] = freed;
}

std::size_t MemoryPool::LiveBlocks()
{
    Shared& shared = TheShared();
    std::lock_guard lock(shared.mutex);
    std::ptrdiff_t live = shared.ended_live.load(std::memory_order_relaxed);
    for (const std::atomic<std::ptrdiff_t>* count : shared.counts)
        live += count->load(std::memory_order_relaxed);
    return static_cast<std::size_t>(live);
}

} // namespace zelk
