// ElementIdentity: an element identity that writes itself as an "identity" record and reads
// itself back; IdentityContentVisitor, the reader of such a record.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/GeomSourceData.h>
#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/illustration2d/Identity2D.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstdint>
#include <vector>

namespace zelk {
class ContentStreamWriter;
}

namespace zelservices {

// An identity that writes itself as a stored "identity" record and reads itself back.
class ZEL_EXPORT ElementIdentity : public zelk::illustration2d::Identity2D {
public:
    ElementIdentity() = default;
    ElementIdentity(const ElementIdentity&) = default;
    ElementIdentity& operator=(const ElementIdentity&) = default;
    ~ElementIdentity() override = default;

    // Appends one "identity" child to parent: type, both id paths (also when empty), one
    // "point_list_entry" per point, one "geom_source_data_entry" per source reference.
    // Nothing is written when parent is null.
    void Serialize(zelk::SerializedContentElement* parent) const;
    // Writes the same child as the writer's next entry.
    void Serialize(zelk::ContentStreamWriter& out) const;
    // Fills this identity from a stored "identity" element: type and id paths when present,
    // points and source references (replaced, possibly by empty lists) when the element ends.
    // Nothing happens when the element is null.
    void Deserialize(const zelk::SerializedContentElement* identityElement);
};

// Reads one "identity" record into an identity. It enters only "identity" and
// "geom_source_data_entry" nodes; points and source references are installed when the
// "identity" node ends. An entry lacking "geom_data_type" or "geom_data_id" takes the value of
// the entry before it; a first entry lacking its type gets type 0.
class ZEL_EXPORT IdentityContentVisitor : public zelk::SerializedContentVisitor {
public:
    using SerializedContentVisitor::Visit;

    // Fills the given identity and holds a reference to it; an empty one is filled with nothing.
    explicit IdentityContentVisitor(const zelk::SmartPtr<zelk::illustration2d::Identity2D>& identity);
    // Fills the given identity, which must outlive the visitor; holds no reference.
    explicit IdentityContentVisitor(zelk::illustration2d::Identity2D& identity);

    bool StartElement(const zelk::Symbol& name, const zelk::SerializedContentElement* element) override;
    bool EndElement(const zelk::Symbol& name) override;
    void Visit(const zelk::Symbol& name, const zelk::DPoint2D& value) override;
    void Visit(const zelk::Symbol& name, const zelk::Symbol& value) override;
    void Visit(const zelk::Symbol& name, const std::uint32_t& value) override;

private:
    zelk::SmartPtr<zelk::illustration2d::Identity2D> m_identity;
    std::vector<zelhlr::GeomSourceData> m_sources;
    zelk::Symbol m_pendingId;
    std::vector<zelk::DPoint2D> m_points;
    unsigned int m_pendingType = 0;
    zelk::illustration2d::Identity2D* m_target; // the identity filled: m_identity's, or the caller's
};

} // namespace zelservices
