// The kernel's memory pool: blocks are reused by class, counted, and may be freed by another
// thread than the one that took them; many blocks (taken as a large figure takes them, from the
// pool's own arenas once it grows) never overlap.
#include <zelservices/platform/services/MemoryPool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <set>
#include <thread>
#include <vector>

using zelk::MemoryPool;

TEST(MemoryPool, CountsAndReusesBlocks)
{
    const std::size_t live = MemoryPool::LiveBlocks();
    struct Case {
        const char* name;
        std::size_t size;
    };
    // The smallest class, a class boundary, the largest pooled size and one past it.
    for (const Case& c : {Case{"zero", 0}, Case{"one", 1}, Case{"granule", 16}, Case{"past granule", 17},
                          Case{"largest pooled", 512}, Case{"system", 513}, Case{"large", 100000}}) {
        SCOPED_TRACE(c.name);
        std::vector<void*> blocks;
        std::set<void*> distinct;
        for (int i = 0; i < 1000; ++i) {
            void* block = MemoryPool::Allocate(c.size);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
            std::memset(block, 0xA5, c.size); // the whole size is usable
            blocks.push_back(block);
            distinct.insert(block);
        }
        EXPECT_EQ(distinct.size(), blocks.size());
        EXPECT_EQ(MemoryPool::LiveBlocks(), live + blocks.size());
        for (void* block : blocks)
            MemoryPool::Free(block, c.size);
        EXPECT_EQ(MemoryPool::LiveBlocks(), live);
    }
    MemoryPool::Free(nullptr, 8); // ignored
    EXPECT_EQ(MemoryPool::LiveBlocks(), live);
}

TEST(MemoryPool, BlocksCrossThreads)
{
    const std::size_t live = MemoryPool::LiveBlocks();
    std::vector<void*> blocks;
    std::thread maker([&blocks] {
        for (int i = 0; i < 5000; ++i) {
            void* block = MemoryPool::Allocate(48);
            std::memset(block, i & 0xFF, 48);
            blocks.push_back(block);
        }
    });
    maker.join(); // the maker's free lists go back when it ends
    EXPECT_EQ(MemoryPool::LiveBlocks(), live + blocks.size());
    std::thread freer([&blocks] {
        for (void* block : blocks)
            MemoryPool::Free(block, 48);
    });
    freer.join();
    EXPECT_EQ(MemoryPool::LiveBlocks(), live);
    // Blocks that ended threads left are handed out again, each once.
    std::set<void*> again;
    std::vector<void*> taken;
    for (int i = 0; i < 5000; ++i) {
        taken.push_back(MemoryPool::Allocate(48));
        again.insert(taken.back());
    }
    EXPECT_EQ(again.size(), taken.size());
    for (void* block : taken)
        MemoryPool::Free(block, 48);
}

namespace {

struct Taken {
    unsigned char* block;
    std::size_t size;
    unsigned char fill;
};

Taken TakeFilled(std::size_t size, std::size_t serial)
{
    auto* block = static_cast<unsigned char*>(MemoryPool::Allocate(size));
    const auto fill = static_cast<unsigned char>(serial * 7 + 1);
    std::memset(block, fill, size);
    return {block, size, fill};
}

// Each block aligned, apart from every other and still holding what was written to it.
void ExpectApartAndKept(std::vector<Taken> taken)
{
    std::sort(taken.begin(), taken.end(), [](const Taken& a, const Taken& b) { return a.block < b.block; });
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const Taken& t = taken[i];
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(t.block) % 16, 0u);
        ASSERT_EQ(t.block[0], t.fill);
        ASSERT_EQ(t.block[t.size - 1], t.fill);
        if (i + 1 < taken.size()) {
            ASSERT_LE(t.block + t.size, taken[i + 1].block) << "blocks overlap";
        }
    }
}

} // namespace

