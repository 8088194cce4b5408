// The page of a 2D figure: its size and border margin, from the settings of the document's root.
#pragma once

#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/Geometry.h>

namespace zelk::illustration2d {

class Element2D;

// The page's size and border margin, read from the settings of the document's root.
struct ZEL_EXPORT PageGeometry {
    // A4 landscape in millimetres, unless the root's settings say otherwise.
    double width = 297;
    double height = 210;
    double margin = 10;

    // The page of the document the element belongs to (the defaults for an element in none).
    // Non-finite or non-positive sizes and margins that leave no room are replaced by the defaults.
    static PageGeometry Of(const Element2D& element);
    DBox2D GetBox() const { return DBox2D(DPoint2D(0, 0), DPoint2D(width, height)); }
};

} // namespace zelk::illustration2d
