// The render entities of each element class, and the render information the factory builds.
#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/PageGeometry.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/services/LineStyles.h>

#include <cmath>
#include <utility>

namespace zelk::illustration2d {

namespace {

using zel2d::Attributes;
using zel2d::EntityList;
using AttributesPtr = ConstSmartPtr<Attributes>;

// A copy of attributes changed by edit; the element's attributes themselves stay shared.
template <class Edit> AttributesPtr Derived(const AttributesPtr& attributes, Edit edit)
{
    // With no attributes given, the edit is applied to a default set, so the result is never
    // empty.
    auto copy = attributes ? MakeSmart<Attributes>(*attributes) : MakeSmart<Attributes>();
    edit(*copy);
    return copy;
}

bool Finite(const DPoint2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// One bad coordinate rejects the whole list; callers then leave out the shape instead of drawing
// it with a point dropped.
template <class Points> bool AllFinite(const Points& points)
{
    for (const DPoint2D& p : points)
        if (!Finite(p))
            return false;
    return true;
}

// The background of an annotation: its key-32 colour, else white.
AttributesPtr Background(const Element2D& element, const AttributesPtr& attributes)
{
    SmartPtr<Setting2D> setting = element.FindSetting(BaseSettingValue2D::AnnotationBackgroundKey);
    const Color* colour = setting ? setting->GetValueAs<Color>() : nullptr;
    // The attributes' fill colour comes between the two: it is used when the element has no
    // background setting, and white only when there is no fill either.
    Color fill = colour ? *colour : (attributes && attributes->has_fill ? attributes->fill_color : Color::WHITE);
    return Derived(attributes, [&](Attributes& a) {
        a.has_fill = true;
        a.fill_color = fill;
    });
}

// Asks the element itself and no ancestor. Values that are zero, negative or not finite count as
// absent, so the result can serve as a size.
double SettingDouble(const Element2D& element, unsigned key, double otherwise)
{
    SmartPtr<Setting2D> setting = element.FindSetting(key);
    const double* value = setting ? setting->GetValueAs<double>() : nullptr;
    return value && std::isfinite(*value) && *value > 0 ? *value : otherwise;
}

void AddText(EntityList& entities, const Symbol& text, const DPoint2D& at, zel2d::HorizontalAlign h,
             zel2d::VerticalAlign v, const AttributesPtr& attributes)
{
    // Callers rely on this check and pass text and position on without testing them first.
    if (text.empty() || !Finite(at))
        return;
    entities.Add(zel2d::TextRun{text.str(), at, h, v}, attributes);
}

// Title and description below each other from the top point down.
void AddTitleAndDescription(EntityList& entities, DPoint2D at, const zelk::TitleAndDescription& texts,
                            const AttributesPtr& attributes)
{
    // One line step is 1.2 times the font size, or 4.2 when there are no attributes and 3.5 stands
    // in for the size.
    double step = 1.2 * (attributes ? attributes->font_size : 3.5);
    if (texts.GetUseTitle() && !texts.GetTitle().empty()) {
        AddText(entities, texts.GetTitle(), at, zel2d::HorizontalAlign::Center, zel2d::VerticalAlign::Top, attributes);
        // Moves down only after a title was drawn, as y grows upwards; a description without a
        // title takes the top point itself.
        at.y -= step;
    }
    if (texts.GetUseDescription())
        AddText(entities, texts.GetDescription(), at, zel2d::HorizontalAlign::Center, zel2d::VerticalAlign::Top,
                attributes);
}

std::vector<DPoint2D> Circle(const DPoint2D& center, double radius)
{
    constexpr int kSegments = 48;
    std::vector<DPoint2D> points;
    points.reserve(kSegments);
    // The first point is not repeated at the end, so a line drawn through these points must be
    // marked as closed.
    for (int i = 0; i < kSegments; ++i) {
        double t = kTwoPi * i / kSegments;
        points.emplace_back(center.x + radius * std::cos(t), center.y + radius * std::sin(t));
    }
    return points;
}

std::vector<DPoint2D> Rectangle(const DPoint2D& center, double halfWidth, double halfHeight)
{
    // Counterclockwise from the lower left corner, without repeating it.
    return {{center.x - halfWidth, center.y - halfHeight},
            {center.x + halfWidth, center.y - halfHeight},
            {center.x + halfWidth, center.y + halfHeight},
            {center.x - halfWidth, center.y + halfHeight}};
}

// A rectangle whose corners are quarter circles of radius r, as a closed outline.
std::vector<DPoint2D> RoundedRectangle(const DPoint2D& c, double hw, double hh, double r)
{
    constexpr int kPerCorner = 8;
    std::vector<DPoint2D> points;
    // These are the centres of the corner arcs, each set in by r from both sides: lower right,
    // upper right, upper left, lower left. The order must match the start angles computed in the
    // loop below.
    const DPoint2D corners[4] = {{c.x + hw - r, c.y - hh + r}, {c.x + hw - r, c.y + hh - r},
                                 {c.x - hw + r, c.y + hh - r}, {c.x - hw + r, c.y - hh + r}};
    // Corner 0 sweeps from -90 to 0 degrees, corner 1 from 0 to 90, and so on counterclockwise.
    // Both ends of each arc are included, giving 9 points per corner and 36 in all; the straight
    // sides arise from joining the end of one arc to the start of the next.
    for (int k = 0; k < 4; ++k) {
        double base = -kPi / 2 + k * kPi / 2;
        for (int i = 0; i <= kPerCorner; ++i) {
            double t = base + (kPi / 2) * i / kPerCorner;
            points.emplace_back(corners[k].x + r * std::cos(t), corners[k].y + r * std::sin(t));
        }
    }
    return points;
}

// Where a leader from the balloon's centre towards target leaves the balloon.
DPoint2D LeaderStart(Callout2D::CalloutType type, const DPoint2D& center, double hw, double hh, const DPoint2D& target)
{
    DVec2 d = target - center;
    double length = d.Length();
    // Text without a balloon has no edge to stop at. A target exactly at the centre gives no
    // direction, and returning here also avoids dividing by zero below.
    if (type == Callout2D::CalloutType::TextOnly || length == 0)
        return center;
    if (type == Callout2D::CalloutType::Circle)
        return center + d * (hw / length);
    // The fraction of the way to the target at which the line first meets a side of the box. With
    // hw = hh = 4 and d = (8, 2) the candidates are 0.5 and 2, so the leader starts at centre +
    // (4, 1). A zero component never meets its pair of sides, hence INFINITY. Rounded corners are
    // treated as square ones.
    double scale = std::min(d.x != 0 ? hw / std::abs(d.x) : INFINITY, d.y != 0 ? hh / std::abs(d.y) : INFINITY);
    // A scale of 1 or more means the target lies in the box or on its edge, so there is no
    // crossing before it and the leader starts at the centre.
    return scale >= 1 ? center : center + d * scale;
}

} // namespace

void Element2D::BuildEntities(EntityList& entities, const AttributesPtr& attributes) const
{
    (void)entities;
    (void)attributes;
}

void Polyline2D::BuildEntities(EntityList& entities, const AttributesPtr& attributes) const
{
    if (m_points.size() < 2 || !AllFinite(m_points))
        return;
    std::vector<DPoint2D> points(m_points.begin(), m_points.end());
    // The fill is added ahead of the line and needs at least three points to enclose an area. It
    // copies the points, because the line strip afterwards moves them away.
    if (attributes && attributes->has_fill && points.size() >= 3)
        entities.Add(zel2d::FilledOutline{points}, attributes);
    entities.Add(zel2d::LineStrip{std::move(points), false}, attributes);
}

void BezierPath2D::BuildEntities(EntityList& entities, const AttributesPtr& attributes) const
{
    if (m_points.size() < 4 || !AllFinite(m_points))
        return;
    // A path is one start point plus three points for each cubic segment, so an incomplete last
    // segment is cut off: 6 points give 1 + 5 / 3 * 3 = 4 with integer division, while 7 are all
    // used.
    std::size_t used = 1 + (m_points.size() - 1) / 3 * 3;
    entities.Add(zel2d::BezierPathEntity{std::vector<DPoint2D>(m_points.begin(), m_points.begin() + used)}, attributes);
}

void EllipticalArc2D::BuildEntities(EntityList& entities, const AttributesPtr& attributes) const
{
    const Arc& a = m_arc;
    // The axes and both angles are tested as well as the centre, since any one of them could spoil
    // the whole curve.
    bool finite = Finite(a.center) && std::isfinite(a.axis1.x) && std::isfinite(a.axis1.y) &&
                  std::isfinite(a.axis2.x) && std::isfinite(a.axis2.y) && std::isfinite(a.start) &&
                  std::isfinite(a.end);
    if (!finite)
        return;
    entities.Add(zel2d::EllipticalArcEntity{a.center, a.axis1, a.axis2, a.start, a.end, static_cast<int>(a.style)},
                 attributes);
}

void Text2D::BuildEntities(EntityList& entities, const AttributesPtr& attributes) const
{
    AddText(entities, m_string, m_position, m_halign, m_valign, attributes);
}

void Label2D::BuildEntities(EntityList& entities, const AttributesPtr& attributes) const
{
    // The alignment is read as a 3 by 3 grid, row by row from the top left: 5 gives column 2 and
    // row 1, which is right and middle. Values outside 0 to 8 fall back to top left, which also
    // keeps the two table lookups within bounds.
    int a = static_cast<int>(m_alignment);
    if (a < 0 || a > 8)
        a = 0;
    static constexpr zel2d::VerticalAlign kRows[3] = {zel2d::VerticalAlign::Top, zel2d::VerticalAlign::Middle,
                                                      zel2d::VerticalAlign::Bottom};
    static constexpr zel2d::HorizontalAlign kColumns[3] = {zel2d::HorizontalAlign::Left, zel2d::HorizontalAlign::Center,
                                                           zel2d::HorizontalAlign::Right};
    AddText(entities, m_string, m_stick_point, kColumns[a % 3], kRows[a / 3], attributes);
}

void Callout2D::BuildEntities(EntityList& entities, const AttributesPtr& attributes) const
{
    if (!Finite(m_position))
        return;
    // The size is the balloon's full height, and for circles and squares its width too; 8 applies
    // when the callout has no usable size setting of its own.
    double size = SettingDouble(*this, BaseSettingValue2D::CalloutSizeKey, 8.0);
    double hw = size / 2, hh = size / 2;
    std::vector<DPoint2D> outline;
    switch (m_type) {
    case CalloutType::Circle: outline = Circle(m_position, hw); break;
    case CalloutType::Square: outline = Rectangle(m_position, hw, hh); break;
    case CalloutType::Rectangle:
        // A half width of 0.8 * size makes the balloon 1.6 times as wide as high: 12.8 by 8 for
        // size 8. The changed hw is also what LeaderStart uses below, so leaders end at the wider
        // edge.
        hw = 0.8 * size;
        outline = Rectangle(m_position, hw, hh);
        break;
    case CalloutType::RoundedRectangle:
        hw = 0.8 * size;
        // The radius is half of hh, so the corner arcs cannot overlap.
        outline = RoundedRectangle(m_position, hw, hh, size / 4);
        break;
    case CalloutType::TextOnly: break;
    default: outline = Circle(m_position, hw); break;
    }
    // One leader for each usable anchor; a bad anchor drops only its own leader and not the
    // balloon.
    for (const DPoint2D& anchor : m_anchors)
        if (Finite(anchor))
            entities.Add(zel2d::LineStrip{{LeaderStart(m_type, m_position, hw, hh, anchor), anchor}, false}, attributes);
    // The outline is empty for TextOnly, which gets leaders but no balloon. Only the fill uses the
    // background colour; the edge keeps the element's attributes. The fill must copy the outline
    // before the edge moves it.
    if (!outline.empty()) {
        entities.Add(zel2d::FilledOutline{outline}, Background(*this, attributes));
        entities.Add(zel2d::LineStrip{std::move(outline), true}, attributes);
    }
}

void Centerline2D::BuildEntities(EntityList& entities, const AttributesPtr& attributes) const
{
    DPoint2D start(m_start.x, m_start.y), end(m_end.x, m_end.y);
    if (!Finite(start) || !Finite(end))
        return;
    // Stays the shared attributes unless the centre style has to be put in.
    AttributesPtr drawn = attributes;
    static const Symbol kCenterStyleName{"Dash Dot"};
    SmartPtr<zelk::NamedLineStyle> center =
        zelk::World::GetWorld()->GetLineStyleCollection(false)->FindStyle(kCenterStyleName);
    // Only a line style set on the centerline itself keeps the style in attributes. Otherwise Dash
    // Dot replaces it in a copy, even where attributes took a style from an ancestor. If the
    // collection has no such style, attributes are used unchanged.
    if (!FindSetting(BaseSettingValue2D::LineStyleKey) && center) {
        drawn = Derived(attributes, [&](Attributes& a) {
            a.line_style = center->GetIndex();
            a.dash_pattern = center->GetDashes();
        });
    }
    entities.Add(zel2d::LineStrip{{start, end}, false}, drawn);
}

void Inset2D::BuildEntities(EntityList& entities, const AttributesPtr& attributes) const
{
    // Decides both whether the frame is drawn and where the leader ends, so an unusable border is
    // ignored in both places.
    bool hasBorder = m_border.size() >= 3 && AllFinite(m_border);
    if (hasBorder) {
        entities.Add(zel2d::FilledOutline{m_border}, Background(*this, attributes));
        entities.Add(zel2d::LineStrip{m_border, true}, attributes);
    }
    // Three or more focus points form a closed outline; two are drawn as a single open line.
    if (m_focus.size() >= 2 && AllFinite(m_focus))
        entities.Add(zel2d::LineStrip{m_focus, m_focus.size() >= 3}, attributes);
    if (m_leader_type == LeaderType::NoLeader || !Finite(m_anchor))
        return;
    // Without a usable border the leader runs to the inset's position, held as a list of one point
    // so that the code below handles both cases.
    const std::vector<DPoint2D> around = hasBorder ? m_border : std::vector<DPoint2D>{m_position};
    if (!Finite(around.front()))
        return;
    // A cone needs two points to touch. An inset without a border therefore falls through to the
    // single leader below.
    if (m_leader_type == LeaderType::Cone && around.size() >= 2) {
        // The two border points that the cone from the anchor just touches.
        DVec2 axis = m_position - m_anchor;
        // With the anchor exactly at the inset's position there is no direction to measure from,
        // so the x axis serves as the reference.
        if (axis.Length() == 0)
            axis = DVec2(1, 0);
        std::size_t left = 0, right = 0;
        double most = -INFINITY, least = INFINITY;
        for (std::size_t i = 0; i < around.size(); ++i) {
            DVec2 v = around[i] - m_anchor;
            // The signed angle from the axis to the border point, positive to the left. For an
            // axis of (10, 0), points at (8, 2) and (8, -2) from the anchor give about +14 and -14
            // degrees and become the left and right touching points. Measuring from the axis keeps
            // a border ahead of the anchor clear of the jump between +180 and -180 degrees.
            double angle = std::atan2(axis.Cross(v), axis.Dot(v));
            if (angle > most) { most = angle; left = i; }
            if (angle < least) { least = angle; right = i; }
        }
        entities.Add(zel2d::LineStrip{{m_anchor, around[left]}, false}, attributes);
        entities.Add(zel2d::LineStrip{{m_anchor, around[right]}, false}, attributes);
        return;
    }
    // Picks the closest corner of the border, not the closest place along its edges; among equally
    // close corners the first one is kept.
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < around.size(); ++i)
        if ((around[i] - m_anchor).Length() < (around[nearest] - m_anchor).Length())
            nearest = i;
    entities.Add(zel2d::LineStrip{{m_anchor, around[nearest]}, false}, attributes);
}

void Symbol2D::BuildEntities(EntityList& entities, const AttributesPtr& attributes) const
{
    // A symbol contributes only its title and description, hung below its position.
    if (Finite(m_position))
        AddTitleAndDescription(entities, m_position, *this, attributes);
}

void Stamp2D::BuildEntities(EntityList& entities, const AttributesPtr& attributes) const
{
    if (m_extents.IsEmpty() || !Finite(m_extents.min) || !Finite(m_extents.max))
        return;
    const SmartPtr<zelimg::Image>* data = m_image ? &m_image->GetImageData() : nullptr;
    // An image without bytes cannot be shown, so a closed frame around the extents marks the
    // stamp's place, as it does when there is no image at all.
    if (data && *data && !(*data)->GetBytes().empty())
        entities.Add(zel2d::ImageEntity{*data, m_extents, m_hor_flip, m_ver_flip}, attributes);
    else
        entities.Add(zel2d::LineStrip{Rectangle(DPoint2D((m_extents.min.x + m_extents.max.x) / 2,
                                                         (m_extents.min.y + m_extents.max.y) / 2),
                                                (m_extents.max.x - m_extents.min.x) / 2,
                                                (m_extents.max.y - m_extents.min.y) / 2),
                                      true},
                     attributes);
    // The texts start below the lower edge, half a font size away, or 1.75 when there are no
    // attributes.
    double gap = 0.5 * (attributes ? attributes->font_size : 3.5);
    AddTitleAndDescription(entities, DPoint2D((m_extents.min.x + m_extents.max.x) / 2, m_extents.min.y - gap),
                           *this, attributes);
}

void Caption2D::BuildEntities(EntityList& entities, const AttributesPtr& attributes) const
{
    if (!m_active)
        return;
    // The caption's own text comes first, then that of the topmost element of its tree; elements
    // in between are not asked.
    SmartPtr<Setting2D> textSetting = FindSetting(BaseSettingValue2D::CaptionTextKey);
    const Node2D* top = this;
    while (top->GetParent())
        top = top->GetParent();
    if (!textSetting && top->AsElement())
        textSetting = top->AsElement()->FindSetting(BaseSettingValue2D::CaptionTextKey);
    const Symbol* text = textSetting ? textSetting->GetValueAs<Symbol>() : nullptr;
    if (!text || text->empty())
        return;
    // Unlike the text, the place is read from the caption alone. A missing value or one above 5
    // means bottom centre.
    SmartPtr<Setting2D> placeSetting = FindSetting(BaseSettingValue2D::CaptionPositionKey);
    const std::uint32_t* place = placeSetting ? placeSetting->GetValueAs<std::uint32_t>() : nullptr;
    // 0 bottom centre, 1 bottom left, 2 bottom right, 3 top centre, 4 top left, 5 top right.
    unsigned where = place && *place <= 5 ? *place : 0;
    PageGeometry page = PageGeometry::Of(*this);
    // Centres the line of text in the margin strip below or above the page border.
    double y = where < 3 ? page.margin / 2 : page.height - page.margin / 2;
    static constexpr zel2d::HorizontalAlign kAlign[3] = {zel2d::HorizontalAlign::Center, zel2d::HorizontalAlign::Left,
                                                         zel2d::HorizontalAlign::Right};
    // where % 3 picks the column for both tables, so their order must agree: centre, left, right.
    // On a 200 by 100 page with margin 10, place 5 puts right-aligned text at (190, 95).
    double xs[3] = {page.width / 2, page.margin, page.width - page.margin};
    AddText(entities, *text, DPoint2D(xs[where % 3], y), kAlign[where % 3], zel2d::VerticalAlign::Middle, attributes);
}

void PageBorder2D::BuildEntities(EntityList& entities, const AttributesPtr& attributes) const
{
    if (!m_active)
        return;
    // PageGeometry::Of gives the border the same page and margin as the captions, which keeps the
    // two in step.
    PageGeometry page = PageGeometry::Of(*this);
    double m = page.margin;
    entities.Add(zel2d::LineStrip{{{m, m}, {page.width - m, m}, {page.width - m, page.height - m}, {m, page.height - m}},
                                  true},
                 attributes);
}

SmartPtr<RenderInfo2D> BaseKernelFactory::CreateRenderInfo(const SmartPtr<Element2D>& element,
                                                           const zel2d::EntityList& entities)
{
    if (!element)
        return {};
    auto info = MakeSmart<RenderInfo2D>(entities);
    // The element and the caller share the same object, and this call replaces what the element
    // held before.
    element->SetRenderInfo(info);
    return info;
}

} // namespace zelk::illustration2d
