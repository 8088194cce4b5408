// Symbols: interning, order, the text hash, and reclaiming the symbols nothing holds.
#include <zelservices/platform/services/Symbol.h>

#include <zelservices/platform/services/SerializedContent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

using zelk::Symbol;

namespace {

// A name constant, as the library defines them: valid for the life of the process.
const Symbol s_constant{"symbol-test-constant"};

// Texts no other test interns, so that counts of fresh symbols are exact.
std::string Fresh(const std::string& tag, std::size_t i) { return "symbol-test/" + tag + "/" + std::to_string(i); }

} // namespace

TEST(Symbol, InternsBytesOnce)
{
    const Symbol a("valve"), b(std::string("valve")), c("valves");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.c_str(), b.c_str()); // one entry
    EXPECT_NE(a, c);
    const std::string bytes("a\0b", 3);
    EXPECT_EQ(Symbol(bytes).size(), 3u);
    EXPECT_NE(Symbol(bytes), Symbol("a"));
    EXPECT_TRUE(Symbol().empty());
    EXPECT_EQ(Symbol(""), Symbol());
    EXPECT_EQ(Symbol().c_str()[0], '\0');
}

// Walks ask empty() of many symbols without reading their bytes: every way of making an empty
// text must give the one empty symbol, and no other text may count as empty.
TEST(Symbol, EveryEmptyTextIsTheEmptySymbol)
{
    const char buffer[] = "xyz";
    Symbol moved("moved-from");
    Symbol taken = std::move(moved);
    const Symbol empties[] = {Symbol(),
                              Symbol(""),
                              Symbol(std::string()),
                              Symbol(std::string_view(buffer, 0)),
                              Symbol(std::string_view(buffer, 0), Symbol::HashText(std::string_view())),
                              moved}; // NOLINT: a moved-from symbol is the empty one
    for (const Symbol& symbol : empties) {
        EXPECT_TRUE(symbol.empty());
        EXPECT_EQ(symbol.size(), 0u);
        EXPECT_EQ(symbol, Symbol());
    }
    for (const std::string& text : {std::string(1, '\0'), std::string(" "), std::string("a")}) {
        EXPECT_FALSE(Symbol(text).empty()) << text.size();
        EXPECT_EQ(Symbol(text).size(), text.size());
    }
    EXPECT_FALSE(taken.empty());
}

TEST(Symbol, OrdersByBytes)
{
    const std::set<Symbol> ordered{Symbol("b"), Symbol("a"), Symbol("ab"), Symbol(), Symbol("B")};
    std::string trace;
    for (const Symbol& s : ordered)
        trace += "[" + s.str() + "]";
    EXPECT_EQ(trace, "[][B][a][ab][b]");
}

TEST(Symbol, CopyAndMove)
{
    Symbol a(Fresh("copy", 0));
    Symbol b = a;
    EXPECT_EQ(a, b);
    Symbol c = std::move(a);
    EXPECT_TRUE(a.empty()); // NOLINT: a moved-from symbol is the empty one
    EXPECT_EQ(c, b);
    a = c;
    EXPECT_EQ(a, c);
    a = a;
    EXPECT_EQ(a.str(), Fresh("copy", 0));
}

TEST(Symbol, TextHasherMatchesHashText)
{
    std::string text;
    for (std::size_t size = 0; size < 40; ++size) {
        SCOPED_TRACE(size);
        Symbol::TextHasher hasher;
        for (char c : text)
            hasher.Add(static_cast<unsigned char>(c));
        EXPECT_EQ(hasher.Finish(), Symbol::HashText(text));
        // Interning by a hash computed aside gives the same symbol.
        EXPECT_EQ(Symbol(text, hasher.Finish()), Symbol(text));
        text += static_cast<char>(size * 37 + 1);
    }
    // Texts that differ only in trailing NULs or in length hash apart.
    EXPECT_NE(Symbol::HashText(std::string("ab", 2)), Symbol::HashText(std::string("ab\0", 3)));
    EXPECT_NE(Symbol::HashText(""), Symbol::HashText(std::string("\0", 1)));
}

