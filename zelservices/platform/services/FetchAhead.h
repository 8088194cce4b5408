// Fetching ahead: asking the processor for memory that a loop over data far larger than the cache
// reaches some turns later, so that the turn does not wait for it. The one home of the trick:
// domain code says what it fetches, this says how. Internal: never installed.
#pragma once

#include <zelservices/platform/services/Symbol.h>

#include <cstddef>
#include <type_traits>

namespace zelk::fetch {

// The processor's cache line, in bytes.
inline constexpr std::size_t kLineBytes = 64;

// Whether the memory fetched is only read, or written too (a reference count, a free list).
enum class Use { Read, Write };

// Asks for the line holding address; nothing where the compiler offers no such request. Fetching
// never faults, whatever the address.
inline void Line(const void* address, Use use = Use::Read) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    if (use == Use::Write)
        __builtin_prefetch(address, 1);
    else
        __builtin_prefetch(address, 0);
#else
    (void)address;
    (void)use;
#endif
}

// Asks for the count lines that start at address.
inline void Lines(const void* address, std::size_t count, Use use = Use::Read) noexcept
{
    const char* bytes = static_cast<const char*>(address);
    for (std::size_t line = 0; line < count; ++line)
        Line(bytes + kLineBytes * line, use);
}

// Asks for every line that Bytes bytes from address may lie on: objects are not aligned to the
// cache, so a line's worth of bytes may span two lines.
template <std::size_t Bytes> void Object(const void* address, Use use = Use::Read) noexcept
{
    static_assert(Bytes > 0);
    const char* bytes = static_cast<const char*>(address);
    for (std::size_t offset = 0; offset < Bytes; offset += kLineBytes)
        Line(bytes + offset, use);
    if constexpr (Bytes > 1)
        Line(bytes + Bytes - 1, use);
}

// Asks for the first line of the whole object that a polymorphic part (an interface of a class
// with several bases) belongs to: where a reference-counted object keeps its count, which the
// part's own address may lie lines past.
template <class Part> void WholeObject(const Part& part, Use use = Use::Read) noexcept
{
    static_assert(std::is_polymorphic_v<Part>);
    Line(dynamic_cast<const void*>(&part), use);
}

// Asks for a symbol's interned entry, which copying or dropping the symbol writes.
inline void SymbolEntry(const Symbol& symbol) noexcept { Line(symbol.EntryAddress(), Use::Write); }

// One stage of a loop that fetches ahead: at each turn i, fetch(i + ahead) while that is a turn
// still to come.
template <class Fetch> struct Stage {
    std::size_t ahead;
    Fetch fetch;
};
template <class Fetch> Stage(std::size_t, Fetch) -> Stage<Fetch>;

// Calls f(i) for each i below count, in order; before each turn, every stage fetches what the
// turn its distance ahead will touch. Stages far ahead fetch what the nearer ones then read (an
// object, then what it points to), so that each finds its memory fetched already.
template <class F, class... Fetches> void ForEachStaged(std::size_t count, F&& f, const Stage<Fetches>&... stages)
{
    for (std::size_t i = 0; i < count; ++i) {
        ((i + stages.ahead < count ? stages.fetch(i + stages.ahead) : void()), ...);
        f(i);
    }
}

} // namespace zelk::fetch
