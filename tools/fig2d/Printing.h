// Text forms shared by the fig2d commands: element type bits, quoted symbols, points.
#pragma once

#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/Symbol.h>

#include <string>

namespace fig2d {

// The class names of the element type bits set in typeBit ("polyline", "callout|text"), or
// "none" for 0.
std::string TypeBitName(unsigned typeBit);
// The symbol in double quotes, with quotes, backslashes and control bytes escaped.
std::string Quoted(const zelk::Symbol& symbol);
// "(x, y)" with each coordinate in its shortest exact decimal form.
std::string PointText(const zelk::DPoint2D& point);
// A double in its shortest exact decimal form.
std::string NumberText(double value);

} // namespace fig2d
