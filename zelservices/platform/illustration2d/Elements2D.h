// The geometry and text elements of the 2D figure: polylines, Bézier paths, elliptical arcs
// and texts.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/services/RenderEntities.h>

#include <span>
#include <vector>

namespace zelk::illustration2d {

// An open line through its points, in order.
class ZEL_EXPORT Polyline2D : public Element2D {
    ZEL_NODE_VISITOR_DISPATCH
public:
    Polyline2D() = default;

    std::span<const DPoint2D> GetPoints() const { return m_points; }
    void SetPoints(const std::vector<DPoint2D>& points) { m_points.assign(points.begin(), points.end()); }
    // Takes the points over without copying them (a figure's line may hold millions).
    void TakePoints(PooledPoints&& points) { m_points = std::move(points); }
    void AppendPoint(const DPoint2D& point) { m_points.push_back(point); }

    // A line strip through the points (at least two); with a fill, the filled outline first.
    void BuildEntities(zel2d::EntityList& entities, const ConstSmartPtr<zel2d::Attributes>& attributes) const override;
    unsigned GetTypeBit() const override { return PolylineTypeBit; }
    Symbol GetTypeName() const override;
    // Points: the polyline's points. Sources: its records; a single record standing for the whole
    // line is repeated once per segment, so that n segments carry n records and n + 1 points.
    void FillIdentity(Identity2D& identity) const override;
    // How many times its identity holds each of its records: once, or once per segment for a
    // single record standing for the whole line.
    std::size_t IdentitySourceRepeat() const
    {
        return GetGeomSourceData().size() == 1 && m_points.size() > 2 ? m_points.size() - 1 : 1;
    }
    DBox2D GetOwnExtents() const override;

protected:
    void _TransformOwn(const DMat33& transform) override;

private:
    PooledPoints m_points;
};

// A cubic Bézier path given by its control points: start, then three points per segment.
class ZEL_EXPORT BezierPath2D : public Element2D {
    ZEL_NODE_VISITOR_DISPATCH
public:
    BezierPath2D() = default;

    std::span<const DPoint2D> GetPoints() const { return m_points; }
    void SetPoints(const std::vector<DPoint2D>& points) { m_points.assign(points.begin(), points.end()); }
    // Takes the points over without copying them.
    void TakePoints(PooledPoints&& points) { m_points = std::move(points); }

    // The path (its complete segments), when it has one.
    void BuildEntities(zel2d::EntityList& entities, const ConstSmartPtr<zel2d::Attributes>& attributes) const override;
    unsigned GetTypeBit() const override { return BezierPathTypeBit; }
    Symbol GetTypeName() const override;
    // Points: the control points. Sources: the path's records.
    void FillIdentity(Identity2D& identity) const override;
    // The box of the control points (which holds the path).
    DBox2D GetOwnExtents() const override;

protected:
    void _TransformOwn(const DMat33& transform) override;

private:
    PooledPoints m_points;
};

// An arc of an ellipse: center + axis1·cos t + axis2·sin t for t from start to end (radians).
class ZEL_EXPORT EllipticalArc2D : public Element2D {
    ZEL_NODE_VISITOR_DISPATCH
public:
    // How the arc is closed when drawn.
    enum class DrawingStyle : int { Open = 0, Chord = 1, Pie = 2 };
    // The ellipse (centre and two axes) and the part of it the arc covers, from start to end.
    struct Arc {
        DPoint2D center;
        DVec2 axis1{1, 0};
        DVec2 axis2{0, 1};
        double start = 0;
        double end = kTwoPi;
        DrawingStyle style = DrawingStyle::Open;
    };

    EllipticalArc2D() = default;

    void SetArc(const DPoint2D& center, const DVec2& axis1, const DVec2& axis2, double start, double end,
                DrawingStyle style);
    const Arc& GetArc() const { return m_arc; }
    void GetArc(DPoint2D& center, DVec2& axis1, DVec2& axis2, double& start, double& end) const;
    // The arc's point at parameter t.
    DPoint2D PointAt(double t) const;

    // The arc.
    void BuildEntities(zel2d::EntityList& entities, const ConstSmartPtr<zel2d::Attributes>& attributes) const override;
    unsigned GetTypeBit() const override { return EllipticalArcTypeBit; }
    Symbol GetTypeName() const override;
    // Points: the start and end points. Sources: the arc's records.
    void FillIdentity(Identity2D& identity) const override;
    DBox2D GetOwnExtents() const override;

protected:
    void _TransformOwn(const DMat33& transform) override;

private:
    Arc m_arc;
};

// A text string placed at a position with an alignment.
class ZEL_EXPORT Text2D : public Element2D {
    ZEL_NODE_VISITOR_DISPATCH
public:
    Text2D() = default;

    const Symbol& GetString() const { return m_string; }
    void SetString(const Symbol& text) { m_string = text; }
    const DPoint2D& GetPosition() const { return m_position; }
    void SetPosition(const DPoint2D& position) { m_position = position; }
    zel2d::HorizontalAlign GetHorizontalAlign() const { return m_halign; }
    void SetHorizontalAlign(zel2d::HorizontalAlign align) { m_halign = align; }
    zel2d::VerticalAlign GetVerticalAlign() const { return m_valign; }
    void SetVerticalAlign(zel2d::VerticalAlign align) { m_valign = align; }

    // Extents computed elsewhere (by the renderer, or stored); they become the text's own extents.
    void SetPrecalcExtents(const DBox2D& box) { m_precalc = box; m_has_precalc = true; }
    void ClearPrecalcExtents() { m_precalc = DBox2D(); m_has_precalc = false; }
    bool HasPrecalcExtents() const { return m_has_precalc; }
    const DBox2D& GetPrecalcExtents() const { return m_precalc; }

    // One text run at the position; nothing for an empty string.
    void BuildEntities(zel2d::EntityList& entities, const ConstSmartPtr<zel2d::Attributes>& attributes) const override;
    unsigned GetTypeBit() const override { return TextTypeBit; }
    Symbol GetTypeName() const override;
    // Points: the position.
    void FillIdentity(Identity2D& identity) const override;
    // The precalculated extents when set, else the box of the position alone.
    DBox2D GetOwnExtents() const override;

protected:
    void _TransformOwn(const DMat33& transform) override;

private:
    Symbol m_string;
    DPoint2D m_position;
    zel2d::HorizontalAlign m_halign = zel2d::HorizontalAlign::Left;
    zel2d::VerticalAlign m_valign = zel2d::VerticalAlign::Baseline;
    DBox2D m_precalc;
    bool m_has_precalc = false;
};

} // namespace zelk::illustration2d
