// The editor's picture of a figure: SVG markup per top-level node of the figure, so that the
// page replaces only what an edit changed. A part instance is one <g class="part"> whose lines
// carry the classes "v" (visible) or "h" (on the hidden-lines layer); figure millimetres are
// written with y pointing down, as SVG has it.
#pragma once

#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/illustration2d/Layer2D.h>

#include <cstdint>
#include <string>

namespace fig2d::serve {

// Appends the markup of a top-level node, its group named key ("data-eid"): a part instance as a
// group of its shown lines (empty when the part is hidden), another element as a group of its
// own drawing. Hidden and temporary
// elements draw nothing; so does an element without render information.
void AppendNodeSvg(const zelk::illustration2d::Element2D& node, unsigned key,
                   const zelk::SmartPtr<zelk::illustration2d::Layer2D>& hidden, std::string& svg);

// What the markup of a node depends on besides its geometry: which nodes lie below it and
// which of them are hidden. Equal signatures give equal markup while no geometry changes.
std::uint64_t NodeSignature(const zelk::illustration2d::Element2D& node);

// Appends text with &, <, >, " and ' escaped.
void AppendEscaped(std::string_view text, std::string& out);

} // namespace fig2d::serve
