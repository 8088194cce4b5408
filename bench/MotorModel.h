// The packaged Motor-c assembly the population benchmarks work on, its shapes and the iso view.
#pragma once

#include "host/OcctModel.h"
#include "host/ViewProjection.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zelbench {

constexpr const char* kMotor = "/usr/share/opencascade/data/occ/Motor-c.brep";

// Read once; empty (after saying why) when it cannot be read.
inline const zelhost::OcctModel& Motor()
{
    static const zelhost::OcctModel model = [] {
        zelhost::OcctModel read;
        std::string message;
        if (!read.Read(kMotor, message))
            std::fprintf(stderr, "%s\n", message.c_str());
        return read;
    }();
    return model;
}

inline std::vector<TopoDS_Shape> Shapes(const zelhost::OcctModel& model)
{
    std::vector<TopoDS_Shape> shapes;
    for (const zelhost::ModelPart& part : model.GetParts())
        shapes.push_back(part.shape);
    return shapes;
}

inline gp_Ax2 Iso()
{
    zelhost::ViewSpec spec;
    gp_Ax2 axes;
    std::string message;
    zelhost::ViewAxes(spec, axes, message);
    return axes;
}

} // namespace zelbench
