#include "host/LineChaining.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_map>

namespace zelhost {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Pieces that may be joined: the same source line, visibility and kind of geometry.
using GroupKey = std::tuple<bool, unsigned, int, int, bool>;

GroupKey KeyOf(const ProjectedCurve& curve)
{
    return {curve.visible, static_cast<unsigned>(curve.source), curve.source_index, curve.source_number,
            curve.is_arc};
}

// The cell of a coordinate in a grid of that cell size (a coordinate that is not finite falls in
// cell 0).
std::int64_t CellIndex(double v, double cell)
{
    const double index = std::floor(v / cell);
    return std::isfinite(index) ? static_cast<std::int64_t>(std::clamp(index, -1e15, 1e15)) : 0;
}

// Points found by position: a grid of cells of the join distance's size.
class EndpointIndex {
public:
    explicit EndpointIndex(double join) : m_cell(std::max(join, 1e-300)), m_join(join) {}

    void Add(const gp_Pnt2d& p, std::size_t what) { m_cells[CellOf(p)].push_back({p, what}); }

    // The first entry near p that take accepts (take is asked of each in turn).
    template <class Take> bool Find(const gp_Pnt2d& p, Take take) const
    {
        const auto [cx, cy] = Coordinates(p);
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                const auto at = m_cells.find(Pack(cx + dx, cy + dy));
                if (at == m_cells.end())
                    continue;
                for (const Entry& entry : at->second)
                    if (entry.point.Distance(p) <= m_join && take(entry.what))
                        return true;
            }
        return false;
    }

private:
    struct Entry {
        gp_Pnt2d point;
        std::size_t what;
    };
    std::pair<std::int64_t, std::int64_t> Coordinates(const gp_Pnt2d& p) const
    {
        auto c = [&](double v) { return CellIndex(v, m_cell); };
        return {c(p.X()), c(p.Y())};
    }
    static std::uint64_t Pack(std::int64_t x, std::int64_t y)
    {
        return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y);
    }
    std::uint64_t CellOf(const gp_Pnt2d& p) const
    {
        const auto [x, y] = Coordinates(p);
        return Pack(x, y);
    }

    double m_cell;
    double m_join;
    std::unordered_map<std::uint64_t, std::vector<Entry>> m_cells;
};

// Joins polylines end to end: each chain grows at its end, then at its start, by any unused
// piece with an end there.
std::vector<ProjectedCurve> ChainPolylines(std::vector<ProjectedCurve> pieces, double join)
{
    EndpointIndex ends(join);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        ends.Add(pieces[i].points.front(), 2 * i);
        ends.Add(pieces[i].points.back(), 2 * i + 1);
    }
    std::vector<bool> used(pieces.size(), false);
    std::vector<ProjectedCurve> chains;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (used[i])
            continue;
        used[i] = true;
        ProjectedCurve chain = std::move(pieces[i]);
        std::vector<gp_Pnt2d>& points = chain.points;
        // What grows at the start is kept back to front, and put in front once at the end.
        std::vector<gp_Pnt2d> head;
        auto front = [&]() -> const gp_Pnt2d& { return head.empty() ? points.front() : head.back(); };
        for (int side = 0; side < 2; ++side) {
            for (;;) {
                // A chain closed on itself stops growing.
                if (points.size() + head.size() > 2 && front().Distance(points.back()) <= join)
                    break;
                std::size_t found = 0;
                if (!ends.Find(side == 0 ? points.back() : front(), [&](std::size_t what) {
                        if (used[what / 2])
                            return false;
                        found = what;
                        return true;
                    }))
                    break;
                used[found / 2] = true;
                std::vector<gp_Pnt2d>& more = pieces[found / 2].points;
                // The piece runs on from its matched end.
                if (found % 2 == 1)
                    std::reverse(more.begin(), more.end());
                std::vector<gp_Pnt2d>& grown = side == 0 ? points : head;
                grown.insert(grown.end(), more.begin() + 1, more.end());
            }
        }
        if (!head.empty()) {
            std::reverse(head.begin(), head.end());
            head.insert(head.end(), points.begin(), points.end());
            points = std::move(head);
        }
        chains.push_back(std::move(chain));
    }
    return chains;
}

