/*
 * Looks things up in a loaded figure by walking its document's tree: elements by id, part
 * instances in child order, and the background colour. The results point at the tree's own nodes.
 */
#include "tools/fig2d/FigureElements.h"

#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>


namespace fig2d {

using namespace zelk;
using namespace zelk::illustration2d;

std::map<unsigned, SmartPtr<Element2D>> ElementsById(Scene2D& scene)
{
    std::vector<SmartPtr<Element2D>> all;
    GatherElementsVisitor gather(all, 0);
    scene.GetDocument2D()->GetTree()->Accept(gather);
    std::map<unsigned, SmartPtr<Element2D>> byId;
    // Id 0 counts as no id. When two elements share an id, emplace keeps the first one met.
    for (const SmartPtr<Element2D>& element : all)
        if (element->GetId() != 0)
            byId.emplace(element->GetId(), element);
    return byId;
}

std::vector<SmartPtr<SbomInstance2D>> PartInstances(const Document2D& document)
{
    std::vector<SmartPtr<SbomInstance2D>> instances;
    for (const SmartPtr<Node2D>& child : document.GetTree()->GetChildren())
        if (auto* instance = dynamic_cast<SbomInstance2D*>(child.get()))
            instances.push_back(SmartPtr<SbomInstance2D>(instance));
    return instances;
}

Color BackgroundOf(const Scene2D& scene)
{
    SmartPtr<Setting2D> setting = scene.GetDocument2D()->GetTree()->FindSetting(BaseSettingValue2D::BackgroundColorKey);
    // White also stands in for a setting that is there but yields no Color.
    const Color* colour = setting ? setting->GetValueAs<Color>() : nullptr;
    return colour ? *colour : Color::WHITE;
}

} // namespace fig2d
