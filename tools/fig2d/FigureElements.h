// The elements of a loaded figure as the edit commands and the editor name them.
#pragma once

#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/illustration2d/Settings2D.h>

#include <map>
#include <vector>

namespace fig2d {

// Every element of the scene's tree with an id (hidden ones too), by id.
std::map<unsigned, zelk::SmartPtr<zelk::illustration2d::Element2D>> ElementsById(zelk::illustration2d::Scene2D& scene);

// The bill-of-material instances of the figure, in order (the order of the model's parts).
std::vector<zelk::SmartPtr<zelk::illustration2d::SbomInstance2D>> PartInstances(
    const zelk::illustration2d::Document2D& document);

// The document's background colour (white when it sets none).
zelk::Color BackgroundOf(const zelk::illustration2d::Scene2D& scene);


// The level a stored background record is read back with: a background set at it shows now as
// it will once the document is loaded again.
constexpr auto kStoredBackgroundLevel = static_cast<zelk::illustration2d::BaseSettingValue2D::Level>(5);

} // namespace fig2d