bool SameEllipse(const ProjectedCurve& a, const ProjectedCurve& b, double join)
{
    return a.center.Distance(b.center) <= join && (a.axis1 - b.axis1).Magnitude() <= join &&
           (a.axis2 - b.axis2).Magnitude() <= join;
}

// Joins arcs of one ellipse whose parameters meet (across the full turn too).
std::vector<ProjectedCurve> ChainArcs(std::vector<ProjectedCurve> arcs, double join)
{
    std::sort(arcs.begin(), arcs.end(), [](const ProjectedCurve& a, const ProjectedCurve& b) { return a.start < b.start; });
    bool joined = true;
    while (joined) {
        joined = false;
        for (std::size_t i = 0; i < arcs.size() && !joined; ++i) {
            const double radius = std::max(arcs[i].axis1.Magnitude(), arcs[i].axis2.Magnitude());
            const double angle = radius > 0 ? join / radius : 0;
            for (std::size_t j = 0; j < arcs.size() && !joined; ++j) {
                if (i == j || !SameEllipse(arcs[i], arcs[j], join))
                    continue;
                const double gap = std::remainder(arcs[j].start - arcs[i].end, kTwoPi);
                const double sweep = (arcs[i].end - arcs[i].start) + (arcs[j].end - arcs[j].start);
                if (std::fabs(gap) > angle || sweep > kTwoPi + angle)
                    continue;
                arcs[i].end += gap + (arcs[j].end - arcs[j].start);
                arcs.erase(arcs.begin() + static_cast<std::ptrdiff_t>(j));
                joined = true;
            }
        }
    }
    return arcs;
}

double Cross(const gp_Vec2d& a, const gp_Vec2d& b) { return a.X() * b.Y() - a.Y() * b.X(); }

// Segments of lines found by position; more may be added as they are kept.
class SegmentGrid {
public:
    // cell: the grid's cell size, at least four reaches (a point is looked for in its own
    // cell and the eight around it).
    SegmentGrid(double cell, double reach) : m_reach(reach), m_cell(std::max(cell, reach * 4))
    {
        if (!(m_cell > 0) || !std::isfinite(m_cell))
            m_cell = 1;
    }

    void Add(const gp_Pnt2d& a, const gp_Pnt2d& b)
    {
        const std::size_t i = m_segments.size();
        m_segments.emplace_back(a, b);
        const int steps = StepCount(a.Distance(b) / (m_cell * 0.5), 0, 100000) + 1;
        std::uint64_t last = ~0ull;
        for (int k = 0; k <= steps; ++k) {
            const gp_Pnt2d p(a.XY() + (b.XY() - a.XY()) * (double(k) / steps));
            const std::uint64_t cell = CellOf(p, 0, 0);
            if (cell != last)
                m_cells[cell].push_back(i);
            last = cell;
        }
    }
    void Add(const std::vector<gp_Pnt2d>& points)
    {
        for (std::size_t i = 1; i < points.size(); ++i)
            Add(points[i - 1], points[i]);
    }
    bool Empty() const { return m_segments.empty(); }

    // Whether p lies within reach of a segment that runs along direction.
    bool Covers(const gp_Pnt2d& p, const gp_Vec2d& direction) const
    {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const auto at = m_cells.find(CellOf(p, dx, dy));
                if (at == m_cells.end())
                    continue;
                for (std::size_t i : at->second) {
                    const gp_Pnt2d& a = m_segments[i].first;
                    const gp_Pnt2d& b = m_segments[i].second;
                    const gp_Vec2d ab(a, b);
                    const double length = ab.Magnitude();
                    if (length <= 0)
                        continue;
                    const double t = std::clamp(gp_Vec2d(a, p).Dot(ab) / (length * length), 0.0, 1.0);
                    if (p.Distance(gp_Pnt2d(a.XY() + ab.XY() * t)) > m_reach)
                        continue;
                    if (std::fabs(Cross(ab, direction)) <= 0.2 * length * direction.Magnitude())
                        return true;
                }
            }
        return false;
    }