TEST(MemoryPool, ManyBlocksOfMixedSizes)
{
    const std::size_t live = MemoryPool::LiveBlocks();
    // Sizes as a figure takes them: elements, child lists, points, from the smallest class to
    // the largest pooled one. Some 60 MB in all, so that the pool grows well past its first
    // source of memory; taken in a thread that then ends.
    const std::size_t sizes[] = {48, 8, 112, 24, 512, 64, 200, 16};
    constexpr std::size_t kBlocks = 400000;
    std::vector<Taken> taken;
    taken.reserve(kBlocks);
    std::thread maker([&] {
        for (std::size_t i = 0; i < kBlocks; ++i)
            taken.push_back(TakeFilled(sizes[i % std::size(sizes)], i));
    });
    maker.join();
    EXPECT_EQ(MemoryPool::LiveBlocks(), live + kBlocks);
    ExpectApartAndKept(taken);

    // Freed, and taken again: the same blocks come back for each size class (16 bytes apart)
    // before any new memory.
    auto classOf = [](std::size_t size) { return (size + 15) / 16; };
    std::multiset<std::pair<std::size_t, unsigned char*>> freed;
    for (const Taken& t : taken) {
        MemoryPool::Free(t.block, t.size);
        freed.insert({classOf(t.size), t.block});
    }
    EXPECT_EQ(MemoryPool::LiveBlocks(), live);
    std::multiset<std::pair<std::size_t, unsigned char*>> again;
    std::vector<Taken> retaken;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        retaken.push_back(TakeFilled(sizes[i % std::size(sizes)], i + 3));
        again.insert({classOf(retaken.back().size), retaken.back().block});
    }
#if !defined(__SANITIZE_ADDRESS__) // where the pool hands every block to the system
    EXPECT_TRUE(again == freed);
#endif
    ExpectApartAndKept(retaken);
    for (const Taken& t : retaken)
        MemoryPool::Free(t.block, t.size);
    EXPECT_EQ(MemoryPool::LiveBlocks(), live);
}

TEST(MemoryPool, ThreadsThatEndLeaveTheirMemoryToLaterOnes)
{
    // Threads one after the other, each taking a few megabytes and keeping them: what one left
    // unused goes to the next, and no block is handed out twice.
    const std::size_t live = MemoryPool::LiveBlocks();
    std::vector<Taken> taken;
    for (int thread = 0; thread < 12; ++thread) {
        std::thread maker([&taken, thread] {
            for (std::size_t i = 0; i < 40000; ++i)
                taken.push_back(TakeFilled(i % 3 == 0 ? 96 : 48, i + thread));
        });
        maker.join();
    }
    EXPECT_EQ(MemoryPool::LiveBlocks(), live + taken.size());
    ExpectApartAndKept(taken);
    for (const Taken& t : taken)
        MemoryPool::Free(t.block, t.size);
    EXPECT_EQ(MemoryPool::LiveBlocks(), live);
}

TEST(MemoryPool, CountsTheBlocksOfRunningThreadsWhereverTheyGoBack)
{
    // Blocks taken here go back in a worker, which takes its own and holds them while it is
    // asked for the count: each thread counts in its own place, and the sum is what counts.
    const std::size_t live = MemoryPool::LiveBlocks();
    std::vector<void*> mine;
    for (int i = 0; i < 1000; ++i)
        mine.push_back(MemoryPool::Allocate(32));
    std::promise<void> holding;
    std::promise<void> counted;
    std::thread worker([&] {
        for (void* block : mine)
            MemoryPool::Free(block, 32);
        std::vector<void*> its;
        for (int i = 0; i < 300; ++i)
            its.push_back(MemoryPool::Allocate(80));
        holding.set_value();
        counted.get_future().wait();
        for (void* block : its)
            MemoryPool::Free(block, 80);
    });
    holding.get_future().wait();
    EXPECT_EQ(MemoryPool::LiveBlocks(), live + 300);
    counted.set_value();
    worker.join();
    EXPECT_EQ(MemoryPool::LiveBlocks(), live);
}
