/*
 * Saves a tree of content nodes as a small XML format and loads it back through the expat parser.
 * The writer walks the tree with its own stack and gathers text in a buffer, which goes to a file
 * or stream in large pieces or is kept whole as a string. The loader feeds expat in chunks; the
 * handlers track the place in the document, gather finished entries in one shared vector and turn
 * its tail into a node at each closing tag. The first fault the handlers meet stops the parse and
 * is kept with its line and column, and the caller then gets no tree.
 */
#include "platform/ContentFile.h"

#include "platform/ContentValueText.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <ostream>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zelk {
namespace {

// ---------------------------------------------------------------------------------------------
// Names of the encoding

const char* TagOf(ContentValueType type)
{
    // Classify has to know these names as well, or a saved file could not be loaded, so a new type
    // needs an entry in both. The names are string literals, so the pointer may be kept, as
    // StartValue does with m_value_tag.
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
    return "n";
}

enum class ElementKind : std::uint8_t { Value, Node, Item, Content, Unknown };

struct ElementInfo {
    ElementKind kind = ElementKind::Unknown;
    ContentValueType type = ContentValueType::Node;
};

// Switching on the first letter leaves at most five names to compare, and the full comparison then
// decides: i3 and i320 both end as Unknown. An XML name is not empty, so there is a first letter
// to look at.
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

// Written by Writer and compared as text by StartDocument, so 1.0 or 01 is refused. Raising it
// makes the loader refuse files that carry the former value.
constexpr const char* kFormatVersion = "1";

// ---------------------------------------------------------------------------------------------
// Writing

// Length of the UTF-8 sequence at p when it encodes a character that XML 1.0 carries
// unchanged in an attribute; 0 when the byte must be escaped.
std::size_t XmlCharLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned c = p[0];
    // Answers whether byte i exists and lies in the range, by default that of a UTF-8 continuation
    // byte. The bounds test comes first, so a sequence cut off by the end of the text counts as
    // invalid and nothing past the end is read.
    auto cont = [p, end](std::ptrdiff_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    // C0 and C1 could start nothing but overlong forms of ASCII, so two-byte sequences begin at
    // C2. C3 A9 gives 2; C3 41 gives 0, and the C3 is then escaped.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    // A second byte below A0 would make an overlong form of a shorter sequence.
    if (c == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE)
        return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) // surrogates are not characters
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xEF) // U+FFFE and U+FFFF are not XML characters
        return cont(1) && cont(2) && !(p[1] == 0xBF && p[2] >= 0xBE) ? 3 : 0;
    // F0 needs 90 or more, again to keep out overlong forms. F4 below stops at 8F, because
    // U+10FFFF is the last character of Unicode.
    if (c == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

constexpr char kHexUpper[] = "0123456789ABCDEF";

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
        // Copies a run of plain ASCII in one go. The greater-than sign is not in the list, as XML
        // lets it stand in an attribute unchanged.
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
        // The backslash starts the escapes of this format, so a literal one is doubled; ReadSymbol
        // turns the pair back into one.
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
        // Reached by control characters and by bytes that start no valid sequence. One byte is
        // taken at a time, so a valid character right after a bad byte is still copied unchanged.
        // A newline becomes \x0A.
        out += "\\x";
        out += kHexUpper[c >> 4];
        out += kHexUpper[c & 0xF];
        ++p;
    }
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(std::string& out, const std::vector<std::uint8_t>& bytes)
{
    const std::size_t n = bytes.size();
    // Four characters for each started group of three bytes: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve(out.size() + (n + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One byte left gives two digits and two padding signs. For 4D, v is 0x4D0000, the digits are
    // 19 and 16, and the text is TQ==. Two bytes left give three digits and one sign.
    if (n - i == 1) {
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += "==";
    } else if (n - i == 2) {
        const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += '=';
    }
}

// Writes the encoding into a buffer that is handed to a sink whenever it grows large; with no
// sink the buffer is the whole text.
class Writer {
public:
    using Sink = bool (*)(void* context, const char* data, std::size_t size);
    Writer(Sink sink, void* context) : m_sink(sink), m_context(context)
    {
        // The extra room lets the buffer pass the flush mark by an entry of ordinary length
        // without being reallocated.
        if (m_sink)
            m_out.reserve(kFlushAt + 4096);
    }

    // Writes the whole document; false when the sink refused data.
    bool Write(const SerializedContentElement& top)
    {
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<content version=\"";
        m_out += kFormatVersion;
        m_out += "\">\n";
        struct Frame {
            const SerializedContentElement* node;
            std::size_t next;
        };
        // A stack of open nodes in place of recursion, so a deep tree costs heap memory and not
        // call stack.
        std::vector<Frame> stack;
        auto open = [this, &stack](const SerializedContentElement& node) {
            m_out += "<n k=\"";
            AppendEscaped(m_out, node.GetName().view());
            // A node without entries is closed at once and not pushed, so End of node is written
            // by the loop just for nodes that have entries.
            if (node.GetEntryCount() == 0) {
                m_out += "\"/>\n";
                return;
            }
            m_out += "\">\n";
            stack.push_back({&node, 0});
        };
        open(top);
        while (!stack.empty() && m_ok) {
            Frame& frame = stack.back();
            if (frame.next == frame.node->GetEntryCount()) {
                m_out += "</n>\n";
                stack.pop_back();
                continue;
            }
            // The index moves on before open runs. Open may push a frame and so move the stack's
            // storage, after which the frame reference must not be used.
            const ContentEntry& entry = frame.node->GetEntry(frame.next++);
            if (const SerializedContentElement* child = entry.GetNode())
                open(*child);
            else
                Property(entry);
            // Checked between entries, so one long value is gathered whole before it goes out.
            if (m_sink && m_out.size() >= kFlushAt)
                Flush();
        }
        // Also appended after a refused write; Flush then drops it, and m_ok still carries the
        // failure to the caller.
        m_out += "</content>\n";
        if (m_sink)
            Flush();
        return m_ok;
    }

    // Moves the text out, so it is meant for one call, after Write on a writer without a sink.
    std::string TakeText() { return std::move(m_out); }

private:
    static constexpr std::size_t kFlushAt = 1 << 16;

