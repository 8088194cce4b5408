/*
 * Matches id paths against an element's own path and its welded set, and guards the optional model
 * box with a flag.
 */
#include <zelservices/platform/illustration2d/SbomInstance2D.h>

namespace zelk::illustration2d {

bool SbomInstance2D::AddWeldedIDPath(const Symbol& idPath)
{
    return !idPath.empty() && m_welded.insert(idPath).second;
}

bool SbomInstance2D::ContainsInstanceID(const Symbol& idPath) const
{
    // Without this test an empty query would match an element whose own id path is empty.
    if (idPath.empty())
        return false;
    return idPath == GetIDPath() || m_welded.count(idPath) != 0;
}

bool SbomInstance2D::GetModelExtents(DPoint3D& min, DPoint3D& max) const
{
    if (!m_has_model_extents)
        return false;
    min = m_model_min;
    max = m_model_max;
    return true;
}

void SbomInstance2D::SetModelExtents(const DPoint3D& min, const DPoint3D& max)
{
    // Corners are stored as given, neither ordered nor checked.
    m_has_model_extents = true;
    m_model_min = min;
    m_model_max = max;
}

Symbol SbomInstance2D::GetTypeName() const
{
    static const Symbol name("sbom_instance");
    return name;
}

} // namespace zelk::illustration2d
