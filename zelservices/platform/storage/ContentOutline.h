// A readable outline of a serialized content tree: one line per node and per property,
// indented by depth, with names, value types and values.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/SerializedContent.h>

#include <iosfwd>
#include <string>

namespace zelk {

// Writes the outline of the tree to a stream. A node is "name:", a property
// "name: Type = value"; names that are not plain words are quoted. Lines deeper than
// kOutlineIndentLevels keep that indentation and begin with "(depth) ".
ZEL_EXPORT void WriteContentOutline(const SerializedContentElement& top, std::ostream& out);
// The outline of the tree as text.
ZEL_EXPORT std::string ContentOutlineText(const SerializedContentElement& top);

// Nesting levels shown by indentation, two spaces each.
constexpr std::size_t kOutlineIndentLevels = 32;

} // namespace zelk
