/*
 * Turns content values into XML attribute text and supplies the primitives that read it back. On
 * the way out a value type gives its element tag, symbol bytes are escaped and byte arrays become
 * base64; on the way in a tag is classified and the digits of escapes and base64 are decoded. The
 * functions keep no state between calls, and the appending ones add to the end of the caller's
 * string. Tags, digits and padding have to match in both directions, since a change on one side
 * alone makes saved content unreadable.
 */
#include <zelservices/platform/storage/ContentFileCodec.h>

#include <cstring>

namespace zelk::contentfile {
namespace {

// Indexed by a 6-bit value, 0 to 63; Base64Digit computes the inverse from character ranges, so
// the order here must not change alone.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

// ---------------------------------------------------------------------------------------------
// Names of the encoding

const char* TagOf(ContentValueType type)
{
    switch (type) {
    case ContentValueType::Symbol: return "s";
    case ContentValueType::Bool: return "b";
    case ContentValueType::Int8: return "i8";
    case ContentValueType::UInt8: return "u8";
    case ContentValueType::Int16: return "i16";
    case ContentValueType::UInt16: return "u16";
    case ContentValueType::Int32: return "i32";
    case ContentValueType::UInt32: return "u32";
    case ContentValueType::Int64: return "i64";
    case ContentValueType::UInt64: return "u64";
    case ContentValueType::Float: return "f";
    case ContentValueType::Double: return "d";
    case ContentValueType::Color: return "c";
    case ContentValueType::DPoint2D: return "p2";
    case ContentValueType::DVec3: return "v3";
    case ContentValueType::DPoint3D: return "p3";
    case ContentValueType::FVec3: return "fv3";
    case ContentValueType::Location: return "loc";
    case ContentValueType::Image: return "img";
    case ContentValueType::PointList: return "pl";
    case ContentValueType::SymbolList: return "sl";
    case ContentValueType::Node: return "n";
    }
    // Reached for a value outside the enumerators, which gets the same tag as a child node.
    return "n";
}

// Inverse of TagOf, plus the content and e elements that have no value type. The first letter
// picks a short group, so a tag costs a few comparisons at most. A new tag must be added here
// under its first letter as well as in TagOf. An empty name has a zero first byte and ends as
// Unknown.
ElementInfo Classify(const char* name)
{
    using T = ContentValueType;
    auto value = [](T type) { return ElementInfo{ElementKind::Value, type}; };
    auto is = [name](const char* text) { return std::strcmp(name, text) == 0; };
    switch (name[0]) {
    case 's':
        if (is("s")) return value(T::Symbol);
        if (is("sl")) return value(T::SymbolList);
        break;
    case 'b':
        if (is("b")) return value(T::Bool);
        break;
    case 'i':
        if (is("i32")) return value(T::Int32);
        if (is("i64")) return value(T::Int64);
        if (is("i8")) return value(T::Int8);
        if (is("i16")) return value(T::Int16);
        if (is("img")) return value(T::Image);
        break;
    case 'u':
        if (is("u32")) return value(T::UInt32);
        if (is("u64")) return value(T::UInt64);
        if (is("u8")) return value(T::UInt8);
        if (is("u16")) return value(T::UInt16);
        break;
    case 'f':
        if (is("f")) return value(T::Float);
        if (is("fv3")) return value(T::FVec3);
        break;
    case 'd':
        if (is("d")) return value(T::Double);
        break;
    case 'c':
        if (is("c")) return value(T::Color);
        if (is("content")) return {ElementKind::Content, T::Node};
        break;
    case 'p':
        if (is("p2")) return value(T::DPoint2D);
        if (is("pl")) return value(T::PointList);
        if (is("p3")) return value(T::DPoint3D);
        break;
    case 'v':
        if (is("v3")) return value(T::DVec3);
        break;
    case 'l':
        if (is("loc")) return value(T::Location);
        break;
    case 'n':
        if (is("n")) return {ElementKind::Node, T::Node};
        break;
    case 'e':
        if (is("e")) return {ElementKind::Item, T::Node};
        break;
    default:
        break;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Writing

// Length of the UTF-8 sequence at p when it encodes a character that XML 1.0 carries
// unchanged in an attribute; 0 when the byte must be escaped.
std::size_t XmlCharLength(const unsigned char* p, const unsigned char* end)
{
    // Reads p[0] without a check, so the caller must pass p below end. ASCII bytes also answer 0
    // here; AppendEscaped handles them before it calls.
    const unsigned c = p[0];
    // Tests that byte i exists before reading it, so a sequence cut off by the end of the text
    // answers 0. The bounds narrow the second byte where the full range would admit invalid forms.
    auto cont = [p, end](std::ptrdiff_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    // A second byte below A0 would be an overlong form of a character that fits in two bytes.
    if (c == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE)
        return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) // surrogates are not characters
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xEF) // U+FFFE and U+FFFF are not XML characters
        return cont(1) && cont(2) && !(p[1] == 0xBF && p[2] >= 0xBE) ? 3 : 0;
    // A second byte below 90 would be an overlong form of a character below U+10000.
    if (c == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    // A second byte above 8F would encode past U+10FFFF, the last code point.
    if (c == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    // Left over are ASCII, stray continuation bytes, C0 and C1, which could start just overlong
    // forms, and F5 to FF.
    return 0;
}


// Appends bytes as the text of a double-quoted attribute: markup characters as entity
// references, the backslash doubled, and every byte XML cannot carry unchanged (controls,
// which attribute normalisation would turn into spaces, and bytes outside valid UTF-8)
// as \xHH.
void AppendEscaped(std::string& out, std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const auto* run = p;
        // Plain characters are copied as one run, so ordinary text costs a single append.
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != '&' && *p != '<' && *p != '"' && *p != '\\')
            ++p;
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end)
            break;
        const unsigned c = *p;
        switch (c) {
        case '&': out += "&amp;"; ++p; continue;
        case '<': out += "&lt;"; ++p; continue;
        case '"': out += "&quot;"; ++p; continue;
        // Without the doubling, a symbol that really contains \x41 would be read back as the
        // letter A.
        case '\\': out += "\\\\"; ++p; continue;
        default: break;
        }
        if (c >= 0x80) {
            if (const std::size_t n = XmlCharLength(p, end)) {
                out.append(reinterpret_cast<const char*>(p), n);
                p += n;
                continue;
            }
        }
        // One byte is escaped at a time, and the next is judged afresh. A line feed becomes \x0A,
        // and a broken sequence loses no bytes: each one is either escaped or starts a valid
        // character of its own.
        out += "\\x";
        out += kHexUpper[c >> 4];
        out += kHexUpper[c & 0xF];
        ++p;
    }
}


void AppendBase64(std::string& out, const std::vector<std::uint8_t>& bytes)
{
    const std::size_t n = bytes.size();
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve(out.size() + (n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One byte left fills two digits, with four zero bits below it. For 0x4D, v is 0x4D0000, the
    // digits are 19 and 16, and the text is TQ==.
    if (n - i == 1) {
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += "==";
    } else if (n - i == 2) {
        // Two bytes left fill three digits, with two zero bits at the bottom.
        const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += '=';
    }
}

// Takes both cases, although the writer emits upper case.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The padding sign is not a digit and answers -1, which is how DecodeBase64 refuses it anywhere
// but at the end.
int Base64Digit(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Decodes canonical padded base64; false for any other text.
bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& out)
{
    // Empty text passes this test, skips the loop and decodes to no bytes.
    if (text.size() % 4 != 0)
        return false;
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=')
        pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    // Bytes are stored as they are decoded, so after a false answer out may hold the start of the
    // data.
    out.clear();
    out.reserve(text.size() / 4 * 3 - pad);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Just the last group may be short. Positions past its digits add zero bits, which keeps
        // the shifts below the same for every group.
        const std::size_t digits = last ? 4 - pad : 4;
        std::uint32_t v = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            int d = 0;
            if (j < digits) {
                d = Base64Digit(static_cast<unsigned char>(text[i + j]));
                if (d < 0)
                    return false;
            }
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        // TQ== gives v = 0x4D0000 and the byte 4D. TR== would give the same byte but leaves 0x1000
        // in the low bits, so it is refused below.
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (digits >= 3)
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (digits == 4)
            out.push_back(static_cast<std::uint8_t>(v));
        // The bits below the last whole byte must be zero, so each byte string has one text.
        if ((digits == 2 && (v & 0xFFFF) != 0) || (digits == 3 && (v & 0xFF) != 0))
            return false;
    }
    return true;
}

} // namespace zelk::contentfile
