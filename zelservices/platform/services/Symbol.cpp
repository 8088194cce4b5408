#include <zelservices/platform/services/Symbol.h>

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>
#include <vector>

namespace zelk {
namespace {

// Strings and entries live in arenas for the life of the process, so the table can
// hand out stable pointers and never frees.
class Interner {
public:
    Interner() { m_empty = Intern(std::string_view()); }

    const Symbol::Entry* Intern(std::string_view text)
    {
        {
            std::shared_lock lock(m_mutex);
            auto found = m_table.find(Key{text});
            if (found != m_table.end())
                return found->entry;
        }
        std::unique_lock lock(m_mutex);
        auto found = m_table.find(Key{text});
        if (found != m_table.end())
            return found->entry;
        char* bytes = Store(text);
        m_entries.push_back(Symbol::Entry{text.size(), bytes});
        const Symbol::Entry* entry = &m_entries.back();
        m_table.insert(Key{std::string_view(bytes, text.size()), entry});
        return entry;
    }

    const Symbol::Entry* Empty() const { return m_empty; }

    std::size_t Count()
    {
        std::shared_lock lock(m_mutex);
        return m_table.size();
    }

private:
    struct Key {
        std::string_view text;
        const Symbol::Entry* entry = nullptr;
        bool operator==(const Key& other) const { return text == other.text; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept { return std::hash<std::string_view>()(k.text); }
    };

    char* Store(std::string_view text)
    {
        const std::size_t need = text.size() + 1;
        if (need > kChunk) {
            m_big.emplace_back(new char[need]);
            char* bytes = m_big.back().get();
            std::memcpy(bytes, text.data(), text.size());
            bytes[text.size()] = '\0';
            return bytes;
        }
        if (m_chunks.empty() || m_used + need > kChunk) {
            m_chunks.emplace_back(new char[kChunk]);
            m_used = 0;
        }
        char* bytes = m_chunks.back().get() + m_used;
        m_used += need;
        if (!text.empty())
            std::memcpy(bytes, text.data(), text.size());
        bytes[text.size()] = '\0';
        return bytes;
    }

    static constexpr std::size_t kChunk = 64 * 1024;
    std::shared_mutex m_mutex;
    std::unordered_set<Key, KeyHash> m_table;
    std::deque<Symbol::Entry> m_entries;
    std::vector<std::unique_ptr<char[]>> m_chunks;
    std::vector<std::unique_ptr<char[]>> m_big;
    std::size_t m_used = 0;
    const Symbol::Entry* m_empty = nullptr;
};

Interner& TheInterner()
{
    static Interner* interner = new Interner; // never destroyed: symbols outlive static objects
    return *interner;
}

} // namespace

Symbol::Symbol() : m_entry(TheInterner().Empty()) {}

Symbol::Symbol(std::string_view text) : m_entry(TheInterner().Intern(text)) {}

std::size_t Symbol::InternedCount() { return TheInterner().Count(); }

} // namespace zelk
