/*
 * Turns a serialized content tree into indented text, one line per node or property. Outline walks
 * the tree depth first and appends names, type names and values to one string. VisitContentValue
 * hands each value over in its own type, and overload resolution among the AppendText functions
 * picks its text form. Both public functions share that walk and differ only in the flush
 * callback: the stream version empties the buffer as it grows, the string version lets it
 * accumulate.
 */
#include <zelservices/platform/storage/ContentOutline.h>

#include <zelservices/platform/storage/ContentValueText.h>

#include <ostream>
#include <vector>

namespace zelk {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Length of the well-formed UTF-8 sequence of a printable character at p, or 0.
std::size_t PrintableUtf8Length(const unsigned char* p, const unsigned char* end)
{
    // Reads p[0] unchecked, so the caller must pass p < end.
    const unsigned c = p[0];
    std::size_t n = 0;
    // The bounds apply to the second byte only. They are narrowed for E0 and F0 to reject overlong
    // forms, for ED to reject surrogates and for F4 to stay within U+10FFFF. For example, E0 80 80
    // fails because 0x80 is below lo = 0xA0.
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    else
        return 0;
    // The length test must come first: it keeps p[1] and the loop below from reading past end when
    // a sequence is cut short.
    if (static_cast<std::size_t>(end - p) < n || p[1] < lo || p[1] > hi)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    if (c == 0xC2 && p[1] < 0xA0) // C1 controls
        return 0;
    return n;
}

// Appends text in double quotes with C-style escapes for quotes, backslashes, controls and
// bytes outside well-formed UTF-8.
void AppendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    // Unsigned bytes keep values from 0x80 up positive, which the range tests and the kHex index
    // rely on.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned c = *p;
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
            ++p;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; ++p; continue;
        case '\\': out += "\\\\"; ++p; continue;
        case '\n': out += "\\n"; ++p; continue;
        case '\t': out += "\\t"; ++p; continue;
        case '\r': out += "\\r"; ++p; continue;
        default: break;
        }
        if (c >= 0x80) {
            if (const std::size_t n = PrintableUtf8Length(p, end)) {
                out.append(reinterpret_cast<const char*>(p), n);
                p += n;
                continue;
            }
        }
        // Only one byte is escaped before the scan resumes, so a valid character right after a bad
        // byte is still kept whole. A lone C3 gives "\xC3": C3 >> 4 is 12, 'C', and C3 & F is 3.
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
        ++p;
    }
    out += '"';
}

// A name stands bare when it is a non-empty run of printable ASCII other than space, quote,
// backslash and colon; any other name is quoted.
void AppendName(std::string& out, std::string_view name)
{
    bool plain = !name.empty();
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // A colon forces quotes because the outline itself puts one after each name.
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\' || c == ':') {
            plain = false;
            break;
        }
    }
    if (plain)
        out += name;
    else
        AppendQuoted(out, name);
}

// Ends the recursion: the last number closes the parenthesis that Tuple opened. A call with no
// numbers matches neither overload and does not compile.
template <class T> void AppendTuple(std::string& out, const T& first)
{
    AppendNumber(out, first);
    out += ')';
}
template <class T, class... Rest> void AppendTuple(std::string& out, const T& first, const Rest&... rest)
{
    AppendNumber(out, first);
    out += ", ";
    AppendTuple(out, rest...);
}
template <class... T> void Tuple(std::string& out, const T&... values)
{
    out += '(';
    AppendTuple(out, values...);
}

void AppendText(std::string& out, const Symbol& symbol) { AppendQuoted(out, symbol.view()); }
// As an exact non-template match this wins over the arithmetic template for bool, which
// AppendNumber's integer form excludes.
void AppendText(std::string& out, bool value) { out += value ? "true" : "false"; }
template <class N>
    requires std::is_arithmetic_v<N>
