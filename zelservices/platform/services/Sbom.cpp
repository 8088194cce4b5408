/*
 * Keeps the instances twice, in a list for order and in a map for lookup by id path.
 */
#include <zelservices/platform/services/Sbom.h>

namespace zelk::illustration {

bool SbomTree::AddInstance(const SmartPtr<SbomInstance>& instance)
{
    if (!instance)
        return false;
    // The map decides first, so a refused duplicate never reaches the list.
    if (!m_by_path.emplace(instance->GetIDPath(), instance).second)
        return false;
    m_instances.push_back(instance);
    return true;
}

SmartPtr<SbomInstance> SbomTree::FindInstance(const Symbol& idPath) const
{
    auto it = m_by_path.find(idPath);
    return it == m_by_path.end() ? SmartPtr<SbomInstance>() : it->second;
}

} // namespace zelk::illustration
