/*
 * Renders a content tree as indented text for people to read, with a line for each entry giving
 * its name and either a value with its type or a nested level. Outline walks the tree with an
 * explicit stack whose size doubles as the indentation depth, and it calls the Append helpers to
 * format names and values into one shared string. The two public functions differ only in the
 * flush step passed to Outline: one drains the string into a stream in large pieces, the other
 * keeps everything and returns it.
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
    // Reads the first byte unchecked, so p must be before end.
    const unsigned c = p[0];
    std::size_t n = 0;
    // These bounds apply to the second byte only. They narrow after E0 and F0 to reject overlong
    // forms, after ED to reject surrogates, and after F4 to stay within U+10FFFF. Lead bytes C0
    // and C1 could only begin overlong forms, so they match no range.
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    else
        return 0;
    // The length test comes first, which keeps a sequence cut off by the end of the text from
    // being read past it.
    if (static_cast<std::size_t>(end - p) < n || p[1] < lo || p[1] > hi)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    // C2 85 is well formed but encodes a control, so it returns 0 and gets escaped; C2 A0 returns
    // 2.
    if (c == 0xC2 && p[1] < 0xA0) // C1 controls
        return 0;
    return n;
}

// Appends text in double quotes with C-style escapes for quotes, backslashes, controls and
// bytes outside well-formed UTF-8.
void AppendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned c = *p;
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
            ++p;
            continue;
        }
        // Each continue here resumes the outer while loop; only the default case reaches the code
        // below.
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
        // Escapes a single byte and rescans from the next one, so valid text after a broken
        // sequence survives. The bytes E2 82 41 come out as \xE2\x82A.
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
    // Colon is excluded because it ends the name in an outline line. An empty name is quoted too,
    // so it shows as a pair of quotes instead of vanishing.
    bool plain = !name.empty();
    for (const char ch : name) {
        // Plain char may be signed, which would make bytes from 0x80 up negative and upset the
        // range tests.
        const auto c = static_cast<unsigned char>(ch);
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

// The last value also writes the closing parenthesis that Tuple opened, so Tuple needs at least
// one value: 1, 2, 3 gives "(1, 2, 3)".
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

// Appends the value alone; Outline adds the name, the type and the line end around it.
void AppendValue(std::string& out, const ContentEntry& entry)
{
    using T = ContentValueType;
    switch (entry.GetType()) {
    case T::Symbol:
        AppendQuoted(out, entry.Get<Symbol>().view());
        return;
    case T::Bool:
        out += entry.Get<bool>() ? "true" : "false";
        return;
#define ZEL_SCALAR(tag, type)                                                                      \
    case T::tag:                                                                                   \
        AppendNumber(out, entry.Get<type>());                                                      \
        return;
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
        Tuple(out, c.r, c.g, c.b, c.a);
        return;
    }
    case T::DPoint2D: {
        const DPoint2D& p = entry.Get<DPoint2D>();
        Tuple(out, p.x, p.y);
        return;
    }
    case T::DVec3: {
        const DVec3& v = entry.Get<DVec3>();
        Tuple(out, v.x, v.y, v.z);
        return;
    }
    case T::DPoint3D: {
        const DPoint3D& p = entry.Get<DPoint3D>();
        Tuple(out, p.x, p.y, p.z);
        return;
    }
    case T::FVec3: {
        const FVec3& v = entry.Get<FVec3>();
        Tuple(out, v.x, v.y, v.z);
        return;
    }
    case T::Location: {
        const Location& l = entry.Get<Location>();
        // Rows are nested tuples inside an outer pair of parentheses, which keeps them apart from
        // the position that follows.
        out += "rotation (";
        for (std::size_t i = 0; i < l.rotation.rows.size(); ++i) {
            const FVec3& row = l.rotation.rows[i];
            if (i)
                out += ", ";
            Tuple(out, row.x, row.y, row.z);
        }
        out += ") position ";
        Tuple(out, l.position.x, l.position.y, l.position.z);
        return;
    }
    case T::Image: {
        const ImagePtr& image = entry.Get<ImagePtr>();
        if (!image) {
            out += "none";
            return;
        }
        // Only dimensions and byte count are shown, not the pixel data: a 4 by 2 image holding 32
        // bytes reads "4x2, 32 bytes".
        AppendNumber(out, image->GetWidth());
        out += 'x';
        AppendNumber(out, image->GetHeight());
        out += ", ";
        AppendNumber(out, image->GetBytes().size());
        out += " bytes";
        return;
    }
    case T::PointList: {
        const PointList& points = entry.Get<PointList>();
        out += '[';
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (i)
                out += ", ";
            Tuple(out, points[i].x, points[i].y);
        }
        out += ']';
        return;
    }
    case T::SymbolList: {
        const SymbolList& symbols = entry.Get<SymbolList>();
        out += '[';
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            if (i)
                out += ", ";
            AppendQuoted(out, symbols[i].view());
        }
        out += ']';
        return;
    }
    // Child nodes become nested levels in Outline, so there is no value to print.
    case T::Node:
        return;
    }
}

// Two spaces per level up to the cap, so depth 3 gives six spaces if the cap allows it. Deeper
// lines keep the capped width and state their depth in parentheses, which stops very deep trees
// from producing enormous runs of spaces.
void Indent(std::string& out, std::size_t depth)
{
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
    // The top node's heading is written before the loop without indentation, so its direct
    // entries, met while the stack holds one frame, sit at depth 1.
    std::vector<Frame> stack{{&top, 0}};
    AppendName(out, top.GetName().view());
    out += ":\n";
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.node->GetEntryCount()) {
            stack.pop_back();
            continue;
        }
        // The index must advance before the push below, which may reallocate the stack and
        // invalidate frame.
        const ContentEntry& entry = frame.node->GetEntry(frame.next++);
        // Measured before a child is pushed, so the child's heading lines up with its sibling
        // entries and its contents go one level deeper.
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
        // Runs after a complete line, so flush may empty the string freely; nothing in the loop
        // holds a position in it.
        flush(out);
    }
}

} // namespace

void WriteContentOutline(const SerializedContentElement& top, std::ostream& out)
{
    std::string buffer;
    auto flush = [&out](std::string& text) {
        if (text.size() >= (1 << 16)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    };
    Outline(top, buffer, flush);
    // Writes whatever remained below the flush threshold, which for a small tree is the whole
    // outline.
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

std::string ContentOutlineText(const SerializedContentElement& top)
{
    std::string text;
    // This flush does nothing, so the whole outline gathers in text.
    Outline(top, text, [](std::string&) {});
    return text;
}

} // namespace zelk
