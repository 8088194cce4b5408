// FlatHashMap: a hash map whose entries live in one array (open addressing, linear probing, a
// power-of-two number of slots, at most half of them used). For maps that grow with the input
// on hot paths of reading and freeing: a lookup touches one or two neighbouring slots instead of
// a bucket and a node elsewhere in the heap, growing allocates once, and the map frees one
// block instead of a node per entry.
#pragma once

#include <zelservices/platform/services/FetchAhead.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelk {

// A slot marks itself free with a flag beside its entry. A map whose keys leave one value unused
// names it as FreeKey (a type with a static `value`, e.g. std::integral_constant): a slot holding
// that key is free, and a slot is no larger than its key and value. Allocator (a template of the
// standard allocator's form) gives the slots their memory.
template <class Key, class Value, class Hash = std::hash<Key>, class FreeKey = void,
          template <class> class Allocator = std::allocator>
class FlatHashMap {
public:
    FlatHashMap() = default;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // Room for count entries without growing.
    void reserve(std::size_t count)
    {
        std::size_t slots = kMinSlots;
        while (slots < 2 * count)
            slots *= 2;
        if (slots > m_slots.size())
            Rehash(slots);
    }

    // Drops every entry and the slots.
    void clear()
    {
        m_slots = {};
        m_size = 0;
        m_shift = 64;
    }

    Value* Find(const Key& key) { return const_cast<Value*>(std::as_const(*this).Find(key)); }
    const Value* Find(const Key& key) const
    {
        if (m_size == 0)
            return nullptr;
        for (std::size_t at = Home(key);; at = Next(at)) {
            const Slot& slot = m_slots[at];
            if (!Used(slot))
                return nullptr;
            if (slot.key == key)
                return &slot.value;
        }
    }
    bool Contains(const Key& key) const { return Find(key) != nullptr; }

    // Asks the processor for the slot where a lookup of key starts, for a loop that looks the key
    // up some turns later.
    void Prefetch(const Key& key) const noexcept
    {
        if (!m_slots.empty())
            fetch::Line(&m_slots[Home(key)]);
    }

    // The value under key, made from value when key had none; and whether it was made. With a
    // FreeKey, key is not that one.
    std::pair<Value*, bool> TryEmplace(const Key& key, Value value)
    {
        if (2 * (m_size + 1) > m_slots.size())
            Rehash(m_slots.empty() ? kMinSlots : 2 * m_slots.size());
        std::size_t at = Home(key);
        for (; Used(m_slots[at]); at = Next(at))
            if (m_slots[at].key == key)
                return {&m_slots[at].value, false};
        Occupy(m_slots[at]);
        m_slots[at].key = key;
        m_slots[at].value = std::move(value);
        ++m_size;
        return {&m_slots[at].value, true};
    }
    // Sets the value under key, whether it had one or not.
    void Assign(const Key& key, Value value)
    {
        auto [stored, made] = TryEmplace(key, Value());
        (void)made;
        *stored = std::move(value);
    }

    // Removes key; false when it had no value. The entries after it in its run move back, so
    // that no probe ever needs a marker of a removed entry.
    bool Erase(const Key& key)
    {
        if (m_size == 0)
            return false;
        std::size_t at = Home(key);
        for (;; at = Next(at)) {
            if (!Used(m_slots[at]))
                return false;
            if (m_slots[at].key == key)
                break;
        }
        std::size_t hole = at;
        for (std::size_t next = Next(hole); Used(m_slots[next]); next = Next(next)) {
            // An entry may fill the hole when its home does not lie in (hole, next].
            const std::size_t home = Home(m_slots[next].key);
            const bool homeInRun = hole < next ? (home > hole && home <= next) : (home > hole || home <= next);
            if (!homeInRun) {
                m_slots[hole] = std::move(m_slots[next]);
                hole = next;
            }
        }
        m_slots[hole] = Slot();
        --m_size;
        return true;
    }

    // Calls f(key, value) for every entry, in slot order.
    template <class F> void ForEach(F&& f) const
    {
        for (const Slot& slot : m_slots)
            if (Used(slot))
                f(slot.key, slot.value);
    }
    // The same, each value open to change.
    template <class F> void ForEach(F&& f)
    {
        for (Slot& slot : m_slots)
            if (Used(slot))
                f(std::as_const(slot.key), slot.value);
    }

private:
    static constexpr std::size_t kMinSlots = 16;

    static constexpr bool kFreeKey = !std::is_void_v<FreeKey>;
    struct FlaggedSlot {
        Value value{};
        Key key{};
        bool used = false;
    };
    template <class Free> struct KeyedSlot {
        Key key = Free::value;
        Value value{};
    };
    using Slot = typename std::conditional_t<kFreeKey, KeyedSlot<FreeKey>, FlaggedSlot>;

    static bool Used(const Slot& slot)
    {
        if constexpr (kFreeKey)
            return !(slot.key == FreeKey::value);
        else
            return slot.used;
    }
    static void Occupy(Slot& slot)
    {
        if constexpr (!kFreeKey)
            slot.used = true;
    }

    // Fibonacci hashing: the high bits of the product, so that keys whose hashes differ only in
    // low or high bits (addresses, consecutive ids) still spread over the slots.
    std::size_t Home(const Key& key) const
    {
        const std::uint64_t mixed = static_cast<std::uint64_t>(Hash()(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(mixed >> m_shift);
    }
    std::size_t Next(std::size_t at) const { return (at + 1) & (m_slots.size() - 1); }

    void Rehash(std::size_t slots)
    {
        Slots old(slots);
        old.swap(m_slots);
        m_shift = 64;
        for (std::size_t s = slots; s > 1; s /= 2)
            --m_shift;
        for (Slot& slot : old) {
            if (!Used(slot))
                continue;
            std::size_t at = Home(slot.key);
            while (Used(m_slots[at]))
                at = Next(at);
            m_slots[at] = std::move(slot);
        }
    }

    using Slots = std::vector<Slot, Allocator<Slot>>;
    Slots m_slots;
    std::size_t m_size = 0;
    unsigned m_shift = 64;
};

} // namespace zelk
