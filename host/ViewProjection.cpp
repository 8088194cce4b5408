/*
 * Turns a named view or an eye, target and up camera into the axes for hidden-line projection, and
 * converts those axes to and from a Camera3D. The main direction points from the scene towards the
 * viewer, with X to the right and Y up. ViewCamera stores the axes as matrix rows that
 * ViewFromCamera reads back, so the two must change together.
 */
#include "host/ViewProjection.h"

#include <gp_Dir.hxx>

#include <array>
#include <charconv>
#include <cmath>

namespace zelhost {
namespace {

// The vectors need not have unit length, as gp_Dir normalises them, but they must not be parallel.
// Up follows as towards_viewer x right: for front, (0,-1,0) x (1,0,0) = (0,0,1).
struct NamedView {
    const char* name;
    gp_Vec towards_viewer;
    gp_Vec right;
};

// Z is up in every side view; the iso view looks down on the front-right corner.
const std::array<NamedView, 7> kViews = {{
    {"front", gp_Vec(0, -1, 0), gp_Vec(1, 0, 0)},
    {"back", gp_Vec(0, 1, 0), gp_Vec(-1, 0, 0)},
    {"top", gp_Vec(0, 0, 1), gp_Vec(1, 0, 0)},
    {"bottom", gp_Vec(0, 0, -1), gp_Vec(1, 0, 0)},
    {"left", gp_Vec(-1, 0, 0), gp_Vec(0, -1, 0)},
    {"right", gp_Vec(1, 0, 0), gp_Vec(0, 1, 0)},
    {"iso", gp_Vec(1, -1, 1), gp_Vec(1, 1, 0)},
}};

constexpr double kTiny = 1e-12;

} // namespace

const char* NamedViews() { return "front, back, top, bottom, left, right, iso"; }

bool ViewAxes(const ViewSpec& spec, gp_Ax2& axes, std::string& message)
{
    if (!spec.has_camera) {
        for (const NamedView& view : kViews) {
            if (spec.view == view.name) {
                axes = gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(view.towards_viewer), gp_Dir(view.right));
                return true;
            }
        }
        message = "unknown view \"" + spec.view + "\" (the views are " + NamedViews() + ")";
        return false;
    }
    const gp_Vec sight(spec.target, spec.eye);
    if (sight.Magnitude() < kTiny) {
        message = "the camera's eye is on its target";
        return false;
    }
    const gp_Vec right = spec.up.Crossed(sight);
    // The cross product's length is |up| |sight| sin(angle), so the scaled limit tests the angle
    // alone, however far the eye is. A zero up needs its own test, since 0 < 0 is false.
    if (spec.up.Magnitude() < kTiny || right.Magnitude() < kTiny * sight.Magnitude() * spec.up.Magnitude()) {
        message = "the camera's up direction lies along its line of sight";
        return false;
    }
    axes = gp_Ax2(spec.target, gp_Dir(sight), gp_Dir(right));
    return true;
}

zelk::Camera3D ViewCamera(const gp_Ax2& axes)
{
    auto row = [](const gp_Dir& d) {
        return zelk::FVec3(static_cast<float>(d.X()), static_cast<float>(d.Y()), static_cast<float>(d.Z()));
    };
    zelk::FMat33 rotation;
    rotation.SetRow(0, row(axes.XDirection()));
    rotation.SetRow(1, row(axes.YDirection()));
    rotation.SetRow(2, row(axes.Direction()));
    const gp_Pnt& origin = axes.Location();
    zelk::Camera3D camera;
    camera.SetLocation(zelk::Location(rotation, zelk::DPoint3D{origin.X(), origin.Y(), origin.Z()}));
    return camera;
}

ViewSpec ViewFromCamera(const zelk::Camera3D& camera)
{
    const zelk::Location& location = camera.GetLocation();
    auto vec = [&](int i) {
        const zelk::FVec3& r = location.rotation.GetRow(i);
        return gp_Vec(r.x, r.y, r.z);
    };
    const gp_Vec right = vec(0), up = vec(1), towards = vec(2);
    const gp_Pnt origin(location.position.x, location.position.y, location.position.z);
    ViewSpec spec;
    // Named views are centred on the origin, so a camera placed elsewhere must keep its position
    // as a target.
    if (origin.Distance(gp_Pnt(0, 0, 0)) == 0) {
        for (const NamedView& view : kViews) {
            const gp_Dir z(view.towards_viewer), x(view.right);
            // The lengths are checked first because gp_Dir throws on a zero vector; the angular
            // tolerance absorbs the rounding to float in ViewCamera.
            if (towards.Magnitude() > 0.5 && right.Magnitude() > 0.5 && gp_Dir(towards).IsEqual(z, 1e-5) &&
                gp_Dir(right).IsEqual(x, 1e-5)) {
                spec.view = view.name;
                return spec;
            }
        }
    }
    spec.has_camera = true;
    spec.target = origin;
    // ViewAxes uses only the direction from target to eye, so any distance would do.
    spec.eye = origin.Translated(towards);
    spec.up = up;
    return spec;
}

HLRAlgo_Projector MakeProjector(const gp_Ax2& axes) { return HLRAlgo_Projector(axes); }

// Writes x, y and z only once the whole text has parsed. "1,-2.5,3" passes; "1, 2,3" fails because
// from_chars skips no spaces, and "1,2,3," fails on the leftover comma.
bool ParseTriple(const std::string& text, double& x, double& y, double& z)
{
    double values[3];
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        const auto result = std::from_chars(p, end, values[i]);
        if (result.ec != std::errc() || !std::isfinite(values[i]))
            return false;
        p = result.ptr;
        if (i < 2) {
            if (p == end || *p != ',')
                return false;
            ++p;
        }
    }
    if (p != end)
        return false;
    x = values[0];
    y = values[1];
    z = values[2];
    return true;
}

} // namespace zelhost
