/*
 * Resolves text keys through one process-wide registry, to which the static Localizer methods and
 * LocalizeMessage forward. Table text, whether passed in, read from a file or shipped, goes
 * through the same line parser into maps filed under table name and language. A lookup tries the
 * current language in host tables, folder files and shipped tables before it repeats that walk in
 * English. Folder files are read at the first lookup that reaches them and cached until the folder
 * list changes or is reset. One mutex serialises lookups and changes.
 */
#include <zelservices/platform/services/Localizer.h>

#include <zelservices/platform/services/ShippedStringTables.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelk {

namespace {

using Table = std::unordered_map<std::string, std::string>;

// Characters allowed within one part of a table name. The separators '/' and ':' are left out
// because IsValidTableName splits on them.
bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// The language becomes part of a file name, so dots and slashes are refused, as are digits.
// "pt_BR" passes; "de.x" does not. Case is kept: "EN" passes but is a different language from
// "en".
bool IsValidLanguage(const std::string& language)
{
    if (language.empty() || language.size() > 32)
        return false;
    return std::all_of(language.begin(), language.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'; });
}

// "a/b:c" and "a/b/c" name the same table: the file a/b/c.LANG.strings.
std::string CanonicalTableName(const std::string& table)
{
    std::string canonical = table;
    std::replace(canonical.begin(), canonical.end(), ':', '/');
    return canonical;
}

// Strips spaces and tabs only. A text that must begin or end with a space writes it as \s, which
// is decoded after trimming.
std::string_view Trim(std::string_view text)
{
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Undoes the escapes of a text; false for an unknown escape or a NUL byte.
bool Unescape(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\0')
            return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps to the character after the backslash; a text that ends in a lone backslash is
        // refused.
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 's': out += ' '; break;
        case '\\': out += '\\'; break;
        default: return false;
        }
    }
    return true;
}

StringTableResult Malformed(std::size_t line, std::string description)
{
    StringTableResult result;
    result.status = StringTableResult::MalformedLine;
    result.line = line;
    result.description = std::move(description);
    return result;
}

// Parses table text into table, line by line; stops at the first malformed line.
StringTableResult ParseTable(std::string_view text, Table& table)
{
    std::size_t number = 0;
    std::string value;
    while (!text.empty()) {
        ++number;
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A final newline leaves nothing behind it, so "a = b\n" counts as one line, not two.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Accepts CRLF line ends; Trim would leave the '\r' in the text.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = Trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        // The first '=' splits the line, so a text may contain '=' but a key cannot: "a = b=c"
        // gives key "a" and text "b=c".
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return Malformed(number, "line " + std::to_string(number) + ": expected KEY = TEXT");
        std::string_view key = Trim(line.substr(0, equals));
        if (key.empty())
            return Malformed(number, "line " + std::to_string(number) + ": empty key");
        // Unescape rejects NUL bytes in the text, but the key is stored without unescaping and
        // needs its own check. An empty text is valid.
        if (key.find('\0') != std::string_view::npos || !Unescape(Trim(line.substr(equals + 1)), value))
            return Malformed(number, "line " + std::to_string(number) + ": bad escape or NUL byte");
        // A key repeated within the table takes its last text.
        table[std::string(key)] = value;
    }
    return {};
}

StringTableResult Failure(StringTableResult::Status status, std::string description)
{
    StringTableResult result;
    result.status = status;
    result.description = std::move(description);
    return result;
}

StringTableResult ReadTableFile(const std::string& path, Table& table)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Failure(StringTableResult::CannotRead, "cannot open " + path);
    // One byte more than the limit is requested, so a file of exactly 1048576 bytes is accepted,
    // while a longer one fills the extra byte and is refused before any of it is parsed.
    std::string text(Localizer::kMaxTableBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the eof and fail bits, which is the normal case; only
    // the bad bit means a read error.
    if (in.bad())
        return Failure(StringTableResult::CannotRead, "cannot read " + path);
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > Localizer::kMaxTableBytes)
        return Failure(StringTableResult::TooLarge, path + " is larger than the table limit");
    return ParseTable(text, table);
}

// Holds all tables and settings of the process. The public methods take the mutex, which is not
// recursive, so the private helpers they call must not lock it again.
class Registry {
public:
    static Registry& Get()
    {
        static Registry registry;
        return registry;
    }

    // The text is copied while the lock is held, because FindIn returns a pointer into maps that
    // another thread may change afterwards.
    std::optional<std::string> Find(const std::string& table, const std::string& key)
    {
        std::lock_guard lock(m_mutex);
        // Language outranks source: with "de" current, a shipped German text wins over an English
        // text added by the host. When the language is already "en", the second pass is skipped.
        std::string languages[2] = {m_language, "en"};
        for (int i = 0; i < (m_language == "en" ? 1 : 2); ++i) {
            if (const std::string* text = FindIn(table, languages[i], key))
                return *text;
        }
        return std::nullopt;
    }

    bool SetLanguage(const std::string& language)
    {
        if (!IsValidLanguage(language))
            return false;
        std::lock_guard lock(m_mutex);
        m_language = language;
        return true;
    }

    std::string GetLanguage()
    {
        std::lock_guard lock(m_mutex);
        return m_language;
    }

    // Exactly one of text and path is non-null.
    StringTableResult Add(const std::string& table, const std::string& language, const std::string* text,
                          const std::string* path)
    {
        if (!Localizer::IsValidTableName(table))
            return Failure(StringTableResult::BadTableName, "bad table name: " + table);
        if (!IsValidLanguage(language))
            return Failure(StringTableResult::BadLanguage, "bad language: " + language);
        Table parsed;
        // Parsing into a local table happens before locking, so reading a file here does not hold
        // up lookups.
        StringTableResult result = text ? ParseTable(*text, parsed) : ReadTableFile(*path, parsed);
        std::lock_guard lock(m_mutex);
        Table& target = m_added[Key(table, language)];
        for (auto& [k, v] : parsed)
            target[k] = std::move(v);
        return result;
    }

