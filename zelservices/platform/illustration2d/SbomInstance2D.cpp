/*
 * Records welded id paths and answers whether a path belongs to the instance, refusing the empty
 * path in both.
 */
#include <zelservices/platform/illustration2d/SbomInstance2D.h>

namespace zelk::illustration2d {

bool SbomInstance2D::AddWeldedIDPath(const Symbol& idPath)
{
    return !idPath.empty() && m_welded.insert(idPath).second;
}

bool SbomInstance2D::ContainsInstanceID(const Symbol& idPath) const
{
    // Otherwise an empty path would match an instance whose own path is empty.
    if (idPath.empty())
        return false;
    return idPath == GetIDPath() || m_welded.count(idPath) != 0;
}

Symbol SbomInstance2D::GetTypeName() const
{
    static const Symbol name("sbom_instance");
    return name;
}

} // namespace zelk::illustration2d
