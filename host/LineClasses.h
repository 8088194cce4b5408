// What each line of a populated figure is, as the populator marks it and the renderer draws it.
// A line's element function names say it: "outline" for an edge where a part meets the
// background (its silhouettes among them), "interior" for the other edges of a part. Functions,
// not class names: figure content stores an element's functions, so a saved document keeps the
// marking (class names are not stored). Whether a line is hidden is its layer ("Hidden Lines").
// Header only, without Open CASCADE, so that the renderer reads it without the host library.
#pragma once

#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/services/Symbol.h>

namespace zelhost {

enum class LineClass { Interior, Outline };

struct LineClassNames {
    static inline const zelk::Symbol Outline{"outline"};
    static inline const zelk::Symbol Interior{"interior"};
};

// The type of a geometry source record that is a silhouette of a face (SourceKind::Outline).
constexpr unsigned kSilhouetteSourceType = 2;

// The class of a line: its function names; for a line that has neither (made before lines were
// marked), a silhouette is an outline and every other line interior.
inline LineClass LineClassOf(const zelk::illustration2d::Element2D& line)
{
    if (line.HasFunction(LineClassNames::Outline))
        return LineClass::Outline;
    if (line.HasFunction(LineClassNames::Interior))
        return LineClass::Interior;
    for (const zelhlr::GeomSourceData& source : line.GetGeomSourceData())
        if (source.GetType() == kSilhouetteSourceType)
            return LineClass::Outline;
    return LineClass::Interior;
}

// Marks the line as of that class (the other mark removed).
inline void SetLineClass(zelk::illustration2d::Element2D& line, LineClass lineClass)
{
    const bool outline = lineClass == LineClass::Outline;
    line.RemoveFunction(outline ? LineClassNames::Interior : LineClassNames::Outline);
    line.AddFunction(outline ? LineClassNames::Outline : LineClassNames::Interior);
}

} // namespace zelhost
