// Text forms of content values shared by the content file and the outline: integers,
// shortest round-trip decimals, NaNs with every bit, and the names of the value types.
#pragma once

#include <zelservices/platform/services/SerializedContent.h>

#include <charconv>
#include <concepts>
#include <string>
#include <type_traits>

namespace zelk {

// Appends the decimal form of an integer.
template <class I>
    requires(std::integral<I> && !std::same_as<I, bool>)
void AppendNumber(std::string& out, I value)
{
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

// Appends the shortest decimal that reads back to the same value ("-0", "5e-324" included);
// infinities as "inf" and "-inf"; a NaN as "nan:" and its bits in 16 lowercase hex digits.
void AppendNumber(std::string& out, double value);
// The same for a float; a NaN's bits take 8 hex digits.
void AppendNumber(std::string& out, float value);

// The name of a value type as the type list spells it ("Int32", "PointList"); "Node" for a
// child-node entry.
const char* ContentValueTypeName(ContentValueType type);

} // namespace zelk
