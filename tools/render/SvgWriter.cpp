/*
 * Writes a draw list as one SVG document whose coordinates are page millimetres. SceneSvg collects
 * the list and picks a frame, and SvgText hands both to a Writer. The Writer builds the figure's
 * body first, collecting each distinct style of the pieces' own attributes as it goes, and only
 * then writes the header and style block in front of that body. Parts, layers and annotations
 * become nested groups carrying ids and data attributes, so that a page can find them. All
 * coordinates pass through one number routine, which keeps them finite, short and within a fixed
 * range.
 */
#include "tools/render/SvgWriter.h"

#include "tools/render/PictureStroke.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace zelrender {

using namespace zelk;
using namespace zelk::illustration2d;

namespace {

// Farther than this from the page (in millimetres) nothing shows; hostile coordinates are cut
// there so that every number stays short.
constexpr double kFar = 1e6;

// Only the low eight bits count; the digits are upper case and always two, so 10 gives "0A".
void Hex2(std::string& out, unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    out += digits[(value >> 4) & 15];
    out += digits[value & 15];
}

// Text as XML character data or attribute value: markup characters escaped, control characters
// XML does not allow and bytes that are not UTF-8 replaced.
void AppendEscaped(std::string& out, std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c < 0x20 && c != '\t' && c != '\n' && c != '\r' ? '?' : static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A UTF-8 sequence is copied when it is well formed, else one replacement character.
        const std::size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        // The length is tested before the loop, so a sequence cut off by the end of the text is
        // refused without reading past it.
        bool good = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; good && k < length; ++k)
            good = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (good && length == 3) {
            const unsigned char d = static_cast<unsigned char>(text[i + 1]);
            // Refuses three-byte forms of characters that fit in two bytes (E0 80 80) and the
            // surrogate range from ED A0 on, neither of which is valid UTF-8.
            good = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
        } else if (good && length == 4) {
            const unsigned char d = static_cast<unsigned char>(text[i + 1]);
            // Likewise refuses four-byte forms that are too long for their character, and code
            // points above U+10FFFF.
            good = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
        }
        if (good) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // U+FFFD in UTF-8. Only one byte is skipped, so a good character after a broken lead
            // survives: C3 41 gives the replacement and then "A".
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
}

void AppendColour(std::string& out, const Color& c)
{
    out += '#';
    // Alpha is not written here; AppendPaint turns it into an opacity. Channels are limited to 0
    // to 1 and rounded, so 0.5 becomes 127.5, then 128, written "80".
    for (float v : {c.r, c.g, c.b})
        Hex2(out, static_cast<unsigned>(std::lround(std::clamp<double>(std::isfinite(v) ? v : 0, 0, 1) * 255)));
}

// A number with at most three decimals (a micrometre on the page), without trailing zeros.
void AppendNumber(std::string& out, double value)
{
    if (!std::isfinite(value))
        value = 0;
    value = std::clamp(value, -kFar, kFar);
    char text[40];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
    if (ec != std::errc()) {
        out += '0';
        return;
    }
    char* last = end;
    // The decimal point ends this loop, so zeros of the whole part are kept: "100.000" shrinks to
    // "100." and then "100", and "2.500" to "2.5".
    while (last > text && last[-1] == '0')
        --last;
    if (last > text && last[-1] == '.')
        --last;
    // A small negative value such as -0.0002 is printed as "-0.000" and trimmed to "-0"; it is
    // written as plain "0".
    if (last == text + 2 && text[0] == '-' && text[1] == '0')
        out += '0';
    else
        out.append(text, static_cast<std::size_t>(last - text));
}

// "fill:#RRGGBB" (or another paint property) and, when the colour's alpha times the opacity is
// below one, "fill-opacity:O".
void AppendPaint(std::string& style, const char* property, const Color& colour, double opacity)
{
    style += property;
    style += ':';
    AppendColour(style, colour);
    // Alpha and opacity multiply: 0.5 and 0.5 give 0.25. An opacity that is not finite counts as
    // 1, leaving the alpha alone.
    const double o = std::clamp<double>(colour.a * (std::isfinite(opacity) ? opacity : 1), 0, 1);
    if (o < 1) {
        style += ';';
        style += property;
        style += "-opacity:";
        AppendNumber(style, o);
    }
}

