// Symbol: an interned, immutable byte string; equality and hashing are pointer operations.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zelk {

class ZEL_EXPORT Symbol {
public:
    // The empty symbol.
    Symbol();
    Symbol(std::string_view text);
    Symbol(const char* text) : Symbol(std::string_view(text)) {}
    Symbol(const std::string& text) : Symbol(std::string_view(text)) {}

    // The interned bytes; any byte may occur, NUL included. c_str() is NUL-terminated.
    std::string_view view() const { return {m_entry->data, m_entry->size}; }
    const char* c_str() const { return m_entry->data; }
    std::string str() const { return std::string(view()); }
    std::size_t size() const { return m_entry->size; }
    bool empty() const { return m_entry->size == 0; }

    bool operator==(const Symbol& other) const { return m_entry == other.m_entry; }
    bool operator!=(const Symbol& other) const { return m_entry != other.m_entry; }
    // Byte-wise order, so that ordered containers of symbols are the same in every process.
    bool operator<(const Symbol& other) const
    {
        return m_entry != other.m_entry && view() < other.view();
    }
    std::size_t Hash() const { return std::hash<const void*>()(m_entry); }

    // Number of distinct symbols interned so far in this process.
    static std::size_t InternedCount();

    struct Entry {
        std::size_t size;
        const char* data;
    };

private:
    explicit Symbol(const Entry* entry) : m_entry(entry) {}
    const Entry* m_entry;
};

} // namespace zelk

template <> struct std::hash<zelk::Symbol> {
    std::size_t operator()(const zelk::Symbol& s) const noexcept { return s.Hash(); }
};
