/*
 * Turns projected curves into the scene's figure and keeps the source ids by which its lines are
 * traced back to the model. BuildFigure replaces the part instances under the root, and gives each
 * new line a class, an element id, a layer and an id from SourceId. That id ends in a mark when
 * the curve is hidden; the functions on id strings read, toggle or add this mark, and
 * MarkHiddenSources brings the lines of an existing document, deleted ones included, to the same
 * form. Parts, figure parts and projected parts are parallel lists, matched by index throughout.
 */
#include "host/FigureBuilder.h"

#include "host/LineClasses.h"

#include <zelservices/deltas/DeleteElementsDelta.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>

#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>

#include <cmath>

namespace zelhost {

using namespace zelk;
using namespace zelk::illustration2d;

namespace {

// One instance is added per part, in the order of parts, because BuildFigure later looks instances
// up by the part's index. figureParts must be at least as long as parts.
SmartPtr<illustration::SbomTree> MakeSbomTree(const std::vector<ModelPart>& parts,
                                              const std::vector<FigurePart>& figureParts)
{
    SmartPtr<illustration::SbomTree> tree = MakeSmart<illustration::SbomTree>();
    for (std::size_t p = 0; p < parts.size(); ++p)
        tree->AddInstance(MakeSmart<PartInstance>(Symbol(figureParts[p].id_path), parts[p].name));
    return tree;
}

// The source id's piece after "#": what the hidden mark follows.
std::size_t SourcePieceAt(std::string_view id)
{
    // The last '#' counts, so one inside the path itself does no harm. Without any, the result is
    // the id's length, which callers read as having no piece.
    const std::size_t hash = id.rfind('#');
    return hash == std::string_view::npos ? id.size() : hash + 1;
}

} // namespace

SmartPtr<illustration::SbomTree> MakeSbomTree(const std::vector<ModelPart>& parts)
{
    return MakeSbomTree(parts, FigurePartsOf(parts));
}

std::vector<FigurePart> FigurePartsOf(const std::vector<ModelPart>& parts)
{
    std::vector<FigurePart> figure(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        figure[p].id_path = parts[p].id_path;
        Bnd_Box box;
        // The shape's own geometry, not a triangulation a view may have left on it: the same box
        // for the same part in every population.
        BRepBndLib::Add(parts[p].shape, box, false);
        // A shape without geometry has no box to read, so the part keeps its id path but is not
        // marked as placed, and BuildFigure then sets no model extents for it.
        if (box.IsVoid())
            continue;
        double x0, y0, z0, x1, y1, z1;
        box.Get(x0, y0, z0, x1, y1, z1);
        figure[p].placed = true;
        figure[p].min = {x0, y0, z0};
        figure[p].max = {x1, y1, z1};
    }
    return figure;
}

// Joins the part's path, the piece of the model the curve came from and the hidden mark: path
// "a/b" with a hidden outline of source index 3 and number 1 gives "a/b#f3o1h", and a visible edge
// 12 gives "a/b#e12".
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
    if (!curve.visible)
        id += 'h';
    return Symbol(id);
}

bool IsHiddenSourceId(std::string_view id)
{
    const std::size_t piece = SourcePieceAt(id);
    // The mark has to follow at least one other character of the piece: "a#e5h" is hidden, while
    // "a#h" is not, nor is "branch", whose 'h' belongs to the path. The first test also keeps
    // back() from being called on an empty id.
    return piece < id.size() && id.size() - piece >= 2 && id.back() == 'h';
}

std::string OtherVisibilitySourceId(std::string_view id)
{
    if (IsHiddenSourceId(id))
        return std::string(id.substr(0, id.size() - 1));
    return std::string(id) + 'h';
}

namespace {

// The kinds of line BuildFigure creates. A further kind made there must be added here too, or
// MarkHiddenSources would pass over it in the tree.
constexpr unsigned kLineTypes =
    Element2D::PolylineTypeBit | Element2D::BezierPathTypeBit | Element2D::EllipticalArcTypeBit;

// Gives the host's source ids among the sources the hidden mark; answers how many it marked.
std::size_t MarkHiddenSources(std::vector<zelhlr::GeomSourceData>& sources)
{
    std::size_t marked = 0;
    for (zelhlr::GeomSourceData& source : sources) {
        const std::string_view id = source.GetID().view();
        // Only the host's own ids ("path#piece") carry the mark.
        if (id.find('#') == std::string_view::npos || IsHiddenSourceId(id))
            continue;
        source = zelhlr::GeomSourceData(source.GetType(), Symbol(std::string(id) + 'h'));
        ++marked;
    }
    return marked;
}

std::size_t MarkHiddenSources(Element2D& element)
{
    std::vector<zelhlr::GeomSourceData> sources(element.GetGeomSourceData().begin(), element.GetGeomSourceData().end());
    const std::size_t marked = MarkHiddenSources(sources);
    if (marked > 0)
        element.SetGeomSourceData(sources);
    return marked;
}

} // namespace

