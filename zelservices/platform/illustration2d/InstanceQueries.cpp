// The instance id paths that centerlines and symbols stand for.
#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>

namespace zelk::illustration2d {

namespace {

Symbol FirstAssociatedInstancePath(const Annotation2DX30& annotation)
{
    // The first associated element that lies inside an instance decides the path; empty pointers
    // and elements outside any instance are passed over.
    for (const SmartPtr<Element2D>& element : annotation.GetAssociatedElements())
        if (const SbomInstance2D* instance = element ? element->GetEnclosingSbomInstance() : nullptr)
            return instance->GetIDPath();
    return {};
}

} // namespace

Symbol Centerline2D::GetPartID() const
{
    // A stored id wins, so the associations are searched only when it is empty.
    return m_part_id.empty() ? FirstAssociatedInstancePath(*this) : m_part_id;
}

Symbol Symbol2D::GetInstanceIdPath() const
{
    // Same precedence as Centerline2D::GetPartID, with the stored path first.
    return m_instance_id_path.empty() ? FirstAssociatedInstancePath(*this) : m_instance_id_path;
}

} // namespace zelk::illustration2d