    void Flush()
    {
        // Once the sink has refused data it is not called again, since a gap in the text would
        // spoil what follows. The buffer is emptied either way.
        if (m_ok && !m_out.empty())
            m_ok = m_sink(m_context, m_out.data(), m_out.size());
        m_out.clear();
    }

    // Ends the recursion of the form below, so three numbers get two spaces and no trailing one,
    // which NumberReader would refuse.
    template <class T> void Numbers(const T& first) { AppendNumber(m_out, first); }
    template <class T, class... Rest> void Numbers(const T& first, const Rest&... rest)
    {
        AppendNumber(m_out, first);
        m_out += ' ';
        Numbers(rest...);
    }

    void Property(const ContentEntry& entry)
    {
        using T = ContentValueType;
        const T type = entry.GetType();
        m_out += '<';
        m_out += TagOf(type);
        m_out += " k=\"";
        AppendEscaped(m_out, entry.GetName().view());
        m_out += '"';
        // Most cases leave the quote of the value open, and the line after the switch closes quote
        // and element together. A null image and a symbol list write their own ending and return,
        // so they must not reach that line.
        switch (type) {
        case T::Symbol:
            m_out += " v=\"";
            AppendEscaped(m_out, entry.Get<Symbol>().view());
            break;
        case T::Bool:
            m_out += entry.Get<bool>() ? " v=\"1" : " v=\"0";
            break;
// Makes one case for each number type; the type in Get must be the one the tag stands for, as the
// entry is read by that type.
#define ZEL_SCALAR(tag, type)                                                                      \
    case T::tag:                                                                                   \
        m_out += " v=\"";                                                                          \
        AppendNumber(m_out, entry.Get<type>());                                                    \
        break;
            ZEL_SCALAR(Int8, std::int8_t)
            ZEL_SCALAR(UInt8, std::uint8_t)
            ZEL_SCALAR(Int16, std::int16_t)
            ZEL_SCALAR(UInt16, std::uint16_t)
            ZEL_SCALAR(Int32, std::int32_t)
            ZEL_SCALAR(UInt32, std::uint32_t)
            ZEL_SCALAR(Int64, std::int64_t)
            ZEL_SCALAR(UInt64, std::uint64_t)
            ZEL_SCALAR(Float, float)
            ZEL_SCALAR(Double, double)
#undef ZEL_SCALAR
        case T::Color: {
            const Color& c = entry.Get<Color>();
            m_out += " v=\"";
            Numbers(c.r, c.g, c.b, c.a);
            break;
        }
        case T::DPoint2D: {
            const DPoint2D& p = entry.Get<DPoint2D>();
            m_out += " v=\"";
            Numbers(p.x, p.y);
            break;
        }
        case T::DVec3: {
            const DVec3& v = entry.Get<DVec3>();
            m_out += " v=\"";
            Numbers(v.x, v.y, v.z);
            break;
        }
        case T::DPoint3D: {
            const DPoint3D& p = entry.Get<DPoint3D>();
            m_out += " v=\"";
            Numbers(p.x, p.y, p.z);
            break;
        }
        case T::FVec3: {
            const FVec3& v = entry.Get<FVec3>();
            m_out += " v=\"";
            Numbers(v.x, v.y, v.z);
            break;
        }
        case T::Location: {
            const Location& l = entry.Get<Location>();
            m_out += " v=\"";
            // Row by row and then the position, the order in which StartValue reads them back. The
            // space after a row separates it from the numbers that follow.
            for (const FVec3& row : l.rotation.rows) {
                Numbers(row.x, row.y, row.z);
                m_out += ' ';
            }
            Numbers(l.position.x, l.position.y, l.position.z);
            break;
        }
        case T::Image: {
            const ImagePtr& image = entry.Get<ImagePtr>();
            // Keeps a missing image apart from an image without bytes: the latter is written with
            // its size and an empty v.
            if (!image) {
                m_out += " null=\"1\"/>\n";
                return;
            }
            m_out += " w=\"";
            AppendNumber(m_out, image->GetWidth());
            m_out += "\" h=\"";
            AppendNumber(m_out, image->GetHeight());
            m_out += "\" v=\"";
            AppendBase64(m_out, image->GetBytes());
            break;
        }
        case T::PointList: {
            const PointList& points = entry.Get<PointList>();
            m_out += " v=\"";
            // The coordinates alternate, x then y, with one space between any two numbers. No
            // points give an empty v, which loads as an empty list.
            for (std::size_t i = 0; i < points.size(); ++i) {
                if (i)
                    m_out += ' ';
                Numbers(points[i].x, points[i].y);
            }
            break;
        }
        case T::SymbolList: {
            const SymbolList& symbols = entry.Get<SymbolList>();
            // Items stand in child elements, as a symbol may itself contain spaces. An empty list
            // closes its element at once; the loader still gets a start and an end for it and
            // makes an empty list.
            if (symbols.empty()) {
                m_out += "/>\n";
                return;
            }
            m_out += '>';
            for (const Symbol& s : symbols) {
                m_out += "<e v=\"";
                AppendEscaped(m_out, s.view());
                m_out += "\"/>";
            }
            m_out += "</sl>\n";
            return;
        }
        case T::Node:
            return;
        }
        m_out += "\"/>\n";
    }

    Sink m_sink;
    void* m_context;
    std::string m_out;
    // Turns false at the first refused write and stays false.
    bool m_ok = true;
};

// ---------------------------------------------------------------------------------------------
// Reading

// A short, printable rendering of input text for an error description.
std::string Quote(std::string_view text)
{
    // The limit counts input bytes. An escaped byte takes four characters, so the result can reach
    // 48 * 4 + 3 = 195 characters.
    constexpr std::size_t kMax = 48;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < kMax; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHexUpper[c >> 4];
            out += kHexUpper[c & 0xF];
        }
    }
    if (text.size() > kMax)
        out += "...";
    return out;
}

