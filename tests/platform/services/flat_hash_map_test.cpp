#include <zelservices/platform/services/FlatHashMap.h>
#include <zelservices/platform/services/HugePages.h>
#include <zelservices/platform/services/Symbol.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

using zelk::FlatHashMap;

// A hash that sends every key of a group of eight to one home, so that runs form, wrap around
// the end of the slots and have entries taken out of their middle.
struct Clumping {
    // Keys 0 to 7 give 0 and keys 8 to 15 give 1, so neighbouring groups also start right next to
    // each other and their entries run together.
    std::size_t operator()(unsigned key) const { return key / 8; }
};

// Random joins, assignments and removals answer what a standard map answers, for keys spread
// evenly, keys that clump into long runs, and keys that differ only in their high bits; also for
// a map whose free slots are marked by a key no entry uses, on table memory.
TEST(FlatHashMap, AgreesWithAStandardMap)
{
    struct Case {
        const char* name;
        unsigned (*key)(std::mt19937&);
    };
    const std::vector<Case> cases = {
        {"few keys", [](std::mt19937& r) { return unsigned(r() % 64); }},
        {"many keys", [](std::mt19937& r) { return unsigned(r() % 5000); }},
        {"high bits only", [](std::mt19937& r) { return unsigned(r() % 512) << 23; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(3);
        FlatHashMap<unsigned, int> flat;
        FlatHashMap<unsigned, int, Clumping> clumped;
        FlatHashMap<unsigned, int, Clumping, std::integral_constant<unsigned, ~0u>, zelk::TableAllocator> keyed;
        std::unordered_map<unsigned, int> plain;
        for (int step = 0; step < 40000; ++step) {
            const unsigned key = c.key(random);
            const int op = int(random() % 4);
            if (op == 0) {
                const bool made = plain.emplace(key, step).second;
                EXPECT_EQ(flat.TryEmplace(key, step).second, made);
                EXPECT_EQ(clumped.TryEmplace(key, step).second, made);
                EXPECT_EQ(keyed.TryEmplace(key, step).second, made);
            } else if (op == 1) {
                plain[key] = step;
                flat.Assign(key, step);
                clumped.Assign(key, step);
                keyed.Assign(key, step);
            } else if (op == 2) {
                const bool erased = plain.erase(key) == 1;
                EXPECT_EQ(flat.Erase(key), erased);
                EXPECT_EQ(clumped.Erase(key), erased);
                EXPECT_EQ(keyed.Erase(key), erased);
            }
            const unsigned probe = c.key(random);
            const auto found = plain.find(probe);
            const int* inFlat = flat.Find(probe);
            const int* inClumped = clumped.Find(probe);
            const int* inKeyed = keyed.Find(probe);
            keyed.Prefetch(probe);
            ASSERT_EQ(inFlat != nullptr, found != plain.end()) << "step " << step;
            ASSERT_EQ(inClumped != nullptr, found != plain.end()) << "step " << step;
            ASSERT_EQ(inKeyed != nullptr, found != plain.end()) << "step " << step;
            if (found != plain.end()) {
                ASSERT_EQ(*inFlat, found->second);
                ASSERT_EQ(*inClumped, found->second);
                ASSERT_EQ(*inKeyed, found->second);
            }
            ASSERT_EQ(flat.size(), plain.size());
            ASSERT_EQ(clumped.size(), plain.size());
            ASSERT_EQ(keyed.size(), plain.size());
        }
        std::size_t seen = 0;
        clumped.ForEach([&](unsigned key, int value) {
            ++seen;
            EXPECT_EQ(plain.at(key), value);
        });
        EXPECT_EQ(seen, plain.size());
        // Values changed in place are found under their keys.
        keyed.ForEach([](unsigned, int& value) { value = -value; });
        for (const auto& [key, value] : plain) {
            EXPECT_EQ(*flat.Find(key), value);
            EXPECT_EQ(*keyed.Find(key), -value);
        }
    }
}

TEST(FlatHashMap, EmptyReservedAndCleared)
{
    FlatHashMap<zelk::Symbol, std::string> map;
    EXPECT_TRUE(map.empty());
    // Finding and erasing must work on a map that has never held an entry, giving null and false.
    EXPECT_EQ(map.Find(zelk::Symbol("a")), nullptr);
    EXPECT_FALSE(map.Erase(zelk::Symbol("a")));
    // Reserving space must not count as content: the size after the loop is 1000, from the
    // insertions alone.
    map.reserve(1000);
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(map.TryEmplace(zelk::Symbol("k" + std::to_string(i)), std::to_string(i)).second);
    EXPECT_EQ(map.size(), 1000u);
    EXPECT_EQ(*map.Find(zelk::Symbol("k999")), "999");
    // After clear the old keys are gone. TryEmplace for "k1" succeeds again and stores "again",
    // where a leftover entry would have kept "1" and returned false.
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.Find(zelk::Symbol("k1")), nullptr);
    EXPECT_TRUE(map.TryEmplace(zelk::Symbol("k1"), "again").second);
    EXPECT_EQ(*map.Find(zelk::Symbol("k1")), "again");
}

} // namespace
