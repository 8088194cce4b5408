// ViewProjection: the named views of a model (front, back, top, bottom, left, right, iso) and
// explicit cameras (eye, target, up), as the orthographic projection the hidden-line removal uses.
#pragma once

#include <HLRAlgo_Projector.hxx>
#include <gp_Ax2.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

#include <zelservices/platform/services/Camera3D.h>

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

// The view as the camera a document keeps in its save settings: the rows of its orientation are
// the view's X, Y and Z (towards the viewer) directions, its position the view's origin.
zelk::Camera3D ViewCamera(const gp_Ax2& axes);
// The view such a camera stands for: the named view whose directions it has (within single
// precision), otherwise a camera looking from one unit in front of its position.
ViewSpec ViewFromCamera(const zelk::Camera3D& camera);

// Parses "x,y,z" (three finite numbers). False when it is not one.
bool ParseTriple(const std::string& text, double& x, double& y, double& z);

} // namespace zelhost