// A stroke's colour, width, opacity and dashes.
void AppendStroke(std::string& style, const PictureStroke& stroke)
{
    AppendPaint(style, "stroke", stroke.colour, stroke.opacity);
    style += ";stroke-width:";
    AppendNumber(style, stroke.width);
    if (stroke.dashes.empty())
        return;
    style += ";stroke-dasharray:";
    for (std::size_t i = 0; i < stroke.dashes.size(); ++i) {
        if (i)
            style += ' ';
        AppendNumber(style, stroke.dashes[i]);
    }
}

// A CSS class name from a layer name: lower-case letters, digits and dashes.
std::string CssName(std::string_view name)
{
    // "Hidden Lines (2)" becomes "hidden-lines-2": a run of other characters gives one dash, and
    // dashes at either end are dropped. Different names may share a class, which is why WriteLayer
    // also writes the exact name as data-layer.
    std::string css;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) && u < 0x80)
            css += static_cast<char>(std::tolower(u));
        else if (!css.empty() && css.back() != '-')
            css += '-';
    }
    while (!css.empty() && css.back() == '-')
        css.pop_back();
    return css.empty() ? "layer" : css;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(std::string& out, const std::vector<std::uint8_t>& bytes)
{
    std::size_t i = 0;
    // Three bytes make 24 bits, written as four digits of six bits. Adding to i instead of
    // subtracting from the size keeps the test right for fewer than two bytes, where the unsigned
    // size would wrap.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (unsigned(bytes[i]) << 16) | (unsigned(bytes[i + 1]) << 8) | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6)
            out += kBase64[(v >> s) & 63];
    }
    if (i < bytes.size()) {
        // One or two bytes are left. Missing bits are zero and missing digits become "=", so the
        // byte 4D gives "TQ==" and the bytes 4D 61 give "TWE=".
        const bool two = i + 1 < bytes.size();
        const unsigned v = (unsigned(bytes[i]) << 16) | (two ? unsigned(bytes[i + 1]) << 8 : 0u);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += two ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
}

// Builds one SVG text. It holds references to the list and the frame, so both must outlive it, and
// its body and styles only ever grow, so Write is meant to be called once per object.
class Writer {
public:
    Writer(const DrawList& list, const PictureFrame& frame)
        : m_list(list), m_frame(frame), m_scale(frame.scale / frame.page_scale)
    {
    }

    std::string Write()
    {
        m_body.reserve(64 * m_list.pieces.size() + 1024);
        // Has to run before WriteStyles, because the numbered classes become known only while the
        // pieces are written.
        WriteFigure();
        std::string out;
        out.reserve(m_body.size() + 2048);
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"";
        // Width and height are the picture's pixels, while the viewBox is the page in millimetres;
        // the viewer maps one to the other.
        out += std::to_string(m_frame.width) + "\" height=\"" + std::to_string(m_frame.height) + "\" viewBox=\"0 0 ";
        AppendNumber(out, m_frame.page_width);
        out += ' ';
        AppendNumber(out, m_frame.page_height);
        // The page fills the picture exactly (its pixel size is the page's proportion rounded).
        out += "\" preserveAspectRatio=\"none\" data-scale=\"" + ScaleName(m_list.framing.scale) + "\">\n<style>\n";
        WriteStyles(out);
        out += "</style>\n<rect class=\"page\" width=\"";
        AppendNumber(out, m_frame.page_width);
        out += "\" height=\"";
        AppendNumber(out, m_frame.page_height);
        out += "\"/>\n";
        out += m_body;
        out += "</svg>\n";
        return out;
    }

private:
    void WriteStyles(std::string& out)
    {
        const LineLook& look = m_list.look;
        out += "path{fill:none;stroke-linecap:round;stroke-linejoin:round}\n.page{fill:";
        AppendColour(out, m_list.background);
        out += ";stroke:none}\n";
        auto line = [&](const char* selector, const PictureStroke& stroke) {
            out += selector;
            out += '{';
            AppendStroke(out, stroke);
            out += "}\n";
        };
        // StrokeFor doesn't look at the attributes for these three roles, so default ones will do.
        const zel2d::Attributes none;
        line(".visible.outline", StrokeFor(look, PieceRole::Outline, none));
        line(".visible.interior", StrokeFor(look, PieceRole::Interior, none));
        // One selector serves hidden outlines and hidden interior lines alike, while the two
        // visible kinds need both of their class names to match.
        line(".hidden", StrokeFor(look, PieceRole::Hidden, none));
        // The map has no useful order, so the styles are sorted by number to give s0, s1 and so
        // on. The numbers run without gaps from 0, and the pointers to the keys stay good because
        // the map isn't changed here.
        std::vector<const std::string*> byIndex(m_styles.size());
        for (const auto& [style, index] : m_styles)
            byIndex[index] = &style;
        for (std::size_t i = 0; i < byIndex.size(); ++i)
            out += ".s" + std::to_string(i) + "{" + *byIndex[i] + "}\n";
    }

