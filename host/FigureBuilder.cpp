#include "host/FigureBuilder.h"

#include "host/LineClasses.h"

#include <zelservices/platform/illustration2d/Kernel2D.h>

#include <cmath>

namespace zelhost {

using namespace zelk;
using namespace zelk::illustration2d;

SmartPtr<illustration::SbomTree> MakeSbomTree(const std::vector<ModelPart>& parts)
{
    SmartPtr<illustration::SbomTree> tree = MakeSmart<illustration::SbomTree>();
    for (const ModelPart& part : parts)
        tree->AddInstance(MakeSmart<PartInstance>(Symbol(part.id_path), part.name));
    return tree;
}

Symbol SourceId(const std::string& idPath, const ProjectedCurve& curve)
{
    std::string id = idPath;
    switch (curve.source) {
    case SourceKind::Edge: id += "#e" + std::to_string(curve.source_index); break;
    case SourceKind::Outline:
        id += "#f" + std::to_string(curve.source_index) + "o" + std::to_string(curve.source_number);
        break;
    case SourceKind::Unknown: id += "#u"; break;
    }
    return Symbol(id);
}

bool InvertTransform(const DMat33& t, DMat33& inverse)
{
    const auto& m = t.m;
    const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    if (!std::isfinite(det) || std::fabs(det) < 1e-300 || m[2][0] != 0 || m[2][1] != 0 || m[2][2] != 1)
        return false;
    DMat33 r;
    r.m[0][0] = m[1][1] / det;
    r.m[0][1] = -m[0][1] / det;
    r.m[1][0] = -m[1][0] / det;
    r.m[1][1] = m[0][0] / det;
    r.m[0][2] = -(r.m[0][0] * m[0][2] + r.m[0][1] * m[1][2]);
    r.m[1][2] = -(r.m[1][0] * m[0][2] + r.m[1][1] * m[1][2]);
    inverse = r;
    return true;
}

void BuildFigure(Scene2D& scene, const std::vector<ModelPart>& parts, const std::vector<ProjectedPart>& projected,
                 const DMat33& modelToFigure)
{
    const SmartPtr<Document2D>& document = scene.GetDocument2D();
    const SmartPtr<Root2D>& root = document->GetTree();
    std::vector<SmartPtr<Node2D>> earlier;
    for (const SmartPtr<Node2D>& child : root->GetChildren())
        if (dynamic_cast<SbomInstance2D*>(child.get()))
            earlier.push_back(child);
    for (const SmartPtr<Node2D>& child : earlier)
        root->RemoveChild(child);

    const SmartPtr<illustration::SbomTree> tree = MakeSbomTree(parts);
    scene.SetSbomTree(tree);
    const SmartPtr<BaseKernelFactory> factory = Kernel2D::GetSingleton()->GetKernelFactory();
    const SmartPtr<Layer2D> visible_layer = document->AddLayer(Document2D::DefaultLayerName);
    const SmartPtr<Layer2D> hidden_layer = document->AddLayer(Document2D::HiddenLinesLayerName);

    auto point = [&](const gp_Pnt2d& p) { return modelToFigure.Transform(DPoint2D{p.X(), p.Y()}); };
    auto vector = [&](const gp_Vec2d& v) { return modelToFigure.Transform(DVec2{v.X(), v.Y()}); };
    for (std::size_t p = 0; p < parts.size() && p < projected.size(); ++p) {
        SmartPtr<SbomInstance2D> instance = factory->CreateSbomInstance2D(tree->GetInstances()[p]);
        instance->ReinstateId(document->TakeNextElementId());
        instance->AddToLayer(visible_layer);
        root->AppendChild(instance);
        for (const ProjectedCurve& curve : projected[p].curves) {
            SmartPtr<Element2D> element;
            if (curve.is_arc) {
                SmartPtr<EllipticalArc2D> arc = factory->CreateEllipticalArc2D();
                arc->SetArc(point(curve.center), vector(curve.axis1), vector(curve.axis2), curve.start, curve.end,
                            EllipticalArc2D::DrawingStyle::Open);
                element = arc;
            } else {
                std::vector<DPoint2D> points;
                points.reserve(curve.points.size());
                for (const gp_Pnt2d& p2 : curve.points)
                    points.push_back(point(p2));
                if (curve.is_bezier) {
                    SmartPtr<BezierPath2D> path = factory->CreateBezierPath2D();
                    path->SetPoints(points);
                    element = path;
                } else {
                    SmartPtr<Polyline2D> line = factory->CreatePolyline2D();
                    line->SetPoints(points);
                    element = line;
                }
            }
            SetLineClass(*element, curve.outline ? LineClass::Outline : LineClass::Interior);
            element->ReinstateId(document->TakeNextElementId());
            element->AddToLayer(curve.visible ? visible_layer : hidden_layer);
            element->AppendGeomSourceData(
                zelhlr::GeomSourceData(static_cast<unsigned>(curve.source), SourceId(parts[p].id_path, curve)));
            instance->AppendChild(element);
        }
    }
}

} // namespace zelhost
