// Text forms shared by the fig2d commands: element type bits, quoted symbols, points.
#pragma once

#include <zelservices/content/Deserialize2DContent.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/Symbol.h>

#include <iosfwd>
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

// Warns on err ("PATH: content version 99 is not one this library writes; read as the legacy
// layout") when the content read declared a version this library does not know.
void WarnOfUnknownContentVersion(const std::string& path, const zelservices::illustration2d::ContentVersionRead& read,
                                 std::ostream& err);
// The same for the figure content that a loaded document's population delta was rebuilt from.
void WarnOfUnknownDocumentContentVersion(const std::string& path, const zelk::illustration2d::Document2D& document,
                                         std::ostream& err);

} // namespace fig2d
