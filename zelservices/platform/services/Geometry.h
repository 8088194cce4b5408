// Geometry values: points, vectors, 2D affine transforms, boxes, locations and colours.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <array>
#include <cmath>
#include <limits>

namespace zelk {

// A 2D vector of doubles.
struct ZEL_EXPORT DVec2 {
    double x = 0, y = 0;
    // Both coordinates are DBL_MAX, an ordinary finite number: test for it with ==, before doing
    // arithmetic that would change it.
    static const DVec2 BAD; // stands for "no value"
    constexpr DVec2() = default;
    constexpr DVec2(double x_, double y_) : x(x_), y(y_) {}
    DVec2 operator+(const DVec2& o) const { return {x + o.x, y + o.y}; }
    DVec2 operator-(const DVec2& o) const { return {x - o.x, y - o.y}; }
    DVec2 operator-() const { return {-x, -y}; }
    DVec2 operator*(double s) const { return {x * s, y * s}; }
    double Dot(const DVec2& o) const { return x * o.x + y * o.y; }
    // Positive when o lies counterclockwise of this vector with y pointing up: (1, 0) crossed with
    // (0, 1) gives 1, and the reverse gives -1.
    double Cross(const DVec2& o) const { return x * o.y - y * o.x; }
    double Length() const { return std::hypot(x, y); }
    // Compares coordinates exactly, without tolerance, so results of different roundings differ
    // and a NaN coordinate makes a vector unequal to itself.
    bool operator==(const DVec2&) const = default;
};

// A 2D point of doubles.
struct ZEL_EXPORT DPoint2D {
    double x = 0, y = 0;
    static const DPoint2D BAD; // stands for "no value"
    constexpr DPoint2D() = default;
    constexpr DPoint2D(double x_, double y_) : x(x_), y(y_) {}
    DVec2 operator-(const DPoint2D& o) const { return {x - o.x, y - o.y}; }
    DPoint2D operator+(const DVec2& v) const { return {x + v.x, y + v.y}; }
    bool operator==(const DPoint2D&) const = default;
};

// A 3D vector of doubles.
struct ZEL_EXPORT DVec3 {
    double x = 0, y = 0, z = 0;
    constexpr DVec3() = default;
    constexpr DVec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    bool operator==(const DVec3&) const = default;
};

// A 3D point of doubles.
struct ZEL_EXPORT DPoint3D {
    double x = 0, y = 0, z = 0;
    constexpr DPoint3D() = default;
    constexpr DPoint3D(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    bool operator==(const DPoint3D&) const = default;
};

// A 3D vector of floats (rows of a camera's rotation).
struct ZEL_EXPORT FVec3 {
    float x = 0, y = 0, z = 0;
    constexpr FVec3() = default;
    constexpr FVec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    bool operator==(const FVec3&) const = default;
};

// 3 by 3 single-precision matrix, row-major.
struct ZEL_EXPORT FMat33 {
    std::array<FVec3, 3> rows{FVec3(1, 0, 0), FVec3(0, 1, 0), FVec3(0, 0, 1)};
    // The index is not checked: i must be 0, 1 or 2.
    void SetRow(int i, const FVec3& row) { rows[static_cast<std::size_t>(i)] = row; }
    const FVec3& GetRow(int i) const { return rows[static_cast<std::size_t>(i)]; }
    bool operator==(const FMat33&) const = default;
};

// A placement in 3D: rotation rows and a position.
struct ZEL_EXPORT Location {
    FMat33 rotation;
    DPoint3D position;
    static const Location IDENTITY;
    Location() = default;
    Location(const FMat33& r, const DPoint3D& p) : rotation(r), position(p) {}
    bool operator==(const Location&) const = default;
};

// 2D affine transform as a 3 by 3 matrix acting on column vectors (x, y, 1).
struct ZEL_EXPORT DMat33 {
    // Starts as the identity, which the factories rely on. Transform reads the top two rows only,
    // so the bottom row has to stay 0, 0, 1 for products to remain affine.
    std::array<std::array<double, 3>, 3> m{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    static const DMat33 IDENTITY;
    DMat33() = default;
    static DMat33 Translation(double dx, double dy);
    static DMat33 Scale(double sx, double sy);
    static DMat33 Rotation(double radians);
    // The right operand acts first: Translation(10, 0) * Scale(2, 2) takes (1, 1) to (12, 2),
    // while the opposite order takes it to (22, 2).
    DMat33 operator*(const DMat33& o) const;
    DPoint2D Transform(const DPoint2D& p) const;
    DVec2 Transform(const DVec2& v) const; // no translation
    bool operator==(const DMat33&) const = default;
};

// An axis-aligned 2D box; a default one is empty until it is extended.
struct ZEL_EXPORT DBox2D {
    DPoint2D min{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    DPoint2D max{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    DBox2D() = default; // empty
    // The box spanned by two opposite corners, in either order.
    DBox2D(const DPoint2D& a, const DPoint2D& b);
    // A box around a single point is not empty, since equal bounds pass. Writing the test as a
    // negation also makes a box with a NaN bound count as empty.
    bool IsEmpty() const { return !(min.x <= max.x && min.y <= max.y); }
    void Extend(const DPoint2D& p);
    void Extend(const DBox2D& b);
    bool operator==(const DBox2D&) const = default;
};

// A colour: red, green, blue and alpha (opaque by default), each from 0 to 1.
struct ZEL_EXPORT Color {
    float r = 0, g = 0, b = 0, a = 1;
    static const Color WHITE;
    static const Color BLACK;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
    bool operator==(const Color&) const = default;
};

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// The angle from u to v in radians, in [0, 2π).
ZEL_EXPORT double Angle(const DVec2& u, const DVec2& v);

} // namespace zelk
