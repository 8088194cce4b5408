// Models the host tests build in code (boxes and cylinders whose edges are known), a scratch
// folder, and the packaged sample models of Open CASCADE when they are installed.
#pragma once

#include "host/OcctModel.h"
#include "host/ViewProjection.h"

#include <zelservices/content/Deserialize2DContent.h>
#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Kernel.h>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <TopoDS_Compound.hxx>

#include <gtest/gtest.h>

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

inline TopLoc_Location Translation(double dx, double dy, double dz)
{
    gp_Trsf move;
    move.SetTranslation(gp_Vec(dx, dy, dz));
    return TopLoc_Location(move);
}

// Writes a STEP assembly "bench" of a block (20 x 10 x 10 at the origin) and two instances of
// one pin (radius 2, height 10) standing on it at x 5 and x 15. Answers whether it was written.
inline bool WriteBenchAssembly(const std::string& path)
{
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    const Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    const TDF_Label assembly = tool->NewShape();
    TDataStd_Name::Set(assembly, "bench");
    const TDF_Label block = tool->AddShape(Box(0, 0, 0, 20, 10, 10), false);
    TDataStd_Name::Set(block, "block");
    const TDF_Label pin = tool->AddShape(Cylinder(0, 0, 2, 10), false);
    TDataStd_Name::Set(pin, "pin");
    tool->AddComponent(assembly, block, TopLoc_Location());
    tool->AddComponent(assembly, pin, Translation(5, 5, 10));
    tool->AddComponent(assembly, pin, Translation(15, 5, 10));
    tool->UpdateAssemblies();
    zelhost::QuietOcctMessages();
    STEPCAFControl_Writer writer;
    writer.SetNameMode(true);
    return writer.Transfer(document, STEPControl_AsIs) && writer.Write(path.c_str()) == IFSelect_RetDone;
}

// The populated elements of a scene: instances and their lines, in tree order.
inline std::vector<zelk::SmartPtr<zelk::illustration2d::Element2D>> PopulatedElements(
    zelk::illustration2d::Scene2D& scene)
{
    using zelk::illustration2d::Element2D;
    std::vector<zelk::SmartPtr<Element2D>> elements;
    zelk::illustration2d::GatherElementsVisitor gather(
        elements, Element2D::SbomInstanceTypeBit | Element2D::PolylineTypeBit | Element2D::EllipticalArcTypeBit);
    scene.Accept(gather);
    return elements;
}

// The figure content of the scene, as the population delta stores it.
inline zelk::SmartPtr<zelk::SerializedContentElement> WriteFigure(zelk::illustration2d::Scene2D& scene)
{
    auto writer = zelk::MakeSmart<zelservices::illustration2d::Serialize2DContent>(true);
    scene.Accept(*writer);
    return writer->TakeContent();
}

// Reads figure content into a new scene that knows the bill of material; the kernel's queue is
// drained so that the reading has completed. Answers the scene, or empty when the reading's
// event did not complete normally.
inline zelk::SmartPtr<zelk::illustration2d::Scene2D> ReadFigure(
    const zelk::SerializedContentElement& content, const zelk::SmartPtr<zelk::illustration::SbomTree>& sbom)
{
    zelk::ScopedKernel kernel;
    auto scene = zelk::MakeSmart<zelk::illustration2d::Scene2D>();
    scene->SetSbomTree(sbom);
    auto done = zelk::MakeSmart<zelk::AsyncEvent>();
    zelservices::illustration2d::Deserialize2DContent front(
        scene, zelk::illustration2d::Kernel2D::GetSingleton()->GetKernelFactory(), done.get());
    content.Visit(front);
    kernel->RunPending();
    if (!done->IsComplete() || done->GetEventStatus() != zelk::BaseAsyncEvent::EVENT_COMPLETED)
        return nullptr;
    return scene;
}

// Populates the scene's document through the population delta, with the populator the delta
// factory holds, and drains the kernel's queue. Answers whether the population completed normally.
inline bool PopulateThroughDelta(const zelk::SmartPtr<zelk::illustration2d::Scene2D>& scene, zelk::Kernel& kernel)
{
    const zelk::SmartPtr<zelk::illustration2d::Document2D>& document = scene->GetDocument2D();
    const auto done = zelk::MakeSmart<zelk::AsyncEvent>();
    document->SetRunningHLR(true);
    document->AddAndApplyDeltas(
        {zelservices::DeltaFactory::GetSingleton()->CreatePopulateDocumentDelta(document, nullptr, nullptr, false)},
        done.get(), false);
    kernel.RunPending();
    document->SetRunningHLR(false);
    return done->IsComplete() && done->GetEventStatus() == zelk::BaseAsyncEvent::EVENT_COMPLETED;
}

// A folder of its own for one test (named after the test too, as CTest runs tests of one
// fixture side by side), removed with everything in it at the end.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name)
        : m_path(std::filesystem::path(ZEL_BINARY_DIR) / "host-test-scratch" / (name + "-" + CurrentTest()))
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
    static std::string CurrentTest()
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
        for (char& c : name)
            if (c == '/')
                c = '_';
        return name;
    }

    std::filesystem::path m_path;
};

// Where the Open CASCADE sample models are (Debian's occt-misc).
inline std::string SampleModel(const std::string& relative)
{
    return "/usr/share/opencascade/data/" + relative;
}

inline bool HaveSample(const std::string& relative) { return std::filesystem::is_regular_file(SampleModel(relative)); }

// The shapes of the model's parts, in order, as hidden-line removal takes them.
inline std::vector<TopoDS_Shape> Shapes(const zelhost::OcctModel& model)
{
    std::vector<TopoDS_Shape> shapes;
    for (const zelhost::ModelPart& part : model.GetParts())
        shapes.push_back(part.shape);
    return shapes;
}

// The axes of a named view (a failure of the test when there is no such view).
inline gp_Ax2 Axes(const std::string& view)
{
    zelhost::ViewSpec spec;
    spec.view = view;
    gp_Ax2 axes;
    std::string message;
    EXPECT_TRUE(zelhost::ViewAxes(spec, axes, message)) << message;
    return axes;
}

} // namespace zeltest
