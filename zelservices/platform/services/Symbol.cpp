#include <zelservices/platform/services/Symbol.h>

#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

namespace zelk {

const Symbol::EmptyStorage Symbol::s_empty{{{0}, 0, 0, 0}, '\0'};

namespace {

// Symbols whose last holder went since the last reclaim (an estimate: a symbol interned again
// before the reclaim still counts).
std::atomic<std::size_t> g_dropped{0};

std::uint64_t LoadWord(const char* bytes, std::size_t count)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, count);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

} // namespace

std::size_t Symbol::HashText(std::string_view text)
{
    // The same value TextHasher gives fed the bytes one by one, read a word at a time.
    std::uint64_t hash = TextHasher::kSeed;
    const std::size_t whole = text.size() & ~std::size_t(7);
    for (std::size_t at = 0; at < whole; at += 8)
        hash = TextHasher::Mix(hash ^ LoadWord(text.data() + at, 8));
    if (whole != text.size())
        hash = TextHasher::Mix(hash ^ LoadWord(text.data() + whole, text.size() - whole));
    return static_cast<std::size_t>(TextHasher::Mix(hash ^ text.size() ^ TextHasher::kSizeSalt));
}

// The table of interned strings: open addressing over slots that keep each entry's hash, so that
// probing and growing never touch the entries. Entries are counted by the Symbols that hold
// them; one whose count fell to 0 stays in the table (and is handed out again when its bytes are
// interned again) until a reclaim frees it under the exclusive lock. A count rises from 0 only
// under a lock, so a reclaim never frees an entry that is being handed out.
class SymbolTable {
public:
    using Entry = Symbol::Entry;

    // Drops one reference to the entry; counts it as dropped when it was the last.
    static void DropReference(const Entry* entry) noexcept;
    // Drops the references this thread has set aside.
    static void FlushDeferred() noexcept;

    const Entry* Intern(std::string_view text, std::size_t hash)
    {
        if (text.empty())
            return &Symbol::s_empty.entry;
        {
            std::shared_lock lock(m_mutex);
            if (const Entry* found = Find(text, hash))
                return Revive(found);
        }
        std::unique_lock lock(m_mutex);
        if (const Entry* found = Find(text, hash))
            return Revive(found);
        if (2 * (m_count + 1) > m_slots.size())
            MakeRoom(m_count + 1);
        Entry* entry = NewEntry(text, hash);
        Place(m_slots, entry);
        ++m_count;
        return entry;
    }

    std::size_t Count()
    {
        std::shared_lock lock(m_mutex);
        return m_count;
    }

    std::size_t Reclaim()
    {
        std::unique_lock lock(m_mutex);
        return Sweep(0);
    }

    void Reserve(std::size_t more)
    {
        std::unique_lock lock(m_mutex);
        if (2 * (m_count + more) > m_slots.size())
            Rehash(SlotsFor(m_count + more));
    }

private:
    struct Slot {
        std::size_t hash = 0;
        Entry* entry = nullptr;
    };

    static const Entry* Revive(const Entry* entry)
    {
        entry->references.fetch_add(1, std::memory_order_relaxed);
        return entry;
    }

