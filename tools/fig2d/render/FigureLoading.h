// Reading a figure for the render, edit and select commands.
#pragma once

#include <zelservices/platform/illustration2d/Scene2D.h>

#include <iosfwd>
#include <string>

namespace fig2d {

struct LoadedFigure {
    zelk::SmartPtr<zelk::illustration2d::Scene2D> scene;
    bool isDocument = false; // a stored document (with its deltas), not bare figure content
};

// Reads a stored document (its deltas rebuilt and applied) or bare figure content (current or
// legacy layout) into a new scene, stamp images found beside the file; the installed kernel
// runs what the reading queues. On failure writes "PATH: fault" to err and answers false.
bool LoadFigure(const std::string& path, LoadedFigure& figure, std::ostream& err);

} // namespace fig2d
