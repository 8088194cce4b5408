// A readable outline of a serialized content tree: one line per node and per property,
// indented by depth, with names, value types and values.
#pragma once

#include "platform/SerializedContent.h"

#include <iosfwd>
#include <string>

namespace zelk {

// Writes the outline of the tree to a stream. A node is "name:", a property
// "name: Type = value"; names that are not plain words are quoted. Lines deeper than
// kOutlineIndentLevels keep that indentation and begin with "(depth) ".
void WriteContentOutline(const SerializedContentElement& top, std::ostream& out);
// The outline of the tree as text.
std::string ContentOutlineText(const SerializedContentElement& top);

// Nesting levels shown by indentation, two spaces each.
constexpr std::size_t kOutlineIndentLevels = 32;

} // namespace zelk
