// Projected lines drawn into a small bitmap, to compare two pictures of one view as a person
// does: the share of one picture's ink that the other lacks.
#pragma once

#include "host/HiddenLineRemoval.h"

#include <Bnd_Box2d.hxx>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zeltest {

// The region of the view that a picture shows, mapped onto pixels: the longer side of the box
// spans the size in pixels.
struct PictureFrame {
    double x0 = 0, y0 = 0, scale = 1;
    int width = 1, height = 1;
};

// A frame around the visible lines of the parts (a margin of a few pixels), or false when
// they draw nothing.
inline bool FrameOf(const std::vector<zelhost::ProjectedPart>& parts, int pixels, PictureFrame& frame)
{
    Bnd_Box2d box;
    for (const zelhost::ProjectedPart& part : parts) {
        for (const zelhost::ProjectedCurve& curve : part.curves) {
            if (!curve.visible)
                continue;
            if (curve.is_arc) {
                const double r = curve.axis1.Magnitude() + curve.axis2.Magnitude();
                box.Add(gp_Pnt2d(curve.center.X() - r, curve.center.Y() - r));
                box.Add(gp_Pnt2d(curve.center.X() + r, curve.center.Y() + r));
            }
            for (const gp_Pnt2d& point : curve.points)
                box.Add(point);
        }
    }
    if (box.IsVoid())
        return false;
    double x0, y0, x1, y1;
    box.Get(x0, y0, x1, y1);
    const double extent = std::max(x1 - x0, y1 - y0);
    if (!(extent > 0))
        return false;
    constexpr int kMargin = 4;
    frame.scale = (pixels - 2 * kMargin) / extent;
    frame.x0 = x0 - kMargin / frame.scale;
    frame.y0 = y0 - kMargin / frame.scale;
    frame.width = static_cast<int>(std::ceil((x1 - x0) * frame.scale)) + 2 * kMargin + 1;
    frame.height = static_cast<int>(std::ceil((y1 - y0) * frame.scale)) + 2 * kMargin + 1;
    return true;
}

// One-pixel lines on a bitmap; y grows upwards as in the view.
class InkRaster {
public:
    explicit InkRaster(const PictureFrame& frame)
        : m_frame(frame), m_ink(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height), 0)
    {
    }

    // The visible lines of the parts (or the hidden ones).
    void Draw(const std::vector<zelhost::ProjectedPart>& parts, bool visible = true)
    {
        for (const zelhost::ProjectedPart& part : parts)
            for (const zelhost::ProjectedCurve& curve : part.curves)
                if (curve.visible == visible)
                    Draw(curve);
    }

    void Draw(const zelhost::ProjectedCurve& curve)
    {
        if (!curve.is_arc) {
            for (std::size_t i = 1; i < curve.points.size(); ++i)
                Line(curve.points[i - 1], curve.points[i]);
            return;
        }
        const double radius = (curve.axis1.Magnitude() + curve.axis2.Magnitude()) * m_frame.scale;
        const int steps = std::clamp(static_cast<int>(std::fabs(curve.end - curve.start) * radius), 1, 1 << 16);
        gp_Pnt2d previous = ArcPoint(curve, curve.start);
        for (int i = 1; i <= steps; ++i) {
            const gp_Pnt2d next = ArcPoint(curve, curve.start + (curve.end - curve.start) * i / steps);
            Line(previous, next);
            previous = next;
        }
    }

    // Ink also where it lies within radius pixels of ink.
    InkRaster Widened(int radius) const
    {
        InkRaster wide(m_frame);
        for (int y = 0; y < m_frame.height; ++y)
            for (int x = 0; x < m_frame.width; ++x)
                if (At(x, y))
                    for (int dy = -radius; dy <= radius; ++dy)
                        for (int dx = -radius; dx <= radius; ++dx)
                            if (dx * dx + dy * dy <= radius * radius + 1)
                                wide.Set(x + dx, y + dy);
        return wide;
    }

    std::size_t InkCount() const { return static_cast<std::size_t>(std::count(m_ink.begin(), m_ink.end(), 1)); }

    // Pixels inked here but not in the other raster (of the same frame).
    std::size_t MissingFrom(const InkRaster& other) const
    {
        std::size_t missing = 0;
        for (std::size_t i = 0; i < m_ink.size(); ++i)
            missing += m_ink[i] && !other.m_ink[i];
        return missing;
    }

    // A binary PGM picture (ink black on white), for a person to look at; false when not written.
    bool WritePgm(const std::string& path) const
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return false;
        std::fprintf(file, "P5\n%d %d\n255\n", m_frame.width, m_frame.height);
        for (int y = m_frame.height - 1; y >= 0; --y)
            for (int x = 0; x < m_frame.width; ++x)
                std::fputc(At(x, y) ? 0 : 255, file);
        return std::fclose(file) == 0;
    }

private:
    static gp_Pnt2d ArcPoint(const zelhost::ProjectedCurve& curve, double t)
    {
        return gp_Pnt2d(curve.center.XY() + curve.axis1.XY() * std::cos(t) + curve.axis2.XY() * std::sin(t));
    }

    bool At(int x, int y) const { return m_ink[static_cast<std::size_t>(y) * m_frame.width + x] != 0; }

    void Set(int x, int y)
    {
        if (x >= 0 && y >= 0 && x < m_frame.width && y < m_frame.height)
            m_ink[static_cast<std::size_t>(y) * m_frame.width + x] = 1;
    }

    void Line(const gp_Pnt2d& a, const gp_Pnt2d& b)
    {
        const double ax = (a.X() - m_frame.x0) * m_frame.scale, ay = (a.Y() - m_frame.y0) * m_frame.scale;
        const double bx = (b.X() - m_frame.x0) * m_frame.scale, by = (b.Y() - m_frame.y0) * m_frame.scale;
        const double length = std::max(std::fabs(bx - ax), std::fabs(by - ay));
        const int steps = std::clamp(static_cast<int>(std::ceil(length)), 1, 1 << 16);
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            Set(static_cast<int>(std::lround(ax + (bx - ax) * t)), static_cast<int>(std::lround(ay + (by - ay) * t)));
        }
    }

    PictureFrame m_frame;
    std::vector<std::uint8_t> m_ink;
};

// The share of the reference picture's ink (its visible lines, or its hidden ones) that lies
// farther than reach pixels from any ink of the picture, both drawn in the frame of the
// reference's visible lines at that many pixels. 0 when the reference draws nothing.
inline double MissingInk(const std::vector<zelhost::ProjectedPart>& reference,
                         const std::vector<zelhost::ProjectedPart>& picture, int pixels, int reach, bool visible = true)
{
    PictureFrame frame;
    if (!FrameOf(reference, pixels, frame))
        return 0;
    InkRaster wanted(frame), drawn(frame);
    wanted.Draw(reference, visible);
    drawn.Draw(picture, visible);
    const std::size_t ink = wanted.InkCount();
    return ink == 0 ? 0 : static_cast<double>(wanted.MissingFrom(drawn.Widened(reach))) / static_cast<double>(ink);
}

} // namespace zeltest
