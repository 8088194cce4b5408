#include <zelservices/platform/services/Symbol.h>

#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

namespace zelk {

const Symbol::EmptyStorage Symbol::s_empty{{{0}, 0, 0}, '\0'};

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
            MakeRoom(1);
        Entry* entry = NewEntry(text);
        Place(m_slots, Slot{hash, entry});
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
        return Sweep(false);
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

    static void Place(std::vector<Slot>& slots, const Slot& slot)
    {
        const std::size_t mask = slots.size() - 1;
        std::size_t at = slot.hash & mask;
        while (slots[at].entry)
            at = (at + 1) & mask;
        slots[at] = slot;
    }

    Entry* NewEntry(std::string_view text)
    {
        void* block = m_blocks.Take(sizeof(Entry) + text.size() + 1);
        Entry* entry = new (block) Entry{{1}, 0, text.size()};
        char* bytes = reinterpret_cast<char*>(entry + 1);
        std::memcpy(bytes, text.data(), text.size());
        bytes[text.size()] = '\0';
        return entry;
    }

    static std::size_t SlotsFor(std::size_t count)
    {
        return std::max<std::size_t>(64, std::bit_ceil(2 * count));
    }

    // Room for more symbols: dropped ones are reclaimed first when they are a good part of the
    // table (so that a long-running process that keeps loading fresh values stays bounded),
    // otherwise the table doubles.
    void MakeRoom(std::size_t more)
    {
        if (g_dropped.load(std::memory_order_relaxed) >= m_count / 4 && Sweep(true) > 0 &&
            2 * (m_count + more) <= m_slots.size())
            return;
        Rehash(SlotsFor(m_count + more));
    }

    // Frees the entries nothing holds and rebuilds the slots for what is left, with room for as
    // many again when asked (so that sweeps while growing stay apart); answers how many were freed.
    std::size_t Sweep(bool leaveRoom)
    {
        g_dropped.store(0, std::memory_order_relaxed);
        std::vector<Slot> kept;
        kept.reserve(m_count);
        std::size_t freed = 0;
        for (const Slot& slot : m_slots) {
            if (!slot.entry)
                continue;
            if (slot.entry->references.load(std::memory_order_acquire) == 0) {
                const std::size_t bytes = sizeof(Entry) + slot.entry->size + 1;
                slot.entry->~Entry();
                m_blocks.Give(slot.entry, bytes);
                ++freed;
            } else {
                kept.push_back(slot);
            }
        }
        m_count = kept.size();
        std::vector<Slot> slots(SlotsFor(leaveRoom ? 2 * m_count + 1 : m_count));
        for (const Slot& slot : kept)
            Place(slots, slot);
        m_slots.swap(slots);
        return freed;
    }

    void Rehash(std::size_t size)
    {
        std::vector<Slot> slots(size);
        for (const Slot& slot : m_slots)
            if (slot.entry)
                Place(slots, slot);
        m_slots.swap(slots);
    }

    // Memory for entries: short ones are cut from slabs of their own, by size class, and reused
    // once reclaimed; so entries do not lie among the blocks of the trees that hold them, and a
    // freed tree leaves whole pages behind. Guarded by the table's exclusive lock.
    class Blocks {
    public:
        void* Take(std::size_t bytes)
        {
            const std::size_t cls = (bytes + kGranule - 1) / kGranule;
            if (cls >= kClasses)
                return ::operator new(bytes);
            if (FreeBlock* block = m_free[cls]) {
                m_free[cls] = block->next;
                return block;
            }
            const std::size_t size = cls * kGranule;
            if (m_left < size) {
                m_slab = static_cast<char*>(::operator new(kSlab));
                m_slabs.push_back(m_slab);
                m_left = kSlab;
            }
            void* block = m_slab + (kSlab - m_left);
            m_left -= size;
            return block;
        }
        void Give(void* block, std::size_t bytes)
        {
            const std::size_t cls = (bytes + kGranule - 1) / kGranule;
            if (cls >= kClasses) {
                ::operator delete(block);
                return;
            }
            auto* freed = static_cast<FreeBlock*>(block);
            freed->next = m_free[cls];
            m_free[cls] = freed;
        }

    private:
        struct FreeBlock {
            FreeBlock* next;
        };
        static constexpr std::size_t kGranule = 16;
        static constexpr std::size_t kClasses = 17; // blocks up to 256 bytes
        static constexpr std::size_t kSlab = 64 * 1024;
        FreeBlock* m_free[kClasses] = {};
        std::vector<char*> m_slabs; // kept for the life of the process
        char* m_slab = nullptr;
        std::size_t m_left = 0;
    };

    std::shared_mutex m_mutex;
    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
    Blocks m_blocks;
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

void Symbol::Dropped() noexcept { g_dropped.fetch_add(1, std::memory_order_relaxed); }

std::size_t Symbol::InternedCount() { return TheTable().Count(); }

std::size_t Symbol::Reclaim() { return TheTable().Reclaim(); }

void Symbol::Reserve(std::size_t count) { TheTable().Reserve(count); }

} // namespace zelk