    void WriteFigure()
    {
        const DrawingGroups groups = GroupsOf(m_list);
        m_body += "<g id=\"figure\">\n";
        std::unordered_map<std::string, int> ids;
        for (std::size_t p = 0; p < groups.parts.size(); ++p) {
            std::string id = PartElementId(m_list.parts[p].id_path);
            // Two instances of one id path (a figure read without its bill of material) keep
            // ids of their own, numbered in figure order.
            const int seen = ids[id]++;
            if (seen > 0)
                id += "-" + std::to_string(seen + 1);
            m_body += "<g id=\"" + id + "\" class=\"part\" data-part=\"";
            AppendEscaped(m_body, m_list.parts[p].name);
            m_body += "\" data-id-path=\"";
            AppendEscaped(m_body, m_list.parts[p].id_path.view());
            m_body += "\">\n";
            for (std::size_t l : groups.layer_order)
                WriteLayer(l, groups.parts[p][l]);
            m_body += "</g>\n";
        }
        // Pieces that belong to no part follow directly in the figure group. SVG paints in
        // document order, so they lie over the parts, and the annotations lie over both.
        for (std::size_t l : groups.layer_order)
            WriteLayer(l, groups.loose[l]);
        m_body += "</g>\n";
        if (!groups.annotations.empty()) {
            m_body += "<g id=\"annotations\" class=\"annotations\">\n";
            // Each annotation's drawing in a group of its own, named by the annotation
            // element's id, that a page picks it by.
            unsigned open = 0;
            for (std::size_t i : groups.annotations) {
                const Piece& piece = m_list.pieces[i];
                if (piece.annotation_element != open) {
                    if (open != 0)
                        m_body += "</g>\n";
                    open = piece.annotation_element;
                    if (open != 0)
                        m_body += "<g class=\"annotation\" data-eid=\"" + std::to_string(open) + "\">\n";
                }
                WritePiece(piece);
            }
            if (open != 0)
                m_body += "</g>\n";
            m_body += "</g>\n";
        }
    }

    // Layer 0 means no layer; any other number is one more than its index in the list's layers. A
    // layer without pieces writes nothing, so callers may pass every layer of every part.
    void WriteLayer(std::size_t layer, const std::vector<std::size_t>& pieces)
    {
        if (pieces.empty())
            return;
        const std::string_view name = layer == 0 ? std::string_view() : m_list.layers[layer - 1].view();
        m_body += "<g class=\"layer ";
        m_body += layer == 0 ? std::string("no-layer") : CssName(name);
        m_body += "\" data-layer=\"";
        AppendEscaped(m_body, name);
        m_body += "\">\n";
        for (std::size_t i : pieces)
            WritePiece(m_list.pieces[i]);
        m_body += "</g>\n";
    }

    // Appends a figure point in page millimetres. The y axis is turned over, since SVG counts
    // downwards: the view's top edge becomes 0. With a scale of 0.2 and a view starting at x =
    // 100, x = 150 lands at 10.
    void Point(const DPoint2D& p)
    {
        AppendNumber(m_body, (p.x - m_frame.view.min.x) * m_scale);
        m_body += ' ';
        AppendNumber(m_body, (m_frame.view.max.y - p.y) * m_scale);
    }
    // The same mapping as Point, but kept in full precision for further arithmetic; PagePointOut
    // rounds only when the result is written.
    DPoint2D PagePoint(const DPoint2D& p) const
    {
        return {(p.x - m_frame.view.min.x) * m_scale, (m_frame.view.max.y - p.y) * m_scale};
    }
    void PagePointOut(const DPoint2D& p)
    {
        AppendNumber(m_body, p.x);
        m_body += ' ';
        AppendNumber(m_body, p.y);
    }

