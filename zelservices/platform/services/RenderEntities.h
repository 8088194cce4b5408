// The 2D render library's drawing vocabulary: drawing attributes and the entities a view draws
// (line strips, elliptical arcs, cubic Bézier paths, text runs, filled outlines and images).
#pragma once

#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/Image.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace zel2d {

using zelk::Color;
using zelk::DBox2D;
using zelk::DPoint2D;
using zelk::DVec2;

enum class HorizontalAlign : int { Left = 0, Center = 1, Right = 2 };
enum class VerticalAlign : int { Top = 0, Middle = 1, Bottom = 2, Baseline = 3 };

// How an entity is drawn. Lengths are in figure units (millimetres). Built once and shared by
// the entities drawn with it; not changed after it is shared.
class ZEL_EXPORT Attributes : public zelk::RefCounted {
public:
    Color stroke_color = Color::BLACK;
    double line_width = 0.35;
    // Dash and gap lengths, repeating; empty draws a solid line.
    std::vector<double> dash_pattern;
    // The line style index the dash pattern came from.
    int line_style = 0;
    bool has_fill = false;
    Color fill_color = Color::WHITE;
    Color text_color = Color::BLACK;
    float font_size = 3.5f;
    std::string font_name = "sans-serif";
    // 0 transparent to 1 opaque; multiplies every colour's alpha.
    double opacity = 1.0;

    bool operator==(const Attributes& other) const;
};

// An open or closed line through points.
struct ZEL_EXPORT LineStrip {
    std::vector<DPoint2D> points;
    bool closed = false;
    bool operator==(const LineStrip&) const = default;
};

// center + axis1·cos t + axis2·sin t for t from start to end (radians, end > start for a
// counter-clockwise sweep); closure 0 open, 1 chord, 2 pie.
struct ZEL_EXPORT EllipticalArcEntity {
    DPoint2D center;
    DVec2 axis1{1, 0};
    DVec2 axis2{0, 1};
    double start = 0;
    double end = zelk::kTwoPi;
    int closure = 0;
    bool operator==(const EllipticalArcEntity&) const = default;
};

// A cubic Bézier path: the start point, then three control points per segment.
struct ZEL_EXPORT BezierPathEntity {
    std::vector<DPoint2D> points;
    bool operator==(const BezierPathEntity&) const = default;
};

// One line of text at an anchor point; size, font and colour come from the attributes.
struct ZEL_EXPORT TextRun {
    std::string text;
    DPoint2D position;
    HorizontalAlign halign = HorizontalAlign::Left;
    VerticalAlign valign = VerticalAlign::Baseline;
    bool operator==(const TextRun&) const = default;
};

// A closed outline filled with the attributes' fill colour (no stroke).
struct ZEL_EXPORT FilledOutline {
    std::vector<DPoint2D> outline;
    bool operator==(const FilledOutline&) const = default;
};

// Encoded image bytes drawn into a box, optionally mirrored.
struct ZEL_EXPORT ImageEntity {
    zelk::SmartPtr<zelimg::Image> image; // shared, never empty in a built entity
    DBox2D box;
    bool flip_horizontal = false;
    bool flip_vertical = false;
    bool operator==(const ImageEntity& other) const;
};

enum class EntityKind : int { LineStrip = 0, EllipticalArc, BezierPath, TextRun, FilledOutline, Image };

// One drawn thing: its shape and the attributes it is drawn with (shared).
class ZEL_EXPORT Entity {
public:
    using Shape = std::variant<LineStrip, EllipticalArcEntity, BezierPathEntity, TextRun, FilledOutline, ImageEntity>;

    Entity(Shape shape, zelk::ConstSmartPtr<Attributes> attributes)
        : m_shape(std::move(shape)), m_attributes(std::move(attributes))
    {
    }

    EntityKind GetKind() const { return static_cast<EntityKind>(m_shape.index()); }
    const Shape& GetShape() const { return m_shape; }
    template <class T> const T* As() const { return std::get_if<T>(&m_shape); }
    // The attributes (never empty: an entity made without any gets the defaults).
    const Attributes& GetAttributes() const;
    const zelk::ConstSmartPtr<Attributes>& GetAttributesPointer() const { return m_attributes; }
    // The box the entity covers; a text run's box is estimated from its length and font size.
    DBox2D GetExtents() const;

    // Same shape and equal attributes (compared by value).
    bool operator==(const Entity& other) const;

private:
    Shape m_shape;
    zelk::ConstSmartPtr<Attributes> m_attributes;
};

// The entities of one piece of render information, in drawing order.
class ZEL_EXPORT EntityList {
public:
    using const_iterator = std::vector<Entity>::const_iterator;

    EntityList() = default;

    void Add(Entity::Shape shape, const zelk::ConstSmartPtr<Attributes>& attributes)
    {
        m_entities.emplace_back(std::move(shape), attributes);
    }
    void push_back(Entity entity) { m_entities.push_back(std::move(entity)); }
    // Appends copies of other's entities.
    void Append(const EntityList& other) { m_entities.insert(m_entities.end(), other.begin(), other.end()); }

    bool empty() const { return m_entities.empty(); }
    std::size_t size() const { return m_entities.size(); }
    void clear() { m_entities.clear(); }
    const Entity& operator[](std::size_t i) const { return m_entities[i]; }
    const_iterator begin() const { return m_entities.begin(); }
    const_iterator end() const { return m_entities.end(); }

    // The box around every entity; empty for an empty list.
    DBox2D GetExtents() const;

    bool operator==(const EntityList& other) const { return m_entities == other.m_entities; }

private:
    std::vector<Entity> m_entities;
};

} // namespace zel2d
