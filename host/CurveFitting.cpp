#include "host/CurveFitting.h"

#include <algorithm>
#include <cmath>

namespace zelhost {
namespace {

// A turn sharper than this (radians) is a corner, where the path's tangent may jump.
constexpr double kCornerAngle = 0.7;
// How deep a stretch is split before its segment is taken as it is.
constexpr int kMaxDepth = 24;

gp_XY Unit(const gp_XY& v)
{
    const double length = v.Modulus();
    return length > 0 ? v / length : gp_XY(0, 0);
}

gp_XY BezierAt(const gp_XY (&b)[4], double t)
{
    const double s = 1 - t;
    return b[0] * (s * s * s) + b[1] * (3 * s * s * t) + b[2] * (3 * s * t * t) + b[3] * (t * t * t);
}

gp_XY BezierDerivative(const gp_XY (&b)[4], double t)
{
    const double s = 1 - t;
    return (b[1] - b[0]) * (3 * s * s) + (b[2] - b[1]) * (6 * s * t) + (b[3] - b[2]) * (3 * t * t);
}

gp_XY BezierSecond(const gp_XY (&b)[4], double t)
{
    return (b[2] - b[1] * 2 + b[0]) * (6 * (1 - t)) + (b[3] - b[2] * 2 + b[1]) * (6 * t);
}

// Fits cubic segments to the points from first to last with the end tangents given (pointing
// into the stretch at the start, and back into it at the end), after the method of fitting by
// least squares with chord-length parameters, improved by Newton steps, split where the error
// is largest.
class Fitter {
public:
    Fitter(const std::vector<gp_XY>& points, double tolerance, std::vector<gp_Pnt2d>& out)
        : m_points(points), m_tolerance2(tolerance * tolerance), m_out(out)
    {
    }

    void Fit(std::size_t first, std::size_t last, const gp_XY& start_tangent, const gp_XY& end_tangent, int depth)
    {
        const gp_XY& p0 = m_points[first];
        const gp_XY& p3 = m_points[last];
        const double chord = (p3 - p0).Modulus();
        // A closed stretch is fitted as two halves, split at its point farthest from its ends.
        if (last - first > 2 && chord <= 1e-9 * Extent(first, last) && depth < kMaxDepth) {
            std::size_t far = first + 1;
            for (std::size_t i = first + 1; i < last; ++i)
                if ((m_points[i] - p0).SquareModulus() > (m_points[far] - p0).SquareModulus())
                    far = i;
            const gp_XY centre = Unit(m_points[far - 1] - m_points[far + 1]);
            Fit(first, far, start_tangent, centre, depth + 1);
            Fit(far, last, -centre, end_tangent, depth + 1);
            return;
        }
        if (last - first == 1 || chord == 0 || depth >= kMaxDepth) {
            // Two points: a third of the chord along each tangent.
            Emit({p0, p0 + start_tangent * (chord / 3), p3 + end_tangent * (chord / 3), p3});
            return;
        }
        std::vector<double> u = ChordLengths(first, last);
        gp_XY b[4];
        Generate(first, last, u, start_tangent, end_tangent, b);
        std::size_t split = first;
        double error = MaxError(first, last, u, b, split);
        if (error <= m_tolerance2) {
            Emit(b);
            return;
        }
        if (error <= 64 * m_tolerance2) {
            for (int i = 0; i < 8; ++i) {
                Reparameterize(first, last, u, b);
                Generate(first, last, u, start_tangent, end_tangent, b);
                error = MaxError(first, last, u, b, split);
                if (error <= m_tolerance2) {
                    Emit(b);
                    return;
                }
            }
        }
        split = std::clamp(split, first + 1, last - 1);
        const gp_XY centre = Unit(m_points[split - 1] - m_points[split + 1]);
        Fit(first, split, start_tangent, centre, depth + 1);
        Fit(split, last, -centre, end_tangent, depth + 1);
    }

private:
    double Extent(std::size_t first, std::size_t last) const
    {
        double extent = 0;
        for (std::size_t i = first + 1; i <= last; ++i)
            extent = std::max(extent, (m_points[i] - m_points[first]).Modulus());
        return extent;
    }

