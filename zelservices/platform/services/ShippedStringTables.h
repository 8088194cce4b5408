// The string tables shipped with the library, compiled in from their files at build time.
#pragma once

#include <string_view>

namespace zelk::detail {

struct ShippedStringTable {
    const char* table;     // the file's path below the strings folder, without language and suffix
    const char* language;
    std::string_view text; // the file's bytes
};

// The shipped tables, ended by an entry whose table is null.
const ShippedStringTable* GetShippedStringTables();

} // namespace zelk::detail
