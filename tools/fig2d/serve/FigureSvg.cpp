/*
 * Turns a figure's node tree into SVG text, appended to a string the caller owns. AppendNodeSvg
 * writes the group of one node and passes its children to AppendShown, which draws plain elements
 * through AppendElement and comes back to AppendNodeSvg for a nested part instance, so parts
 * within parts become groups within groups. The path helpers build the d attribute, and their
 * coordinates go through AppendNumber. NodeSignature walks the same tree without drawing and, like
 * the drawing, does not look below a hidden node.
 */
#include "tools/fig2d/serve/FigureSvg.h"

#include <zelservices/platform/illustration2d/RenderInfo2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace fig2d::serve {

using namespace zelk;
using namespace zelk::illustration2d;

namespace {

// Millimetres to a thousandth (a micrometre is far below what a screen shows).
void AppendNumber(double value, std::string& out)
{
    // NaN and infinity would be written as words, which are no SVG coordinates.
    if (!std::isfinite(value))
        value = 0;
    char buffer[32];
    // The general format drops trailing zeros and writes a point whatever the locale: 12.34567
    // becomes 12.346 and 5.0 becomes 5.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::round(value * 1000) / 1000,
                                   std::chars_format::general, 10);
    if (ec == std::errc())
        out.append(buffer, end);
    else
        out += '0';
}

// Both coordinates of a path point pass through here, so the flip of y happens once. A y of 0
// comes out as -0, which SVG reads as zero.
void AppendPoint(const DPoint2D& p, std::string& out)
{
    AppendNumber(p.x, out);
    out += ' ';
    AppendNumber(-p.y, out);
}

// Command letters separate the points, as in M0 0L10 -5Z. The callers pass at least two points; an
// empty closed list would leave a lone Z.
void AppendPolyline(const std::vector<DPoint2D>& points, bool closed, std::string& d)
{
    for (std::size_t i = 0; i < points.size(); ++i) {
        d += i == 0 ? 'M' : 'L';
        AppendPoint(points[i], d);
    }
    if (closed)
        d += 'Z';
}

// An arc as a polyline fine enough for any zoom a page offers (its axes may be anything).
void AppendArc(const zel2d::EllipticalArcEntity& arc, std::string& d)
{
    // Beyond one full turn the arc would only retrace itself. The sign is kept, so a negative
    // sweep runs the other way.
    const double sweep = std::clamp(arc.end - arc.start, -kTwoPi, kTwoPi);
    // A full turn takes 96 segments and a quarter turn 24; a very short arc still gets 6.
    const int steps = std::clamp(static_cast<int>(std::ceil(std::abs(sweep) / kTwoPi * 96)), 6, 96);
    std::vector<DPoint2D> points;
    points.reserve(static_cast<std::size_t>(steps) + 2);
    for (int i = 0; i <= steps; ++i) {
        const double t = arc.start + sweep * i / steps;
        points.emplace_back(arc.center.x + arc.axis1.x * std::cos(t) + arc.axis2.x * std::sin(t),
                            arc.center.y + arc.axis1.y * std::cos(t) + arc.axis2.y * std::sin(t));
    }
    // Closing through the centre gives a pie slice; any other nonzero closure joins the two ends
    // by a chord.
    if (arc.closure == 2)
        points.push_back(arc.center);
    AppendPolyline(points, arc.closure != 0, d);
}

// The first point starts the path and each further three make one cubic curve, so 7 points give
// two curves. One or two points left over at the end are dropped. There must be a first point;
// AppendElement asks for at least four.
void AppendBezier(const std::vector<DPoint2D>& points, std::string& d)
{
    d += 'M';
    AppendPoint(points[0], d);
    for (std::size_t i = 1; i + 2 < points.size(); i += 3) {
        d += 'C';
        AppendPoint(points[i], d);
        d += ' ';
        AppendPoint(points[i + 1], d);
        d += ' ';
        AppendPoint(points[i + 2], d);
    }
}

void AppendColour(const Color& c, std::string& out)
{
    static const char* digits = "0123456789abcdef";
    out += '#';
    for (float channel : {c.r, c.g, c.b}) {
        // A channel of 0.5 gives 128, written as 80. Clamping keeps both digit indexes within 0 to
        // 15. Alpha is not written.
        const int v = static_cast<int>(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255));
        out += digits[v >> 4];
        out += digits[v & 15];
    }
}

bool IsBlack(const Color& c) { return c.r <= 0 && c.g <= 0 && c.b <= 0 && c.a >= 1; }

