#include "host/ViewProjection.h"

#include <gp_Dir.hxx>

#include <array>
#include <charconv>
#include <cmath>

namespace zelhost {
namespace {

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
    if (spec.up.Magnitude() < kTiny || right.Magnitude() < kTiny * sight.Magnitude() * spec.up.Magnitude()) {
        message = "the camera's up direction lies along its line of sight";
        return false;
    }
    axes = gp_Ax2(spec.target, gp_Dir(sight), gp_Dir(right));
    return true;
}

HLRAlgo_Projector MakeProjector(const gp_Ax2& axes) { return HLRAlgo_Projector(axes); }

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
