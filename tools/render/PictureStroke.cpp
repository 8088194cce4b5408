/*
 * Chooses the pen and text size for drawn entities and decodes embedded PNG images. Part lines
 * take their stroke from the document's look, while pieces of the Own role use their attributes,
 * with unusable values replaced or limited.
 */
#include "tools/render/PictureStroke.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zelrender {

PictureStroke StrokeFor(const LineLook& look, PieceRole role, const zel2d::Attributes& a)
{
    PictureStroke stroke;
    switch (role) {
    // Outline and interior lines keep the default full opacity and solid line; only hidden lines
    // take opacity and dashes from the look.
    case PieceRole::Outline:
        stroke.width = look.thick_width;
        stroke.colour = look.thick_color;
        return stroke;
    case PieceRole::Interior:
        stroke.width = look.thin_width;
        stroke.colour = look.thin_color;
        return stroke;
    case PieceRole::Hidden:
        stroke.width = look.hidden_width;
        stroke.colour = look.hidden_color;
        stroke.opacity = look.hidden_opacity;
        stroke.dashes = look.hidden_dashes;
        return stroke;
    case PieceRole::Own: break;
    }
    stroke.width = std::isfinite(a.line_width) ? std::clamp(a.line_width, 0.05, 20.0) : 0.25;
    stroke.colour = a.stroke_color;
    stroke.opacity = std::isfinite(a.opacity) ? std::clamp(a.opacity, 0.0, 1.0) : 1.0;
    double total = 0;
    // A dash that is not finite makes the total infinite, which drops the whole pattern. Negative
    // dashes count as zero, so {-1, 2} becomes {0, 2}.
    for (double d : a.dash_pattern)
        total += std::isfinite(d) ? std::max(d, 0.0) : HUGE_VAL;
    if (total >= 0.1 && std::isfinite(total))
        for (double d : a.dash_pattern)
            stroke.dashes.push_back(std::max(d, 0.0));
    return stroke;
}

double TextSize(const zel2d::Attributes& a)
{
    return std::isfinite(a.font_size) && a.font_size > 0 ? a.font_size : 3.5;
}

cairo_surface_t* ReadPng(const std::vector<std::uint8_t>& bytes)
{
    // The reader can live on the stack because cairo calls back only during the call below. The
    // caller owns the returned surface and must destroy it, even in an error state.
    struct Reader {
        const std::vector<std::uint8_t>* bytes;
        std::size_t at = 0;
    } reader{&bytes};
    return cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (r->bytes->size() - r->at < length)
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r->bytes->data() + r->at, length);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
}

} // namespace zelrender