    // Appends the entity's path data; false when it has none.
    bool PathData(const zel2d::Entity& entity)
    {
        switch (entity.GetKind()) {
        case zel2d::EntityKind::LineStrip: {
            const auto& strip = *entity.As<zel2d::LineStrip>();
            if (strip.points.size() < 2)
                return false;
            for (std::size_t i = 0; i < strip.points.size(); ++i) {
                m_body += i == 0 ? 'M' : 'L';
                Point(strip.points[i]);
            }
            // Z joins the last point to the first with a proper line join, which repeating the
            // first point would not give.
            if (strip.closed)
                m_body += 'Z';
            return true;
        }
        case zel2d::EntityKind::BezierPath: {
            const auto& path = entity.As<zel2d::BezierPathEntity>()->points;
            if (path.size() < 4)
                return false;
            m_body += 'M';
            Point(path[0]);
            // After the start point each curve takes three points, two controls and an end. Points
            // that don't complete a triple are ignored: six points give one curve, and the last
            // two are left out.
            for (std::size_t i = 1; i + 2 < path.size(); i += 3) {
                m_body += 'C';
                Point(path[i]);
                m_body += ' ';
                Point(path[i + 1]);
                m_body += ' ';
                Point(path[i + 2]);
            }
            return true;
        }
        case zel2d::EntityKind::EllipticalArc: return ArcData(*entity.As<zel2d::EllipticalArcEntity>());
        default: return false;
        }
    }

    // The arc as SVG arc commands of at most a quarter turn each (no large-arc ambiguity); the
    // ellipse's radii and turn from its two axes, which need not be perpendicular.
    bool ArcData(const zel2d::EllipticalArcEntity& arc)
    {
        // More than a full turn would only retrace the ellipse, so the sweep is cut to one turn in
        // either direction. NaN passes through the clamp and is caught by the next test.
        const double sweep = std::clamp(arc.end - arc.start, -kTwoPi, kTwoPi);
        if (!std::isfinite(sweep) || !std::isfinite(arc.start) || sweep == 0)
            return false;
        const DPoint2D c = PagePoint(arc.center);
        // Axes are directions, so they are scaled and turned over in y like points, but not
        // shifted by the view's corner.
        const DVec2 a{arc.axis1.x * m_scale, -arc.axis1.y * m_scale};
        const DVec2 b{arc.axis2.x * m_scale, -arc.axis2.y * m_scale};
        auto at = [&](double t) { return DPoint2D(c.x + a.x * std::cos(t) + b.x * std::sin(t), c.y + a.y * std::cos(t) + b.y * std::sin(t)); };
        // The axes a and b as columns form a matrix; p, q and r are the entries of that matrix
        // times its transpose, whose eigenvalues, mid plus or minus spread, are the squared radii.
        // For a = (3, 0) and b = (0, 2): p = 9, q = 4, r = 0, mid = 6.5, spread = 2.5, so the
        // radii are 3 and 2.
        const double p = a.x * a.x + b.x * b.x, q = a.y * a.y + b.y * b.y, r = a.x * a.y + b.x * b.y;
        const double mid = (p + q) / 2, spread = std::hypot((p - q) / 2, r);
        // Rounding can push the smaller eigenvalue of a flat ellipse just below zero, which the
        // square root would turn into NaN.
        const double rx = std::sqrt(std::max(mid + spread, 0.0)), ry = std::sqrt(std::max(mid - spread, 0.0));
        // The sign tells which way the curve runs as t grows, after the y axis has been turned
        // over; the size doesn't matter.
        const double det = a.x * b.y - a.y * b.x;
        // A sweep of 100 degrees takes two pieces and a full turn four. The small subtraction
        // keeps rounding from making a fifth piece out of a full turn.
        const int pieces = static_cast<int>(std::ceil(std::abs(sweep) / (kPi / 2) - 1e-9));
        m_body += 'M';
        PagePointOut(at(arc.start));
        // The ratio test is negated so that two zero radii also count as flat. Radii beyond kFar
        // would be cut by AppendNumber and give another ellipse, so such an arc is drawn as short
        // lines, four to each quarter turn.
        if (!std::isfinite(rx + ry + det) || !(ry > 1e-9 * rx) || rx > kFar) {
            // Seen edge-on (or nothing at all): the ellipse is a line, drawn through its points.
            for (int i = 1; i <= 4 * pieces; ++i) {
                m_body += 'L';
                PagePointOut(at(arc.start + sweep * i / (4 * pieces)));
            }
        } else {
            // The direction of the long axis in degrees. For a = (1, 1) and b = (-0.5, 0.5), p
            // equals q and r is 0.75, so atan2 gives 90 degrees and the turn is 45.
            const double turn = 0.5 * std::atan2(2 * r, p - q) * 180 / kPi;
            // Flag 1 means growing angles in SVG's downward y axis. The arc runs that way when
            // determinant and sweep have the same sign; reversing either one reverses the arc.
            const char sweepFlag = (det > 0) == (sweep > 0) ? '1' : '0';
            for (int i = 1; i <= pieces; ++i) {
                m_body += 'A';
                AppendNumber(m_body, rx);
                m_body += ' ';
                AppendNumber(m_body, ry);
                m_body += ' ';
                AppendNumber(m_body, turn);
                m_body += " 0 ";
                m_body += sweepFlag;
                m_body += ' ';
                // Each end is worked out from the start angle rather than from the piece before
                // it, so errors don't add up.
                PagePointOut(at(arc.start + sweep * i / pieces));
            }
        }
        // Closure 2 goes through the centre and makes a pie slice; any other value but 0 closes
        // with a straight chord.
        if (arc.closure == 2) {
            m_body += 'L';
            PagePointOut(c);
        }
        if (arc.closure != 0)
            m_body += 'Z';
        return true;
    }