    void Emit(const gp_XY (&b)[4])
    {
        if (m_out.empty())
            m_out.emplace_back(b[0]);
        m_out.emplace_back(b[1]);
        m_out.emplace_back(b[2]);
        m_out.emplace_back(b[3]);
    }

    std::vector<double> ChordLengths(std::size_t first, std::size_t last) const
    {
        std::vector<double> u(last - first + 1, 0.0);
        for (std::size_t i = first + 1; i <= last; ++i)
            u[i - first] = u[i - first - 1] + (m_points[i] - m_points[i - 1]).Modulus();
        const double total = u.back();
        for (double& v : u)
            v = total > 0 ? v / total : 0;
        return u;
    }

    // The inner control points by least squares, the ends and tangent directions given.
    void Generate(std::size_t first, std::size_t last, const std::vector<double>& u, const gp_XY& t1,
                  const gp_XY& t2, gp_XY (&b)[4]) const
    {
        const gp_XY& p0 = m_points[first];
        const gp_XY& p3 = m_points[last];
        double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
        for (std::size_t i = first; i <= last; ++i) {
            const double t = u[i - first], s = 1 - t;
            const double b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
            const gp_XY a1 = t1 * b1, a2 = t2 * b2;
            c00 += a1.Dot(a1);
            c01 += a1.Dot(a2);
            c11 += a2.Dot(a2);
            const gp_XY rest = m_points[i] - (p0 * (b0 + b1) + p3 * (b2 + b3));
            x0 += a1.Dot(rest);
            x1 += a2.Dot(rest);
        }
        const double det = c00 * c11 - c01 * c01;
        double alpha1 = 0, alpha2 = 0;
        if (std::fabs(det) > 1e-12 * std::max(1.0, c00 * c11)) {
            alpha1 = (x0 * c11 - x1 * c01) / det;
            alpha2 = (c00 * x1 - c01 * x0) / det;
        }
        const double chord = (p3 - p0).Modulus();
        const double least = 1e-6 * chord;
        // A fit that turns a tangent round or reaches far out is replaced by the simple one.
        if (!(alpha1 > least) || !(alpha2 > least) || alpha1 > 2 * chord || alpha2 > 2 * chord)
            alpha1 = alpha2 = chord / 3;
        b[0] = p0;
        b[1] = p0 + t1 * alpha1;
        b[2] = p3 + t2 * alpha2;
        b[3] = p3;
    }

    double MaxError(std::size_t first, std::size_t last, const std::vector<double>& u, const gp_XY (&b)[4],
                    std::size_t& split) const
    {
        double worst = 0;
        split = (first + last) / 2;
        for (std::size_t i = first + 1; i < last; ++i) {
            const double d = (BezierAt(b, u[i - first]) - m_points[i]).SquareModulus();
            if (d >= worst) {
                worst = d;
                split = i;
            }
        }
        // Between the points too: the middle of each span must lie near the polyline.
        for (std::size_t i = first; i < last; ++i) {
            const double t = 0.5 * (u[i - first] + u[i + 1 - first]);
            const gp_XY p = BezierAt(b, t);
            const gp_XY a = m_points[i], c = m_points[i + 1];
            const gp_XY ac = c - a;
            const double l2 = ac.SquareModulus();
            const double f = l2 > 0 ? std::clamp((p - a).Dot(ac) / l2, 0.0, 1.0) : 0.0;
            const double d = (a + ac * f - p).SquareModulus();
            if (d > worst) {
                worst = d;
                split = i + 1 < last ? i + 1 : i;
            }
        }
        return worst;
    }

