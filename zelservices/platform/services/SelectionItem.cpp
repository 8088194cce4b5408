/*
 * Builds the one-line text for a picked markup from its id.
 */
#include <zelservices/platform/services/SelectionItem.h>

namespace zelk {

std::string ObjectSelectionItem::Describe() const
{
    return m_markup ? "markup " + std::to_string(m_markup->id) : std::string("markup (none)");
}

} // namespace zelk
