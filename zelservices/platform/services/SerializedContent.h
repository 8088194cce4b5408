// The serialized content tree of the kernel services: named nodes holding one ordered
// sequence of entries, each a typed property or a child node, and the visitor that reads it.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/Image.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace zelk {

class SerializedContentElement;

using PointList = std::vector<DPoint2D>;
using SymbolList = std::vector<Symbol>;
using ImagePtr = SmartPtr<zelimg::Image>;

// Every value type a property can hold. The order is part of no stored format.
#define ZEL_CONTENT_VALUE_TYPES(X)                                                                 \
    X(Symbol, Symbol)                                                                              \
    X(Bool, bool)                                                                                  \
    X(Int8, std::int8_t)                                                                           \
    X(UInt8, std::uint8_t)                                                                         \
    X(Int16, std::int16_t)                                                                         \
    X(UInt16, std::uint16_t)                                                                       \
    X(Int32, std::int32_t)                                                                         \
    X(UInt32, std::uint32_t)                                                                       \
    X(Int64, std::int64_t)                                                                         \
    X(UInt64, std::uint64_t)                                                                       \
    X(Float, float)                                                                                \
    X(Double, double)                                                                              \
    X(Color, Color)                                                                                \
    X(DPoint2D, DPoint2D)                                                                          \
    X(DVec3, DVec3)                                                                                \
    X(DPoint3D, DPoint3D)                                                                          \
    X(FVec3, FVec3)                                                                                \
    X(Location, Location)                                                                          \
    X(Image, ImagePtr)                                                                             \
    X(PointList, PointList)                                                                        \
    X(SymbolList, SymbolList)

enum class ContentValueType : std::uint8_t {
#define ZEL_ENUM(tag, type) tag,
    ZEL_CONTENT_VALUE_TYPES(ZEL_ENUM)
#undef ZEL_ENUM
        Node, // not a value: the entry is a child node
};

// Reads a tree. Each Visit overload receives one property of its type; the defaults
// ignore it. StartElement answers whether the node's entries are reported.
class ZEL_EXPORT SerializedContentVisitor {
public:
    virtual ~SerializedContentVisitor() = default;
    virtual bool StartElement(const Symbol& name, const SerializedContentElement* node);
    virtual bool EndElement(const Symbol& name);
#define ZEL_VISIT(tag, type) virtual void Visit(const Symbol& name, const type& value);
    ZEL_CONTENT_VALUE_TYPES(ZEL_VISIT)
#undef ZEL_VISIT
    // Whether StartElement reads the node it is handed for a node of that name. A walk that
    // reports a file as it reads it (VisitContentFile) builds such a node whole before its start
    // is reported, and hands StartElement no node otherwise. By default every node is read.
    virtual bool ReadsNode(const Symbol& name) const;
};

// One entry of a node: a named property of one value type, or a child node.
class ZEL_EXPORT ContentEntry {
public:
    ContentEntry(const ContentEntry& other);
    ContentEntry(ContentEntry&& other) noexcept;
    ContentEntry& operator=(ContentEntry other) noexcept;
    ~ContentEntry();

    const Symbol& GetName() const { return m_name; }
    ContentValueType GetType() const { return m_type; }
    bool IsNode() const { return m_type == ContentValueType::Node; }
    // The child node; null for a property.
    const SerializedContentElement* GetNode() const;
    SerializedContentElement* GetNode();
    // The value; T must be the entry's type.
    template <class T> const T& Get() const;
    // Reports the property to the visitor's overload of its type.
    void Dispatch(SerializedContentVisitor& visitor) const;

    // A property entry that takes over the value; T must be one of the value types.
    template <class T> static ContentEntry MakeProperty(const Symbol& name, T value);
    // A child-node entry named after the node; adds a reference to it (node must not be null).
    static ContentEntry MakeNode(SerializedContentElement* node);

private:
    friend class SerializedContentElement;
    ContentEntry() = default;
    template <class T> static ContentEntry Make(const Symbol& name, const T& value);
    void Destroy() noexcept;
    void Swap(ContentEntry& other) noexcept;

    // Values that fit in 16 bytes are held inline; the others on the heap.
    union Payload {
        bool b;
        std::int8_t i8;
        std::uint8_t u8;
        std::int16_t i16;
        std::uint16_t u16;
        std::int32_t i32;
        std::uint32_t u32;
        std::int64_t i64;
        std::uint64_t u64;
        float f;
        double d;
        Color color;
        DPoint2D p2;
        FVec3 fv3;
        Symbol symbol;
        void* heap;
        Payload() : u64(0) {}
        // Bytes only: the entry constructs, copies and destroys a held symbol itself.
        Payload(const Payload& other) noexcept { std::memcpy(static_cast<void*>(this), &other, sizeof *this); }
        Payload& operator=(const Payload& other) noexcept
        {
            std::memcpy(static_cast<void*>(this), &other, sizeof *this);
            return *this;
        }
        ~Payload() {}
    };