    // The class of a style of the piece's own attributes, made once for every distinct style.
    std::string ClassOf(std::string&& style)
    {
        // The number is the map's size before the insertion, so a new style gets the next free
        // one. A known style keeps its entry, and its old number is returned.
        auto [it, added] = m_styles.emplace(std::move(style), static_cast<int>(m_styles.size()));
        return "s" + std::to_string(it->second);
    }

    std::string StrokeClass(const PictureStroke& stroke, const zel2d::Attributes* fill)
    {
        std::string style;
        if (fill) {
            // The fill shares the stroke's opacity, which StrokeFor has already limited. A class
            // outranks the plain path rule in CSS, so this fill replaces the "fill:none" that
            // paths otherwise have.
            AppendPaint(style, "fill", fill->fill_color, stroke.opacity);
            style += ';';
        }
        AppendStroke(style, stroke);
        return ClassOf(std::move(style));
    }

    void WritePiece(const Piece& piece)
    {
        const zel2d::EntityList& entities = piece.info->GetEntities();
        if (piece.role != PieceRole::Own) {
            // A part's line: one path of every stroked entity, styled by its class.
            const std::size_t open = m_body.size();
            m_body += piece.role == PieceRole::Hidden ? "<path class=\"hidden" : "<path class=\"visible";
            // Taken from the piece's flag rather than its role, so that hidden lines too can be
            // told apart as outline or interior.
            m_body += piece.outline ? " outline\"" : " interior\"";
            if (piece.element != 0)
                m_body += " data-eid=\"" + std::to_string(piece.element) + '"';
            m_body += " d=\"";
            const std::size_t start = m_body.size();
            for (const zel2d::Entity& entity : entities)
                PathData(entity);
            // Not one entity had path data, so the text is cut back to where the element began and
            // no empty path is left.
            if (m_body.size() == start) {
                m_body.resize(open);
                return;
            }
            m_body += "\"/>\n";
            return;
        }
        // Fills and pictures first, then lines, then text, as the other writers draw them.
        for (int pass = 0; pass < 3; ++pass)
            for (const zel2d::Entity& entity : entities)
                WriteOwn(piece, entity, pass);
    }

