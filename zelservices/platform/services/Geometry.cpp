/*
 * Builds and applies the 2D affine transforms, grows boxes and measures directed angles. The three
 * factories start from the identity that a default DMat33 holds and overwrite just the entries
 * they need. Products chain such matrices, and the two Transform overloads apply the result to
 * points and to vectors.
 */
#include <zelservices/platform/services/Geometry.h>

#include <algorithm>
#include <cfloat>

namespace zelk {

const DVec2 DVec2::BAD{DBL_MAX, DBL_MAX};
const DPoint2D DPoint2D::BAD{DBL_MAX, DBL_MAX};
const Location Location::IDENTITY{};
const DMat33 DMat33::IDENTITY{};
const Color Color::WHITE{1, 1, 1, 1};
const Color Color::BLACK{0, 0, 0, 1};

DMat33 DMat33::Translation(double dx, double dy)
{
    DMat33 t;
    t.m[0][2] = dx;
    t.m[1][2] = dy;
    return t;
}

DMat33 DMat33::Scale(double sx, double sy)
{
    DMat33 t;
    t.m[0][0] = sx;
    t.m[1][1] = sy;
    return t;
}

DMat33 DMat33::Rotation(double radians)
{
    DMat33 t;
    const double c = std::cos(radians), s = std::sin(radians);
    t.m[0][0] = c;
    t.m[0][1] = -s;
    t.m[1][0] = s;
    t.m[1][1] = c;
    return t;
}

DMat33 DMat33::operator*(const DMat33& o) const
{
    DMat33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += m[i][k] * o.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

DPoint2D DMat33::Transform(const DPoint2D& p) const
{
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2], m[1][0] * p.x + m[1][1] * p.y + m[1][2]};
}

DVec2 DMat33::Transform(const DVec2& v) const
{
    return {m[0][0] * v.x + m[0][1] * v.y, m[1][0] * v.x + m[1][1] * v.y};
}

DBox2D::DBox2D(const DPoint2D& a, const DPoint2D& b)
    : min(std::min(a.x, b.x), std::min(a.y, b.y)), max(std::max(a.x, b.x), std::max(a.y, b.y))
{
}

void DBox2D::Extend(const DPoint2D& p)
{
    min = {std::min(min.x, p.x), std::min(min.y, p.y)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y)};
}

void DBox2D::Extend(const DBox2D& b)
{
    // An empty box holds inverted infinities. Extending by its corners would stretch this box over
    // the whole plane.
    if (b.IsEmpty())
        return;
    Extend(b.min);
    Extend(b.max);
}

double Angle(const DVec2& u, const DVec2& v)
{
    // atan2 answers within -π to π, so a clockwise quarter turn comes out as -π/2 and becomes 3π/2
    // below.
    double angle = std::atan2(u.Cross(v), u.Dot(v));
    if (angle < 0)
        angle += kTwoPi;
    // A tiny negative angle such as -1e-20 rounds to exactly kTwoPi after the addition; folding it
    // to 0 keeps the range half-open.
    if (angle >= kTwoPi)
        angle = 0;
    return angle;
}

} // namespace zelk