    void Reparameterize(std::size_t first, std::size_t last, std::vector<double>& u, const gp_XY (&b)[4]) const
    {
        for (std::size_t i = first + 1; i < last; ++i) {
            double& t = u[i - first];
            const gp_XY d = BezierAt(b, t) - m_points[i];
            const gp_XY d1 = BezierDerivative(b, t);
            const gp_XY d2 = BezierSecond(b, t);
            const double numerator = d.Dot(d1);
            const double denominator = d1.Dot(d1) + d.Dot(d2);
            if (std::fabs(denominator) > 1e-300)
                t = std::clamp(t - numerator / denominator, 0.0, 1.0);
        }
        // Parameters stay in order.
        for (std::size_t i = first + 1; i <= last; ++i)
            u[i - first] = std::max(u[i - first], u[i - first - 1]);
    }

    const std::vector<gp_XY>& m_points;
    double m_tolerance2;
    std::vector<gp_Pnt2d>& m_out;
};

double DistanceToChord(const gp_XY& p, const gp_XY& a, const gp_XY& b)
{
    const gp_XY ab = b - a;
    const double l2 = ab.SquareModulus();
    const double t = l2 > 0 ? std::clamp((p - a).Dot(ab) / l2, 0.0, 1.0) : 0.0;
    return (a + ab * t - p).Modulus();
}

} // namespace

std::vector<gp_Pnt2d> FitBezierPath(const std::vector<gp_Pnt2d>& input, double tolerance)
{
    // Repeated points carry no direction.
    std::vector<gp_XY> points;
    points.reserve(input.size());
    const double same = tolerance * 1e-6;
    for (const gp_Pnt2d& p : input)
        if (points.empty() || (p.XY() - points.back()).Modulus() > same)
            points.push_back(p.XY());
    std::vector<gp_Pnt2d> out;
    if (points.size() < 2) {
        if (!input.empty())
            out = {input.front(), input.front(), input.back(), input.back()};
        return out;
    }
    const std::size_t n = points.size();
    const bool closed = n > 3 && (points.front() - points.back()).Modulus() <= tolerance * 1e-3;
    // Corners: where the polyline turns sharply.
    std::vector<std::size_t> breaks{0};
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const gp_XY a = points[i] - points[i - 1], b = points[i + 1] - points[i];
        if (std::atan2(std::fabs(a.Crossed(b)), a.Dot(b)) > kCornerAngle)
            breaks.push_back(i);
    }
    breaks.push_back(n - 1);
    bool smooth_close = false;
    if (closed) {
        const gp_XY a = points[n - 1] - points[n - 2], b = points[1] - points[0];
        smooth_close = std::atan2(std::fabs(a.Crossed(b)), a.Dot(b)) <= kCornerAngle;
    }
    Fitter fitter(points, tolerance, out);
    for (std::size_t k = 0; k + 1 < breaks.size(); ++k) {
        const std::size_t first = breaks[k], last = breaks[k + 1];
        gp_XY start = Unit(points[first + 1] - points[first]);
        gp_XY end = Unit(points[last - 1] - points[last]);
        // Inside a smooth run the tangent at a break is the one-sided one; at the closure of a
        // smooth closed line, the tangent across it.
        if (smooth_close && first == 0)
            start = Unit(points[1] - points[n - 2]);
        if (smooth_close && last == n - 1)
            end = Unit(points[n - 2] - points[1]);
        fitter.Fit(first, last, start, end, 0);
    }
    return out;
}

void FitCurves(ProjectedPart& part, double tolerance)
{
    for (ProjectedCurve& curve : part.curves) {
        if (curve.is_arc || curve.is_bezier || curve.points.size() <= 2)
            continue;
        const gp_XY& a = curve.points.front().XY();
        const gp_XY& b = curve.points.back().XY();
        bool straight = (b - a).Modulus() > tolerance;
        double along = -1;
        for (std::size_t i = 1; straight && i + 1 < curve.points.size(); ++i) {
            const gp_XY& p = curve.points[i].XY();
            // Within the tolerance of the chord, and going on along it.
            const double t = (p - a).Dot(b - a);
            straight = DistanceToChord(p, a, b) <= tolerance && t >= along;
            along = t;
        }
        if (straight) {
            curve.points = {curve.points.front(), curve.points.back()};
            continue;
        }
        curve.points = FitBezierPath(curve.points, tolerance);
        curve.is_bezier = true;
    }
}

} // namespace zelhost
