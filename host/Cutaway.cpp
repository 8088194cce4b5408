/*
 * Walks the direct children of the scene's root and collects the id paths of part instances that
 * count as hidden; without a document or tree the set is empty.
 */
#include "host/Cutaway.h"

#include <zelservices/platform/illustration2d/SbomInstance2D.h>

namespace zelhost {

using namespace zelk::illustration2d;

std::set<std::string> PartsHiddenWhole(const Scene2D& scene)
{
    std::set<std::string> hidden;
    const zelk::SmartPtr<Document2D>& document = scene.GetDocument2D();
    if (!document || !document->GetTree())
        return hidden;
    for (const zelk::SmartPtr<Node2D>& child : document->GetTree()->GetChildren()) {
        const auto* instance = dynamic_cast<const SbomInstance2D*>(child.get());
        if (!instance)
            continue;
        bool whole = instance->IsHidden();
        if (!whole) {
            std::size_t lines = 0, hidden_lines = 0;
            for (const zelk::SmartPtr<Node2D>& line : instance->GetChildren()) {
                if (const Element2D* element = line->AsElement()) {
                    ++lines;
                    hidden_lines += element->IsHidden() ? 1 : 0;
                }
            }
            // The count covers direct children that are elements. A part with none stays out of
            // the set, and 4 hidden of 5 is not enough.
            whole = lines > 0 && hidden_lines == lines;
        }
        if (whole)
            hidden.insert(instance->GetIDPath().str());
    }
    return hidden;
}

} // namespace zelhost
