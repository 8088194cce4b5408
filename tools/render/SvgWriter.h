// The SVG of a draw list, written from its render information: the page in millimetres (the
// picture's width and height in pixels), one group per part instance whose id comes from the
// part's id path (the same after a regeneration, so links into the picture keep working) and
// whose data-part is its name, one group per layer inside it, lines classed visible or hidden
// and outline or interior, annotations in a group of their own, every style in one <style>
// block, arcs and curves as SVG arc and curve commands.
#pragma once

#include "tools/render/FigureRenderer.h"

#include <string>

namespace zelrender {

// The SVG document of the list on the frame's page.
std::string SvgText(const DrawList& list, const PictureFrame& frame);

// What a picture of a scene is made with: its width in pixels (or its resolution, when dpi is
// above 0) and the names of its parts.
struct PictureOptions {
    int width = 1200;
    double dpi = 0;
    PartNamer namer;
};

// The SVG of the scene as it is shown now (its render information built afresh): CollectDrawList,
// FrameFor or FrameForDpi, SvgText.
std::string SceneSvg(const zelk::SmartPtr<zelk::illustration2d::Scene2D>& scene, const PictureOptions& options = {});

// The SVG id of a part's group: "part-" and its id path, each character other than an ASCII
// letter, digit, '-' or '.' written as '_' and two hex digits (so that two id paths never give
// one id).
std::string PartElementId(const zelk::Symbol& idPath);

} // namespace zelrender
