// ViewProjection: the named views of a model (front, back, top, bottom, left, right, iso) and
// explicit cameras (eye, target, up), as the orthographic projection the hidden-line removal uses.
#pragma once

#include <HLRAlgo_Projector.hxx>
#include <gp_Ax2.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

#include <string>

namespace zelhost {

// Where the viewer stands: a named view, or an explicit camera looking from eye to target.
struct ViewSpec {
    std::string view = "iso"; // used when has_camera is false
    bool has_camera = false;
    gp_Pnt eye;
    gp_Pnt target;
    gp_Vec up{0, 0, 1};
};

// The names of the named views, separated by ", " (for messages).
const char* NamedViews();

// The view's coordinate system: origin at the target, Z towards the viewer, X to the right on
// the drawing. False and a message for an unknown view name or a degenerate camera (eye on the
// target, up along the line of sight).
bool ViewAxes(const ViewSpec& spec, gp_Ax2& axes, std::string& message);

// The orthographic projector of the view's directions (its origin plays no part).
HLRAlgo_Projector MakeProjector(const gp_Ax2& axes);

// Parses "x,y,z" (three finite numbers). False when it is not one.
bool ParseTriple(const std::string& text, double& x, double& y, double& z);

} // namespace zelhost
