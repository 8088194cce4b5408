// How the renderer's writers stroke and size what they draw: the part lines by the document's
// look, everything else by its own attributes, all in page millimetres. Internal to the renderer.
#pragma once

#include "tools/render/FigureRenderer.h"

#include <zelservices/platform/services/RenderEntities.h>

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace zelrender {

struct PictureStroke {
    double width = 0.25; // page millimetres
    zelk::Color colour = zelk::Color::BLACK;
    double opacity = 1;
    std::vector<double> dashes; // page millimetres; empty for a solid line
};

// The stroke of an entity of a piece of that role drawn with those attributes. Own widths and
// dashes are taken as page millimetres too, within sane bounds (a dash pattern below a tenth of
// a millimetre draws solid).
PictureStroke StrokeFor(const LineLook& look, PieceRole role, const zel2d::Attributes& attributes);

// The text height in figure millimetres: text belongs to the figure (a callout's label sits in
// its balloon), so it is scaled with it, unlike strokes. A size that is not a positive finite
// number is the default 3.5.
double TextSize(const zel2d::Attributes& attributes);

// The PNG image the bytes hold, or a surface in an error state when they hold none.
cairo_surface_t* ReadPng(const std::vector<std::uint8_t>& bytes);

} // namespace zelrender
