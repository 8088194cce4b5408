// The 3D bill of material as the 2D kernel sees it: instances named by id paths and the tree
// that finds them.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/MemoryPool.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace zelk::illustration {

// One instance of a part or assembly in the 3D bill of material.
class ZEL_EXPORT SbomInstance : public RefCounted, public MemoryPoolAllocated {
public:
    SbomInstance() = default;
    explicit SbomInstance(const Symbol& idPath) : m_id_path(idPath) {}
    // The instance's id path.
    const Symbol& GetIDPath() const { return m_id_path; }

protected:
    ~SbomInstance() override = default;

private:
    Symbol m_id_path;
};

// The instances of a scene's bill of material, found by id path.
class ZEL_EXPORT SbomTree : public RefCounted {
public:
    SbomTree() = default;
    // Adds the instance (shared) under its id path; false for an empty instance or when the path
    // already names an instance (the first one stays).
    bool AddInstance(const SmartPtr<SbomInstance>& instance);
    // The instance of that id path, or empty.
    SmartPtr<SbomInstance> FindInstance(const Symbol& idPath) const;
    // The instances in order of addition.
    const std::vector<SmartPtr<SbomInstance>>& GetInstances() const { return m_instances; }
    std::size_t GetInstanceCount() const { return m_instances.size(); }

protected:
    ~SbomTree() override = default;

private:
    std::vector<SmartPtr<SbomInstance>> m_instances;
    std::unordered_map<Symbol, SmartPtr<SbomInstance>> m_by_path;
};

} // namespace zelk::illustration