    // Called for every entity in each of the three passes; an entity writes itself in just one of
    // them: fills and images in 0, lines in 1, text in 2.
    void WriteOwn(const Piece& piece, const zel2d::Entity& entity, int pass)
    {
        const zel2d::Attributes& a = entity.GetAttributes();
        switch (entity.GetKind()) {
        case zel2d::EntityKind::FilledOutline: {
            const auto& outline = entity.As<zel2d::FilledOutline>()->outline;
            if (pass != 0 || outline.size() < 3)
                return;
            std::string style;
            AppendPaint(style, "fill", a.fill_color, a.opacity);
            style += ";stroke:none";
            m_body += "<path class=\"" + ClassOf(std::move(style)) + "\" d=\"";
            for (std::size_t i = 0; i < outline.size(); ++i) {
                m_body += i == 0 ? 'M' : 'L';
                Point(outline[i]);
            }
            m_body += "Z\"/>\n";
            return;
        }
        case zel2d::EntityKind::Image:
            if (pass == 0)
                WriteImage(piece, *entity.As<zel2d::ImageEntity>(), a);
            return;
        case zel2d::EntityKind::TextRun:
            if (pass == 2)
                WriteText(*entity.As<zel2d::TextRun>(), a);
            return;
        default: break;
        }
        if (pass != 1)
            return;
        // Only an arc with a closure is filled. An open one keeps just its stroke, since a fill
        // would silently join its ends.
        const bool filled = entity.GetKind() == zel2d::EntityKind::EllipticalArc && a.has_fill &&
                            entity.As<zel2d::EllipticalArcEntity>()->closure != 0;
        const std::string cls = StrokeClass(StrokeFor(m_list.look, piece.role, a), filled ? &a : nullptr);
        const std::size_t start = m_body.size();
        m_body += "<path class=\"" + cls + "\" d=\"";
        if (!PathData(entity)) {
            m_body.resize(start);
            return;
        }
        m_body += "\"/>\n";
    }

    void WriteText(const zel2d::TextRun& run, const zel2d::Attributes& a)
    {
        // A position that isn't finite would be written as 0 and put the text at the page's edge,
        // so the run is left out.
        if (run.text.empty() || !std::isfinite(run.position.x) || !std::isfinite(run.position.y))
            return;
        std::string style;
        AppendPaint(style, "fill", a.text_color, a.opacity);
        style += ";stroke:none;font-family:";
        // Family names as CSS: plain names (the generic ones among them) as they are, anything
        // else quoted with what could end the string or the style block left out.
        const bool plain = !a.font_name.empty() && std::all_of(a.font_name.begin(), a.font_name.end(), [](char c) {
            const unsigned char u = static_cast<unsigned char>(c);
            return u < 0x80 && (std::isalnum(u) || c == '-' || c == ' ' || c == ',');
        });
        if (plain) {
            style += a.font_name;
        } else {
            style += '"';
            for (char c : a.font_name)
                if (c != '"' && c != '\\' && c != '<' && c != '>' && c != '&' && static_cast<unsigned char>(c) >= 0x20)
                    style += c;
            style += "\",sans-serif";
        }
        style += ";font-size:";
        // A px in the style is one viewBox unit, so this is a height in page millimetres: 3.5 at a
        // scale of 0.2 gives 0.7. The limits keep the size above zero and at most four times the
        // page's longer side.
        AppendNumber(style, std::clamp(TextSize(a) * m_scale, 0.01, 4 * std::max(m_frame.page_width, m_frame.page_height)));
        style += "px";
        std::string cls;
        AppendEscaped(cls, ClassOf(std::move(style)));
        m_body += "<text class=\"" + cls + "\" x=\"";
        const DPoint2D at = PagePoint(run.position);
        AppendNumber(m_body, at.x);
        m_body += "\" y=\"";
        AppendNumber(m_body, at.y);
        m_body += '"';
        // Left alignment needs no attribute, as "start" is SVG's default anchor; the same holds
        // for the baseline below.
        if (run.halign == zel2d::HorizontalAlign::Center)
            m_body += " text-anchor=\"middle\"";
        else if (run.halign == zel2d::HorizontalAlign::Right)
            m_body += " text-anchor=\"end\"";
        switch (run.valign) {
        case zel2d::VerticalAlign::Top: m_body += " dominant-baseline=\"text-before-edge\""; break;
        case zel2d::VerticalAlign::Middle: m_body += " dominant-baseline=\"central\""; break;
        case zel2d::VerticalAlign::Bottom: m_body += " dominant-baseline=\"text-after-edge\""; break;
        case zel2d::VerticalAlign::Baseline: break;
        }
        m_body += '>';
        AppendEscaped(m_body, run.text);
        m_body += "</text>\n";
    }