private:
    std::uint64_t CellOf(const gp_Pnt2d& p, int dx, int dy) const
    {
        const std::int64_t x = CellIndex(p.X(), m_cell) + dx;
        const std::int64_t y = CellIndex(p.Y(), m_cell) + dy;
        return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y);
    }

    std::vector<std::pair<gp_Pnt2d, gp_Pnt2d>> m_segments;
    double m_reach;
    double m_cell;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> m_cells;
};

// The cell size of a grid over the parts' lines: a 512th of their extent from the origin.
double GridCell(const std::vector<ProjectedPart>& parts)
{
    double size = 0;
    for (const ProjectedPart& part : parts)
        for (const ProjectedCurve& curve : part.curves) {
            const gp_Pnt2d& p = curve.is_arc ? curve.center : curve.points.empty() ? gp_Pnt2d() : curve.points.front();
            const double radius = curve.is_arc ? std::max(curve.axis1.Magnitude(), curve.axis2.Magnitude()) : 0;
            size = std::max({size, std::fabs(p.X()) + radius, std::fabs(p.Y()) + radius});
        }
    return std::isfinite(size) ? size / 512 : 1;
}

// A stretch [from, to] of a curve's length parameter, for polylines, or of its angle, for arcs.
struct Stretch {
    double from, to;
};

// Where the length parameter s falls among the points, as a point index with its fraction.
double PointIndexAt(const std::vector<double>& at, double s)
{
    const std::size_t i = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), s) - at.begin()), 1, at.size() - 1);
    const double span = at[i] - at[i - 1];
    return static_cast<double>(i - 1) + (span > 0 ? std::clamp((s - at[i - 1]) / span, 0.0, 1.0) : 0.0);
}

bool HasLength(const std::vector<gp_Pnt2d>& points, double least)
{
    for (std::size_t i = 1; i < points.size(); ++i)
        if (points[i].Distance(points.front()) > least)
            return true;
    return false;
}

// Appends to out the stretches of the curve that do not run along a line of the grid within
// its reach for at least least_cut; stretches left shorter than the tolerance are dropped.
void CutAlong(ProjectedCurve& curve, const SegmentGrid& grid, double tolerance, double least_cut,
              std::vector<ProjectedCurve>& out)
{
    // The curve by its length: points and the length up to each.
    const std::vector<gp_Pnt2d> points = Flatten(curve, tolerance);
    const std::vector<double> at = PolylineLengths(points);
    const double length = at.empty() ? 0.0 : at.back();
    if (points.size() < 2 || !(length > 0) || grid.Empty()) {
        out.push_back(std::move(curve));
        return;
    }
    const double step = tolerance;
    // Covered stretches, sampled every step along the curve.
    std::vector<Stretch> covered;
    const int samples = StepCount(length / step, 0, 1000000) + 1;
    std::size_t segment = 1;
    for (int k = 0; k <= samples; ++k) {
        const double s = length * k / samples;
        while (segment + 1 < points.size() && at[segment] < s)
            ++segment;
        const gp_Vec2d direction(points[segment - 1], points[segment]);
        const double span = at[segment] - at[segment - 1];
        const double f = span > 0 ? std::clamp((s - at[segment - 1]) / span, 0.0, 1.0) : 0.0;
        const gp_Pnt2d p(points[segment - 1].XY() + direction.XY() * f);
        if (!grid.Covers(p, direction))
            continue;
        const double half = 0.5 * length / samples;
        if (!covered.empty() && covered.back().to >= s - half * 2.5)
            covered.back().to = std::min(length, s + half);
        else
            covered.push_back({std::max(0.0, s - half), std::min(length, s + half)});
    }
    covered.erase(std::remove_if(covered.begin(), covered.end(),
                                 [&](const Stretch& c) { return c.to - c.from < least_cut; }),
                  covered.end());
    if (covered.empty()) {
        out.push_back(std::move(curve));
        return;
    }
    // What is left between the covered stretches.
    std::vector<Stretch> left;
    double from = 0;
    for (const Stretch& c : covered) {
        if (c.from - from > tolerance)
            left.push_back({from, c.from});
        from = c.to;
    }
    if (length - from > tolerance)
        left.push_back({from, length});
    for (const Stretch& piece : left) {
        ProjectedCurve part_of = curve;
        if (curve.is_arc) {
            // Flatten samples the arc evenly in its angle.
            const double sweep = curve.end - curve.start;
            const double n = static_cast<double>(points.size() - 1);
            part_of.start = curve.start + sweep * PointIndexAt(at, piece.from) / n;
            part_of.end = curve.start + sweep * PointIndexAt(at, piece.to) / n;
        } else {
            part_of.points = SubPolyline(curve.points, at, piece.from, piece.to);
        }
        out.push_back(std::move(part_of));
    }
}

} // namespace

