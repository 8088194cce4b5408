#include <zelservices/content/ElementIdentity.h>

#include <zelservices/content/XMLDefinitions.h>

namespace zelservices {

using zelk::DPoint2D;
using zelk::SerializedContentElement;
using zelk::SmartPtr;
using zelk::Symbol;
using zelk::illustration2d::Identity2D;

void ElementIdentity::Serialize(SerializedContentElement* parent) const
{
    if (!parent)
        return;
    SerializedContentElement* record = parent->StartContent(XMLDefinitions::s_identity);
    // A line's identity may hold millions of points: room for all entries at once, instead of a
    // growth that holds the old entries and the new room together.
    record->ReserveEntries(3 + GetPoints().size() + GetSourceReference().size());
    record->AddProperty(XMLDefinitions::s_type_bit, static_cast<std::uint32_t>(GetType()));
    record->AddProperty(XMLDefinitions::s_sbom_id_path, GetSbomIDPath());
    record->AddProperty(XMLDefinitions::s_anno_id_path, GetAnnoIDPath());
    for (const DPoint2D& point : GetPoints())
        record->AddProperty(XMLDefinitions::s_point_list_entry, point);
    // A line drawn from one model edge names it once per segment: a run of equal references
    // shares one written node, which the tree holds by reference, not once per segment.
    SmartPtr<SerializedContentElement> previousEntry;
    const zelhlr::GeomSourceData* previous = nullptr;
    for (const zelhlr::GeomSourceData& source : GetSourceReference()) {
        if (previous && source == *previous) {
            record->AddChild(previousEntry);
            continue;
        }
        SerializedContentElement* entry = record->StartContent(XMLDefinitions::s_geom_source_data_entry);
        entry->AddProperty(XMLDefinitions::s_geom_data_type, static_cast<std::uint32_t>(source.GetType()));
        entry->AddProperty(XMLDefinitions::s_geom_data_id, source.GetID());
        entry->EndContent();
        previousEntry = SmartPtr<SerializedContentElement>(entry);
        previous = &source;
    }
    record->EndContent();
}

void ElementIdentity::Deserialize(const SerializedContentElement* identityElement)
{
    if (!identityElement)
        return;
    IdentityContentVisitor visitor(*this);
    identityElement->Visit(visitor);
}

IdentityContentVisitor::IdentityContentVisitor(const zelk::SmartPtr<Identity2D>& identity)
    : m_identity(identity), m_target(identity.get())
{
}

IdentityContentVisitor::IdentityContentVisitor(Identity2D& identity) : m_target(&identity) {}

bool IdentityContentVisitor::StartElement(const Symbol& name, const SerializedContentElement*)
{
    return name == XMLDefinitions::s_identity || name == XMLDefinitions::s_geom_source_data_entry;
}

bool IdentityContentVisitor::EndElement(const Symbol& name)
{
    if (name == XMLDefinitions::s_geom_source_data_entry) {
        m_sources.emplace_back(m_pendingType, m_pendingId);
    } else if (name == XMLDefinitions::s_identity) {
        if (m_target) {
            m_target->SetPoints(m_points);
            m_target->SetSourceReference(m_sources);
        }
        m_sources.clear();
    }
    return true;
}

void IdentityContentVisitor::Visit(const Symbol& name, const DPoint2D& value)
{
    if (name == XMLDefinitions::s_point_list_entry)
        m_points.push_back(value);
}

void IdentityContentVisitor::Visit(const Symbol& name, const Symbol& value)
{
    if (name == XMLDefinitions::s_geom_data_id)
        m_pendingId = value;
    else if (!m_target)
        return;
    else if (name == XMLDefinitions::s_sbom_id_path)
        m_target->SetSbomIDPath(value);
    else if (name == XMLDefinitions::s_anno_id_path)
        m_target->SetAnnoIDPath(value);
}

void IdentityContentVisitor::Visit(const Symbol& name, const std::uint32_t& value)
{
    if (name == XMLDefinitions::s_geom_data_type)
        m_pendingType = value;
    else if (name == XMLDefinitions::s_type_bit && m_target)
        m_target->SetType(value);
}

} // namespace zelservices
