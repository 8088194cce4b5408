/*
 * Stores structured content as a tree of reference-counted nodes, where a node keeps its values
 * and children in one ordered array of tagged entries. Writers fill a node through StartContent,
 * AddProperty, AddChild or TakeEntries; readers walk it with Visit, compare it or look entries up
 * by name. An entry's tag decides how its payload is read, copied and released, so the two must
 * change together. The value type list generates the per-type cases. Copying, comparing, visiting
 * and destroying use explicit work lists rather than recursion, so deep nesting does not use up
 * the call stack.
 */
#include <zelservices/platform/services/SerializedContent.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace zelk {

// The defaults enter nodes and ignore values, so a visitor overrides just the calls it needs.
// Answering false skips a child's contents and its EndElement too; for the node a walk starts at,
// the answer is ignored.
bool SerializedContentVisitor::StartElement(const Symbol&, const SerializedContentElement*) { return true; }
bool SerializedContentVisitor::EndElement(const Symbol&) { return true; }
bool SerializedContentVisitor::ReadsNode(const Symbol&) const { return true; }
#define ZEL_VISIT(tag, type)                                                                       \
    void SerializedContentVisitor::Visit(const Symbol&, const type&) {}
ZEL_CONTENT_VALUE_TYPES(ZEL_VISIT)
#undef ZEL_VISIT