std::vector<gp_Pnt2d> SubPolyline(const std::vector<gp_Pnt2d>& points, const std::vector<double>& at, double from,
                                  double to)
{
    std::vector<gp_Pnt2d> out;
    auto point = [&](double s) {
        const std::size_t i = std::min<std::size_t>(
            static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), s) - at.begin()), at.size() - 1);
        const std::size_t k = i == 0 ? 1 : i;
        const double span = at[k] - at[k - 1];
        const double f = span > 0 ? std::clamp((s - at[k - 1]) / span, 0.0, 1.0) : 0.0;
        return gp_Pnt2d(points[k - 1].XY() + (points[k].XY() - points[k - 1].XY()) * f);
    };
    out.push_back(point(from));
    for (std::size_t i = 0; i < points.size(); ++i)
        if (at[i] > from && at[i] < to)
            out.push_back(points[i]);
    out.push_back(point(to));
    return out;
}

int StepCount(double count, int least, int most)
{
    const double steps = std::ceil(count);
    if (!(steps >= least))
        return least;
    return steps >= most ? most : static_cast<int>(steps);
}

std::vector<double> PolylineLengths(const std::vector<gp_Pnt2d>& points)
{
    std::vector<double> at(points.size(), 0.0);
    for (std::size_t i = 1; i < points.size(); ++i)
        at[i] = at[i - 1] + points[i - 1].Distance(points[i]);
    return at;
}

std::vector<gp_Pnt2d> Flatten(const ProjectedCurve& curve, double tolerance)
{
    if (curve.is_arc) {
        const double radius = std::max(curve.axis1.Magnitude(), curve.axis2.Magnitude());
        const double sweep = curve.end - curve.start;
        double step = radius > tolerance ? 2 * std::acos(1 - tolerance / radius) : sweep;
        const int n = StepCount(std::fabs(sweep) / std::max(step, 1e-9), 1, 4096);
        std::vector<gp_Pnt2d> points;
        points.reserve(static_cast<std::size_t>(n) + 1);
        for (int i = 0; i <= n; ++i) {
            const double t = curve.start + sweep * i / n;
            points.emplace_back(curve.center.XY() + curve.axis1.XY() * std::cos(t) + curve.axis2.XY() * std::sin(t));
        }
        return points;
    }
    if (!curve.is_bezier || curve.points.size() < 4)
        return curve.points;
    std::vector<gp_Pnt2d> points{curve.points.front()};
    for (std::size_t i = 0; i + 3 < curve.points.size(); i += 3) {
        const gp_XY& p0 = curve.points[i].XY();
        const gp_XY& p1 = curve.points[i + 1].XY();
        const gp_XY& p2 = curve.points[i + 2].XY();
        const gp_XY& p3 = curve.points[i + 3].XY();
        const double hull = (p1 - p0).Modulus() + (p2 - p1).Modulus() + (p3 - p2).Modulus();
        const int n = StepCount(std::sqrt(hull / std::max(tolerance, 1e-300)), 1, 256);
        for (int k = 1; k <= n; ++k) {
            const double t = double(k) / n, s = 1 - t;
            points.emplace_back(p0 * (s * s * s) + p1 * (3 * s * s * t) + p2 * (3 * s * t * t) + p3 * (t * t * t));
        }
    }
    return points;
}

