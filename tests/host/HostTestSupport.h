// Models the host tests build in code (boxes and cylinders whose edges are known), a scratch
// folder, and the packaged sample models of Open CASCADE when they are installed.
#pragma once

#include "host/OcctModel.h"

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace zeltest {

// A compound of the solids, as a BREP model (each solid a part).
inline zelhost::OcctModel BrepModel(std::initializer_list<TopoDS_Shape> solids)
{
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    for (const TopoDS_Shape& solid : solids)
        builder.Add(compound, solid);
    zelhost::OcctModel model;
    model.SetBrepShape(compound);
    return model;
}

inline TopoDS_Shape Box(double x, double y, double z, double dx, double dy, double dz)
{
    return BRepPrimAPI_MakeBox(gp_Pnt(x, y, z), dx, dy, dz).Shape();
}

// A cylinder standing on the XY plane.
inline TopoDS_Shape Cylinder(double x, double y, double radius, double height)
{
    return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, y, 0), gp_Dir(0, 0, 1)), radius, height).Shape();
}

// A folder of its own for one test, removed with everything in it at the end.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name)
        : m_path(std::filesystem::path(ZEL_BINARY_DIR) / "host-test-scratch" / name)
    {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Where the Open CASCADE sample models are (Debian's occt-misc).
inline std::string SampleModel(const std::string& relative)
{
    return "/usr/share/opencascade/data/" + relative;
}

inline bool HaveSample(const std::string& relative) { return std::filesystem::is_regular_file(SampleModel(relative)); }

} // namespace zeltest
