// Symbol: an interned, immutable byte string; equality and hashing are pointer operations.
// Symbols are counted, so that the ones nothing holds any more can be reclaimed.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace zelk {

// An interned, immutable byte string: equality and hashing are pointer operations.
class ZEL_EXPORT Symbol {
public:
    // The empty symbol.
    Symbol() noexcept : m_entry(&s_empty.entry) {}
    Symbol(std::string_view text);
    Symbol(const char* text) : Symbol(std::string_view(text)) {}
    Symbol(const std::string& text) : Symbol(std::string_view(text)) {}
    // Interns text whose hash the caller has already computed with HashText or TextHasher (a
    // reader that scans its input once); hash must be that value.
    Symbol(std::string_view text, std::size_t hash);

    Symbol(const Symbol& other) noexcept : m_entry(other.m_entry) { Retain(); }
    // The source becomes the empty symbol.
    Symbol(Symbol&& other) noexcept : m_entry(std::exchange(other.m_entry, &s_empty.entry)) {}
    Symbol& operator=(const Symbol& other) noexcept
    {
        if (m_entry == other.m_entry) // the common case of refilling a record: nothing to count
            return *this;
        other.Retain();
        Release();
        m_entry = other.m_entry;
        return *this;
    }
    Symbol& operator=(Symbol&& other) noexcept
    {
        std::swap(m_entry, other.m_entry);
        return *this;
    }
    ~Symbol() { Release(); }

    // The interned bytes; any byte may occur, NUL included. c_str() is NUL-terminated. Both stay
    // valid while some Symbol of these bytes lives.
    std::string_view view() const { return {m_entry->Bytes(), m_entry->size}; }
    const char* c_str() const { return m_entry->Bytes(); }
    std::string str() const { return std::string(view()); }
    std::size_t size() const { return m_entry->size; }
    // Every empty text interns to the one empty entry, so the answer needs no look into it.
    bool empty() const { return m_entry == &s_empty.entry; }

    bool operator==(const Symbol& other) const { return m_entry == other.m_entry; }
    bool operator!=(const Symbol& other) const { return m_entry != other.m_entry; }
    // Byte-wise order, so that ordered containers of symbols are the same in every process.
    bool operator<(const Symbol& other) const
    {
        return m_entry != other.m_entry && view() < other.view();
    }
    std::size_t Hash() const { return std::hash<const void*>()(m_entry); }
    // The interned entry's address: the same for equal symbols. Copying or dropping a symbol
    // writes its entry, so walks that count many symbols fetch it ahead.
    const void* EntryAddress() const noexcept { return m_entry; }

    // The hash the table interns text by; equal for equal bytes in every process.
    static std::size_t HashText(std::string_view text);
    // The same hash, fed a byte at a time, for readers that find a text's end as they go.
    class TextHasher {
    public:
        void Add(unsigned char byte)
        {
            m_word |= static_cast<std::uint64_t>(byte) << (8 * (m_size & 7));
            if ((++m_size & 7) == 0) {
                m_hash = Mix(m_hash ^ m_word);
                m_word = 0;
            }
        }
        std::size_t Finish() const
        {
            const std::uint64_t hash = (m_size & 7) != 0 ? Mix(m_hash ^ m_word) : m_hash;
            return static_cast<std::size_t>(Mix(hash ^ m_size ^ kSizeSalt));
        }

    private:
        friend class Symbol;
        static std::uint64_t Mix(std::uint64_t value)
        {
            const unsigned __int128 product = static_cast<unsigned __int128>(value) * kMultiplier;
            return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
        }
        static constexpr std::uint64_t kSeed = 0x243f6a8885a308d3ull;
        static constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
        static constexpr std::uint64_t kSizeSalt = 0x13198a2e03707344ull;
        std::uint64_t m_hash = kSeed;
        std::uint64_t m_word = 0;
        std::uint64_t m_size = 0;
    };

    // Distinct symbols in the table: those held, and those dropped but not reclaimed yet.
    static std::size_t InternedCount();
    // Frees every symbol that no Symbol holds any more and answers how many went. The table
    // also reclaims by itself when dropped symbols make up much of it as it grows.
    static std::size_t Reclaim();
    // Makes room for this many more symbols, so that interning them does not grow the table.
    static void Reserve(std::size_t count);

private:
    friend class SymbolTable;
    // The header of an interned string; its bytes and a NUL follow it (the table keeps its hash).
    // The empty symbol's entry is neither counted nor freed.
    struct Entry {
        mutable std::atomic<std::uint32_t> references;
        std::uint32_t reserved;
        std::size_t size;
        const char* Bytes() const { return reinterpret_cast<const char*>(this + 1); }
    };
    struct EmptyStorage {
        Entry entry;
        char nul;
    };
    static const EmptyStorage s_empty;

    void Retain() const noexcept
    {
        if (m_entry != &s_empty.entry)
            m_entry->references.fetch_add(1, std::memory_order_relaxed);
    }
    void Release() const noexcept
    {
        if (m_entry != &s_empty.entry && m_entry->references.fetch_sub(1, std::memory_order_release) == 1)
            Dropped();
    }
    // Counts a symbol whose last holder went; the table frees it at a later reclaim.
    static void Dropped() noexcept;

    const Entry* m_entry;
};

} // namespace zelk

template <> struct std::hash<zelk::Symbol> {
    std::size_t operator()(const zelk::Symbol& s) const noexcept { return s.Hash(); }
};