// The drawing of one element: its strokes and fills as paths, its text as text.
void AppendElement(const Element2D& element, const char* lineClass, std::string& svg)
{
    const SmartPtr<RenderInfo2D>& info = element.GetRenderInfo();
    if (!info)
        return;
    // Reused for each entity. It stays empty for an entity that has too few points or is no path,
    // and the check after the switch then writes no path element.
    std::string d;
    for (const zel2d::Entity& entity : info->GetEntities()) {
        const zel2d::Attributes& a = entity.GetAttributes();
        d.clear();
        bool filled = false;
        switch (entity.GetKind()) {
        case zel2d::EntityKind::LineStrip:
            if (const auto* strip = entity.As<zel2d::LineStrip>(); strip->points.size() >= 2)
                AppendPolyline(strip->points, strip->closed, d);
            break;
        case zel2d::EntityKind::EllipticalArc:
            AppendArc(*entity.As<zel2d::EllipticalArcEntity>(), d);
            // An open arc is drawn as a line even when its attributes carry a fill.
            filled = a.has_fill && entity.As<zel2d::EllipticalArcEntity>()->closure != 0;
            break;
        case zel2d::EntityKind::BezierPath:
            if (const auto* path = entity.As<zel2d::BezierPathEntity>(); path->points.size() >= 4)
                AppendBezier(path->points, d);
            break;
        case zel2d::EntityKind::FilledOutline:
            if (const auto* outline = entity.As<zel2d::FilledOutline>(); outline->outline.size() >= 3) {
                AppendPolyline(outline->outline, true, d);
                filled = true;
            }
            break;
        case zel2d::EntityKind::TextRun: {
            const auto* run = entity.As<zel2d::TextRun>();
            if (run->text.empty())
                break;
            // Text is written straight to the output, leaving d empty, so no path follows it.
            svg += "<text class=\"t\" data-eid=\"";
            svg += std::to_string(element.GetId());
            svg += "\" x=\"";
            AppendNumber(run->position.x, svg);
            svg += "\" y=\"";
            AppendNumber(-run->position.y, svg);
            svg += "\" font-size=\"";
            AppendNumber(a.font_size, svg);
            svg += "\" text-anchor=\"";
            svg += run->halign == zel2d::HorizontalAlign::Center  ? "middle"
                   : run->halign == zel2d::HorizontalAlign::Right ? "end"
                                                                  : "start";
            svg += "\">";
            AppendEscaped(run->text, svg);
            svg += "</text>";
            break;
        }
        case zel2d::EntityKind::Image:
            // Stamp pictures are not shown by the editor; their frame is (a line strip).
            break;
        }
        if (d.empty())
            continue;
        svg += "<path class=\"";
        svg += lineClass;
        svg += "\" data-eid=\"";
        svg += std::to_string(element.GetId());
        svg += '"';
        // Opaque black carries no stroke attribute, which leaves the colour to the style of the
        // line's class and keeps the markup short.
        if (!IsBlack(a.stroke_color)) {
            svg += " stroke=\"";
            AppendColour(a.stroke_color, svg);
            svg += '"';
        }
        if (filled) {
            svg += " fill=\"";
            AppendColour(a.fill_color, svg);
            svg += '"';
        }
        svg += " d=\"";
        svg += d;
        svg += "\"/>";
    }
}

void AppendShown(const Node2D& node, const SmartPtr<Layer2D>& hidden, std::string& svg)
{
    for (const SmartPtr<Node2D>& child : node.GetChildren()) {
        const Element2D* element = child->AsElement();
        // Skipping a child skips its whole subtree, even descendants that are not hidden
        // themselves.
        if (!element || element->IsHidden() || element->IsTemporary())
            continue;
        // A nested part gets a group under its own id, and its children are drawn by that call,
        // hence the continue.
        if (const auto* instance = dynamic_cast<const SbomInstance2D*>(element)) {
            AppendNodeSvg(*instance, instance->GetId(), hidden, svg);
            continue;
        }
        // Without a hidden-lines layer, lines get class v.
        AppendElement(*element, hidden && element->IsInLayer(hidden) ? "h" : "v", svg);
        AppendShown(*element, hidden, svg);
    }
}

// The running hash feeds into each step, so the same values in another order give another result.
void Mix(std::uint64_t& hash, std::uint64_t value)
{
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
}

void MixBelow(const Node2D& node, std::uint64_t& hash)
{
    for (const SmartPtr<Node2D>& child : node.GetChildren()) {
        // Nodes count by address, so a signature can be compared only within one run of the
        // program. The hidden flag goes into the lowest address bit, which alignment leaves at
        // zero.
        Mix(hash, reinterpret_cast<std::uintptr_t>(child.get()) ^ (child->IsHidden() ? 1 : 0));
        if (!child->IsHidden())
            MixBelow(*child, hash);
    }
}

} // namespace

void AppendEscaped(std::string_view text, std::string& out)
{
    // Quotes are escaped too because the result also goes into attribute values. The cast to
    // unsigned char keeps the bytes of UTF-8 sequences, which as signed chars would compare below
    // 0x20 and be lost.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Control characters have no place in XML 1.0 text.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n')
                out += c;
        }
    }
}

void AppendNodeSvg(const Element2D& node, unsigned key, const SmartPtr<Layer2D>& hidden, std::string& svg)
{
    const auto* instance = dynamic_cast<const SbomInstance2D*>(&node);
    svg += instance ? "<g class=\"part" : "<g class=\"item";
    // A hidden node still gets its group, empty and marked off, so its data-eid stays present in
    // the picture.
    if (node.IsHidden())
        svg += " off";
    svg += "\" data-eid=\"";
    svg += std::to_string(key);
    svg += '"';
    if (instance) {
        svg += " data-part=\"";
        AppendEscaped(instance->GetIDPath().view(), svg);
        svg += '"';
    }
    svg += '>';
    if (!node.IsHidden() && !node.IsTemporary()) {
        // For a part instance only the children are drawn; another element's own entities come
        // before its children.
        if (!instance)
            AppendElement(node, hidden && node.IsInLayer(hidden) ? "h" : "v", svg);
        AppendShown(node, hidden, svg);
    }
    svg += "</g>";
}

std::uint64_t NodeSignature(const Element2D& node)
{
    // A hidden node's signature is 1 whatever lies below it, matching its empty group.
    std::uint64_t hash = node.IsHidden() ? 1 : 2;
    if (!node.IsHidden())
        MixBelow(node, hash);
    return hash;
}

} // namespace fig2d::serve
