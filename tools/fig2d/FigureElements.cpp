#include "tools/fig2d/FigureElements.h"

#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>

#include <charconv>

namespace fig2d {

using namespace zelk;
using namespace zelk::illustration2d;

std::map<unsigned, SmartPtr<Element2D>> ElementsById(Scene2D& scene)
{
    std::vector<SmartPtr<Element2D>> all;
    GatherElementsVisitor gather(all, 0);
    scene.GetDocument2D()->GetTree()->Accept(gather);
    std::map<unsigned, SmartPtr<Element2D>> byId;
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
    const Color* colour = setting ? setting->GetValueAs<Color>() : nullptr;
    return colour ? *colour : Color::WHITE;
}

bool ParseHexColour(std::string_view text, Color& colour)
{
    if (text.size() != 7 || text[0] != '#')
        return false;
    unsigned rgb = 0;
    auto [end, ec] = std::from_chars(text.data() + 1, text.data() + 7, rgb, 16);
    if (ec != std::errc() || end != text.data() + 7)
        return false;
    colour = Color(((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f);
    return true;
}

} // namespace fig2d