    Symbol m_name;
    ContentValueType m_type = ContentValueType::Bool;
    Payload m_payload;
};

// A named node of the content tree: its ordered entries, each a typed property or a child node.
class ZEL_EXPORT SerializedContentElement : public RefCounted {
public:
    explicit SerializedContentElement(const Symbol& name) noexcept : m_name(name) {}
    ~SerializedContentElement() override;
    SerializedContentElement(const SerializedContentElement&) = delete;
    SerializedContentElement& operator=(const SerializedContentElement&) = delete;

    // A new, open top node of a tree.
    static SmartPtr<SerializedContentElement> CreateTopElement(const Symbol& name);
    // A new, closed node holding source[first, end) in one allocation with the node (entries
    // added later go into room of their own); source is truncated to first. Loaders, which know
    // a node's entries when it ends, make their nodes so.
    static SmartPtr<SerializedContentElement> CreateWithEntries(const Symbol& name, std::vector<ContentEntry>& source,
                                                                std::size_t first);
    // Frees what operator new, CreateWithEntries or StartContent allocated.
    static void operator delete(void* node) { ::operator delete(node); }

    const Symbol& GetName() const { return m_name; }

    // Appends a new open child node after every entry added so far; the node owns it.
    SerializedContentElement* StartContent(const Symbol& name);
    // Closes this node; later additions are still accepted and kept in order.
    void EndContent() { m_open = false; }
    bool IsOpen() const { return m_open; }

    // Appends a property; a name may repeat.
#define ZEL_ADD(tag, type) void AddProperty(const Symbol& name, const type& value);
    ZEL_CONTENT_VALUE_TYPES(ZEL_ADD)
#undef ZEL_ADD
    void AddProperty(const Symbol& name, const char* value) { AddProperty(name, Symbol(value)); }
    void AddProperty(const Symbol& name, const std::string& value) { AddProperty(name, Symbol(value)); }

    // Appends an existing node as a child; the node is shared, not copied.
    void AddChild(const SmartPtr<SerializedContentElement>& child);

    // A deep copy of this node and everything below it.
    SmartPtr<SerializedContentElement> Copy() const;

    // Reports StartElement, then every entry in order, then EndElement. A child whose
    // StartElement answers false is skipped whole; this node's entries are always reported.
    void Visit(SerializedContentVisitor& visitor) const;
    // Visits the tree as Visit does and consumes it: the caller's reference is taken, and each
    // child node that only the tree holds is freed (with what is below it) once its EndElement
    // was reported, or once it was skipped, so that a reader that builds something from a tree
    // does not hold the whole tree and the whole result at once. Nodes shared with other holders
    // are visited and left as they are.
    static void VisitReleasing(SmartPtr<SerializedContentElement> top, SerializedContentVisitor& visitor);

    // Whether both trees have the same names, entries and values (floating values bit for bit).
    bool IsSameContent(const SerializedContentElement& other) const;

    std::size_t GetEntryCount() const { return m_size; }
    const ContentEntry& GetEntry(std::size_t i) const { return m_entries[i]; }
    // The first property of that name, or null.
    const ContentEntry* FindProperty(const Symbol& name) const;
    // The first child node of that name, or null.
    const SerializedContentElement* FindChild(const Symbol& name) const;
    void ReserveEntries(std::size_t count);
    // Gives back the room reserved beyond the entries held.
    void ShrinkEntries();
    // Moves source[first, end) after this node's entries, growing them by exactly that many,
    // and truncates source to first. Loaders build a node's entries aside and hand them over.
    void TakeEntries(std::vector<ContentEntry>& source, std::size_t first);

private:
    std::span<ContentEntry> Entries() { return {m_entries, m_size}; }
    std::span<const ContentEntry> Entries() const { return {m_entries, m_size}; }
    // Grows the room for the entries when it is full.
    void MakeRoomForOne();
    void AppendEntry(ContentEntry&& entry);
    // Moves the entries into room for capacity of them (at least the count held).
    void Reallocate(std::size_t capacity);
    // Destroys the entries and frees their room unless it is the node's own.
    void ClearEntries() noexcept;
    ContentEntry* OwnRoom() { return reinterpret_cast<ContentEntry*>(this + 1); }
    // A new node allocated with room for that many entries after it.
    static SerializedContentElement* NewWithRoom(const Symbol& name, std::size_t room);
    // StartContent, with room for that many entries in the child's own block.
    SerializedContentElement* StartContentWithRoom(const Symbol& name, std::size_t room);

    // The flags come first so that they fill the counted base's tail: a node is 40 bytes on the
    // common 64-bit ABIs, one 48-byte heap block with nothing else.
    bool m_open = true;
    bool m_entries_in_node = false; // m_entries is the room allocated with the node
    Symbol m_name;
    ContentEntry* m_entries = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
};

} // namespace zelk
