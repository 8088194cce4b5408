/*
 * Gives each drawable element its type name, identity points, own extents and in-place transform.
 * Identities start from the base element's and then set the points that characterise the shape.
 * Polylines and Bézier paths share the point-list helpers, whereas arcs work from centre, axes and
 * parameters. A text relies on a supplied box when it has one, so its transform must keep that box
 * in step with the position.
 */
#include <zelservices/platform/illustration2d/Elements2D.h>

#include <cmath>

namespace zelk::illustration2d {

namespace {

template <class Points> DBox2D BoxOf(const Points& points)
{
    DBox2D box;
    for (const auto& p : points)
        box.Extend(p);
    return box;
}

template <class Points> void TransformAll(Points& points, const DMat33& transform)
{
    for (auto& p : points)
        p = transform.Transform(p);
}

// The box around the transformed corners of box.
DBox2D TransformBox(const DBox2D& box, const DMat33& transform)
{
    // An empty box stays empty instead of gaining extent from whatever its min and max hold.
    if (box.IsEmpty())
        return box;
    DBox2D out;
    out.Extend(transform.Transform(box.min));
    out.Extend(transform.Transform(box.max));
    // Two corners are not enough under rotation: the unit box turned by 45° sends min and max to
    // (0, 0) and (0, 1.41), which alone span no width.
    out.Extend(transform.Transform(DPoint2D(box.min.x, box.max.y)));
    out.Extend(transform.Transform(DPoint2D(box.max.x, box.min.y)));
    return out;
}

} // namespace

Symbol Polyline2D::GetTypeName() const
{
    static const Symbol name("polyline");
    return name;
}

void Polyline2D::FillIdentity(Identity2D& identity) const
{
    Element2D::FillIdentity(identity);
    identity.SetPoints(m_points.begin(), m_points.end());
    // One record with 5 points gives repeat 4, one per segment. A repeat above 1 implies exactly
    // one record, so front() has an element to return.
    if (const std::size_t repeat = IdentitySourceRepeat(); repeat > 1)
        identity.SetSourceReference(repeat, GetGeomSourceData().front());
}

DBox2D Polyline2D::GetOwnExtents() const { return BoxOf(m_points); }

void Polyline2D::_TransformOwn(const DMat33& transform) { TransformAll(m_points, transform); }

Symbol BezierPath2D::GetTypeName() const
{
    static const Symbol name("bezier_path");
    return name;
}

void BezierPath2D::FillIdentity(Identity2D& identity) const
{
    Element2D::FillIdentity(identity);
    identity.SetPoints(m_points.begin(), m_points.end());
}

DBox2D BezierPath2D::GetOwnExtents() const { return BoxOf(m_points); }

void BezierPath2D::_TransformOwn(const DMat33& transform) { TransformAll(m_points, transform); }

void EllipticalArc2D::SetArc(const DPoint2D& center, const DVec2& axis1, const DVec2& axis2, double start, double end,
                             DrawingStyle style)
{
    m_arc = Arc{center, axis1, axis2, start, end, style};
}

void EllipticalArc2D::GetArc(DPoint2D& center, DVec2& axis1, DVec2& axis2, double& start, double& end) const
{
    center = m_arc.center;
    axis1 = m_arc.axis1;
    axis2 = m_arc.axis2;
    start = m_arc.start;
    end = m_arc.end;
}

DPoint2D EllipticalArc2D::PointAt(double t) const
{
    return m_arc.center + m_arc.axis1 * std::cos(t) + m_arc.axis2 * std::sin(t);
}

Symbol EllipticalArc2D::GetTypeName() const
{
    static const Symbol name("elliptical_arc");
    return name;
}

void EllipticalArc2D::FillIdentity(Identity2D& identity) const
{
    Element2D::FillIdentity(identity);
    // The points keep the arc's direction, unlike the extents, which sort the two parameters.
    identity.SetPoints({PointAt(m_arc.start), PointAt(m_arc.end)});
}

DBox2D EllipticalArc2D::GetOwnExtents() const
{
    const double start = std::min(m_arc.start, m_arc.end);
    const double end = std::max(m_arc.start, m_arc.end);
    // An infinite bound has no end point to evaluate, so the box is left empty.
    if (!std::isfinite(start) || !std::isfinite(end))
        return DBox2D();
    DBox2D box;
    box.Extend(PointAt(start));
    box.Extend(PointAt(end));
    // Each coordinate c + a·cos t + b·sin t is extreme where tan t = b / a, every π from there.
    const double candidates[2] = {std::atan2(m_arc.axis2.x, m_arc.axis1.x), std::atan2(m_arc.axis2.y, m_arc.axis1.y)};
    for (double base : candidates) {
        // First candidate at or after start. For a unit circle from 0 to 2π, x gives 0, π and 2π,
        // and y gives π/2 and 3π/2. The cap of 8 bounds the loop on long sweeps, where extremes
        // only repeat.
        double t = base + std::ceil((start - base) / kPi) * kPi;
        for (int k = 0; t <= end && k < 8; ++k, t += kPi)
            box.Extend(PointAt(t));
    }
    return box;
}

void EllipticalArc2D::_TransformOwn(const DMat33& transform)
{
    // Under an affine map, moving centre and axes moves every point, so start, end and style stay
    // unchanged.
    m_arc.center = transform.Transform(m_arc.center);
    m_arc.axis1 = transform.Transform(m_arc.axis1);
    m_arc.axis2 = transform.Transform(m_arc.axis2);
}

Symbol Text2D::GetTypeName() const
{
    static const Symbol name("text");
    return name;
}

void Text2D::FillIdentity(Identity2D& identity) const
{
    Element2D::FillIdentity(identity);
    identity.SetPoints({m_position});
}

DBox2D Text2D::GetOwnExtents() const
{
    if (m_has_precalc)
        return m_precalc;
    DBox2D box;
    box.Extend(m_position);
    return box;
}

void Text2D::_TransformOwn(const DMat33& transform)
{
    m_position = transform.Transform(m_position);
    // The result is again axis-aligned, so a rotation can enlarge it.
    if (m_has_precalc)
        m_precalc = TransformBox(m_precalc, transform);
}

} // namespace zelk::illustration2d
