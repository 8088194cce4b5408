// Cutaway: a part the user has hidden whole is left out of the hidden-line removal, so that what
// it covered is drawn visible; its own lines are worked out apart, so that its hide edit still
// finds them and showing it shows the part until the next regeneration draws it in place again.
#pragma once

#include <zelservices/platform/illustration2d/Scene2D.h>

#include <set>
#include <string>

namespace zelhost {

// The id paths of the scene's parts that are hidden whole: a part instance hidden itself, or
// one with line elements that are all hidden.
std::set<std::string> PartsHiddenWhole(const zelk::illustration2d::Scene2D& scene);

} // namespace zelhost
