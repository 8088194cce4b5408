// The kernel's memory pool: blocks are reused by class, counted, and may be freed by another
// thread than the one that took them.
#include <zelservices/platform/services/MemoryPool.h>

#include <gtest/gtest.h>

#include <cstring>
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
