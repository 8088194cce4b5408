// Identity2D: how the kernel describes a 2D element so that it can be found again after
// the figure is regenerated (type bit, id paths, points, source geometry).
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/GeomSourceData.h>
#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/MemoryPool.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/Symbol.h>

#include <span>
#include <vector>

namespace zelk::illustration2d {

// Which pass of the identity lookup found a named element.
enum class IdentityMatchPass : unsigned char {
    None = 0,       // not found
    Exact = 1,      // same points (within the identity tolerance) and sources
    Vectored = 2,   // same segment directions and sources
    Containing = 3, // segments along those of an element of the same sources
    Held = 4,       // not looked up: the delta was given the element itself
};

// How an element is found again after regeneration: type bit, id paths, points and source geometry.
class ZEL_EXPORT Identity2D : public RefCounted, public MemoryPoolAllocated {
public:
    Identity2D() = default;
    Identity2D(const Identity2D& other) = default;
    Identity2D& operator=(const Identity2D& other) = default;
    ~Identity2D() override = default;

    unsigned int GetType() const { return m_type; }
    void SetType(const unsigned int& type) { m_type = type; }
    const Symbol& GetSbomIDPath() const { return m_sbom_id_path; }
    void SetSbomIDPath(const Symbol& path) { m_sbom_id_path = path; }
    const Symbol& GetAnnoIDPath() const { return m_anno_id_path; }
    void SetAnnoIDPath(const Symbol& path) { m_anno_id_path = path; }
    const std::vector<DPoint2D>& GetPoints() const { return m_points; }
    void SetPoints(const std::vector<DPoint2D>& points) { m_points = points; }
    template <class Iterator> void SetPoints(Iterator first, Iterator last) { m_points.assign(first, last); }
    const std::vector<zelhlr::GeomSourceData>& GetSourceReference() const { return m_sources; }
    void SetSourceReference(const std::vector<zelhlr::GeomSourceData>& sources) { m_sources = sources; }
    template <class Iterator> void SetSourceReference(Iterator first, Iterator last) { m_sources.assign(first, last); }
    // count references to the same source, made in place.
    void SetSourceReference(std::size_t count, const zelhlr::GeomSourceData& source) { m_sources.assign(count, source); }

    // The id path of the part the element shows: its SBOM id path, or, for an element
    // outside the bill of material, its annotation id path.
    Symbol GetPartIDPath() const;
    // The same for an identity of these id paths.
    static const Symbol& PartIDPathOf(const Symbol& sbomPath, const Symbol& annoPath)
    {
        return sbomPath.empty() ? annoPath : sbomPath;
    }

    // Types that share a type bit (or are both 0), equal id paths and source references, and
    // points that equate.
    bool operator==(const Identity2D& other) const;
    bool operator!=(const Identity2D& other) const { return !(*this == other); }
    // Same number of points, each within kPointTolerance of its counterpart.
    bool PointsEquate(const Identity2D& other) const { return PointsEquate(m_points, other.m_points); }
    static bool PointsEquate(std::span<const DPoint2D> a, std::span<const DPoint2D> b);
    // Same source references in the same order.
    bool SourceReferencesEquate(const Identity2D& other) const;

    // Points closer than this (in figure millimetres, per coordinate) are the same point.
    static constexpr double kPointTolerance = 1e-6;

private:
    unsigned int m_type = 0;
    Symbol m_sbom_id_path;
    Symbol m_anno_id_path;
    std::vector<DPoint2D> m_points;
    std::vector<zelhlr::GeomSourceData> m_sources;
};

} // namespace zelk::illustration2d
