// zelhlr::GeomSourceData: a reference to the piece of 3D source geometry a 2D element came from.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/Symbol.h>

namespace zelhlr {

// Names the piece of 3D source geometry a 2D element was made from (type and id).
class ZEL_EXPORT GeomSourceData {
public:
    GeomSourceData() = default;
    GeomSourceData(unsigned type, const zelk::Symbol& id) : m_type(type), m_id(id) {}
    GeomSourceData(const GeomSourceData&) = default;
    GeomSourceData& operator=(const GeomSourceData&) = default;
    virtual ~GeomSourceData() = default;

    unsigned GetType() const { return m_type; }
    const zelk::Symbol& GetID() const { return m_id; }
    bool operator==(const GeomSourceData& o) const { return m_type == o.m_type && m_id == o.m_id; }
    bool operator!=(const GeomSourceData& o) const { return !(*this == o); }

private:
    unsigned m_type = 0;
    zelk::Symbol m_id;
};

} // namespace zelhlr
