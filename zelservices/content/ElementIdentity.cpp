/*
 * Saves an element's type, id paths, points and source references as one "identity" record, and
 * reads such a record back through a visitor. Both ways of saving gather the data into an
 * IdentityParts and run the same template, over a tree node or a stream, so both forms list the
 * same entries in the same order. When reading, type and id paths are set as they are met, while
 * points and source references are collected and installed together once the record ends.
 */
#include <zelservices/content/ElementIdentity.h>

#include <zelservices/content/RecordOut.h>
#include <zelservices/content/XMLDefinitions.h>

#include <type_traits>

namespace zelservices {

using zelk::DPoint2D;
using zelk::SerializedContentElement;
using zelk::SmartPtr;
using zelk::Symbol;
using zelk::illustration2d::Identity2D;

namespace {

// Points and sources are held as spans, not copies, so the parts may be used only while the
// identity's lists live unchanged. Both callers hand the result straight to a write.
IdentityParts PartsOf(const ElementIdentity& identity)
{
    IdentityParts parts;
    parts.type = static_cast<std::uint32_t>(identity.GetType());
    parts.sbom_id_path = identity.GetSbomIDPath();
    parts.anno_id_path = identity.GetAnnoIDPath();
    parts.points = identity.GetPoints();
    parts.sources = identity.GetSourceReference();
    return parts;
}

template <class Record> void WriteIdentity(const IdentityParts& parts, Record parent)
{
    // With repeat 5 and one source, five entries are written from that source; with repeat 1 and
    // three sources, three. A repeat above 1 needs a non-empty sources list, because front() is
    // read.
    const std::size_t sources = parts.repeat > 1 ? parts.repeat : parts.sources.size();
    Record record = parent.Start(XMLDefinitions::s_identity);
    // A line's identity may hold millions of points: room for all entries at once, instead of a
    // growth that holds the old entries and the new room together.
    record.Reserve(3 + parts.points.size() + sources);
    record.Add(XMLDefinitions::s_type_bit, parts.type);
    record.Add(XMLDefinitions::s_sbom_id_path, parts.sbom_id_path);
    record.Add(XMLDefinitions::s_anno_id_path, parts.anno_id_path);
    for (const DPoint2D& point : parts.points)
        record.Add(XMLDefinitions::s_point_list_entry, point);
    // A line drawn from one model edge names it once per segment: in a tree, a run of equal
    // references shares one node, held by reference, not once per segment.
    SmartPtr<SerializedContentElement> previousEntry;
    const zelhlr::GeomSourceData* previous = nullptr;
    for (std::size_t i = 0; i < sources; ++i) {
        const zelhlr::GeomSourceData& source = parts.repeat > 1 ? parts.sources.front() : parts.sources[i];
        if constexpr (std::is_same_v<Record, TreeRecord>) {
            // Only neighbours are compared: sources A, A, B, A make a node for A, share it once,
            // then make nodes for B and for A again. A stream has no node to share, so there each
            // entry is written in full.
            if (previous && source == *previous) {
                record.Target()->AddChild(previousEntry);
                continue;
            }
        }
        Record entry = record.Start(XMLDefinitions::s_geom_source_data_entry);
        entry.Add(XMLDefinitions::s_geom_data_type, static_cast<std::uint32_t>(source.GetType()));
        entry.Add(XMLDefinitions::s_geom_data_id, source.GetID());
        entry.End();
        if constexpr (std::is_same_v<Record, TreeRecord>)
            previousEntry = SmartPtr<SerializedContentElement>(entry.Target());
        previous = &source;
    }
    record.End();
}

} // namespace

void WriteIdentityRecord(const IdentityParts& parts, zelk::ContentStreamWriter& out)
{
    WriteIdentity(parts, StreamRecord(out));
}

void ElementIdentity::Serialize(SerializedContentElement* parent) const
{
    if (parent)
        WriteIdentity(PartsOf(*this), TreeRecord(parent));
}

void ElementIdentity::Serialize(zelk::ContentStreamWriter& out) const { WriteIdentityRecord(PartsOf(*this), out); }

void ElementIdentity::Deserialize(const SerializedContentElement* identityElement)
{
    if (!identityElement)
        return;
    IdentityContentVisitor visitor(*this);
    identityElement->Visit(visitor);
}

// The reference in m_identity keeps the identity alive while m_target, a plain pointer, is used to
// fill it.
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
        // Type and id arrive as separate properties, so the pair is complete only when the entry's
        // node ends.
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
    // Handled before the target check, so entries are gathered even without a target and are
    // dropped at the record's end.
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
