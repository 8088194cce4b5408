// SbomInstance2D: the 2D element that shows one instance of the 3D bill of material, with the
// id paths of the instances welded to it.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/Sbom.h>

#include <set>

namespace zelk::illustration2d {

// The element standing for one bill-of-material instance, with the id paths welded to it.
class ZEL_EXPORT SbomInstance2D : public Element2D {
    ZEL_NODE_VISITOR_DISPATCH
public:
    // Shares the 3D instance, which may be empty.
    explicit SbomInstance2D(const SmartPtr<zelk::illustration::SbomInstance>& instance = nullptr)
        : m_instance(instance)
    {
    }

    const SmartPtr<zelk::illustration::SbomInstance>& GetInstance() const { return m_instance; }
    void SetInstance(const SmartPtr<zelk::illustration::SbomInstance>& instance) { m_instance = instance; }
    // The 3D instance's id path; without an instance, the stored id path.
    const Symbol& GetIDPath() const { return m_instance ? m_instance->GetIDPath() : m_stored_id_path; }
    // Keeps the id path read from stored content for an instance the scene's bill of material
    // does not know, so that the figure written again still names it.
    void SetStoredIDPath(const Symbol& idPath) { m_stored_id_path = idPath; }

    // The id paths of the instances welded to this one, in Symbol order.
    const std::set<Symbol>& GetWeldedIDPaths() const { return m_welded; }
    // Adds a welded id path; false when empty or already there.
    bool AddWeldedIDPath(const Symbol& idPath);
    // Whether idPath is this instance's id path or one of its welded id paths.
    bool ContainsInstanceID(const Symbol& idPath) const;

    // The box the 3D instance took in model space when the figure was made, by which a host
    // tells identical instances apart by where they stood; false (corners untouched) when none
    // was recorded.
    bool GetModelExtents(DPoint3D& min, DPoint3D& max) const;
    void SetModelExtents(const DPoint3D& min, const DPoint3D& max);

    unsigned GetTypeBit() const override { return SbomInstanceTypeBit; }
    Symbol GetTypeName() const override;

private:
    SmartPtr<zelk::illustration::SbomInstance> m_instance;
    Symbol m_stored_id_path;
    std::set<Symbol> m_welded;
    bool m_has_model_extents = false;
    DPoint3D m_model_min, m_model_max;
};

} // namespace zelk::illustration2d