int HexDigit(char c)
{
    // Takes digits of either case, although AppendEscaped writes capitals; -1 marks a character
    // that is no digit.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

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
    if (text.size() % 4 != 0)
        return false;
    std::size_t pad = 0;
    // Counts one or two padding signs at the end. A third one further left is met as a digit in
    // the loop and refused there.
    if (!text.empty() && text.back() == '=')
        pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    out.clear();
    out.reserve(text.size() / 4 * 3 - pad);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is accepted in the last group alone. In earlier groups four digits are expected,
        // and an equals sign has no digit value.
        const std::size_t digits = last ? 4 - pad : 4;
        std::uint32_t v = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            int d = 0;
            if (j < digits) {
                d = Base64Digit(static_cast<unsigned char>(text[i + j]));
                if (d < 0)
                    return false;
            }
            // The four places fill 24 bits, with 0 for padding. TQ== has the digits 19 and 16, so
            // v is 0x4D0000: the byte 4D with nothing below it. TR== would give 0x4D1000, and the
            // test at the end of the loop refuses it for the stray bits.
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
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

// Bad is text that is no number, Range a number that the type cannot hold. NumberFailure reports
// them under different statuses.
enum class NumberFault : std::uint8_t { None, Bad, Range };

// The complete text must be one decimal number; from_chars takes neither leading spaces nor a plus
// sign. For an 8-bit unsigned type 255 is read, 256 and -1 are Range, and 12a and the empty text
// are Bad.
template <class I> NumberFault ParseInteger(const char* first, const char* last, I& out)
{
    if (first == last)
        return NumberFault::Bad;
    if constexpr (std::is_unsigned_v<I>) {
        // A negative number is a number, only one that does not fit.
        if (*first == '-') {
            std::uint64_t magnitude = 0;
            const auto [p, ec] = std::from_chars(first + 1, last, magnitude);
            // from_chars takes no minus sign for unsigned types, so the digits after it are read
            // on their own. A magnitude too large even for 64 bits is still a number and falls
            // under Range, while -0 is accepted as 0.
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

// Reads either a decimal number or the prefix nan: followed by the bit pattern in hexadecimal, 8
// digits for float and 16 for double. That form can name a NaN with its sign and payload, for
// example nan:7fc00000 for a float.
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
        // A pattern that spells an ordinary number is refused: nan:3f800000 is the float 1. By
        // then out has been overwritten, so a caller must go by the fault and not by the value.
        return std::isnan(out) ? NumberFault::None : NumberFault::Bad;
    }
    F value{};
    // Infinities pass, as from_chars reads inf and -inf.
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

// Interns names and values through a direct-mapped cache keyed by their bytes: the same few
// names recur on every line, and the global table takes a lock.
class SymbolCache {
public:
    // The number of slots must be a power of two, since the mask takes the place of a modulo.
    explicit SymbolCache(std::size_t slots) : m_slots(slots), m_mask(slots - 1) {}

    Symbol Get(std::string_view text)
    {
        // Longer texts go straight to the global table, which bounds the hashing to 96 bytes and
        // keeps long values from displacing short ones.
        if (text.size() > kLongest)
            return Symbol(text);
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (const char c : text)
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
        // Folds high bits of the hash into the low ones that the mask keeps. Different texts can
        // share a slot, so both the hash and the bytes are compared; on a miss the new text
        // replaces the old one, and the slot holds one symbol at a time.
        Slot& slot = m_slots[(hash ^ (hash >> 29)) & m_mask];
        if (slot.hash == hash && slot.symbol.view() == text)
            return slot.symbol;
        slot.symbol = Symbol(text);
        slot.hash = hash;
        return slot.symbol;
    }

private:
    static constexpr std::size_t kLongest = 96;
    struct Slot {
        std::uint64_t hash = 0;
        Symbol symbol;
    };
    std::vector<Slot> m_slots;
    std::size_t m_mask;
};

class Loader {
public:
    explicit Loader(const ContentFileLimits& limits) : m_limits(limits)
    {
        // A failed creation leaves a null parser, which Run reports before it uses it and the
        // destructor skips.
        m_parser = XML_ParserCreate(nullptr);
        if (!m_parser)
            return;
        // The handlers are static functions called from C; the user data is how they get back to
        // this object.
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &Loader::OnStart, &Loader::OnEnd);
        XML_SetCharacterDataHandler(m_parser, &Loader::OnText);
        XML_SetStartDoctypeDeclHandler(m_parser, &Loader::OnDoctype);
        XML_SetEntityDeclHandler(m_parser, &Loader::OnEntity);
        XML_SetExternalEntityRefHandler(m_parser, &Loader::OnExternalEntity);
        XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    ~Loader()
    {
        if (m_parser)
            XML_ParserFree(m_parser);
    }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // Feeds the parser from read(buffer, size), which answers the bytes it stored, 0 at the
    // end, or a negative number when reading failed.
    template <class Read> ContentLoadResult Run(Read&& read, SmartPtr<SerializedContentElement>& out)
    {
        // Emptied first, so that no earlier tree remains in out when the load fails.
        out.reset();
        if (!m_parser)
            return Failure(ContentLoadStatus::OutOfMemory, "out of memory");
        // Expat rescans an unfinished token from its start on every call; when a call makes no
        // progress (a long value), the next chunk doubles, so that a long token costs linear time.
        constexpr std::size_t kChunk = 1 << 17;
        // The cap also keeps want within the int that XML_GetBuffer takes.
        constexpr std::size_t kLargestChunk = 1 << 28;
        std::size_t chunk = kChunk;
        std::uint64_t total = 0;
        for (;;) {
            // Reading one byte past the limit tells a file that is exactly at it from a longer one.
            const std::uint64_t room = m_limits.max_bytes - total;
            // With a limit of 10 and 10 bytes read, room is 0 and want is 1: a read of 0 bytes is
            // the end, a read of 1 byte is too much. Nothing is added when room is UINT64_MAX,
            // where the sum would wrap to 0.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, room + (room < UINT64_MAX)));
            void* buffer = XML_GetBuffer(m_parser, static_cast<int>(want));
            if (!buffer)
                return Failure(ContentLoadStatus::OutOfMemory, "out of memory");
            const long long got = read(static_cast<char*>(buffer), want);
            if (got < 0)
                return Failure(ContentLoadStatus::CannotRead, std::string("cannot read: ") + std::strerror(errno));
            const auto count = static_cast<std::uint64_t>(got);
            if (count > room) {
                // The bytes within the limit are parsed first, so that a fault in them is reported
                // in place of the size.
                if (!Parse(static_cast<int>(room), false))
                    return m_result;
                return Fail(ContentLoadStatus::TooBig,
                            "input larger than the limit of " + std::to_string(m_limits.max_bytes) + " bytes");
            }
            // Total cannot pass max_bytes, since a larger count has returned above, and so the
            // subtraction for room cannot wrap.
            total += count;
            const std::uint64_t events = m_events;
            // A read of 0 bytes becomes the final call, in which expat reports a document that
            // breaks off too early.
            if (!Parse(static_cast<int>(count), count == 0))
                return m_result;
            if (count == 0)
                break;
            // An unchanged event count means that no element or text handler ran during the call.
            // The chunk then goes from 128 KiB to 256, 512 and so on, and returns to 128 KiB as
            // soon as a handler runs again.
            chunk = m_events == events ? std::min(chunk * 2, kLargestChunk) : kChunk;
        }
        if (!m_top)
            return Fail(ContentLoadStatus::MissingValue, "no top node in <content>");
        out = std::move(m_top);
        return m_result;
    }

    // For faults outside the parse, such as a file that cannot be opened: it sets no line or
    // column and leaves the parser alone, unlike Fail.
    ContentLoadResult Failure(ContentLoadStatus status, std::string description)
    {
        m_result.status = status;
        m_result.description = std::move(description);
        return m_result;
    }

private:
    // The place in the document decides which element may come next. Content leads from Start to
    // Document, the top node to InNode, its end to AfterTop, and the end of content to End. Within
    // a node, a property goes to InValue or InList and back, and a list item to InItem and back.
    // Start makes the steps inward, End the steps outward.
    enum class Where : std::uint8_t { Start, Document, InNode, InValue, InList, InItem, AfterTop, End };

    // A node whose closing tag has not come yet. Its children are complete before it closes, so
    // everything in m_entries from first on belongs to it by then.
    struct Frame {
        Symbol name;
        std::size_t first; // index of the node's first entry in m_entries
    };

    // Which attributes an element takes.
    enum : unsigned { kK = 1, kV = 2, kW = 4, kH = 8, kNull = 16, kVersion = 32 };
    // The pointers lead into expat's memory and hold until the handler returns, so what is to last
    // must be copied before that. Null means that the attribute was not given, which differs from
    // an empty value.
    struct Attributes {
        const char* k = nullptr;
        const char* v = nullptr;
        const char* w = nullptr;
        const char* h = nullptr;
        const char* null = nullptr;
        const char* version = nullptr;
    };

    bool Parse(int size, bool final)
    {
        if (XML_ParseBuffer(m_parser, size, final) != XML_STATUS_ERROR)
            return true;
        // Expat also answers with an error after Fail has stopped it. The result then already
        // holds the real cause, which expat's own message must not replace.
        if (!m_failed) {
            const XML_Error code = XML_GetErrorCode(m_parser);
            m_result.status = ContentLoadStatus::MalformedXml;
            m_result.description = XML_ErrorString(code);
            m_result.line = XML_GetCurrentLineNumber(m_parser);
            // Expat counts columns from 0, the result from 1.
            m_result.column = XML_GetCurrentColumnNumber(m_parser) + 1;
        }
        return false;
    }

    // Records the fault at the parser's current place and stops the parse.
    ContentLoadResult Fail(ContentLoadStatus status, std::string description)
    {
        // The first fault wins; a later one would mostly be a consequence of it.
        if (m_failed)
            return m_result;
        m_failed = true;
        m_result.status = status;
        m_result.description = std::move(description);
        m_result.line = XML_GetCurrentLineNumber(m_parser);
        m_result.column = XML_GetCurrentColumnNumber(m_parser) + 1;
        // XML_FALSE makes the stop final. Expat may still deliver some events after it, such as
        // the end of an empty element, which is why the handlers test m_failed first.
        XML_StopParser(m_parser, XML_FALSE);
        // The half-built tree is given up, so a failed load holds on to no entries.
        m_entries.clear();
        m_top.reset();
        return m_result;
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts)
    {
        auto* self = static_cast<Loader*>(data);
        if (self->m_failed)
            return;
        ++self->m_events;
        // An exception must not pass through expat's C frames, so it is caught here and becomes an
        // ordinary fault. Whatever its type, it is reported as a lack of memory.
        try {
            self->Start(name, atts);
        } catch (...) {
            self->Fail(ContentLoadStatus::OutOfMemory, "out of memory");
        }
    }

    static void XMLCALL OnEnd(void* data, const XML_Char*)
    {
        auto* self = static_cast<Loader*>(data);
        if (self->m_failed)
            return;
        ++self->m_events;
        try {
            self->End();
        } catch (...) {
            self->Fail(ContentLoadStatus::OutOfMemory, "out of memory");
        }
    }

    static void XMLCALL OnText(void* data, const XML_Char* text, int size)
    {
        auto* self = static_cast<Loader*>(data);
        if (self->m_failed)
            return;
        ++self->m_events;
        // White space between elements is accepted, as the writer itself puts line breaks there;
        // values stand in attributes. Expat may deliver a text in several pieces, so the message
        // quotes from the first offending character to the end of the piece at hand.
        for (int i = 0; i < size; ++i) {
            const char c = text[i];
            if (c != '\n' && c != ' ' && c != '\t' && c != '\r') {
                self->Fail(ContentLoadStatus::UnexpectedText,
                           "text outside any value: \"" + Quote(std::string_view(text + i, static_cast<std::size_t>(size - i))) + "\"");
                return;
            }
        }
    }

    static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        // Refusing the DOCTYPE as a whole rules out entities declared by the input. The predefined
        // ones that AppendEscaped writes need no declaration and still work.
        static_cast<Loader*>(data)->Fail(ContentLoadStatus::Refused, "DOCTYPE refused");
    }

    static void XMLCALL OnEntity(void* data, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*)
    {
        // Entity declarations stand inside a DOCTYPE, which OnDoctype refuses; if both handlers
        // run, Fail keeps the first message.
        static_cast<Loader*>(data)->Fail(ContentLoadStatus::Refused, std::string("entity declaration refused: ") + Quote(name));
    }

    static int XMLCALL OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        // This value is 0, which expat takes as a failure to handle the entity and turns into a
        // parse error.
        return XML_STATUS_ERROR;
    }

    bool ReadAttributes(const XML_Char** atts, unsigned allowed, const char* tag, Attributes& out)
    {
        // Expat passes names and values in turn, ended by a null pointer. It refuses a repeated
        // attribute as malformed XML itself, so no value is overwritten here.
        for (; *atts; atts += 2) {
            const char* name = atts[0];
            const char* value = atts[1];
            unsigned bit = 0;
            if (name[0] != 0 && name[1] == 0) {
                switch (name[0]) {
                case 'k': bit = kK; out.k = value; break;
                case 'v': bit = kV; out.v = value; break;
                case 'w': bit = kW; out.w = value; break;
                case 'h': bit = kH; out.h = value; break;
                default: break;
                }
            } else if (std::strcmp(name, "null") == 0) {
                bit = kNull;
                out.null = value;
            } else if (std::strcmp(name, "version") == 0) {
                bit = kVersion;
                out.version = value;
            }
            // For an unknown name bit is 0, so one test covers both unknown names and known ones
            // that this element does not take, such as w on a node.
            if ((bit & allowed) == 0) {
                Fail(ContentLoadStatus::UnknownAttribute,
                     "unknown attribute " + Quote(name) + " on <" + tag + ">");
                return false;
            }
        }
        return true;
    }

    // Answers false so that StartImage can return the call directly.
    bool Missing(const char* attribute, const char* tag)
    {
        Fail(ContentLoadStatus::MissingValue, std::string("missing attribute ") + attribute + " on <" + tag + ">");
        return false;
    }

    // Reads an attribute as a symbol, undoing the \\ and \xHH escapes.
    bool ReadSymbol(const char* text, SymbolCache& cache, Symbol& out)
    {
        const std::size_t size = std::strlen(text);
        // Without a backslash the text needs no copy and goes to the cache as it stands.
        if (!std::memchr(text, '\\', size)) {
            out = cache.Get(std::string_view(text, size));
            return true;
        }
        m_scratch.clear();
        for (std::size_t i = 0; i < size; ++i) {
            if (text[i] != '\\') {
                m_scratch += text[i];
                continue;
            }
            if (i + 1 < size && text[i + 1] == '\\') {
                m_scratch += '\\';
                ++i;
                continue;
            }
            // An escape needs three more bytes after the backslash: in a\x0Ab, 0 and A give 0 * 16
            // + 10, a newline, and the result is a, newline, b. A missing x, a bad digit or a text
            // that ends too soon leaves low at -1.
            const int high = i + 3 < size && text[i + 1] == 'x' ? HexDigit(text[i + 2]) : -1;
            const int low = high >= 0 ? HexDigit(text[i + 3]) : -1;
            if (low < 0) {
                Fail(ContentLoadStatus::BadValue,
                     "bad escape in symbol: \"" + Quote(std::string_view(text + i, size - i)) + "\"");
                return false;
            }
            m_scratch += static_cast<char>(high * 16 + low);
            // Skips the x and the two digits; the loop's own step passes the backslash.
            i += 3;
        }
        out = cache.Get(m_scratch);
        return true;
    }

    void NumberFailure(NumberFault fault, const char* tag, const char* first, const char* last)
    {
        const std::string text = Quote(std::string_view(first, static_cast<std::size_t>(last - first)));
        if (fault == NumberFault::Range)
            Fail(ContentLoadStatus::OutOfRange, std::string("number out of range for ") + tag + ": " + text);
        else
            Fail(ContentLoadStatus::BadNumber, std::string("bad number for ") + tag + ": \"" + text + "\"");
    }

    // Reads the numbers of one value in order; they are separated by single spaces.
    class NumberReader {
    public:
        // Empty text counts as zero numbers and starts out exhausted, which is how an empty point
        // list is read. The members are set in the order of their declaration, so m_exhausted must
        // stay declared after m_p and m_end.
        NumberReader(Loader& loader, const char* tag, const char* text)
            : m_loader(loader), m_tag(tag), m_text(text), m_p(text), m_end(text + std::strlen(text)),
              m_exhausted(m_p == m_end)
        {
        }
        template <class T> bool Next(T& out)
        {
            if (m_exhausted) {
                m_loader.Fail(ContentLoadStatus::BadValue,
                              std::string("too few numbers for ") + m_tag + ": \"" + Quote(m_text) + "\"");
                return false;
            }
            // A number reaches up to the next space or the end. Two spaces in a row leave an empty
            // piece between them, which ParseNumber calls bad.
            const char* last = static_cast<const char*>(std::memchr(m_p, ' ', static_cast<std::size_t>(m_end - m_p)));
            if (!last)
                last = m_end;
            const NumberFault fault = ParseNumber(m_p, last, out);
            if (fault != NumberFault::None) {
                m_loader.NumberFailure(fault, m_tag, m_p, last);
                return false;
            }
            // Exhausted means that the last number ended at the end of the text, not that m_p
            // stands there. After a trailing space m_p is at the end as well, but Done then still
            // refuses the text.
            m_exhausted = last == m_end;
            m_p = m_exhausted ? last : last + 1;
            return true;
        }
        bool Done()
        {
            if (!m_exhausted) {
                m_loader.Fail(ContentLoadStatus::BadValue,
                              std::string("too many numbers for ") + m_tag + ": \"" + Quote(m_text) + "\"");
                return false;
            }
            return true;
        }

    private:
        Loader& m_loader;
        const char* m_tag;
        const char* m_text;
        const char* m_p;
        const char* m_end;
        bool m_exhausted;
    };

    template <class T> void Push(const Symbol& name, T value)
    {
        m_entries.push_back(ContentEntry::MakeProperty<T>(name, std::move(value)));
    }

    template <class T> bool Scalar(const Symbol& name, const char* tag, const char* text)
    {
        T value{};
        const char* last = text + std::strlen(text);
        // Takes the complete text as one number, so 1 2 is a bad number here and not one number
        // too many.
        const NumberFault fault = ParseNumber(text, last, value);
        if (fault != NumberFault::None) {
            NumberFailure(fault, tag, text, last);
            return false;
        }
        Push(name, value);
        return true;
    }

    void Start(const char* tag, const XML_Char** atts)
    {
        const ElementInfo info = Classify(tag);
        if (info.kind == ElementKind::Unknown) {
            Fail(ContentLoadStatus::UnknownTag, "unknown element <" + Quote(tag) + ">");
            return;
        }
        // First settles the places where the answer hardly depends on the element: before the
        // document, inside a value, a list or an item, and after the end. Document, AfterTop and
        // InNode go on to the switch by kind below.
        switch (m_where) {
        case Where::Start:
            if (info.kind != ElementKind::Content) {
                Fail(ContentLoadStatus::MisplacedElement,
                     std::string("the document element must be <content>, not <") + tag + ">");
                return;
            }
            StartDocument(atts);
            return;
        case Where::Document:
        case Where::AfterTop:
        case Where::InNode:
            break;
        case Where::InValue:
            Fail(ContentLoadStatus::MisplacedElement,
                 std::string("element <") + tag + "> inside the value <" + m_value_tag + ">");
            return;
        case Where::InList:
            if (info.kind == ElementKind::Item) {
                StartItem(atts);
                return;
            }
            Fail(ContentLoadStatus::MisplacedElement, std::string("element <") + tag + "> inside <sl>; only <e> may stand there");
            return;
        case Where::InItem:
            Fail(ContentLoadStatus::MisplacedElement, std::string("element <") + tag + "> inside <e>");
            return;
        case Where::End:
            Fail(ContentLoadStatus::MisplacedElement, std::string("element <") + tag + "> after the document");
            return;
        }
        switch (info.kind) {
        case ElementKind::Node:
            // InNode is fine here, as nodes nest; AfterTop means that the single top node has
            // already been closed.
            if (m_where == Where::AfterTop) {
                Fail(ContentLoadStatus::MisplacedElement, "a second top node in <content>");
                return;
            }
            StartNode(atts);
            return;
        case ElementKind::Value:
            if (m_where != Where::InNode) {
                Fail(ContentLoadStatus::MisplacedElement, std::string("property <") + tag + "> outside any node");
                return;
            }
            // Passes the literal from TagOf and not tag, whose memory belongs to expat, because
            // m_value_tag keeps the pointer beyond this handler.
            StartValue(info.type, TagOf(info.type), atts);
            return;
        case ElementKind::Item:
            Fail(ContentLoadStatus::MisplacedElement, "item <e> outside a symbol list <sl>");
            return;
        case ElementKind::Content:
            Fail(ContentLoadStatus::MisplacedElement, "<content> inside the document");
            return;
        case ElementKind::Unknown:
            return;
        }
    }

    void StartDocument(const XML_Char** atts)
    {
        Attributes a;
        if (!ReadAttributes(atts, kVersion, "content", a))
            return;
        if (!a.version) {
            Missing("version", "content");
            return;
        }
        if (std::strcmp(a.version, kFormatVersion) != 0) {
            Fail(ContentLoadStatus::UnsupportedVersion, "unsupported format version \"" + Quote(a.version) + "\"");
            return;
        }
        m_where = Where::Document;
    }

    void StartNode(const XML_Char** atts)
    {
        // m_nodes holds the nodes open at this moment, so with a limit of 2 a third level fails,
        // while any number of siblings passes.
        if (m_nodes.size() >= m_limits.max_depth) {
            Fail(ContentLoadStatus::TooDeep, "nodes nested deeper than the limit of " + std::to_string(m_limits.max_depth));
            return;
        }
        Attributes a;
        if (!ReadAttributes(atts, kK, "n", a))
            return;
        if (!a.k) {
            Missing("k", "n");
            return;
        }
        Symbol name;
        if (!ReadSymbol(a.k, m_names, name))
            return;
        // The current size marks where the entries of this node will start.
        m_nodes.push_back({name, m_entries.size()});
        m_where = Where::InNode;
    }

    void StartItem(const XML_Char** atts)
    {
        Attributes a;
        if (!ReadAttributes(atts, kV, "e", a))
            return;
        if (!a.v) {
            Missing("v", "e");
            return;
        }
        Symbol value;
        if (!ReadSymbol(a.v, m_values, value))
            return;
        m_list.push_back(value);
        m_where = Where::InItem;
    }

    void StartValue(ContentValueType type, const char* tag, const XML_Char** atts)
    {
        using T = ContentValueType;
        // An image also takes its size and the null mark. A symbol list takes k alone, since its
        // values come as child elements.
        const unsigned allowed = type == T::Image ? kK | kV | kW | kH | kNull : type == T::SymbolList ? kK : kK | kV;
        Attributes a;
        if (!ReadAttributes(atts, allowed, tag, a))
            return;
        if (!a.k) {
            Missing("k", tag);
            return;
        }
        Symbol name;
        if (!ReadSymbol(a.k, m_names, name))
            return;
        m_value_tag = tag;
        // The items are still to come, so name and list are kept in members and End makes the
        // entry when the list closes.
        if (type == T::SymbolList) {
            m_list_name = name;
            m_list.clear();
            m_where = Where::InList;
            return;
        }
        if (type == T::Image) {
            if (StartImage(name, a))
                m_where = Where::InValue;
            return;
        }
        if (!a.v) {
            Missing("v", tag);
            return;
        }
        const char* v = a.v;
        bool ok = false;
        switch (type) {
        case T::Symbol: {
            Symbol value;
            ok = ReadSymbol(v, m_values, value);
            if (ok)
                Push(name, value);
            break;
        }
        case T::Bool:
            // The test of v[1] comes after a match of v[0], so an empty value is refused without
            // reading past its end. Words such as true are refused too.
            ok = (v[0] == '0' || v[0] == '1') && v[1] == 0;
            if (ok)
                Push(name, v[0] == '1');
            else
                Fail(ContentLoadStatus::BadValue, "bad value for b: \"" + Quote(v) + "\"; expected 0 or 1");
            break;
        case T::Int8: ok = Scalar<std::int8_t>(name, tag, v); break;
        case T::UInt8: ok = Scalar<std::uint8_t>(name, tag, v); break;
        case T::Int16: ok = Scalar<std::int16_t>(name, tag, v); break;
        case T::UInt16: ok = Scalar<std::uint16_t>(name, tag, v); break;
        case T::Int32: ok = Scalar<std::int32_t>(name, tag, v); break;
        case T::UInt32: ok = Scalar<std::uint32_t>(name, tag, v); break;
        case T::Int64: ok = Scalar<std::int64_t>(name, tag, v); break;
        case T::UInt64: ok = Scalar<std::uint64_t>(name, tag, v); break;
        case T::Float: ok = Scalar<float>(name, tag, v); break;
        case T::Double: ok = Scalar<double>(name, tag, v); break;
        case T::Color: {
            NumberReader in(*this, tag, v);
            Color c;
            ok = in.Next(c.r) && in.Next(c.g) && in.Next(c.b) && in.Next(c.a) && in.Done();
            if (ok)
                Push(name, c);
            break;
        }
        case T::DPoint2D: {
            NumberReader in(*this, tag, v);
            DPoint2D p;
            ok = in.Next(p.x) && in.Next(p.y) && in.Done();
            if (ok)
                Push(name, p);
            break;
        }
        case T::DVec3: {
            NumberReader in(*this, tag, v);
            DVec3 p;
            ok = in.Next(p.x) && in.Next(p.y) && in.Next(p.z) && in.Done();
            if (ok)
                Push(name, p);
            break;
        }
        case T::DPoint3D: {
            NumberReader in(*this, tag, v);
            DPoint3D p;
            ok = in.Next(p.x) && in.Next(p.y) && in.Next(p.z) && in.Done();
            if (ok)
                Push(name, p);
            break;
        }
        case T::FVec3: {
            NumberReader in(*this, tag, v);
            FVec3 p;
            ok = in.Next(p.x) && in.Next(p.y) && in.Next(p.z) && in.Done();
            if (ok)
                Push(name, p);
            break;
        }
        case T::Location: {
            NumberReader in(*this, tag, v);
            Location l;
            ok = true;
            // Once ok is false, the chain reads nothing more and later rows are skipped, so the
            // first fault is the one reported.
            for (FVec3& row : l.rotation.rows)
                ok = ok && in.Next(row.x) && in.Next(row.y) && in.Next(row.z);
            ok = ok && in.Next(l.position.x) && in.Next(l.position.y) && in.Next(l.position.z) && in.Done();
            if (ok)
                Push(name, l);
            break;
        }
        case T::PointList: {
            const std::size_t size = std::strlen(v);
            // Numbers are one more than the spaces between them: 0 0 10 5 has three spaces, so
            // four numbers and two points. Empty text has none and gives an empty list.
            const std::size_t numbers = size == 0 ? 0 : static_cast<std::size_t>(std::count(v, v + size, ' ')) + 1;
            if (numbers % 2 != 0) {
                Fail(ContentLoadStatus::BadValue, "odd count of coordinates for pl: \"" + Quote(v) + "\"");
                break;
            }
            PointList points;
            points.reserve(numbers / 2);
            NumberReader in(*this, tag, v);
            ok = true;
            // A point that failed is still appended, but the list is pushed to the node just when
            // ok holds, so it goes no further.
            for (std::size_t i = 0; ok && i < numbers / 2; ++i) {
                DPoint2D p;
                ok = in.Next(p.x) && in.Next(p.y);
                points.push_back(p);
            }
            ok = ok && in.Done();
            if (ok)
                Push(name, std::move(points));
            break;
        }
        case T::Image:
        case T::SymbolList:
        case T::Node:
            break;
        }
        // Stays in InNode after a fault, which makes no difference, as Fail has stopped the parse.
        // After a success, End brings the place back from InValue.
        if (ok)
            m_where = Where::InValue;
    }

    bool StartImage(const Symbol& name, const Attributes& a)
    {
        if (a.null) {
            // A null image has neither size nor bytes, so any of those attributes beside the mark
            // is a contradiction.
            if (std::strcmp(a.null, "1") != 0 || a.w || a.h || a.v) {
                Fail(ContentLoadStatus::BadValue, "an <img> with null=\"1\" takes no w, h or v");
                return false;
            }
            Push(name, ImagePtr());
            return true;
        }
        if (!a.w)
            return Missing("w", "img");
        if (!a.h)
            return Missing("h", "img");
        if (!a.v)
            return Missing("v", "img");
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        // Width and height take the same steps, and a size that does not fit 32 bits is reported
        // as out of range.
        for (auto [text, out] : {std::pair{a.w, &width}, std::pair{a.h, &height}}) {
            const char* last = text + std::strlen(text);
            const NumberFault fault = ParseInteger(text, last, *out);
            if (fault != NumberFault::None) {
                NumberFailure(fault, "img", text, last);
                return false;
            }
        }
        std::vector<std::uint8_t> bytes;
        if (!DecodeBase64(a.v, bytes)) {
            Fail(ContentLoadStatus::BadValue, "bad base64 in <img>: \"" + Quote(a.v) + "\"");
            return false;
        }
        Push(name, ImagePtr(new zelimg::Image(std::move(bytes), width, height)));
        return true;
    }

    void End()
    {
        switch (m_where) {
        case Where::InValue:
            m_where = Where::InNode;
            return;
        case Where::InItem:
            m_where = Where::InList;
            return;
        case Where::InList:
            // Made here because the items are known just now. Like any property it joins m_entries
            // behind the earlier entries of the node, so the order in the file is kept.
            Push(m_list_name, SymbolList(m_list.begin(), m_list.end()));
            m_list.clear();
            m_where = Where::InNode;
            return;
        case Where::InNode: {
            Frame frame = std::move(m_nodes.back());
            m_nodes.pop_back();
            SmartPtr<SerializedContentElement> node = SerializedContentElement::CreateTopElement(frame.name);
            // The node takes the tail of m_entries from its first entry on. Say the parent has two
            // entries so far and the child has three: the child's first is 2, it takes 2 to 4, and
            // is itself pushed at 2 below. This relies on TakeEntries leaving just the parent's
            // entries behind.
            node->TakeEntries(m_entries, frame.first);
            node->EndContent();
            // The stack is empty once the outermost node has closed: that one is the result, while
            // an inner node becomes an entry of its parent.
            if (m_nodes.empty()) {
                m_top = std::move(node);
                m_where = Where::AfterTop;
            } else {
                m_entries.push_back(ContentEntry::MakeNode(node.get()));
            }
            return;
        }
        case Where::Document:
            // The content element closed before any node was opened.
            Fail(ContentLoadStatus::MissingValue, "no top node in <content>");
            return;
        case Where::AfterTop:
            m_where = Where::End;
            return;
        case Where::Start:
        case Where::End:
            return;
        }
    }

    ContentFileLimits m_limits;
    XML_Parser m_parser = nullptr;
    ContentLoadResult m_result;
    bool m_failed = false;
    // Counts the element and text events; Run compares the count before and after a call to see
    // whether expat got anywhere.
    std::uint64_t m_events = 0;
    Where m_where = Where::Start;
    std::vector<Frame> m_nodes;
    // Finished entries of the nodes still open, outermost first; each frame in m_nodes knows where
    // its own begin.
    std::vector<ContentEntry> m_entries;
    SmartPtr<SerializedContentElement> m_top;
    const char* m_value_tag = "";
    Symbol m_list_name;
    std::vector<Symbol> m_list;
    // Kept between calls so that symbols with escapes reuse its room.
    std::string m_scratch;
    // Names and values have caches of their own, so a run of differing values does not push the
    // recurring names out. Both sizes are powers of two, as the mask requires.
    SymbolCache m_names{1024};
    SymbolCache m_values{8192};
};

} // namespace

