#include <zelservices/platform/illustration2d/Identity2D.h>

#include <cmath>

namespace zelk::illustration2d {

Symbol Identity2D::GetPartIDPath() const { return PartIDPathOf(m_sbom_id_path, m_anno_id_path); }

bool Identity2D::operator==(const Identity2D& other) const
{
    // Not transitive: types 1 and 2 each match 3 but not each other, and 0 matches only 0.
    const bool typesMatch = (m_type & other.m_type) != 0 || (m_type == 0 && other.m_type == 0);
    return typesMatch && m_sbom_id_path == other.m_sbom_id_path &&
           m_anno_id_path == other.m_anno_id_path && SourceReferencesEquate(other) && PointsEquate(other);
}

bool Identity2D::PointsEquate(std::span<const DPoint2D> a, std::span<const DPoint2D> b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(std::fabs(a[i].x - b[i].x) <= kPointTolerance && std::fabs(a[i].y - b[i].y) <= kPointTolerance))
            return false;
    }
    return true;
}

bool Identity2D::SourceReferencesEquate(const Identity2D& other) const { return m_sources == other.m_sources; }

} // namespace zelk::illustration2d
