// The command-line tool's renderer: collects the render information of the elements a view of a
// 2D figure shows and draws it with cairo into an SVG, PNG or PDF file.
#pragma once

#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Geometry.h>

#include <string>
#include <vector>

namespace zelrender {

enum class OutputFormat { Svg, Png, Pdf };

// What a picture of the figure shows, in drawing order: the render information of every element
// that is neither hidden, temporary, nor below such a node (elements without render information
// draw nothing), with the background colour and the box the picture covers.
struct DrawList {
    std::vector<zelk::SmartPtr<zelk::illustration2d::RenderInfo2D>> pieces;
    zelk::Color background = zelk::Color::WHITE;
    // The box around everything drawn; empty when nothing is.
    zelk::DBox2D extents;
};

// Builds the render information of the scene's elements (GenerateRenderInfo2D with the kernel's
// factory), then collects what a view shows.
DrawList CollectDrawList(const zelk::SmartPtr<zelk::illustration2d::Scene2D>& scene);

// How figure coordinates (millimetres, y up) map onto the picture (pixels, y down).
struct PictureFrame {
    zelk::DBox2D view;  // the figure box the picture shows
    double scale = 1;   // pixels per millimetre
    int width = 0;      // pixels
    int height = 0;
    zelk::DPoint2D ToPixels(const zelk::DPoint2D& p) const
    {
        return {(p.x - view.min.x) * scale, (view.max.y - p.y) * scale};
    }
};

// The picture of a draw list widthPixels wide: the extents with a margin of 4 % (the page when
// nothing is drawn); the height follows, both at most kMaxPixels.
constexpr int kMaxPixels = 8192;
PictureFrame FrameFor(const DrawList& list, int widthPixels);

// The format a file name asks for by its suffix (.svg, .png, .pdf); false for another.
bool FormatFromPath(const std::string& path, OutputFormat& format);

// Draws the list into a file of that format, through OutputFile, so that a failed drawing or write
// leaves any old file whole; false with a one-line error naming the file and the cause.
bool Render(const DrawList& list, const PictureFrame& frame, OutputFormat format, const std::string& path,
            std::string& error);

} // namespace zelrender