void AppendText(std::string& out, N number)
{
    AppendNumber(out, number);
}
template <NumberTuple V> void AppendText(std::string& out, const V& value)
{
    std::apply([&out](const auto&... n) { Tuple(out, n...); }, NumbersOf(value));
}
void AppendText(std::string& out, const Location& l)
{
    out += "rotation (";
    for (std::size_t i = 0; i < l.rotation.rows.size(); ++i) {
        const FVec3& row = l.rotation.rows[i];
        if (i)
            out += ", ";
        Tuple(out, row.x, row.y, row.z);
    }
    out += ") position ";
    Tuple(out, l.position.x, l.position.y, l.position.z);
}
void AppendText(std::string& out, const ImagePtr& image)
{
    if (!image) {
        out += "none";
        return;
    }
    AppendNumber(out, image->GetWidth());
    out += 'x';
    AppendNumber(out, image->GetHeight());
    out += ", ";
    AppendNumber(out, image->GetBytes().size());
    out += " bytes";
}
void AppendText(std::string& out, const PointList& points)
{
    out += '[';
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i)
            out += ", ";
        Tuple(out, points[i].x, points[i].y);
    }
    out += ']';
}
void AppendText(std::string& out, const SymbolList& symbols)
{
    out += '[';
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        if (i)
            out += ", ";
        AppendQuoted(out, symbols[i].view());
    }
    out += ']';
}

void AppendValue(std::string& out, const ContentEntry& entry)
{
    // A value type without a matching AppendText overload fails to compile here.
    VisitContentValue(entry, [&out](const auto& value) { AppendText(out, value); });
}

void Indent(std::string& out, std::size_t depth)
{
    // Caps the padding so that line length does not grow with depth. Depth 3 gives 6 spaces; depth
    // 40 gives 64 spaces and then "(40) ".
    out.append(2 * std::min(depth, kOutlineIndentLevels), ' ');
    if (depth > kOutlineIndentLevels) {
        out += '(';
        AppendNumber(out, depth);
        out += ") ";
    }
}

// Builds the outline in a buffer handed to flush whenever it grows large (never when null).
template <class Flush> void Outline(const SerializedContentElement& top, std::string& out, Flush&& flush)
{
    struct Frame {
        const SerializedContentElement* node;
        std::size_t next;
    };
    // An explicit stack keeps deep trees from exhausting the call stack. Each frame remembers the
    // next entry to print, so a parent resumes where it left off once its child is popped.
    std::vector<Frame> stack{{&top, 0}};
    AppendName(out, top.GetName().view());
    out += ":\n";
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.node->GetEntryCount()) {
            stack.pop_back();
            continue;
        }
        // The index advances before any push, since push_back may reallocate the stack and leave
        // frame dangling.
        const ContentEntry& entry = frame.node->GetEntry(frame.next++);
        // The stack size is the depth: 1 for the top node's own entries. It has to be read before
        // a child is pushed.
        Indent(out, stack.size());
        AppendName(out, entry.GetName().view());
        if (const SerializedContentElement* child = entry.GetNode()) {
            out += ":\n";
            stack.push_back({child, 0});
        } else {
            out += ": ";
            out += ContentValueTypeName(entry.GetType());
            out += " = ";
            AppendValue(out, entry);
            out += '\n';
        }
        // Runs after a complete line only. A top node without entries never gets here, so its
        // heading stays in out for the caller.
        flush(out);
    }
}

} // namespace

void WriteContentOutline(const SerializedContentElement& top, std::ostream& out)
{
    std::string buffer;
    auto flush = [&out](std::string& text) {
        // Writes once 65536 bytes have gathered, and clears the text so that nothing is written
        // twice.
        if (text.size() >= (1 << 16)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    };
    Outline(top, buffer, flush);
    // Writes what remains below the threshold, which for a small tree is the whole outline.
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

std::string ContentOutlineText(const SerializedContentElement& top)
{
    std::string text;
    Outline(top, text, [](std::string&) {});
    return text;
}

} // namespace zelk