const char* ContentLoadStatusName(ContentLoadStatus status)
{
    switch (status) {
    case ContentLoadStatus::Ok: return "ok";
    case ContentLoadStatus::CannotRead: return "cannot read";
    case ContentLoadStatus::TooBig: return "too big";
    case ContentLoadStatus::TooDeep: return "too deep";
    case ContentLoadStatus::MalformedXml: return "malformed XML";
    case ContentLoadStatus::Refused: return "refused";
    case ContentLoadStatus::UnsupportedVersion: return "unsupported version";
    case ContentLoadStatus::UnknownTag: return "unknown tag";
    case ContentLoadStatus::MisplacedElement: return "misplaced element";
    case ContentLoadStatus::UnexpectedText: return "unexpected text";
    case ContentLoadStatus::UnknownAttribute: return "unknown attribute";
    case ContentLoadStatus::MissingValue: return "missing value";
    case ContentLoadStatus::BadNumber: return "bad number";
    case ContentLoadStatus::OutOfRange: return "out of range";
    case ContentLoadStatus::BadValue: return "bad value";
    case ContentLoadStatus::OutOfMemory: return "out of memory";
    }
    return "unknown";
}

ContentLoadResult LoadContentFile(const std::string& path, SmartPtr<SerializedContentElement>& out,
                                  const ContentFileLimits& limits)
{
    // Needed here as well as in Run, because the faults below return before Run is reached.
    out.reset();
    Loader loader(limits);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return loader.Failure(ContentLoadStatus::CannotRead, std::string("cannot open: ") + std::strerror(errno));
    struct stat info {};
    // Opening a directory for reading succeeds, so it is told apart here to give a clear message.
    // If fstat itself fails, the load goes on and a later read reports the trouble.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return loader.Failure(ContentLoadStatus::CannotRead, "cannot read: is a directory");
    }
    auto read = [fd](char* buffer, std::size_t size) -> long long {
        for (;;) {
            const ssize_t got = ::read(fd, buffer, size);
            // A read broken off by a signal is simply repeated; other errors go back as -1 with
            // errno set for the message in Run.
            if (got >= 0 || errno != EINTR)
                return got;
        }
    };
    ContentLoadResult result = loader.Run(read, out);
    ::close(fd);
    return result;
}