    const Entry* Find(std::string_view text, std::size_t hash) const
    {
        if (m_slots.empty())
            return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (!slot.entry)
                return nullptr;
            if (slot.hash == hash && slot.entry->size == text.size() &&
                std::memcmp(slot.entry->Bytes(), text.data(), text.size()) == 0)
                return slot.entry;
        }
    }

    static void Place(std::vector<Slot>& slots, Entry* entry)
    {
        const std::size_t mask = slots.size() - 1;
        std::size_t at = entry->hash & mask;
        while (slots[at].entry)
            at = (at + 1) & mask;
        slots[at] = Slot{entry->hash, entry};
    }

    static Entry* NewEntry(std::string_view text, std::size_t hash)
    {
        void* block = ::operator new(sizeof(Entry) + text.size() + 1);
        Entry* entry = new (block) Entry{{1}, 0, text.size(), hash};
        char* bytes = reinterpret_cast<char*>(entry + 1);
        std::memcpy(bytes, text.data(), text.size());
        bytes[text.size()] = '\0';
        return entry;
    }

    static std::size_t SlotsFor(std::size_t count)
    {
        return std::max<std::size_t>(64, std::bit_ceil(2 * count));
    }

    // Room for need symbols: dropped ones are reclaimed first when they are a good part of the
    // table (so that a long-running process that keeps loading fresh values stays bounded),
    // otherwise the table doubles.
    void MakeRoom(std::size_t need)
    {
        if (g_dropped.load(std::memory_order_relaxed) >= m_count / 4)
            Sweep(need);
        else
            Rehash(SlotsFor(need));
    }

    // Frees the entries nothing holds and rebuilds the slots for what is left and need more;
    // answers how many were freed.
    std::size_t Sweep(std::size_t need)
    {
        g_dropped.store(0, std::memory_order_relaxed);
        std::vector<Entry*> kept;
        kept.reserve(m_count);
        std::size_t freed = 0;
        for (const Slot& slot : m_slots) {
            if (!slot.entry)
                continue;
            if (slot.entry->references.load(std::memory_order_acquire) == 0) {
                slot.entry->~Entry();
                ::operator delete(slot.entry);
                ++freed;
            } else {
                kept.push_back(slot.entry);
            }
        }
        m_count = kept.size();
        std::vector<Slot> slots(SlotsFor(std::max(need, m_count)));
        for (Entry* entry : kept)
            Place(slots, entry);
        m_slots.swap(slots);
        return freed;
    }

    void Rehash(std::size_t size)
    {
        std::vector<Slot> slots(size);
        for (const Slot& slot : m_slots)
            if (slot.entry)
                Place(slots, slot.entry);
        m_slots.swap(slots);
    }

    std::shared_mutex m_mutex;
    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};

namespace {

SymbolTable& TheTable()
{
    static SymbolTable* table = new SymbolTable; // never destroyed: symbols outlive static objects
    return *table;
}

} // namespace

Symbol::Symbol(std::string_view text) : Symbol(text, HashText(text)) {}

Symbol::Symbol(std::string_view text, std::size_t hash) : m_entry(TheTable().Intern(text, hash)) {}

namespace {

// Each thread's references waiting to be dropped. Plain data, so that it stays usable after the
// thread's guard has flushed it (symbols that static destructors drop later are dropped at once).
constexpr std::size_t kDeferred = 512;
thread_local const void* t_deferred[kDeferred];
thread_local std::size_t t_deferred_count = 0;
thread_local bool t_deferred_ended = false;

struct DeferredGuard {
    ~DeferredGuard()
    {
        SymbolTable::FlushDeferred();
        t_deferred_ended = true;
    }
};
thread_local DeferredGuard t_deferred_guard;

} // namespace

void SymbolTable::DropReference(const Entry* entry) noexcept
{
    if (entry->references.fetch_sub(1, std::memory_order_release) == 1)
        g_dropped.fetch_add(1, std::memory_order_relaxed);
}

void SymbolTable::FlushDeferred() noexcept
{
    constexpr std::size_t kAhead = 8;
    const std::size_t count = t_deferred_count;
    t_deferred_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count)
            __builtin_prefetch(t_deferred[i + kAhead], 1);
        DropReference(static_cast<const Entry*>(t_deferred[i]));
    }
}

void Symbol::Defer(const Entry* entry) noexcept
{
    if (t_deferred_ended) {
        SymbolTable::DropReference(entry);
        return;
    }
    if (t_deferred_count == kDeferred) {
        (void)&t_deferred_guard; // makes the guard live in this thread, so that it flushes at the end
        SymbolTable::FlushDeferred();
    }
    t_deferred[t_deferred_count++] = entry;
}

std::size_t Symbol::InternedCount()
{
    SymbolTable::FlushDeferred();
    return TheTable().Count();
}

std::size_t Symbol::Reclaim()
{
    SymbolTable::FlushDeferred();
    return TheTable().Reclaim();
}

void Symbol::Reserve(std::size_t count) { TheTable().Reserve(count); }

} // namespace zelk
