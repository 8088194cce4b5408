// FigureBuilder: turns the projected lines of a model's parts into the elements of a 2D figure,
// made through the kernel factory: one bill-of-material instance per part, visible lines on the
// "Default" layer and hidden ones on "Hidden Lines", each with its geometry source record.
#pragma once

#include "host/HiddenLineRemoval.h"
#include "host/OcctModel.h"

#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/Sbom.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelhost {

// A part instance of the populated scene's bill of material: its id path and its part's name.
class PartInstance : public zelk::illustration::SbomInstance {
public:
    PartInstance(const zelk::Symbol& idPath, std::string name)
        : zelk::illustration::SbomInstance(idPath), m_name(std::move(name))
    {
    }
    const std::string& GetName() const { return m_name; }

protected:
    ~PartInstance() override = default;

private:
    std::string m_name;
};

// The bill of material of the model: one PartInstance per part, in order.
zelk::SmartPtr<zelk::illustration::SbomTree> MakeSbomTree(const std::vector<ModelPart>& parts);

// A part as the figure shows it: the id path its instance and lines carry (its own, or that of
// the part of an earlier figure it was paired with) and the box it takes in model space.
struct FigurePart {
    std::string id_path;
    bool placed = false; // min and max hold the box
    zelk::DPoint3D min, max;
};

// Per part, in order: its own id path and its box in model space.
std::vector<FigurePart> FigurePartsOf(const std::vector<ModelPart>& parts);

// The id of a line's geometry source record: the part's id path, then "#e" and the edge's
// index for an edge, "#f" face "o" number for an outline ("#u" for a line of unknown source),
// and "h" after it for a hidden piece, so that a hidden line is never taken for a visible one
// of the same source when its identity is looked up. Its type is the SourceKind value.
zelk::Symbol SourceId(const std::string& idPath, const ProjectedCurve& curve);
// Whether the source id names a hidden piece, and the id of the piece of the other visibility.
bool IsHiddenSourceId(std::string_view id);
std::string OtherVisibilitySourceId(std::string_view id);
// Figures made before hidden pieces were marked: gives the sources of every line on "Hidden
// Lines" below the root, and of every such line a delete delta holds out of the figure, the
// mark, so that what is looked up from them stays hidden. Answers how many sources it marked.
std::size_t MarkHiddenSources(zelk::illustration2d::Document2D& document);

// The inverse of an affine transform; false when it has none.
bool InvertTransform(const zelk::DMat33& transform, zelk::DMat33& inverse);

// Replaces the scene's populated content (its bill-of-material instances under the root) by the
// projected parts: the instances are appended to the root in part order (where the figure
// reader puts them too), their lines in the order given, with coordinates mapped by modelToFigure. The scene's bill of material
// becomes MakeSbomTree(parts). Elements take the document's next ids. figureParts, one per part,
// gives the id paths and boxes the figure records (by default FigurePartsOf(parts)).
void BuildFigure(zelk::illustration2d::Scene2D& scene, const std::vector<ModelPart>& parts,
                 const std::vector<ProjectedPart>& projected, const zelk::DMat33& modelToFigure,
                 const std::vector<FigurePart>& figureParts = {});

} // namespace zelhost
