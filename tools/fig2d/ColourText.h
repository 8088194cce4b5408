// Colours as the fig2d edit commands take them: "#RRGGBB" or "r,g,b" with each part from 0 to 1.
#pragma once

#include <zelservices/platform/services/Geometry.h>

#include <string>

namespace fig2d {

// The forms a colour option takes, for usage lines and messages.
inline constexpr const char* kColourForms = "#RRGGBB or r,g,b (each from 0 to 1)";

// The opaque colour of "#RRGGBB" (hex digits) or "r,g,b" (three numbers from 0 to 1); false,
// leaving colour as it was, for anything else.
bool ParseColour(const std::string& text, zelk::Color& colour);

} // namespace fig2d