    void WriteImage(const Piece& piece, const zel2d::ImageEntity& image, const zel2d::Attributes& a)
    {
        if (!image.image || image.box.IsEmpty())
            return;
        // The box's top is its largest y in the figure but the smallest on the page, so these
        // corners give a positive width and height.
        const DPoint2D topLeft = PagePoint(DPoint2D(image.box.min.x, image.box.max.y));
        const DPoint2D bottomRight = PagePoint(DPoint2D(image.box.max.x, image.box.min.y));
        const double w = bottomRight.x - topLeft.x, h = bottomRight.y - topLeft.y;
        // Decoded only to find out whether the bytes are a readable PNG; the bytes themselves are
        // embedded further down. The pointer destroys the surface on every way out, error surfaces
        // included.
        std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> picture(ReadPng(image.image->GetBytes()),
                                                                              cairo_surface_destroy);
        if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS || !(w > 0) || !(h > 0) ||
            !std::isfinite(w + h)) {
            // Not a picture (or not one a reader can show): its frame shows where it would be.
            const std::string cls = StrokeClass(StrokeFor(m_list.look, piece.role, a), nullptr);
            m_body += "<path class=\"" + cls + "\" d=\"M";
            Point(image.box.min);
            m_body += 'L';
            Point(DPoint2D(image.box.max.x, image.box.min.y));
            m_body += 'L';
            Point(image.box.max);
            m_body += 'L';
            Point(DPoint2D(image.box.min.x, image.box.max.y));
            m_body += "Z\"/>\n";
            return;
        }
        m_body += "<image x=\"";
        // The flip below mirrors about the page's origin, so the image is first placed on the
        // other side. One that spans 20 to 50 starts at -50 with width 30, and the mirroring
        // brings it back to 20 to 50.
        AppendNumber(m_body, image.flip_horizontal ? -bottomRight.x : topLeft.x);
        m_body += "\" y=\"";
        AppendNumber(m_body, image.flip_vertical ? -bottomRight.y : topLeft.y);
        m_body += "\" width=\"";
        AppendNumber(m_body, w);
        m_body += "\" height=\"";
        AppendNumber(m_body, h);
        m_body += '"';
        if (image.flip_horizontal || image.flip_vertical) {
            m_body += " transform=\"scale(";
            m_body += image.flip_horizontal ? "-1 " : "1 ";
            m_body += image.flip_vertical ? "-1)\"" : "1)\"";
        }
        const double opacity = std::isfinite(a.opacity) ? std::clamp(a.opacity, 0.0, 1.0) : 1.0;
        if (opacity < 1) {
            m_body += " opacity=\"";
            AppendNumber(m_body, opacity);
            m_body += '"';
        }
        // The image is stretched to fill its box exactly, even where the proportions differ.
        m_body += " preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,";
        AppendBase64(m_body, image.image->GetBytes());
        m_body += "\"/>\n";
    }

    const DrawList& m_list;
    const PictureFrame& m_frame;
    const double m_scale; // page millimetres per figure millimetre
    std::string m_body;
    // Style text to class number, filled by ClassOf while the body is written and read by
    // WriteStyles afterwards.
    std::unordered_map<std::string, int> m_styles;
};

} // namespace

// Letters, digits, dashes and dots stay; any other byte becomes "_" and two hex digits, so "A/1"
// gives "part-A_2F1". The underscore is itself written as "_5F", so different id paths cannot end
// up with the same result.
std::string PartElementId(const Symbol& idPath)
{
    std::string id = "part-";
    for (char c : idPath.view()) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x80 && std::isalnum(u)) || c == '-' || c == '.') {
            id += c;
        } else {
            id += '_';
            Hex2(id, u);
        }
    }
    return id;
}

// Each call uses a fresh Writer, so class numbers start again at s0 and are unique only within one
// document.
std::string SvgText(const DrawList& list, const PictureFrame& frame) { return Writer(list, frame).Write(); }

std::string SceneSvg(const SmartPtr<Scene2D>& scene, const PictureOptions& options)
{
    const DrawList list = CollectDrawList(scene, options.namer);
    // A positive dpi takes precedence and the width is then not used; with zero or less, the width
    // sets the frame.
    return SvgText(list, options.dpi > 0 ? FrameForDpi(list, options.dpi) : FrameFor(list, options.width));
}

} // namespace zelrender