ContentLoadResult LoadContentText(std::string_view text, SmartPtr<SerializedContentElement>& out,
                                  const ContentFileLimits& limits)
{
    Loader loader(limits);
    std::size_t offset = 0;
    auto read = [&text, &offset](char* buffer, std::size_t size) -> long long {
        // At the end of the text n is 0, which Run takes as the end of input. The offset cannot
        // pass the size, so the subtraction does not wrap.
        const std::size_t n = std::min(size, text.size() - offset);
        std::memcpy(buffer, text.data() + offset, n);
        offset += n;
        return static_cast<long long>(n);
    };
    return loader.Run(read, out);
}

bool SaveContentFile(const SerializedContentElement& top, const std::string& path)
{
    // Together with the process id the number keeps two saves apart, also when threads save to the
    // same path. The temporary file stands beside the target because rename does not work across
    // file systems.
    static std::atomic<unsigned> s_serial{0};
    const std::string temporary =
        path + ".saving-" + std::to_string(::getpid()) + "-" + std::to_string(s_serial.fetch_add(1));
    // O_EXCL makes the call fail when the name is already taken, so an existing file is not
    // overwritten.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    auto sink = [](void* context, const char* data, std::size_t size) {
        const int out = *static_cast<int*>(context);
        // write may take less than it was given, so the rest is offered again until nothing is
        // left.
        while (size > 0) {
            const ssize_t wrote = ::write(out, data, size);
            if (wrote < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            data += wrote;
            size -= static_cast<std::size_t>(wrote);
        }
        return true;
    };
    int context = fd;
    Writer writer(sink, &context);
    bool ok = writer.Write(top);
    // The data must be on disk before the new name points at it.
    ok = ::fsync(fd) == 0 && ok;
    // The call stands before ok, so that the file is closed even after a failed write; the same
    // holds for fsync above. An error reported by close also counts as a failed save.
    ok = ::close(fd) == 0 && ok;
    // Runs just when all steps before it succeeded. The rename replaces the target in one step, so
    // a save that failed earlier leaves the former file as it was.
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

void WriteContent(const SerializedContentElement& top, std::ostream& out)
{
    auto sink = [](void* context, const char* data, std::size_t size) {
        auto& stream = *static_cast<std::ostream*>(context);
        stream.write(data, static_cast<std::streamsize>(size));
        // False when the stream has failed, which makes the writer stop walking the tree.
        return static_cast<bool>(stream);
    };
    Writer writer(sink, &out);
    // The answer is not passed on; a caller can see a failed write in the state of the stream.
    writer.Write(top);
}

std::string WriteContentText(const SerializedContentElement& top)
{
    // Without a sink nothing is flushed, so the buffer holds the complete text when Write returns.
    Writer writer(nullptr, nullptr);
    writer.Write(top);
    return writer.TakeText();
}

} // namespace zelk
