#include <zelservices/platform/services/Symbol.h>

#include <zelservices/platform/services/HugePages.h>

#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <utility>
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

// The table of interned strings: open addressing over slots of eight bytes, each the low half of
// an entry's hash and a 32-bit handle that finds the entry, so that probing and growing never
// touch the entries and the slots take half the room pointers and whole hashes would. Entries are
// counted by the Symbols that hold them; one whose count fell to 0 stays in the table (and is
// handed out again when its bytes are interned again) until a reclaim frees it under the
// exclusive lock. A count rises from 0 only under a lock, so a reclaim never frees an entry that
// is being handed out.
class SymbolTable {
public:
    using Entry = Symbol::Entry;

    const Entry* Intern(std::string_view text, std::size_t fullHash)
    {
        if (text.empty())
            return &Symbol::s_empty.entry;
        const auto hash = static_cast<std::uint32_t>(fullHash);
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
        const auto [handle, entry] = NewEntry(text);
        Place(m_slots, Slot{hash, handle});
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
    // A free slot has handle 0, which no entry has.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t handle = 0;
    };

    static const Entry* Revive(const Entry* entry)
    {
        entry->references.fetch_add(1, std::memory_order_relaxed);
        return entry;
    }

    const Entry* Find(std::string_view text, std::uint32_t hash) const
    {
        if (m_slots.empty())
            return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (slot.handle == 0)
                return nullptr;
            if (slot.hash != hash)
                continue;
            const Entry* entry = m_blocks.At(slot.handle);
            if (entry->size == text.size() && std::memcmp(entry->Bytes(), text.data(), text.size()) == 0)
                return entry;
        }
    }

    static void Place(std::vector<Slot>& slots, const Slot& slot)
    {
        const std::size_t mask = slots.size() - 1;
        std::size_t at = slot.hash & mask;
        while (slots[at].handle != 0)
            at = (at + 1) & mask;
        slots[at] = slot;
    }

    std::pair<std::uint32_t, Entry*> NewEntry(std::string_view text)
    {
        const auto [handle, block] = m_blocks.Take(sizeof(Entry) + text.size() + 1);
        Entry* entry = new (block) Entry{{1}, 0, text.size()};
        char* bytes = reinterpret_cast<char*>(entry + 1);
        std::memcpy(bytes, text.data(), text.size());
        bytes[text.size()] = '\0';
        return {handle, entry};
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
            if (slot.handle == 0)
                continue;
            Entry* entry = m_blocks.At(slot.handle);
            if (entry->references.load(std::memory_order_acquire) == 0) {
                const std::size_t bytes = sizeof(Entry) + entry->size + 1;
                entry->~Entry();
                m_blocks.Give(slot.handle, entry, bytes);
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
            if (slot.handle != 0)
                Place(slots, slot);
        m_slots.swap(slots);
    }

    // Memory for entries, each found again by a 32-bit handle. Short ones are cut from slabs of
    // their own, by size class, and reused once reclaimed; so entries do not lie among the blocks
    // of the trees that hold them, and a freed tree leaves whole pages behind. A short entry's
    // handle is its slab's number and its offset in the slab; a long one (or any once the slab
    // numbers run out) is allocated alone and listed, its handle the list index with the top bit
    // set. Guarded by the table's exclusive lock.
    class Blocks {
    public:
        const Entry* At(std::uint32_t handle) const { return const_cast<Blocks*>(this)->At(handle); }
        Entry* At(std::uint32_t handle)
        {
            if ((handle & kAlone) != 0)
                return static_cast<Entry*>(m_alone[handle & ~kAlone]);
            return reinterpret_cast<Entry*>(m_slabs[(handle >> kOffsetBits) - 1] + (handle & kOffsetMask) * kGranule);
        }

        std::pair<std::uint32_t, void*> Take(std::size_t bytes)
        {
            const std::size_t cls = (bytes + kGranule - 1) / kGranule;
            if (cls >= kClasses)
                return TakeAlone(bytes);
            if (FreeBlock* block = m_free[cls]) {
                m_free[cls] = block->next;
                return {block->handle, block};
            }
            const std::size_t size = cls * kGranule;
            if (m_left < size) {
                if (m_slabs.size() + 1 >= kSlabNumbers)
                    return TakeAlone(bytes);
                m_slab = static_cast<char*>(MapHugePages(kSlab));
                if (!m_slab)
                    m_slab = static_cast<char*>(::operator new(kSlab));
                m_slabs.push_back(m_slab);
                m_left = kSlab;
            }
            const std::size_t offset = kSlab - m_left;
            m_left -= size;
            const auto handle = static_cast<std::uint32_t>((m_slabs.size() << kOffsetBits) | (offset / kGranule));
            return {handle, m_slab + offset};
        }

        void Give(std::uint32_t handle, void* block, std::size_t bytes)
        {
            if ((handle & kAlone) != 0) {
                ::operator delete(block);
                m_alone[handle & ~kAlone] = nullptr;
                m_free_alone.push_back(handle);
                return;
            }
            const std::size_t cls = (bytes + kGranule - 1) / kGranule;
            auto* freed = new (block) FreeBlock{m_free[cls], handle};
            m_free[cls] = freed;
        }

    private:
        std::pair<std::uint32_t, void*> TakeAlone(std::size_t bytes)
        {
            if (m_free_alone.empty() && m_alone.size() >= kAlone)
                throw std::bad_alloc();
            void* block = ::operator new(bytes);
            if (!m_free_alone.empty()) {
                const std::uint32_t handle = m_free_alone.back();
                m_free_alone.pop_back();
                m_alone[handle & ~kAlone] = block;
                return {handle, block};
            }
            try {
                m_alone.push_back(block);
            } catch (...) {
                ::operator delete(block);
                throw;
            }
            return {static_cast<std::uint32_t>(kAlone | (m_alone.size() - 1)), block};
        }

        // A freed block (an entry is at least 18 bytes: a header and one byte with its NUL).
        struct FreeBlock {
            FreeBlock* next;
            std::uint32_t handle;
        };
        static constexpr std::size_t kGranule = alignof(Entry);
        static constexpr std::size_t kClasses = 256 / kGranule + 1; // blocks up to 256 bytes
        // Slabs are huge pages where the system has them: a figure's symbols are touched
        // anywhere when its elements are read, copied and dropped.
        static constexpr std::size_t kSlab = kHugePageBytes;
        static constexpr unsigned kOffsetBits = std::bit_width(kSlab / kGranule - 1);
        static constexpr std::uint32_t kOffsetMask = (std::uint32_t(1) << kOffsetBits) - 1;
        static constexpr std::uint32_t kAlone = std::uint32_t(1) << 31;
        // Slab numbers start at 1, so that no handle is 0, and stay below the top bit.
        static constexpr std::size_t kSlabNumbers = std::size_t(1) << (31 - kOffsetBits);
        static_assert(sizeof(FreeBlock) <= sizeof(Entry) + 2 && sizeof(Entry) % kGranule == 0);
        FreeBlock* m_free[kClasses] = {};
        std::vector<char*> m_slabs; // kept for the life of the process
        char* m_slab = nullptr;
        std::size_t m_left = 0;
        std::vector<void*> m_alone;
        std::vector<std::uint32_t> m_free_alone;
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
