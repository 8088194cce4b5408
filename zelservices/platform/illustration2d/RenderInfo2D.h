// RenderInfo2D: what a view draws for one element: its render entities and their extents.
#pragma once

#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/RenderEntities.h>

namespace zelk::illustration2d {

// What a view draws for one element: its render entities and their extents.
class ZEL_EXPORT RenderInfo2D : public RefCounted {
public:
    // Keeps a copy of the entities.
    explicit RenderInfo2D(const zel2d::EntityList& entities) : m_entities(entities), m_extents(entities.GetExtents()) {}

    const zel2d::EntityList& GetEntities() const { return m_entities; }
    // The box around the entities; empty when there are none.
    const DBox2D& GetExtents() const { return m_extents; }

protected:
    ~RenderInfo2D() override = default;

private:
    zel2d::EntityList m_entities;
    DBox2D m_extents;
};

} // namespace zelk::illustration2d
