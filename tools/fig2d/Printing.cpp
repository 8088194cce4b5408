// Text forms shared by the fig2d commands.
#include "tools/fig2d/Printing.h"

#include <zelservices/deltas/PopulateDocumentDelta.h>
#include <zelservices/platform/illustration2d/Element2D.h>

#include <charconv>
#include <cstdio>
#include <ostream>

namespace fig2d {

using zelk::illustration2d::Element2D;

std::string TypeBitName(unsigned typeBit)
{
    // The names come out in the order of this table, whatever the values of the bits: a mask with
    // the text and callout bits gives "text|callout".
    static const struct {
        unsigned bit;
        const char* name;
    } names[] = {
        {Element2D::PolylineTypeBit, "polyline"},     {Element2D::BezierPathTypeBit, "bezier path"},
        {Element2D::EllipticalArcTypeBit, "arc"},     {Element2D::TextTypeBit, "text"},
        {Element2D::LabelTypeBit, "label"},           {Element2D::CalloutTypeBit, "callout"},
        {Element2D::CenterlineTypeBit, "centerline"}, {Element2D::InsetTypeBit, "inset"},
        {Element2D::SymbolTypeBit, "symbol"},         {Element2D::StampTypeBit, "stamp"},
        {Element2D::SbomInstanceTypeBit, "sbom instance"}, {Element2D::AnnotationTypeBit, "annotation"},
        {Element2D::AnnoSetTypeBit, "annotation set"}, {Element2D::CaptionTypeBit, "caption"},
        {Element2D::PageBorderTypeBit, "page border"}, {Element2D::RootTypeBit, "root"},
    };
    std::string out;
    // Loses each bit that finds a name. Whatever is left at the end is printed as one decimal
    // number, not bit by bit, so a type missing from the table still shows.
    unsigned rest = typeBit;
    for (const auto& entry : names) {
        if ((typeBit & entry.bit) == 0)
            continue;
        if (!out.empty())
            out += '|';
        out += entry.name;
        rest &= ~entry.bit;
    }
    if (rest != 0) {
        if (!out.empty())
            out += '|';
        out += "unknown bits " + std::to_string(rest);
    }
    // Named and leftover bits both add text, so this is empty for a typeBit of 0 alone.
    return out.empty() ? "none" : out;
}

std::string Quoted(const zelk::Symbol& symbol)
{
    std::string out = "\"";
    for (char c : symbol.view()) {
        // A plain char may be signed. Without the cast a UTF-8 byte such as 0xC3 would be
        // negative, pass the test for less than 0x20 and be escaped; with it such bytes are copied
        // unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            // An escape takes four characters and the closing null, so it fits: byte 0x0A becomes
            // \x0A.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string NumberText(double value)
{
    // The shortest form of a double needs at most 24 characters, as in -1.7976931348623157e+308,
    // so the conversion cannot run out of room. to_chars writes no closing null, which is why the
    // string is built up to result.ptr.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string PointText(const zelk::DPoint2D& point)
{
    std::string text(1, '(');
    text += NumberText(point.x);
    text += ", ";
    text += NumberText(point.y);
    text += ')';
    return text;
}

void WarnOfUnknownContentVersion(const std::string& path, const zelservices::illustration2d::ContentVersionRead& read,
                                 std::ostream& err)
{
    // Content that declares no version draws no warning, and the message below may read the
    // declared value because of this test.
    if (read.known || !read.declared)
        return;
    err << path << ": content version " << *read.declared << " is not one this library writes; read as the "
        << (read.layout == zelk::illustration2d::Figure2DContentVersion::X30 ? "current" : "legacy") << " layout\n";
}

void WarnOfUnknownDocumentContentVersion(const std::string& path, const zelk::illustration2d::Document2D& document,
                                         std::ostream& err)
{
    // Deltas of other kinds are passed over. A document with several population deltas can draw
    // one warning for each.
    for (const auto& delta : document.GetDeltas())
        if (const auto* population = dynamic_cast<const zelservices::PopulateDocumentDelta*>(delta.get()))
            WarnOfUnknownContentVersion(path, population->GetContentVersionRead(), err);
}

} // namespace fig2d