namespace {

// Where each type lives: a member of the inline payload, or a heap object.
template <class T> struct Storage;
// Put uses placement new because the payload holds no live object of the type yet, and assigning
// to a Symbol there would act on an unconstructed one. Ref is a template so that a const payload
// yields a const reference. The primary template has no definition, so a type added to the value
// list without a storage line fails to compile.
#define ZEL_INLINE(type, member)                                                                   \
    template <> struct Storage<type> {                                                             \
        static constexpr bool kInline = true;                                                      \
        template <class P> static auto& Ref(P& p) { return p.member; }                             \
        template <class P, class V> static void Put(P& p, V&& v)                                   \
        {                                                                                          \
            new (&p.member) type(std::forward<V>(v));                                              \
        }                                                                                          \
    };
ZEL_INLINE(bool, b)
ZEL_INLINE(std::int8_t, i8)
ZEL_INLINE(std::uint8_t, u8)
ZEL_INLINE(std::int16_t, i16)
ZEL_INLINE(std::uint16_t, u16)
ZEL_INLINE(std::int32_t, i32)
ZEL_INLINE(std::uint32_t, u32)
ZEL_INLINE(std::int64_t, i64)
ZEL_INLINE(std::uint64_t, u64)
ZEL_INLINE(float, f)
ZEL_INLINE(double, d)
ZEL_INLINE(Color, color)
ZEL_INLINE(DPoint2D, p2)
ZEL_INLINE(FVec3, fv3)
ZEL_INLINE(Symbol, symbol)
#undef ZEL_INLINE
#define ZEL_HEAP(type)                                                                             \
    template <> struct Storage<type> {                                                             \
        static constexpr bool kInline = false;                                                     \
    };
ZEL_HEAP(DVec3)
ZEL_HEAP(DPoint3D)
ZEL_HEAP(Location)
ZEL_HEAP(ImagePtr)
ZEL_HEAP(PointList)
ZEL_HEAP(SymbolList)
#undef ZEL_HEAP

// Constructs a value in a payload: inline, or on the heap.
template <class T, class P> void PutValue(P& payload, T value)
{
    if constexpr (Storage<T>::kInline)
        Storage<T>::Put(payload, std::move(value));
    else
        payload.heap = new T(std::move(value));
}

// Ends the life of an inline value; only a symbol has anything to release.
template <class T, class P> void DestroyInline(P& payload)
{
    // A new inline type whose destructor does work needs its own branch here, or what it holds
    // would not be released.
    if constexpr (std::is_same_v<T, Symbol>)
        payload.symbol.~Symbol();
}

// Maps a C++ type back to its tag at compile time. The types in the value list must be distinct:
// two tags with the same type would define one specialization twice.
template <class T> struct TypeTag;
#define ZEL_TAG(tag, type)                                                                         \
    template <> struct TypeTag<type> {                                                             \
        static constexpr ContentValueType kValue = ContentValueType::tag;                          \
    };
ZEL_CONTENT_VALUE_TYPES(ZEL_TAG)
#undef ZEL_TAG

template <class T> bool SameValue(const T& a, const T& b) { return a == b; }
// Compares bits because == would call a NaN unequal to itself and 0.0 equal to -0.0; two NaNs with
// different bits still differ. The specializations for parts come before those for the types built
// from them, since a specialization must be declared before the first use that would instantiate
// the general template.
template <> bool SameValue<float>(const float& a, const float& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
template <> bool SameValue<double>(const double& a, const double& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Values made of floating numbers compare field by field, bit for bit, so that NaNs equal
// themselves and -0 differs from 0 there too.
template <> bool SameValue<Color>(const Color& a, const Color& b)
{
    return SameValue(a.r, b.r) && SameValue(a.g, b.g) && SameValue(a.b, b.b) && SameValue(a.a, b.a);
}
template <> bool SameValue<DPoint2D>(const DPoint2D& a, const DPoint2D& b)
{
    return SameValue(a.x, b.x) && SameValue(a.y, b.y);
}
template <> bool SameValue<DVec3>(const DVec3& a, const DVec3& b)
{
    return SameValue(a.x, b.x) && SameValue(a.y, b.y) && SameValue(a.z, b.z);
}
template <> bool SameValue<DPoint3D>(const DPoint3D& a, const DPoint3D& b)
{
    return SameValue(a.x, b.x) && SameValue(a.y, b.y) && SameValue(a.z, b.z);
}
template <> bool SameValue<FVec3>(const FVec3& a, const FVec3& b)
{
    return SameValue(a.x, b.x) && SameValue(a.y, b.y) && SameValue(a.z, b.z);
}
template <> bool SameValue<Location>(const Location& a, const Location& b)
{
    for (std::size_t i = 0; i < a.rotation.rows.size(); ++i)
        if (!SameValue(a.rotation.rows[i], b.rotation.rows[i]))
            return false;
    return SameValue(a.position, b.position);
}
template <> bool SameValue<PointList>(const PointList& a, const PointList& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameValue(a[i], b[i]))
            return false;
    return true;
}
template <> bool SameValue<ImagePtr>(const ImagePtr& a, const ImagePtr& b)
{
    // Two empty pointers are equal, and an empty one differs from a set one. Otherwise the images
    // are compared by value, so separate objects with equal content match.
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

} // namespace

template <class T> const T& ContentEntry::Get() const
{
    // T must be the type that m_type names. Nothing checks it here, so callers switch on the tag
    // first, as Dispatch does.
    if constexpr (Storage<T>::kInline)
        return Storage<T>::Ref(m_payload);
    else
        return *static_cast<const T*>(m_payload.heap);
}

// The template's body is in this source file, so code elsewhere can link only against the
// instantiations made here.
#define ZEL_INSTANTIATE(tag, type) template const type& ContentEntry::Get<type>() const;
ZEL_CONTENT_VALUE_TYPES(ZEL_INSTANTIATE)
#undef ZEL_INSTANTIATE

template <class T> ContentEntry ContentEntry::Make(const Symbol& name, const T& value)
{
    ContentEntry entry;
    entry.m_name = name;
    entry.m_type = TypeTag<T>::kValue;
    if constexpr (Storage<T>::kInline)
        Storage<T>::Put(entry.m_payload, value);
    else
        entry.m_payload.heap = new T(value);
    return entry;
}

template <class T> ContentEntry ContentEntry::MakeProperty(const Symbol& name, T value)
{
    // Takes the value by copy and moves it on, so a caller that hands over a temporary can spare
    // the copy that Make makes from its const reference.
    ContentEntry entry;
    entry.m_name = name;
    entry.m_type = TypeTag<T>::kValue;
    if constexpr (Storage<T>::kInline)
        Storage<T>::Put(entry.m_payload, std::move(value));
    else
        entry.m_payload.heap = new T(std::move(value));
    return entry;
}

#define ZEL_INSTANTIATE(tag, type) template ContentEntry ContentEntry::MakeProperty<type>(const Symbol&, type);
ZEL_CONTENT_VALUE_TYPES(ZEL_INSTANTIATE)
#undef ZEL_INSTANTIATE

ContentEntry ContentEntry::MakeNode(SerializedContentElement* node)
{
    ContentEntry entry;
    // The entry repeats the node's name, so FindChild can match it without following the pointer.
    // The node must not be null; AddChild tests for that before calling.
    entry.m_name = node->GetName();
    entry.m_type = ContentValueType::Node;
    // This reference belongs to the entry; Destroy gives it back, or the node destructor moves it
    // to its work list.
    node->AddReference();
    entry.m_payload.heap = node;
    return entry;
}

ContentEntry::ContentEntry(const ContentEntry& other) : m_name(other.m_name), m_type(other.m_type)
{
    // Heap values are cloned, so two entries do not share a pointer that both would delete in
    // Destroy.
    switch (m_type) {
#define ZEL_COPY(tag, type)                                                                        \
    case ContentValueType::tag:                                                                    \
        PutValue<type>(m_payload, other.Get<type>());                                              \
        break;
        ZEL_CONTENT_VALUE_TYPES(ZEL_COPY)
#undef ZEL_COPY
    case ContentValueType::Node:
        // Copying an entry shares its node; SerializedContentElement::Copy copies deeply.
        m_payload.heap = other.m_payload.heap;
        static_cast<SerializedContentElement*>(m_payload.heap)->AddReference();
        break;
    }
}

ContentEntry::ContentEntry(ContentEntry&& other) noexcept
    : m_name(other.m_name), m_type(other.m_type), m_payload(other.m_payload)
{
    // The payload was taken over as it stood, so the source must forget it. As a zero Bool it has
    // nothing to release, and its destructor cannot free the value a second time. It keeps its
    // name.
    other.m_type = ContentValueType::Bool;
    other.m_payload.u64 = 0;
}

ContentEntry& ContentEntry::operator=(ContentEntry other) noexcept
{
    // The parameter already holds the copied or moved value, so the old content dies with it after
    // the swap. Self-assignment works for the same reason.
    Swap(other);
    return *this;
}

void ContentEntry::Swap(ContentEntry& other) noexcept
{
    std::swap(m_name, other.m_name);
    std::swap(m_type, other.m_type);
    std::swap(m_payload, other.m_payload);
}

ContentEntry::~ContentEntry() { Destroy(); }

void ContentEntry::Destroy() noexcept
{
    // May run twice on one entry: the reset to a zero Bool at the end leaves nothing to release,
    // so the destructor finds no work after VisitReleasing has destroyed an entry early.
    switch (m_type) {
#define ZEL_DESTROY(tag, type)                                                                     \
    case ContentValueType::tag:                                                                    \
        if constexpr (!Storage<type>::kInline)                                                     \
            delete static_cast<type*>(m_payload.heap);                                             \
        else                                                                                       \
            DestroyInline<type>(m_payload);                                                        \
        break;
        ZEL_CONTENT_VALUE_TYPES(ZEL_DESTROY)
#undef ZEL_DESTROY
    case ContentValueType::Node:
        static_cast<SerializedContentElement*>(m_payload.heap)->RemoveReference();
        break;
    }
    m_type = ContentValueType::Bool;
    m_payload.u64 = 0;
}

const SerializedContentElement* ContentEntry::GetNode() const
{
    // Null for a value entry, which lets the walks use the result as their test for a child.
    return IsNode() ? static_cast<const SerializedContentElement*>(m_payload.heap) : nullptr;
}

SerializedContentElement* ContentEntry::GetNode()
{
    return IsNode() ? static_cast<SerializedContentElement*>(m_payload.heap) : nullptr;
}

void ContentEntry::Dispatch(SerializedContentVisitor& visitor) const
{
    switch (m_type) {
#define ZEL_DISPATCH(tag, type)                                                                    \
    case ContentValueType::tag:                                                                    \
        visitor.Visit(m_name, Get<type>());                                                        \
        break;
        ZEL_CONTENT_VALUE_TYPES(ZEL_DISPATCH)
#undef ZEL_DISPATCH
    case ContentValueType::Node:
        // Visit and VisitReleasing handle children themselves, since entering one needs their
        // stack.
        break;
    }
}

static_assert(sizeof(SerializedContentElement) % alignof(ContentEntry) == 0,
              "entries allocated with a node start right after it");

SerializedContentElement::~SerializedContentElement()
{
    // Frees the subtree without recursion: a child about to lose its last reference
    // hands its own children to the work list before it goes.
    std::vector<SerializedContentElement*> work;
    // Moves a node's child references to the work list and then clears its entries. Turning the
    // entries into Bool first matters: ClearEntries runs their destructors, which would otherwise
    // release references that the list now holds.
    auto detach = [&work](SerializedContentElement& node) {
        for (ContentEntry& entry : node.Entries()) {
            if (entry.IsNode()) {
                work.push_back(entry.GetNode());
                entry.m_type = ContentValueType::Bool; // the reference moves to the work list
                entry.m_payload.u64 = 0;
            }
        }
        node.ClearEntries();
    };
    detach(*this);
    while (!work.empty()) {
        SerializedContentElement* node = work.back();
        work.pop_back();
        // A count of 1 means the list holds the last reference, so the children are taken out
        // before the node goes. For a chain A, B, C, destroying A lists B; B hands over C and is
        // freed without entries; then C follows. A node with other holders keeps its entries and
        // just loses one reference.
        if (node->GetReferenceCount() == 1)
            detach(*node);
        node->RemoveReference();
    }
}

SmartPtr<SerializedContentElement> SerializedContentElement::CreateTopElement(const Symbol& name)
{
    return SmartPtr<SerializedContentElement>(new SerializedContentElement(name));
}

SmartPtr<SerializedContentElement> SerializedContentElement::CreateWithEntries(const Symbol& name,
                                                                               std::vector<ContentEntry>& source,
                                                                               std::size_t first)
{
    // A first at or past the end gives an empty node and leaves source alone. With 5 entries and
    // first 3, the node takes the last two and source keeps the first three.
    const std::size_t count = first < source.size() ? source.size() - first : 0;
    if (count > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many entries in one node");
    SmartPtr<SerializedContentElement> node(NewWithRoom(name, count));
    node->m_open = false;
    for (std::size_t i = 0; i < count; ++i) {
        new (node->m_entries + i) ContentEntry(std::move(source[first + i]));
        ++node->m_size;
    }
    if (count != 0)
        source.erase(source.begin() + static_cast<std::ptrdiff_t>(first), source.end());
    return node;
}

SerializedContentElement* SerializedContentElement::NewWithRoom(const Symbol& name, std::size_t room)
{
    // Node and entries share one allocation, with the entries right behind the node. With room 0,
    // m_entries is still not null but the capacity is 0; m_entries_in_node keeps that pointer from
    // being passed to operator delete. The room must fit in 32 bits, as m_capacity does.
    void* block = ::operator new(sizeof(SerializedContentElement) + room * sizeof(ContentEntry));
    auto* node = new (block) SerializedContentElement(name);
    node->m_entries = node->OwnRoom();
    node->m_entries_in_node = true;
    node->m_capacity = static_cast<std::uint32_t>(room);
    return node;
}

void SerializedContentElement::MakeRoomForOne()
{
    if (m_size < m_capacity)
        return;
    if (m_size == std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many entries in one node");
    // Doubling keeps the number of moves low when entries arrive one by one: 0, 1, 2, 4, 8. The
    // product is formed in std::size_t because doubling a capacity of 3,000,000,000 would wrap in
    // 32 bits; Reallocate then caps it at the 32-bit maximum.
    Reallocate(m_capacity == 0 ? 1 : 2 * std::size_t(m_capacity));
}

void SerializedContentElement::AppendEntry(ContentEntry&& entry)
{
    // The entry must not be one of this node's own: growing destroys the old array before the
    // entry is read.
    MakeRoomForOne();
    new (m_entries + m_size) ContentEntry(std::move(entry));
    ++m_size;
}

void SerializedContentElement::Reallocate(std::size_t capacity)
{
    // The capacity is never cut below m_size, so no entry is lost, nor raised above what
    // m_capacity can hold. A larger request is capped silently, and the append that finds the node
    // full throws.
    capacity = std::min<std::size_t>(std::max<std::size_t>(capacity, m_size), std::numeric_limits<std::uint32_t>::max());
    // Allocating comes before any entry is touched, so a failed allocation leaves the node as it
    // was.
    auto* room = capacity == 0 ? nullptr : static_cast<ContentEntry*>(::operator new(capacity * sizeof(ContentEntry)));
    for (std::uint32_t i = 0; i < m_size; ++i) {
        new (room + i) ContentEntry(std::move(m_entries[i]));
        m_entries[i].~ContentEntry();
    }
    // Room that came with the node is part of the node's own block and cannot be freed alone. Once
    // the entries have moved out, it stays unused until the node goes.
    if (!m_entries_in_node)
        ::operator delete(m_entries);
    m_entries = room;
    m_entries_in_node = false;
    m_capacity = static_cast<std::uint32_t>(capacity);
}

void SerializedContentElement::ClearEntries() noexcept
{
    for (ContentEntry& entry : Entries())
        entry.~ContentEntry();
    m_size = 0;
    // Room inside the node keeps its capacity and can be filled again, while heap room is given
    // back and the node starts from capacity 0.
    if (!m_entries_in_node) {
        ::operator delete(m_entries);
        m_entries = nullptr;
        m_capacity = 0;
    }
}

void SerializedContentElement::ReserveEntries(std::size_t count)
{
    if (count > m_capacity)
        Reallocate(count);
}

void SerializedContentElement::ShrinkEntries()
{
    // Room inside the node is left alone, since moving the entries out would cost an allocation
    // and free nothing. With no entries left, Reallocate(0) frees the array and leaves a null
    // pointer.
    if (!m_entries_in_node && m_capacity > m_size)
        Reallocate(m_size);
}

SerializedContentElement* SerializedContentElement::StartContent(const Symbol& name)
{
    // Most nodes a writer starts hold a handful of entries: room for them comes with the node,
    // so that adding them allocates nothing more.
    constexpr std::size_t kStartRoom = 4;
    // A fifth entry makes the child move its entries to a heap array of 8.
    return StartContentWithRoom(name, kStartRoom);
}

SerializedContentElement* SerializedContentElement::StartContentWithRoom(const Symbol& name, std::size_t room)
{
    // Room is made before the child exists, so if growing throws there is no child to leak, and
    // placing the entry afterwards needs no allocation.
    MakeRoomForOne();
    auto* child = NewWithRoom(name, room);
    new (m_entries + m_size) ContentEntry(ContentEntry::MakeNode(child));
    ++m_size;
    // The parent's entry holds the reference; the caller gets a plain pointer. It stays valid
    // while the parent grows, because reallocation moves entries and not the nodes they point to.
    return child;
}

// Appends without looking for the name, so properties with the same name can stand side by side;
// FindProperty then answers the first.
#define ZEL_ADD(tag, type)                                                                         \
    void SerializedContentElement::AddProperty(const Symbol& name, const type& value)              \
    {                                                                                              \
        AppendEntry(ContentEntry::Make(name, value));                                              \
    }
ZEL_CONTENT_VALUE_TYPES(ZEL_ADD)
#undef ZEL_ADD

void SerializedContentElement::AddChild(const SmartPtr<SerializedContentElement>& child)
{
    // An empty pointer is ignored. The child is shared, not copied, and must not contain this
    // node: the walks do not detect a cycle and would not end.
    if (child)
        AppendEntry(ContentEntry::MakeNode(child.get()));
}

void SerializedContentElement::TakeEntries(std::vector<ContentEntry>& source, std::size_t first)
{
    if (first >= source.size())
        return;
    // Reserves once for the whole batch so that the appends need not grow step by step. With 2
    // entries here, 7 in source and first 4, it asks for room for 5, and source keeps its first 4.
    ReserveEntries(m_size + (source.size() - first));
    for (std::size_t i = first; i < source.size(); ++i)
        AppendEntry(std::move(source[i]));
    source.erase(source.begin() + static_cast<std::ptrdiff_t>(first), source.end());
}

SmartPtr<SerializedContentElement> SerializedContentElement::Copy() const
{
    SmartPtr<SerializedContentElement> top(new SerializedContentElement(m_name));
    top->m_open = m_open;
    // Pairs a source node with the empty copy to be filled from it. A node that occurs twice in
    // the source is copied twice, so sharing within the tree is not kept.
    std::vector<std::pair<const SerializedContentElement*, SerializedContentElement*>> work{{this, top.get()}};
    while (!work.empty()) {
        auto [source, target] = work.back();
        work.pop_back();
        target->ReserveEntries(source->m_size);
        for (const ContentEntry& entry : source->Entries()) {
            if (entry.IsNode()) {
                const SerializedContentElement* child = entry.GetNode();
                // The copy is placed in its parent now and filled later, which keeps the entries
                // in their order whatever order the work list is processed in. Its room is exactly
                // the child's size, so filling it does not reallocate.
                SerializedContentElement* copy = target->StartContentWithRoom(child->m_name, child->m_size);
                copy->m_open = child->m_open;
                work.emplace_back(child, copy);
            } else {
                target->AppendEntry(ContentEntry(entry));
            }
        }
    }
    return top;
}

void SerializedContentElement::Visit(SerializedContentVisitor& visitor) const
{
    struct Frame {
        const SerializedContentElement* node;
        std::size_t next;
    };
    visitor.StartElement(m_name, this); // the starting node is always entered
    std::vector<Frame> stack{{this, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.node->m_size) {
            // The name is copied before the pop, since frame refers to the stack element being
            // removed.
            const Symbol name = frame.node->m_name;
            stack.pop_back();
            visitor.EndElement(name);
            continue;
        }
        // next advances before the child is pushed, so the parent resumes behind it. For A holding
        // x, child B with y, then z, the visitor sees start A, x, start B, y, end B, z, end A.
        const ContentEntry& entry = frame.node->m_entries[frame.next++];
        if (const SerializedContentElement* child = entry.GetNode()) {
            if (visitor.StartElement(child->m_name, child))
                stack.push_back({child, 0});
        } else {
            entry.Dispatch(visitor);
        }
    }
}

void SerializedContentElement::VisitReleasing(SmartPtr<SerializedContentElement> top, SerializedContentVisitor& visitor)
{
    if (!top)
        return;
    struct Frame {
        SerializedContentElement* node;
        std::size_t next;
        bool owned; // the walk holds the node alone, so it may free the node's children
    };
    visitor.StartElement(top->m_name, top.get()); // the starting node is always entered
    // The parameter's own reference accounts for the 1. A caller that moves its pointer in lets
    // the walk free children as it goes; one that keeps its pointer raises the count to 2, and
    // nothing is freed early.
    std::vector<Frame> stack{{top.get(), 0, top->GetReferenceCount() == 1}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.node->m_size) {
            const Symbol name = frame.node->m_name;
            stack.pop_back();
            visitor.EndElement(name);
            // next - 1 is the parent's entry for the child just finished, as next moved on when
            // the child was pushed. Destroying it drops the parent's reference and leaves a Bool
            // in place, so m_size and the later positions hold. This must follow EndElement, when
            // the child is no longer needed.
            if (!stack.empty() && stack.back().owned)
                stack.back().node->m_entries[stack.back().next - 1].Destroy();
            continue;
        }
        ContentEntry& entry = frame.node->m_entries[frame.next++];
        if (SerializedContentElement* child = entry.GetNode()) {
            // A count of 1 is not enough by itself: below a shared node, a child with one
            // reference is still reachable by the node's other holders, so ownership has to hold
            // all the way from the top.
            const bool owned = frame.owned && child->GetReferenceCount() == 1;
            if (visitor.StartElement(child->m_name, child))
                stack.push_back({child, 0, owned});
            else if (frame.owned)
                entry.Destroy();
        } else {
            entry.Dispatch(visitor);
        }
    }
}

bool SerializedContentElement::IsSameContent(const SerializedContentElement& other) const
{
    std::vector<std::pair<const SerializedContentElement*, const SerializedContentElement*>> work{{this, &other}};
    while (!work.empty()) {
        auto [a, b] = work.back();
        work.pop_back();
        // Equal sizes are checked first because the loop below indexes both arrays by the same i.
        // Entries are matched by position, so the same properties in another order count as
        // different content.
        if (a->m_name != b->m_name || a->m_size != b->m_size)
            return false;
        for (std::size_t i = 0; i < a->m_size; ++i) {
            const ContentEntry& x = a->m_entries[i];
            const ContentEntry& y = b->m_entries[i];
            // Equal types must be known before the switch, which reads both payloads by x's type.
            if (x.GetName() != y.GetName() || x.GetType() != y.GetType())
                return false;
            bool same = true;
            switch (x.GetType()) {
#define ZEL_SAME(tag, type)                                                                        \
    case ContentValueType::tag:                                                                    \
        same = SameValue(x.Get<type>(), y.Get<type>());                                            \
        break;
                ZEL_CONTENT_VALUE_TYPES(ZEL_SAME)
#undef ZEL_SAME
            case ContentValueType::Node:
                // Children are compared later, after this node's remaining entries, so a
                // difference in a plain value here is found before any descent.
                work.emplace_back(x.GetNode(), y.GetNode());
                break;
            }
            if (!same)
                return false;
        }
    }
    return true;
}

const ContentEntry* SerializedContentElement::FindProperty(const Symbol& name) const
{
    // A linear search that skips children, so a child with the same name does not hide a property.
    // The answer points into the entry array and is valid only until the entries are moved or
    // cleared.
    for (const ContentEntry& entry : Entries())
        if (!entry.IsNode() && entry.GetName() == name)
            return &entry;
    return nullptr;
}

const SerializedContentElement* SerializedContentElement::FindChild(const Symbol& name) const
{
    // Looks at direct children only and answers the first match. The node stays owned by its
    // entry, so the caller needs a reference of its own to keep it longer.
    for (const ContentEntry& entry : Entries())
        if (entry.IsNode() && entry.GetName() == name)
            return entry.GetNode();
    return nullptr;
}

} // namespace zelk