TEST(Symbol, ReclaimFreesWhatNothingHolds)
{
    Symbol::Reclaim();
    const std::size_t before = Symbol::InternedCount();
    std::vector<Symbol> held;
    for (std::size_t i = 0; i < 1000; ++i)
        held.emplace_back(Fresh("reclaim", i));
    EXPECT_EQ(Symbol::InternedCount(), before + 1000);
    // A symbol interned again while held is the same entry and is not counted twice.
    held.emplace_back(Fresh("reclaim", 7));
    EXPECT_EQ(Symbol::InternedCount(), before + 1000);

    // Keep every tenth; the others go.
    std::vector<Symbol> kept;
    std::vector<const char*> keptBytes;
    for (std::size_t i = 0; i < 1000; i += 10) {
        kept.push_back(held[i]);
        keptBytes.push_back(held[i].c_str());
    }
    held.clear();
    EXPECT_EQ(Symbol::Reclaim(), 900u);
    EXPECT_EQ(Symbol::InternedCount(), before + 100);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(kept[k].str(), Fresh("reclaim", k * 10)); // live symbols keep their bytes
        EXPECT_EQ(kept[k].c_str(), keptBytes[k]);
        EXPECT_EQ(Symbol(Fresh("reclaim", k * 10)), kept[k]); // and stay the one entry of them
    }
    // A reclaimed text interned again is a symbol like any other.
    const Symbol again(Fresh("reclaim", 1));
    EXPECT_EQ(again, Symbol(Fresh("reclaim", 1)));
    EXPECT_EQ(again.str(), Fresh("reclaim", 1));
    EXPECT_EQ(s_constant.str(), "symbol-test-constant");
    EXPECT_EQ(Symbol("symbol-test-constant"), s_constant);

    kept.clear();
    EXPECT_EQ(Symbol::Reclaim(), 100u);
    EXPECT_EQ(Symbol::InternedCount(), before + 1); // "again"
}

// Short symbols of every size class and long ones stored apart: after a reclaim, the freed room
// is reused by new symbols while the kept ones stay found by their bytes.
TEST(Symbol, FreedRoomIsReusedWithoutLosingKeptSymbols)
{
    auto text = [](std::size_t size, std::size_t round) {
        std::string out = Fresh("sizes" + std::to_string(round), size);
        out.resize(std::max(size, out.size()) + size, static_cast<char>('a' + size % 26));
        return out;
    };
    Symbol::Reclaim();
    const std::size_t before = Symbol::InternedCount();
    std::vector<Symbol> kept, dropped;
    for (std::size_t size = 0; size < 700; ++size)
        (size % 2 ? kept : dropped).emplace_back(text(size, 0));
    dropped.clear();
    EXPECT_EQ(Symbol::Reclaim(), 350u);
    std::vector<Symbol> again;
    for (std::size_t size = 0; size < 700; size += 2)
        again.emplace_back(text(size, 1));
    for (std::size_t size = 0; size < 700; ++size) {
        SCOPED_TRACE(size);
        const Symbol& held = size % 2 ? kept[size / 2] : again[size / 2];
        const std::string bytes = text(size, size % 2 ? 0 : 1);
        EXPECT_EQ(held.str(), bytes);
        EXPECT_EQ(Symbol(bytes), held);
    }
    EXPECT_EQ(Symbol::InternedCount(), before + 700);
    kept.clear();
    again.clear();
    EXPECT_EQ(Symbol::Reclaim(), 700u);
}

// A long-running process that keeps making fresh symbols and dropping them stays bounded without
// ever calling Reclaim: the table reclaims as it grows.
TEST(Symbol, TableStaysBoundedWithoutExplicitReclaim)
{
    Symbol::Reclaim();
    const std::size_t before = Symbol::InternedCount();
    std::size_t largest = 0;
    for (std::size_t round = 0; round < 40; ++round) {
        std::vector<Symbol> batch;
        for (std::size_t i = 0; i < 5000; ++i)
            batch.emplace_back(Fresh("bounded", round * 5000 + i));
        largest = std::max(largest, Symbol::InternedCount() - before);
    }
    EXPECT_LT(largest, 8u * 5000u);
}

TEST(Symbol, ThreadsInternDropAndReclaimTogether)
{
    constexpr int kThreads = 4;
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            for (std::size_t i = 0; i < 20000; ++i) {
                // Shared texts (every thread makes them) and fresh ones.
                const std::string shared = Fresh("shared", i % 50);
                const Symbol a(shared);
                const Symbol b(Fresh("thread" + std::to_string(t), i));
                if (a.str() != shared || Symbol(shared) != a || b.str() != Fresh("thread" + std::to_string(t), i))
                    wrong.fetch_add(1);
            }
        });
    }
    std::thread reclaimer([&stop] {
        while (!stop.load())
            Symbol::Reclaim();
    });
    for (std::thread& thread : threads)
        thread.join();
    stop = true;
    reclaimer.join();
    EXPECT_EQ(wrong.load(), 0);
}