// Goes by the layer, not by the id: a line in the hidden layer whose host ids lack the mark gets
// it. The answer counts marked sources of elements, not elements, and leaves out those changed in
// identities.
std::size_t MarkHiddenSources(Document2D& document)
{
    const SmartPtr<Layer2D> hidden = document.FindLayer(Document2D::HiddenLinesLayerName);
    if (!hidden)
        return 0;
    std::size_t marked = 0;
    auto mark = [&](Element2D& element) {
        if (!element.GetGeomSourceData().empty() && element.IsInLayer(hidden))
            marked += MarkHiddenSources(element);
    };
    std::vector<SmartPtr<Element2D>> lines;
    GatherElementsVisitor gather(lines, kLineTypes);
    document.GetTree()->Accept(gather);
    for (const SmartPtr<Element2D>& line : lines)
        mark(*line);
    // Deleted lines are out of the figure; their deltas hold them and name them by the
    // identities made from them when they were found (one per line, in order), which a reset keeps.
    for (const SmartPtr<Delta2D>& delta : document.GetDeltas()) {
        const auto* erase = dynamic_cast<const zelservices::DeleteElementsDelta*>(delta.get());
        // Elements and identities are paired by index below, so a delta whose lists differ in
        // length is left alone.
        if (!erase || erase->GetElements().size() != erase->GetIdentities().size())
            continue;
        for (std::size_t i = 0; i < erase->GetElements().size(); ++i) {
            Element2D* element = erase->GetElements()[i].get();
            Identity2D* identity = erase->GetIdentities()[i].get();
            if (!element || !identity || element->GetGeomSourceData().empty() || !element->IsInLayer(hidden))
                continue;
            marked += MarkHiddenSources(*element);
            // The identity holds its own source ids, so they are marked along with the element's;
            // otherwise the two would no longer agree.
            std::vector<zelhlr::GeomSourceData> sources = identity->GetSourceReference();
            if (MarkHiddenSources(sources) > 0)
                identity->SetSourceReference(sources);
        }
    }
    return marked;
}

// Inverts an affine transform, one with bottom row 0 0 1; on false, inverse is left untouched. The
// 2x2 part is inverted first and then applied, negated, to the translation. With scale 2 and x
// offset 10, the inverse has scale 0.5 and offset -5, so 3 maps to 16 and back to 3.
bool InvertTransform(const DMat33& t, DMat33& inverse)
{
    const auto& m = t.m;
    const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    if (!std::isfinite(det) || std::fabs(det) < 1e-300 || m[2][0] != 0 || m[2][1] != 0 || m[2][2] != 1)
        return false;
    // Built apart from the output, so that t and inverse may be the same object.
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
                 const DMat33& modelToFigure, const std::vector<FigurePart>& figureParts)
{
    // A list that does not match the parts in length could not be indexed with them, so it is
    // worked out afresh from the shapes.
    const std::vector<FigurePart> figure = figureParts.size() == parts.size() ? figureParts : FigurePartsOf(parts);
    const SmartPtr<Document2D>& document = scene.GetDocument2D();
    const SmartPtr<Root2D>& root = document->GetTree();
    // Gathered first and removed afterwards, so that the children are not changed while they are
    // being walked. Other nodes under the root stay.
    std::vector<SmartPtr<Node2D>> earlier;
    for (const SmartPtr<Node2D>& child : root->GetChildren())
        if (dynamic_cast<SbomInstance2D*>(child.get()))
            earlier.push_back(child);
    for (const SmartPtr<Node2D>& child : earlier)
        root->RemoveChild(child);

    const SmartPtr<illustration::SbomTree> tree = MakeSbomTree(parts, figure);
    scene.SetSbomTree(tree);
    const SmartPtr<BaseKernelFactory> factory = Kernel2D::GetSingleton()->GetKernelFactory();
    const SmartPtr<Layer2D> visible_layer = document->AddLayer(Document2D::DefaultLayerName);
    const SmartPtr<Layer2D> hidden_layer = document->AddLayer(Document2D::HiddenLinesLayerName);

    auto point = [&](const gp_Pnt2d& p) { return modelToFigure.Transform(DPoint2D{p.X(), p.Y()}); };
    auto vector = [&](const gp_Vec2d& v) { return modelToFigure.Transform(DVec2{v.X(), v.Y()}); };
    // Parts beyond the end of projected stay in the tree but get no instance in the figure.
    // Element ids are taken in running order, the instance's before those of its lines, so the
    // order of parts and curves decides them.
    for (std::size_t p = 0; p < parts.size() && p < projected.size(); ++p) {
        SmartPtr<SbomInstance2D> instance = factory->CreateSbomInstance2D(tree->GetInstances()[p]);
        instance->ReinstateId(document->TakeNextElementId());
        instance->AddToLayer(visible_layer);
        if (figure[p].placed)
            instance->SetModelExtents(figure[p].min, figure[p].max);
        root->AppendChild(instance);
        for (const ProjectedCurve& curve : projected[p].curves) {
            SmartPtr<Element2D> element;
            if (curve.is_arc) {
                SmartPtr<EllipticalArc2D> arc = factory->CreateEllipticalArc2D();
                // The centre is a place and the axes are directions, hence the separate point and
                // vector transforms; the start and end parameters pass through unchanged.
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
            // The layer and the mark in the source id both come from curve.visible and have to
            // agree, since MarkHiddenSources infers the mark from the layer.
            element->AddToLayer(curve.visible ? visible_layer : hidden_layer);
            element->AppendGeomSourceData(
                zelhlr::GeomSourceData(static_cast<unsigned>(curve.source), SourceId(figure[p].id_path, curve)));
            instance->AppendChild(element);
        }
    }
}

} // namespace zelhost
