// The text codec of the content file shared by its reader and writer: the tags of value
// types, attribute escapes, base64 and number parsing. Internal to the storage layer.
#pragma once

#include <zelservices/platform/services/SerializedContent.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zelk::contentfile {

// The element tag that stores a value of the type ("i32", "pl"); "n" for a child node.
const char* TagOf(ContentValueType type);

enum class ElementKind : std::uint8_t { Value, Node, Item, Content, Unknown };

struct ElementInfo {
    ElementKind kind = ElementKind::Unknown;
    ContentValueType type = ContentValueType::Node;
};

// What an element tag of the file stands for; Unknown for a tag the format does not have.
ElementInfo Classify(const char* name);

inline constexpr const char* kFormatVersion = "1";

// Upper-case hex digits of the \xHH escape.
inline constexpr char kHexUpper[] = "0123456789ABCDEF";

// Length of the UTF-8 sequence at p when it encodes a character that XML 1.0 carries
// unchanged in an attribute; 0 when the byte must be escaped.
std::size_t XmlCharLength(const unsigned char* p, const unsigned char* end);

// Appends bytes as the text of a double-quoted attribute: markup characters as entity
// references, the backslash doubled, and every byte XML cannot carry unchanged as \xHH.
void AppendEscaped(std::string& out, std::string_view text);

void AppendBase64(std::string& out, const std::vector<std::uint8_t>& bytes);

// The value of a hex digit, or -1.
int HexDigit(char c);

// The value of a base64 digit, or -1.
int Base64Digit(unsigned char c);

// Decodes canonical padded base64; false for any other text.
bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& out);

enum class NumberFault : std::uint8_t { None, Bad, Range };

template <class I> NumberFault ParseInteger(const char* first, const char* last, I& out)
{
    if (first == last)
        return NumberFault::Bad;
    if constexpr (std::is_unsigned_v<I>) {
        // A negative number is a number, only one that does not fit.
        if (*first == '-') {
            std::uint64_t magnitude = 0;
            const auto [p, ec] = std::from_chars(first + 1, last, magnitude);
            if (p != last || first + 1 == last || (ec != std::errc() && ec != std::errc::result_out_of_range))
                return NumberFault::Bad;
            if (ec != std::errc() || magnitude != 0)
                return NumberFault::Range;
            out = 0;
            return NumberFault::None;
        }
    }
    const auto [p, ec] = std::from_chars(first, last, out);
    if (ec == std::errc::result_out_of_range) {
        // from_chars stops at the end of the digits even when they overflow.
        return p == last ? NumberFault::Range : NumberFault::Bad;
    }
    if (ec != std::errc() || p != last)
        return NumberFault::Bad;
    return NumberFault::None;
}

template <class F> NumberFault ParseFloating(const char* first, const char* last, F& out)
{
    using Bits = std::conditional_t<sizeof(F) == 8, std::uint64_t, std::uint32_t>;
    constexpr std::size_t kDigits = sizeof(F) * 2;
    const std::size_t size = static_cast<std::size_t>(last - first);
    if (size >= 4 && std::memcmp(first, "nan:", 4) == 0) {
        if (size != 4 + kDigits)
            return NumberFault::Bad;
        Bits bits = 0;
        for (const char* p = first + 4; p < last; ++p) {
            const int d = HexDigit(*p);
            if (d < 0)
                return NumberFault::Bad;
            bits = static_cast<Bits>((bits << 4) | static_cast<Bits>(d));
        }
        std::memcpy(&out, &bits, sizeof out);
        return std::isnan(out) ? NumberFault::None : NumberFault::Bad;
    }
    F value{};
    const auto [p, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range)
        return p == last ? NumberFault::Range : NumberFault::Bad;
    // A NaN must carry its bits ("nan:..."); a bare "nan" names none.
    if (ec != std::errc() || p != last || std::isnan(value))
        return NumberFault::Bad;
    out = value;
    return NumberFault::None;
}

template <class T> NumberFault ParseNumber(const char* first, const char* last, T& out)
{
    if constexpr (std::is_floating_point_v<T>)
        return ParseFloating(first, last, out);
    else
        return ParseInteger(first, last, out);
}

} // namespace zelk::contentfile
