// Where a stored record is made: as a node of a tree, or written at once, so that one piece of
// code makes a record either way and a large record (an identity of millions of points) can be
// saved without being held. Internal to the library.
#pragma once

#include <zelservices/platform/services/GeomSourceData.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/storage/ContentFile.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace zelservices {

// Adds to a node of a tree; Target is the node.
class TreeRecord {
public:
    explicit TreeRecord(zelk::SerializedContentElement* node) : m_node(node) {}
    TreeRecord Start(const zelk::Symbol& name) { return TreeRecord(m_node->StartContent(name)); }
    template <class T> void Add(const zelk::Symbol& name, const T& value) { m_node->AddProperty(name, value); }
    void End() { m_node->EndContent(); }
    void Reserve(std::size_t entries) { m_node->ReserveEntries(entries); }
    zelk::SerializedContentElement* Target() const { return m_node; }

private:
    zelk::SerializedContentElement* m_node;
};

// Writes at once: a node started takes what follows until its End. Target is the writer.
class StreamRecord {
public:
    explicit StreamRecord(zelk::ContentStreamWriter& out) : m_out(&out) {}
    StreamRecord Start(const zelk::Symbol& name)
    {
        m_out->StartNode(name);
        return *this;
    }
    template <class T> void Add(const zelk::Symbol& name, const T& value) { m_out->WriteProperty(name, value); }
    void End() { m_out->EndNode(); }
    void Reserve(std::size_t) {}
    zelk::ContentStreamWriter& Target() const { return *m_out; }

private:
    zelk::ContentStreamWriter* m_out;
};

// What an "identity" record holds, seen where it is kept: in an identity, or in an element whose
// one source stands for each of its segments (repeat is then the number of segments).
struct IdentityParts {
    std::uint32_t type = 0;
    zelk::Symbol sbom_id_path;
    zelk::Symbol anno_id_path;
    std::span<const zelk::DPoint2D> points;
    std::span<const zelhlr::GeomSourceData> sources;
    std::size_t repeat = 1; // more than one: sources holds one, named that many times
};

// Writes the record as ElementIdentity::Serialize writes an identity of those parts.
void WriteIdentityRecord(const IdentityParts& parts, zelk::ContentStreamWriter& out);

} // namespace zelservices
