// Memory for large tables and lists: what is given back is kept and handed out again, also for a
// smaller one than the one that had it, and each is always its whole size, apart from every other
// live one of either kind, whatever was given back before it.
#include <zelservices/platform/services/HugePages.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

struct Table {
    unsigned char* at;
    std::size_t bytes;
    bool list = false;
};

// A table (or a list) written whole with its own byte, as a caller would fill it.
Table Take(std::size_t bytes, unsigned char mark, bool list = false)
{
    auto* at = static_cast<unsigned char*>(list ? zelk::AllocateList(bytes) : zelk::AllocateTable(bytes));
    std::memset(at, mark, bytes);
    return {at, bytes, list};
}

void Give(const Table& table)
{
    if (table.list)
        zelk::FreeList(table.at, table.bytes);
    else
        zelk::FreeTable(table.at, table.bytes);
}

bool Holds(const Table& table, unsigned char mark)
{
    return std::all_of(table.at, table.at + table.bytes, [mark](unsigned char byte) { return byte == mark; });
}

} // namespace

TEST(TableMemory, TablesGivenBackServeLaterOnesWhole)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> first;  // taken and given back
        std::vector<std::size_t> second; // taken while the others are
    };
    // Small tables (from operator new), the smallest mapped one, sizes between whole huge pages,
    // a smaller table after a larger one (which it may take) and a larger one after it, and more
    // tables than are kept.
    for (const Case& c : {Case{"small", {1000, 4096}, {1000, 4096}},
                          Case{"same sizes", {kMiB, 6400000, 16 * kMiB}, {kMiB, 6400000, 16 * kMiB}},
                          Case{"smaller after larger", {8 * kMiB}, {5 * kMiB, 8 * kMiB, 3 * kMiB}},
                          Case{"larger after smaller", {2 * kMiB, 2 * kMiB}, {4 * kMiB, 2 * kMiB + 1, 2 * kMiB}},
                          Case{"more than kept", std::vector<std::size_t>(12, 9 * kMiB),
                               std::vector<std::size_t>(12, 5 * kMiB)}}) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 2; ++round) {
            std::vector<Table> tables;
            unsigned char mark = 1;
            // Tables and lists alternate, so that each kind is given back where the other looks.
            for (std::size_t bytes : c.first) {
                const bool list = (mark + round) % 2 == 0;
                tables.push_back(Take(bytes, mark++, list));
            }
            for (std::size_t i = 0; i < tables.size(); ++i)
                ASSERT_TRUE(Holds(tables[i], static_cast<unsigned char>(i + 1)));
            for (const Table& table : tables)
                Give(table);
            tables.clear();
            for (std::size_t bytes : c.second) {
                const bool list = (mark + round) % 2 == 1;
                tables.push_back(Take(bytes, mark++, list));
            }
            // Every table kept its bytes: none overlaps another.
            for (std::size_t i = 0; i < tables.size(); ++i)
                EXPECT_TRUE(Holds(tables[i], static_cast<unsigned char>(c.first.size() + i + 1))) << i;
            // Given back in another order than taken.
            std::reverse(tables.begin(), tables.end());
            for (const Table& table : tables)
                Give(table);
        }
    }
}

TEST(TableMemory, ThreadsTakeAndGiveBackTables)
{
    std::vector<std::thread> threads;
    std::vector<int> whole(4, 0);
    for (std::size_t t = 0; t < whole.size(); ++t)
        threads.emplace_back([t, &whole] {
            int ok = 1;
            for (int i = 0; i < 20; ++i) {
                const auto mark = static_cast<unsigned char>(t * 20 + i + 1);
                const Table table = Take((1 + (i + t) % 3) * kMiB + 100, mark, i % 2 == 0);
                ok &= Holds(table, mark) ? 1 : 0;
                Give(table);
            }
            whole[t] = ok;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < whole.size(); ++t)
        EXPECT_EQ(whole[t], 1) << t;
}
