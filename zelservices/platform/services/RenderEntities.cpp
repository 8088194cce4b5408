/*
 * Compares drawing entities by value and computes the boxes they cover. Entity::GetExtents picks
 * the rule for the shape held: point lists are enclosed, arcs are solved for their extremes, text
 * is estimated and an image gives its own box. EntityList::GetExtents joins the results.
 * Attributes count only for text, so line width does not widen a box.
 */
#include <zelservices/platform/services/RenderEntities.h>

#include <algorithm>
#include <cmath>

namespace zel2d {

namespace {

const Attributes& DefaultAttributes()
{
    // Built on the first call and shared from then on by the entities that hold no attributes.
    static const zelk::SmartPtr<Attributes> defaults = zelk::MakeSmart<Attributes>();
    return *defaults;
}

void ExtendAll(DBox2D& box, const std::vector<DPoint2D>& points)
{
    for (const DPoint2D& p : points)
        box.Extend(p);
}

// The box of an arc: its end points and every axis extreme the sweep passes.
DBox2D ArcExtents(const EllipticalArcEntity& arc)
{
    auto at = [&](double t) {
        return DPoint2D(arc.center.x + arc.axis1.x * std::cos(t) + arc.axis2.x * std::sin(t),
                        arc.center.y + arc.axis1.y * std::cos(t) + arc.axis2.y * std::sin(t));
    };
    DBox2D box;
    double start = arc.start, end = arc.end;
    // An end that is not finite has no point on the curve, so the box stays as constructed.
    if (!std::isfinite(start) || !std::isfinite(end))
        return box;
    // A clockwise sweep covers the same points as its reverse, and the tests below need start <=
    // end.
    if (end < start)
        std::swap(start, end);
    // One full turn already passes every point of the ellipse.
    end = std::min(end, start + zelk::kTwoPi);
    box.Extend(at(start));
    box.Extend(at(end));
    // A pie's outline runs through the centre, which can lie outside the box of the curve.
    if (arc.closure == 2)
        box.Extend(arc.center);
    // x(t) = cx + a1x cos t + a2x sin t has its extremes where tan t = a2x / a1x (and likewise y).
    for (double base : {std::atan2(arc.axis2.x, arc.axis1.x), std::atan2(arc.axis2.y, arc.axis1.y)}) {
        // Extremes repeat every half turn. For a unit circle swept from 0 to pi the ends give
        // (1,0) and (-1,0), and t = pi/2 adds the top point (0,1).
        for (int k = -4; k <= 4; ++k) {
            double t = base + k * zelk::kPi;
            if (t > start && t < end)
                box.Extend(at(t));
        }
    }
    return box;
}

DBox2D TextExtents(const TextRun& run, const Attributes& attributes)
{
    // Without font metrics: an average glyph is 0.6 em wide, ascent 0.8 em, descent 0.2 em.
    std::size_t glyphs = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts as
    // one glyph.
    for (unsigned char c : run.text)
        glyphs += (c & 0xC0) != 0x80; // count UTF-8 lead bytes
    double size = attributes.font_size;
    double width = 0.6 * size * static_cast<double>(glyphs);
    double left = run.position.x;
    if (run.halign == HorizontalAlign::Center)
        left -= width / 2;
    else if (run.halign == HorizontalAlign::Right)
        left -= width;
    // Figure y grows upwards; the baseline sits 0.2 em above the bottom.
    double bottom = run.position.y;
    // With font size 10 and an anchor at y = 0 the box spans -10 to 0 for Top, -5 to 5 for Middle,
    // 0 to 10 for Bottom and -2 to 8 for Baseline.
    switch (run.valign) {
    case VerticalAlign::Top: bottom -= size; break;
    case VerticalAlign::Middle: bottom -= size / 2; break;
    case VerticalAlign::Bottom: break;
    case VerticalAlign::Baseline: bottom -= 0.2 * size; break;
    }
    return DBox2D(DPoint2D(left, bottom), DPoint2D(left + width, bottom + size));
}

} // namespace

bool Attributes::operator==(const Attributes& o) const
{
    return stroke_color == o.stroke_color && line_width == o.line_width && dash_pattern == o.dash_pattern &&
           line_style == o.line_style && has_fill == o.has_fill && fill_color == o.fill_color &&
           text_color == o.text_color && font_size == o.font_size && font_name == o.font_name &&
           opacity == o.opacity;
}

bool ImageEntity::operator==(const ImageEntity& o) const
{
    // The same image, or none on both sides, is equal at once; two separate images are compared by
    // content.
    bool sameImage = image.get() == o.image.get() || (image && o.image && *image == *o.image);
    return sameImage && box == o.box && flip_horizontal == o.flip_horizontal && flip_vertical == o.flip_vertical;
}

const Attributes& Entity::GetAttributes() const { return m_attributes ? *m_attributes : DefaultAttributes(); }

// An entity without attributes equals one whose attributes hold the default values.
bool Entity::operator==(const Entity& o) const { return m_shape == o.m_shape && GetAttributes() == o.GetAttributes(); }

DBox2D Entity::GetExtents() const
{
    DBox2D box;
    std::visit(
        [&](const auto& shape) {
            using T = std::decay_t<decltype(shape)>;
            if constexpr (std::is_same_v<T, LineStrip> || std::is_same_v<T, BezierPathEntity>)
                ExtendAll(box, shape.points); // a Bézier curve lies inside its control polygon
            else if constexpr (std::is_same_v<T, FilledOutline>)
                ExtendAll(box, shape.outline);
            else if constexpr (std::is_same_v<T, EllipticalArcEntity>)
                box = ArcExtents(shape);
            else if constexpr (std::is_same_v<T, TextRun>)
                box = TextExtents(shape, GetAttributes());
            else
                box = shape.box;
        },
        m_shape);
    return box;
}

DBox2D EntityList::GetExtents() const
{
    DBox2D box;
    for (const Entity& entity : m_entities)
        box.Extend(entity.GetExtents());
    return box;
}

} // namespace zel2d