void ChainPieces(ProjectedPart& part, double join)
{
    // Groups in the order of their first pieces.
    std::map<GroupKey, std::size_t> group_of;
    std::vector<std::vector<ProjectedCurve>> groups;
    for (ProjectedCurve& curve : part.curves) {
        // Pieces of no length draw nothing.
        if (curve.is_bezier || (!curve.is_arc && !HasLength(curve.points, join)) ||
            (curve.is_arc && !(curve.end > curve.start)))
            continue;
        const auto [at, added] = group_of.emplace(KeyOf(curve), groups.size());
        if (added)
            groups.emplace_back();
        groups[at->second].push_back(std::move(curve));
    }
    std::vector<ProjectedCurve> kept;
    for (ProjectedCurve& curve : part.curves)
        if (curve.is_bezier)
            kept.push_back(std::move(curve));
    part.curves = std::move(kept);
    for (std::vector<ProjectedCurve>& group : groups) {
        std::vector<ProjectedCurve> joined =
            group.front().is_arc ? ChainArcs(std::move(group), join) : ChainPolylines(std::move(group), join);
        for (ProjectedCurve& curve : joined)
            part.curves.push_back(std::move(curve));
    }
}

void DropHiddenUnderVisible(std::vector<ProjectedPart>& parts, double tolerance)
{
    if (!(tolerance > 0))
        return;
    const double reach = 1.5 * tolerance;
    SegmentGrid grid(GridCell(parts), reach);
    for (const ProjectedPart& part : parts)
        for (const ProjectedCurve& curve : part.curves)
            if (curve.visible)
                grid.Add(Flatten(curve, tolerance));
    if (grid.Empty())
        return;
    for (ProjectedPart& part : parts) {
        std::vector<ProjectedCurve> out;
        out.reserve(part.curves.size());
        for (ProjectedCurve& curve : part.curves) {
            if (curve.visible || curve.is_bezier)
                out.push_back(std::move(curve));
            else
                CutAlong(curve, grid, tolerance, 3 * reach, out);
        }
        part.curves = std::move(out);
    }
}

void DropRepeatedVisible(std::vector<ProjectedPart>& parts, double tolerance)
{
    if (!(tolerance > 0))
        return;
    // Lines that coincide lie within the noise of the projection of each other, far closer
    // than the tolerance; a curve merely tangent to a kept line loses no more than a stretch
    // that stays within half the tolerance of it, under the kept line's stroke.
    const double reach = 0.5 * tolerance;
    SegmentGrid grid(GridCell(parts), reach);
    // Outlines are kept first (they are drawn thicker), then longer lines before shorter ones.
    struct Entry {
        std::size_t part, curve;
        double length;
    };
    std::vector<Entry> order;
    for (std::size_t p = 0; p < parts.size(); ++p)
        for (std::size_t c = 0; c < parts[p].curves.size(); ++c) {
            const ProjectedCurve& curve = parts[p].curves[c];
            if (!curve.visible)
                continue;
            const std::vector<double> at = PolylineLengths(Flatten(curve, tolerance));
            order.push_back({p, c, at.empty() ? 0.0 : at.back()});
        }
    std::stable_sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
        const bool oa = parts[a.part].curves[a.curve].outline, ob = parts[b.part].curves[b.curve].outline;
        return oa != ob ? oa : a.length > b.length;
    });
    // The pieces kept of each visible curve, in place of the curve.
    std::map<std::pair<std::size_t, std::size_t>, std::vector<ProjectedCurve>> kept;
    for (const Entry& entry : order) {
        std::vector<ProjectedCurve>& pieces = kept[{entry.part, entry.curve}];
        CutAlong(parts[entry.part].curves[entry.curve], grid, tolerance, 6 * tolerance, pieces);
        for (const ProjectedCurve& piece : pieces)
            grid.Add(Flatten(piece, tolerance));
    }
    for (std::size_t p = 0; p < parts.size(); ++p) {
        std::vector<ProjectedCurve> out;
        out.reserve(parts[p].curves.size());
        for (std::size_t c = 0; c < parts[p].curves.size(); ++c) {
            if (!parts[p].curves[c].visible) {
                out.push_back(std::move(parts[p].curves[c]));
                continue;
            }
            for (ProjectedCurve& piece : kept[{p, c}])
                out.push_back(std::move(piece));
        }
        parts[p].curves = std::move(out);
    }
}

} // namespace zelhost
