// Localizer: user-visible texts looked up by key in named string tables, in the host's language.
// The library ships its tables (docs/string-tables.md); a host adds tables and languages.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <cstddef>
#include <string>

namespace zelk {

// What loading a string table's text found wrong, and where.
struct ZEL_EXPORT StringTableResult {
    enum Status { Ok = 0, BadTableName, BadLanguage, CannotRead, TooLarge, MalformedLine };
    Status status = Ok;
    std::size_t line = 0;     // 1-based line of a malformed line, else 0
    std::string description;  // one line, empty when Ok
    explicit operator bool() const { return status == Ok; }
};

// Looks user-visible texts up by key in named string tables, in the host's language.
class ZEL_EXPORT Localizer {
public:
    // What LocalizeMessage answers for a key the table lacks in every language tried.
    enum ActionOnFailure : int { ReturnKey = 0, ReturnEmpty = 1 };

    // Largest table text read from a file.
    static constexpr std::size_t kMaxTableBytes = 1u << 20;

    // A localiser on the table of that name ("folder/sub:name"); nothing is read yet.
    explicit Localizer(std::string table);

    // The text of key in the current language, else in English; else the key itself (ReturnKey)
    // or the empty string (ReturnEmpty). A null key counts as the empty key.
    std::string LocalizeMessage(const char* key, ActionOnFailure action) const;

    const std::string& GetTableName() const { return m_table; }

    // The language texts are looked up in first ("en" when a process starts); an empty or
    // malformed language name is refused (answers false).
    static bool SetLanguage(const std::string& language);
    static std::string GetLanguage();

    // Adds (or, key by key, overrides) texts of a table in a language from text in the table
    // format. Lines before a malformed one are kept.
    static StringTableResult AddTable(const std::string& table, const std::string& language, const std::string& text);
    // The same from a file; at most kMaxTableBytes are read.
    static StringTableResult AddTableFile(const std::string& table, const std::string& language, const std::string& path);
    // A folder the host ships tables in: a table "a/b:c" in language "de" is read, the first time
    // it is used, from "FOLDER/a/b/c.de.strings", folders added last searched first. The library's
    // own tables come after every folder.
    static void AddSearchFolder(const std::string& folder);
    // Drops what hosts added (tables, folders, language) and keeps the library's own tables.
    static void ResetToShippedTables();

    // Whether a table name has the form the lookup maps to a file: non-empty parts of letters,
    // digits, '_', '-' and '.', separated by '/', with one optional ':' before the last part;
    // no part is "." or "..".
    static bool IsValidTableName(const std::string& table);

private:
    std::string m_table;
};

} // namespace zelk