    void AddSearchFolder(const std::string& folder)
    {
        std::lock_guard lock(m_mutex);
        m_folders.push_back(folder);
        // Cached tables were gathered without the new folder, so they must be read again at their
        // next use.
        m_from_folders.clear();
    }

    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_language = "en";
        m_folders.clear();
        m_from_folders.clear();
        m_added.clear();
    }

private:
    using TableKey = std::pair<std::string, std::string>; // canonical table name, language

    Registry()
    {
        // The array ends at an entry with a null table name. Entries that share a table and
        // language merge, later keys winning.
        for (const detail::ShippedStringTable* t = detail::GetShippedStringTables(); t->table; ++t)
            ParseTable(t->text, m_shipped[Key(t->table, t->language)]);
    }

    // Every map is keyed through here, so a text added under "a/b:c" is also found under "a/b/c".
    static TableKey Key(const std::string& table, const std::string& language)
    {
        return {CanonicalTableName(table), language};
    }

    // Host tables first, then the host's folders (the last added first), then the shipped ones.
    const std::string* FindIn(const std::string& table, const std::string& language, const std::string& key)
    {
        // The returned pointer is valid only while the caller keeps the lock.
        TableKey tableKey = Key(table, language);
        if (const std::string* text = Lookup(m_added, tableKey, key))
            return text;
        // The name becomes a path here, so a malformed one skips the folders; the tables in memory
        // are still consulted.
        if (Localizer::IsValidTableName(table)) {
            // The entry is created even if no folder has the file, so a missing table costs one
            // round of file reads rather than one per lookup.
            auto [it, inserted] = m_from_folders.try_emplace(tableKey);
            if (inserted)
                LoadFromFolders(tableKey, it->second);
            // Folders are searched key by key: a key missing from the first folder's table may
            // still come from the next.
            for (const Table& folderTable : it->second) {
                auto found = folderTable.find(key);
                if (found != folderTable.end())
                    return &found->second;
            }
        }
        return Lookup(m_shipped, tableKey, key);
    }

    // Runs with the registry locked, so other lookups wait while the files are read.
    void LoadFromFolders(const TableKey& tableKey, std::vector<Table>& tables)
    {
        for (auto folder = m_folders.rbegin(); folder != m_folders.rend(); ++folder) {
            Table table;
            // A file that is missing or malformed adds what it has up to the fault, like AddTable.
            ReadTableFile(*folder + "/" + tableKey.first + "." + tableKey.second + ".strings", table);
            if (!table.empty())
                tables.push_back(std::move(table));
        }
    }

    static const std::string* Lookup(const std::map<TableKey, Table>& tables, const TableKey& tableKey,
                                     const std::string& key)
    {
        auto table = tables.find(tableKey);
        if (table == tables.end())
            return nullptr;
        auto found = table->second.find(key);
        return found == table->second.end() ? nullptr : &found->second;
    }

    std::mutex m_mutex;
    std::string m_language = "en";
    std::vector<std::string> m_folders;
    // Filled by the constructor only; Reset leaves it alone.
    std::map<TableKey, Table> m_shipped;
    std::map<TableKey, Table> m_added;
    // One table per folder that supplied any texts, in search order.
    std::map<TableKey, std::vector<Table>> m_from_folders;
};

} // namespace

Localizer::Localizer(std::string table) : m_table(std::move(table)) {}

std::string Localizer::LocalizeMessage(const char* key, ActionOnFailure action) const
{
    std::string k = key ? key : "";
    // A key whose text is empty counts as found and returns the empty text, whatever the action.
    // The parser stores no empty keys, so a null key always ends in the fallback.
    if (std::optional<std::string> text = Registry::Get().Find(m_table, k))
        return *text;
    return action == ReturnKey ? k : std::string();
}

bool Localizer::SetLanguage(const std::string& language) { return Registry::Get().SetLanguage(language); }

std::string Localizer::GetLanguage() { return Registry::Get().GetLanguage(); }

StringTableResult Localizer::AddTable(const std::string& table, const std::string& language, const std::string& text)
{
    return Registry::Get().Add(table, language, &text, nullptr);
}

StringTableResult Localizer::AddTableFile(const std::string& table, const std::string& language,
                                          const std::string& path)
{
    return Registry::Get().Add(table, language, nullptr, &path);
}

void Localizer::AddSearchFolder(const std::string& folder) { Registry::Get().AddSearchFolder(folder); }

void Localizer::ResetToShippedTables() { Registry::Get().Reset(); }

bool Localizer::IsValidTableName(const std::string& table)
{
    if (table.empty() || std::count(table.begin(), table.end(), ':') > 1)
        return false;
    // Nothing after the colon may contain a slash: "a/b:c" passes, "a:b/c" does not.
    std::size_t colon = table.find(':');
    if (colon != std::string::npos && table.find('/', colon) != std::string::npos)
        return false;
    std::string_view rest = table;
    while (true) {
        std::size_t end = rest.find_first_of("/:");
        std::string_view part = rest.substr(0, end);
        // An empty part catches leading, trailing and doubled separators, as in "a//b" or "a/".
        // Refusing ".." keeps upward steps out of the path built from the name.
        if (part.empty() || part == "." || part == ".." || !std::all_of(part.begin(), part.end(), IsNameChar))
            return false;
        if (end == std::string_view::npos)
            return true;
        rest = rest.substr(end + 1);
    }
}

} // namespace zelk
