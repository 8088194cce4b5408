#include <zelservices/identity/ElementLookup.h>

#include <zelservices/identity/IdentityCandidates.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>
#include <zelservices/platform/services/FetchAhead.h>
#include <zelservices/platform/services/HugePages.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace zelservices {

using zelk::ConstSmartPtr;
using zelk::SmartPtr;
using zelk::Symbol;

namespace {

std::size_t Mix(std::size_t seed, std::size_t value)
{
    // Boost's hash_combine, widened to 64 bits.
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 12) + (seed >> 4));
}

template <class Parts> std::size_t SourcesHash(std::size_t seed, const Parts& parts)
{
    for (std::size_t i = 0; i < parts.count; ++i) {
        const zelhlr::GeomSourceData& source = parts.sources[i];
        for (std::size_t r = 0; r < parts.repeat; ++r)
            seed = Mix(Mix(seed, source.GetType()), source.GetID().Hash());
    }
    return Mix(seed, parts.count * parts.repeat);
}

// The filter bits of a key: three bits of one word, from another multiplicative hash than the
// slot's; the word from its high bits, the bits from the bits below them. A key may also be put
// in the word that another value chooses (FilterWordOf that value), which keys asked together
// share.
struct FilterBits {
    std::size_t word;
    std::uint64_t mask;
};
constexpr std::uint64_t kFilterMultiplier = 0xc2b2ae3d27d4eb4full;
std::size_t FilterWordOf(std::uint64_t value, unsigned shift)
{
    return static_cast<std::size_t>((value * kFilterMultiplier) >> shift);
}
FilterBits FilterBitsOf(std::uint64_t key, unsigned shift)
{
    const std::uint64_t hash = key * kFilterMultiplier;
    const std::uint64_t bits = (hash ^ (hash >> 31)) * 0xff51afd7ed558ccdull;
    return {static_cast<std::size_t>(hash >> shift),
            (std::uint64_t(1) << (bits >> 58)) | (std::uint64_t(1) << ((bits >> 52) & 63)) |
                (std::uint64_t(1) << ((bits >> 46) & 63))};
}

void Prefetch(const void* address) { zelk::fetch::Line(address); }

// The 3D instance behind an SBOM instance's id path, which the walk asks for when it gets to the
// instance, and every fill of an element below it (the fills mostly find it in the cache).
void PrefetchInstance(const zelk::illustration2d::SbomInstance2D* instance)
{
    if (instance)
        Prefetch(instance->GetInstance().get());
}

// The first four cache lines of a node: what a walk reads of it (its class, its children, an
// element's annotation id path) and most of what an element's identity is filled from.
void PrefetchNode(const zelk::illustration2d::Node2D* node) { zelk::fetch::Lines(node, 4); }

} // namespace

// ---------------------------------------------------------------------------------------------
// The filter of keys

namespace {

// The number of bits b for 2^b slots that hold that many keys at most half full.
unsigned SlotBits(std::size_t keys)
{
    unsigned bits = 1;
    while ((std::size_t(1) << bits) < 2 * keys)
        ++bits;
    return bits;
}

} // namespace

void IdentityCandidates::KeyFilter::Reset(std::size_t keys)
{
    // 2^(b - 3) words of 64 bits for 2^(b - 2) to 2^(b - 1) keys (b from SlotBits): sixteen to
    // thirty-two bits a key; about one key in a hundred that the filter does not hold gets through.
    const unsigned bits = SlotBits(keys);
    const unsigned wordBits = bits > 4 ? bits - 3 : 1;
    m_words.assign(std::size_t(1) << wordBits, 0);
    m_shift = 64 - wordBits;
}

void IdentityCandidates::KeyFilter::Insert(std::uint64_t key)
{
    const FilterBits bits = FilterBitsOf(key, m_shift);
    m_words[bits.word] |= bits.mask;
}

bool IdentityCandidates::KeyFilter::MayHold(std::uint64_t key) const
{
    if (m_words.empty())
        return false;
    const FilterBits bits = FilterBitsOf(key, m_shift);
    return (m_words[bits.word] & bits.mask) == bits.mask;
}

void IdentityCandidates::KeyFilter::Prefetch(std::uint64_t key) const
{
    if (!m_words.empty())
        zelservices::Prefetch(&m_words[FilterBitsOf(key, m_shift).word]);
}

void IdentityCandidates::KeyFilter::InsertIn(std::uint64_t word, std::uint64_t key)
{
    m_words[FilterWordOf(word, m_shift)] |= FilterBitsOf(key, m_shift).mask;
}

bool IdentityCandidates::KeyFilter::MayHoldIn(std::uint64_t word, std::uint64_t key) const
{
    if (m_words.empty())
        return false;
    const std::uint64_t mask = FilterBitsOf(key, m_shift).mask;
    return (m_words[FilterWordOf(word, m_shift)] & mask) == mask;
}

void IdentityCandidates::KeyFilter::PrefetchIn(std::uint64_t word) const
{
    if (!m_words.empty())
        zelservices::Prefetch(&m_words[FilterWordOf(word, m_shift)]);
}

// ---------------------------------------------------------------------------------------------
// Candidates by key

IdentityCandidates::IdentityCandidates() = default;
IdentityCandidates::~IdentityCandidates() = default;

IdentityCandidates::KeyKind IdentityCandidates::KeyKindOf(const BaseFindIdentityPredicate& predicate)
{
    // The exact class counts: a class derived from one of these may answer otherwise.
    const std::type_info& type = typeid(predicate);
    if (type == typeid(Identity2DPointsPredicate) || type == typeid(Identity2DVectoredPredicate))
        return KeyKind::PlaceAndSources;
    if (type == typeid(Identity2DContainingPredicate))
        return KeyKind::Place;
    // Identity2D::operator== lets types that share a bit match, so the type stays out of the key.
    if (type == typeid(Identity2DEqualityPredicate))
        return KeyKind::PathsAndSources;
    if (type == typeid(Identity2DPartEqualityPredicate))
        return KeyKind::TypeAndPart;
    if (type == typeid(Identity2DAnnoIdEqualityPredicate))
        return KeyKind::TypeAndAnno;
    return KeyKind::None;
}

// The exact class counts, as for the key. The operator() of these applies the comparison to
// the identity to find and the candidate when neither is null, as an element and a keyed
// candidate never are.
IdentityCandidates::ViewMatch IdentityCandidates::ViewMatchOf(const BaseFindIdentityPredicate& predicate)
{
    const std::type_info& type = typeid(predicate);
    if (type == typeid(Identity2DPointsPredicate))
        return &Identity2DPointsMatchOfViews;
    if (type == typeid(Identity2DVectoredPredicate))
        return &Identity2DVectoredMatchOfViews;
    if (type == typeid(Identity2DContainingPredicate))
        return &Identity2DContainingMatchOfViews;
    return nullptr;
}

namespace {

std::size_t PlaceKey(unsigned int type, std::size_t sbomPathHash, std::size_t annoPathHash)
{
    return Mix(Mix(std::hash<unsigned int>()(type), sbomPathHash), annoPathHash);
}

} // namespace

IdentityCandidates::KeyParts IdentityCandidates::PartsOf(const IdentityView& identity)
{
    KeyParts parts;
    parts.type = identity.type;
    parts.sbom_hash = identity.sbom_path->Hash();
    parts.anno_hash = identity.anno_path->Hash();
    parts.part_hash = Identity2D::PartIDPathOf(*identity.sbom_path, *identity.anno_path).Hash();
    parts.sources = identity.sources.data();
    parts.count = identity.sources.size();
    parts.repeat = identity.repeat;
    return parts;
}

const zelk::illustration2d::Polyline2D* IdentityCandidates::LineOfKnownFill(const Element2D& element)
{
    // A polyline fills its element's identity, its points, and its records as many times as
    // IdentitySourceRepeat says (Polyline2D::FillIdentity). A class derived from it may fill
    // otherwise.
    return typeid(element) == typeid(zelk::illustration2d::Polyline2D)
               ? static_cast<const zelk::illustration2d::Polyline2D*>(&element)
               : nullptr;
}

bool IdentityCandidates::ViewOf(const Element2D& element, IdentityView& view)
{
    const zelk::illustration2d::Polyline2D* line = LineOfKnownFill(element);
    if (!line)
        return false;
    view.type = line->GetTypeBit();
    view.sbom_path = &line->GetEnclosingSbomIDPath();
    view.anno_path = &line->GetAnnotationIDPath();
    view.sources = line->GetGeomSourceData();
    view.repeat = line->IdentitySourceRepeat();
    view.points = line->GetPoints();
    return true;
}

std::size_t IdentityCandidates::KeyOf(KeyKind kind, const KeyParts& parts)
{
    // 0 marks a free slot of the group table; a key that hashes to it shares the group of 1.
    const std::size_t key = HashOf(kind, parts);
    return key != 0 ? key : 1;
}

std::size_t IdentityCandidates::HashOf(KeyKind kind, const KeyParts& parts)
{
    const std::size_t type = std::hash<unsigned int>()(parts.type);
    switch (kind) {
    case KeyKind::Place:
        return PlaceKey(parts.type, parts.sbom_hash, parts.anno_hash);
    case KeyKind::PlaceAndSources:
        return SourcesHash(HashOf(KeyKind::Place, parts), parts);
    case KeyKind::PathsAndSources:
        return SourcesHash(Mix(parts.sbom_hash, parts.anno_hash), parts);
    case KeyKind::TypeAndPart:
        return Mix(type, parts.part_hash);
    case KeyKind::TypeAndAnno:
        return Mix(type, parts.anno_hash);
    case KeyKind::None:
        break;
    }
    return 0;
}

std::uint64_t IdentityCandidates::PlaceOf(unsigned int typeBit, std::size_t sbomPathHash,
                                          std::size_t annoPathHash) const
{
    return m_type_required ? PlaceKey(typeBit, sbomPathHash, annoPathHash) : Mix(sbomPathHash, annoPathHash);
}

// The filter may let a place through that no candidate has: its element then fills its identity
// and finds no group, as it would without it.
bool IdentityCandidates::MayName(unsigned int typeBit, std::size_t sbomPathHash, std::size_t annoPathHash) const
{
    if (!m_paths_required)
        return true;
    const std::uint64_t place = PlaceOf(typeBit, sbomPathHash, annoPathHash);
    return m_places.MayHoldIn(PlaceWordOf(sbomPathHash, place), place);
}

std::uint64_t IdentityCandidates::PlaceWordOf(std::size_t sbomPathHash, std::uint64_t place)
{
    return sbomPathHash != Symbol().Hash() ? sbomPathHash : place;
}

void IdentityCandidates::PrefetchPlacesOf(std::size_t sbomPathHash) const
{
    if (m_paths_required && sbomPathHash != Symbol().Hash())
        m_places.PrefetchIn(sbomPathHash);
}

void IdentityCandidates::Build(Candidates candidates, const BaseFindIdentityPredicate& predicate,
                               bool indexed)
{
    m_key_kind = indexed ? KeyKindOf(predicate) : KeyKind::None;
    m_view_match = indexed ? ViewMatchOf(predicate) : nullptr;
    m_candidates.clear();
    m_groups.clear();
    m_group_keys.Reset(0);
    m_places.Reset(0);
    m_added = 0;
    // These predicates answer false unless both id paths are equal, and the first two unless the
    // types are equal too.
    m_type_required = m_key_kind == KeyKind::Place || m_key_kind == KeyKind::PlaceAndSources;
    m_paths_required = m_type_required || m_key_kind == KeyKind::PathsAndSources;
    if (m_key_kind == KeyKind::None) {
        m_candidates.assign(std::make_move_iterator(candidates.begin()), std::make_move_iterator(candidates.end()));
        return;
    }
    std::size_t kept = 0;
    for (const Candidate& candidate : candidates)
        kept += candidate.identity ? 1 : 0;
    // The keys first, read in the candidates' order; then the filters and the slots, each
    // fetched some candidates ahead: large ones are mostly out of the cache.
    constexpr std::size_t kAhead = 8;
    struct Keys {
        std::uint64_t group;
        std::uint64_t place;
        std::uint64_t placeWord;
        Candidate* candidate;
    };
    List<Keys> keyed;
    keyed.reserve(kept);
    for (Candidate& candidate : candidates) {
        if (!candidate.identity)
            continue;
        const Identity2D& identity = *candidate.identity;
        const std::size_t sbomPathHash = identity.GetSbomIDPath().Hash();
        const std::uint64_t place = PlaceOf(identity.GetType(), sbomPathHash, identity.GetAnnoIDPath().Hash());
        keyed.push_back({KeyOf(m_key_kind, identity), place, PlaceWordOf(sbomPathHash, place), &candidate});
    }
    if (m_paths_required) {
        m_places.Reset(kept);
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            if (i + kAhead < keyed.size())
                m_places.PrefetchIn(keyed[i + kAhead].placeWord);
            m_places.InsertIn(keyed[i].placeWord, keyed[i].place);
        }
    }
    // Counted into the slots first, then placed: each group's run, in the given order.
    // The table is made large enough first, so that the groups stay where they are.
    m_groups.reserve(kept);
    m_group_keys.Reset(kept);
    List<Group*> slots(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (i + kAhead < keyed.size()) {
            m_groups.Prefetch(keyed[i + kAhead].group);
            m_group_keys.Prefetch(keyed[i + kAhead].group);
        }
        m_group_keys.Insert(keyed[i].group);
        slots[i] = m_groups.TryEmplace(keyed[i].group, Group()).first;
        ++slots[i]->count;
    }
    // Each group's begin runs through it while it is placed, and comes back after.
    std::uint32_t begin = 0;
    m_groups.ForEach([&](std::uint64_t, Group& group) {
        group.begin = begin;
        begin += group.count;
    });
    m_candidates.resize(kept);
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (i + kAhead < keyed.size())
            Prefetch(&m_candidates[slots[i + kAhead]->begin]);
        m_candidates[slots[i]->begin++] = std::move(*keyed[i].candidate);
    }
    m_groups.ForEach([](std::uint64_t, Group& group) { group.begin -= group.count; });
}

void IdentityCandidates::Fill(Pending& pending, const Element2D& element, bool identity)
{
    pending.element = &element;
    pending.cold = false;
    // Only the key is needed when the element is compared later: where its class is known, the
    // key is taken from the element, without copying its points or counting its sources' names,
    // which lie out of the cache in a large figure.
    IdentityView view;
    if (!identity && ViewOf(element, view)) {
        m_added_parts = PartsOf(view);
    } else {
        // Every element's fill starts with Element2D's, which sets each field (the lists keep
        // their room): the identity is what a new one filled would be, without emptying it
        // first, so that id paths and sources the previous element shared are not counted down
        // and up again.
        element.FillIdentity(m_visited);
        m_added_parts = PartsOf(m_visited);
    }
    pending.begin = pending.end = 0;
    if (m_key_kind == KeyKind::None) {
        pending.probe = false;
        pending.end = static_cast<std::uint32_t>(m_candidates.size());
        m_added_may_have_key = true;
        return;
    }
    pending.key = KeyOf(m_key_kind, m_added_parts);
    pending.probe = m_group_keys.MayHold(pending.key);
    m_added_may_have_key = pending.probe;
    if (pending.probe)
        m_groups.Prefetch(pending.key);
}

void IdentityCandidates::SetKey(Pending& pending, const Element2D& element, std::uint64_t key)
{
    pending.element = &element;
    pending.begin = pending.end = 0;
    pending.key = key;
    pending.probe = m_group_keys.MayHold(key);
    m_added_may_have_key = pending.probe;
    // The element was filled long ago: it is fetched again for the fill at its comparison.
    pending.cold = pending.probe;
    if (pending.probe) {
        m_groups.Prefetch(key);
        PrefetchNode(&element);
    }
}

void IdentityCandidates::Probe(Pending& pending)
{
    if (!pending.probe)
        return;
    pending.probe = false;
    if (const Group* group = m_groups.Find(pending.key)) {
        pending.begin = group->begin;
        pending.end = group->begin + group->count;
        zelservices::Prefetch(&m_candidates[pending.begin]);
    }
}

void IdentityCandidates::FetchCandidates(const Pending& pending) const
{
    if (m_key_kind == KeyKind::None)
        return;
    for (std::uint32_t at = pending.begin; at != pending.end; ++at)
        zelservices::Prefetch(m_candidates[at].identity.get());
    if (pending.cold && pending.begin != pending.end) {
        zelservices::Prefetch(pending.element->GetGeomSourceData().data());
        if (m_view_match) // a line of known fill is compared over its points
            if (const zelk::illustration2d::Polyline2D* line = LineOfKnownFill(*pending.element))
                zelservices::Prefetch(line->GetPoints().data());
        if (const zelk::illustration2d::SbomInstance2D* instance = pending.element->GetEnclosingSbomInstance())
            zelservices::Prefetch(&instance->GetInstance());
    }
}

void IdentityCandidates::FetchContent(const Pending& pending) const
{
    if (m_key_kind == KeyKind::None)
        return;
    for (std::uint32_t at = pending.begin; at != pending.end; ++at) {
        const Identity2D& identity = *m_candidates[at].identity;
        zelservices::Prefetch(identity.GetPoints().data());
        zelservices::Prefetch(identity.GetSourceReference().data());
    }
    if (pending.cold && pending.begin != pending.end) {
        // Only a fill reads the records that the sources name (it counts them).
        if (FillsIdentity(*pending.element))
            for (const zelhlr::GeomSourceData& source : pending.element->GetGeomSourceData())
                zelk::fetch::SymbolEntry(source.GetID());
        PrefetchInstance(pending.element->GetEnclosingSbomInstance());
    }
}

// ---------------------------------------------------------------------------------------------
// Walks that skip what no candidate can name

namespace {

// Whether a candidate may name an element (IdentityCandidates::MayName), asked element after
// element: the elements of one instance mostly share their type and annotation id path, so the
// filter's answer for the last place asked is kept.
class NamablePlaces {
public:
    explicit NamablePlaces(const IdentityCandidates& candidates) : m_candidates(candidates) {}

    // For an element of this type bit within an SBOM instance of that id path hash (of the empty
    // path outside all).
    bool MayBeNamed(const Element2D& element, unsigned int type, std::size_t sbomPathHash)
    {
        // A legacy annotation element without an id path of its own takes its annotation's.
        const Symbol& annoPath = element.GetAnnotationIDPath();
        if ((type & Element2D::AnnotationTypeBit) != 0 && annoPath.empty())
            return true;
        const std::size_t annoPathHash = annoPath.Hash();
        if (!m_asked || type != m_type || sbomPathHash != m_sbom_hash || annoPathHash != m_anno_hash) {
            m_asked = true;
            m_type = type;
            m_sbom_hash = sbomPathHash;
            m_anno_hash = annoPathHash;
            m_may = m_candidates.MayName(type, sbomPathHash, annoPathHash);
        }
        return m_may;
    }

private:
    const IdentityCandidates& m_candidates;
    bool m_asked = false;
    unsigned int m_type = 0;
    std::size_t m_sbom_hash = 0;
    std::size_t m_anno_hash = 0;
    bool m_may = false;
};

// Walks root and the elements below it in the order of root->Accept, going below an element
// only when its type bit meets the mask, and calls onElement(element, SBOM id path hash) for the
// elements that a candidate may name. The enclosing SBOM instance is followed down the walk
// instead of being looked up for each element.
template <class OnElement>
void WalkNamable(const SmartPtr<Element2D>& root, unsigned int typeMask, const IdentityCandidates& candidates,
                 OnElement&& onElement)
{
    if (!root || candidates.Empty())
        return;
    // What a node inherits from above it: the hash of the nearest SBOM instance's id path (of the
    // empty path outside every instance).
    auto sbomHashOf = [](const zelk::illustration2d::SbomInstance2D* instance) {
        return instance ? instance->GetIDPath().Hash() : Symbol().Hash();
    };
    NamablePlaces places(candidates);
    std::vector<std::pair<zelk::illustration2d::Node2D*, std::size_t>> work;
    work.emplace_back(root.get(), sbomHashOf(root->GetEnclosingSbomInstance()));
    // The walk costs what fetching its nodes costs: the nodes a few steps down the stack are
    // fetched ahead, then the lists of their children (and an instance's 3D instance), then the
    // children, which come next once their parent is reached.
    constexpr std::size_t kNodesAhead = 16;
    constexpr std::size_t kChildrenAhead = 8;
    constexpr std::size_t kChildrenAheadOfParent = 4;
    while (!work.empty()) {
        auto [node, sbomHash] = work.back();
        work.pop_back();
        if (work.size() >= kNodesAhead)
            PrefetchNode(work[work.size() - kNodesAhead].first);
        if (work.size() >= kChildrenAhead) {
            const zelk::illustration2d::Node2D* later = work[work.size() - kChildrenAhead].first;
            const auto& children = later->GetChildren();
            Prefetch(children.data());
            // Only a node with children may be an instance that elements are filled below.
            if (!children.empty())
                if (const Element2D* element = later->AsElement();
                    element && (element->GetTypeBit() & Element2D::SbomInstanceTypeBit) != 0)
                    PrefetchInstance(static_cast<const zelk::illustration2d::SbomInstance2D*>(element));
        }
        if (work.size() >= kChildrenAheadOfParent) {
            const zelk::illustration2d::Node2D* parent = work[work.size() - kChildrenAheadOfParent].first;
            const auto& later = parent->GetChildren();
            for (std::size_t i = 0; i < later.size() && i < kNodesAhead; ++i)
                PrefetchNode(later[i].get());
            // The filter's word for the places of an instance's elements, which they are asked in.
            if (!later.empty())
                if (const Element2D* element = parent->AsElement();
                    element && (element->GetTypeBit() & Element2D::SbomInstanceTypeBit) != 0)
                    candidates.PrefetchPlacesOf(
                        sbomHashOf(static_cast<const zelk::illustration2d::SbomInstance2D*>(element)));
        }
        bool below = true;
        if (Element2D* element = node->AsElement()) {
            const unsigned int type = element->GetTypeBit();
            if ((type & Element2D::SbomInstanceTypeBit) != 0)
                if (const auto* instance = dynamic_cast<const zelk::illustration2d::SbomInstance2D*>(element))
                    sbomHash = sbomHashOf(instance);
            if (places.MayBeNamed(*element, type, sbomHash))
                onElement(*element, sbomHash);
            below = (type & typeMask) != 0;
        }
        if (!below)
            continue;
        const auto& children = node->GetChildren();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            work.emplace_back(child->get(), sbomHash);
    }
}

// Sorts the objects by address, in time linear in their number: a radix sort over the bits in
// which the addresses differ, eleven at a time. A large match hands over many identities, and
// sorting them by comparisons had grown to a good part of it.
template <class T> void SortByAddress(std::vector<T*>& objects)
{
    constexpr std::size_t kFew = 512;
    if (objects.size() < kFew) {
        std::sort(objects.begin(), objects.end(), std::less<T*>());
        return;
    }
    auto address = [](const T* object) { return reinterpret_cast<std::uintptr_t>(object); };
    std::uintptr_t low = address(objects.front());
    for (const T* object : objects)
        low = std::min(low, address(object));
    std::uintptr_t differing = 0;
    for (const T* object : objects)
        differing |= address(object) - low;
    if (differing == 0)
        return; // one object, given many times
    constexpr unsigned kDigitBits = 11;
    constexpr std::uintptr_t kDigitMask = (std::uintptr_t(1) << kDigitBits) - 1;
    const auto first = static_cast<unsigned>(std::countr_zero(differing));
    const auto last = static_cast<unsigned>(std::bit_width(differing));
    std::vector<T*> sorted(objects.size());
    std::vector<std::size_t> starts(kDigitMask + 1);
    for (unsigned shift = first; shift < last; shift += kDigitBits) {
        auto digit = [&](const T* object) { return ((address(object) - low) >> shift) & kDigitMask; };
        std::fill(starts.begin(), starts.end(), 0);
        for (const T* object : objects)
            ++starts[digit(object)];
        std::size_t start = 0;
        for (std::size_t& count : starts)
            start += std::exchange(count, start);
        for (T* object : objects)
            sorted[starts[digit(object)]++] = object;
        objects.swap(sorted);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// One set of identities

// Per key kind of a later pass, the elements in walk order with their keys of that kind: the key
// of its identity in the index of that pass. A later pass of the recording finder's own kind
// looks for identities that the recording finder's index held, so its list is narrowed to the
// elements whose key that index may have had (narrowed); at most one list is, so that another
// holds every element.
namespace {

// A list that grows at its end in blocks of a fixed size, which it never moves: a figure's record
// runs to millions of entries, and a vector of them, grown by doubling, copied each one again
// and, past the system allocator's largest pooled size, took fresh pages from the system at
// every match. The first blocks come from the memory the allocator keeps; a longer list carves
// the rest from list memory (HugePages.h), which a later match takes again as it is, where
// the allocator gave its memory back to the system and every match faulted it in anew.
template <class T> class BlockList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    BlockList() = default;
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;
    ~BlockList()
    {
        for (void* chunk : m_chunks)
            zelk::FreeList(chunk, kChunkBytes);
    }

    std::size_t size() const { return m_size; }
    const T& operator[](std::size_t at) const { return m_blocks[at >> kBlockBits][at & kBlockMask]; }
    void push_back(const T& value)
    {
        if ((m_size & kBlockMask) == 0 && (m_size >> kBlockBits) == m_blocks.size())
            AddBlock();
        m_blocks[m_size >> kBlockBits][m_size & kBlockMask] = value;
        ++m_size;
    }

private:
    static constexpr unsigned kBlockBits = 12;
    static constexpr std::size_t kBlock = std::size_t(1) << kBlockBits;
    static constexpr std::size_t kBlockMask = kBlock - 1;
    static constexpr std::size_t kBlockBytes = kBlock * sizeof(T);
    // Blocks from the allocator before the first chunk (a short list takes no chunk), and the
    // chunks' size, a whole number of blocks.
    static constexpr std::size_t kHeapBlocks = 8;
    static constexpr std::size_t kChunkBytes = zelk::kHugePageBytes / kBlockBytes * kBlockBytes;
    static_assert(kChunkBytes >= kBlockBytes);

    void AddBlock()
    {
        if (m_blocks.size() < kHeapBlocks) {
            m_heap_blocks.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
            m_blocks.push_back(m_heap_blocks.back().get());
            return;
        }
        if (m_chunk_left == 0) {
            m_blocks.reserve(m_blocks.size() + 1); // so that the chunk is not lost if this throws
            m_chunks.reserve(m_chunks.size() + 1);
            m_chunk_next = static_cast<char*>(zelk::AllocateList(kChunkBytes));
            m_chunks.push_back(m_chunk_next);
            m_chunk_left = kChunkBytes / kBlockBytes;
        }
        m_blocks.push_back(::new (m_chunk_next) T[kBlock]);
        m_chunk_next += kBlockBytes;
        --m_chunk_left;
    }

    std::vector<T*> m_blocks;
    std::vector<std::unique_ptr<T[]>> m_heap_blocks;
    std::vector<void*> m_chunks;
    char* m_chunk_next = nullptr;
    std::size_t m_chunk_left = 0;
    std::size_t m_size = 0;
};

} // namespace

struct FindElementsFromIds::FilledRecord {
    struct Filled {
        const Element2D* element;
        std::uint64_t key;
    };
    IdentityCandidates::KeyKind kinds[2];
    BlockList<Filled> filled[2];
    bool narrowed[2] = {false, false};
};

FindElementsFromIds::FindElementsFromIds(const SmartPtr<Identity2D>& identity, BaseFindIdentityPredicate& predicate,
                                         unsigned int typeMask)
    : FindElementsFromIds(std::vector<SmartPtr<Identity2D>>{identity}, predicate, typeMask, true)
{
}

FindElementsFromIds::FindElementsFromIds(const std::vector<SmartPtr<Identity2D>>& identities,
                                         BaseFindIdentityPredicate& predicate, unsigned int typeMask)
    : FindElementsFromIds(identities, predicate, typeMask, true)
{
}

FindElementsFromIds::FindElementsFromIds(const std::vector<SmartPtr<Identity2D>>& identities,
                                         BaseFindIdentityPredicate& predicate, unsigned int typeMask, bool indexed)
    : BaseElementVisitor(false),
      m_predicate(predicate),
      m_type_mask(typeMask),
      m_indexed(indexed),
      m_candidates(std::make_unique<IdentityCandidates>())
{
    // The objects are sorted before they are counted, so that the counts are taken in address
    // order rather than in the caller's (a large set is mostly out of the cache).
    std::vector<Identity2D*> objects;
    objects.reserve(identities.size());
    for (const SmartPtr<Identity2D>& identity : identities)
        objects.push_back(identity.get());
    SortByAddress(objects);
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
    m_wanted.reserve(objects.size());
    for (Identity2D* object : objects)
        m_wanted.emplace_back(object);
    m_found.assign(m_wanted.size(), false);
}

FindElementsFromIds::FindElementsFromIds(const FindElementsFromIds& other)
    : BaseElementVisitor(other),
      m_wanted(other.m_wanted),
      m_found(other.m_found),
      m_found_count(other.m_found_count),
      m_found_elements(other.m_found_elements),
      m_predicate(other.m_predicate),
      m_type_mask(other.m_type_mask),
      m_indexed(other.m_indexed),
      m_candidates(std::make_unique<IdentityCandidates>())
{
}

FindElementsFromIds::~FindElementsFromIds() = default;

void FindElementsFromIds::BuildCandidates()
{
    IdentityCandidates::Candidates candidates;
    candidates.reserve(m_wanted.size());
    for (std::size_t tag = 0; tag < m_wanted.size(); ++tag)
        candidates.push_back({ConstSmartPtr<Identity2D>(m_wanted[tag]), tag});
    m_candidates->Build(std::move(candidates), m_predicate, m_indexed);
    m_built = true;
}

void FindElementsFromIds::Found(std::size_t tag)
{
    if (!m_found[tag]) {
        m_found[tag] = true;
        ++m_found_count;
    }
}

bool FindElementsFromIds::Visit(const SmartPtr<Element2D>& element)
{
    if (!element)
        return false;
    if (!m_built)
        BuildCandidates();
    bool appended = false;
    m_candidates->ForEachMatch(*element, m_predicate, [&](std::size_t tag) {
        if (!appended) {
            m_found_elements.push_back(element);
            appended = true;
        }
        Found(tag);
    });
    return (element->GetTypeBit() & m_type_mask) != 0;
}

void FindElementsFromIds::Walk(const SmartPtr<Element2D>& root) { Walk(root, nullptr); }

template <class OnMatch> void FindElementsFromIds::Add(const Element2D& element, OnMatch& onMatch)
{
    m_candidates->Add(element, m_predicate, onMatch);
}

namespace {

// What a finder's own walks do with a match: the element is appended at its first (its
// comparisons come one after another), and the identity marked found.
template <class OnFound> auto AppendOnce(std::vector<SmartPtr<Element2D>>& elements, OnFound onFound)
{
    return [&elements, onFound, appended = static_cast<const Element2D*>(nullptr)](const Element2D& element,
                                                                                 std::size_t tag) mutable {
        if (appended != &element) {
            elements.emplace_back(const_cast<Element2D*>(&element));
            appended = &element;
        }
        onFound(tag);
    };
}

} // namespace

void FindElementsFromIds::Walk(const SmartPtr<Element2D>& root, FilledRecord* record)
{
    if (!m_built)
        BuildCandidates();
    auto onMatch = AppendOnce(m_found_elements, [this](std::size_t tag) { Found(tag); });
    if (record) {
        record->narrowed[0] = record->kinds[0] == m_candidates->GetKeyKind();
        record->narrowed[1] = record->kinds[1] == m_candidates->GetKeyKind() && !record->narrowed[0];
    }
    auto add = [&](Element2D& element) {
        Add(element, onMatch);
        if (record)
            for (std::size_t which = 0; which < 2; ++which)
                if (!record->narrowed[which] || m_candidates->AddedMayHaveKey())
                    record->filled[which].push_back({&element, m_candidates->KeyOfAdded(record->kinds[which])});
    };
    // An element is added some elements after the walk met it, in the same order: meanwhile its
    // list of sources is fetched, then the symbols they name, where a fill reads and counts them.
    constexpr std::size_t kFetchSymbolsAfter = 4;
    constexpr std::size_t kAddAfter = 8;
    constexpr std::size_t kWaiting = 16; // a power of two above kAddAfter
    Element2D* waiting[kWaiting];
    std::size_t met = 0;
    WalkNamable(root, m_type_mask, *m_candidates, [&](Element2D& element, std::size_t) {
        waiting[met % kWaiting] = &element;
        Prefetch(element.GetGeomSourceData().data());
        if (met >= kFetchSymbolsAfter)
            if (const Element2D* fetched = waiting[(met - kFetchSymbolsAfter) % kWaiting];
                m_candidates->FillsIdentity(*fetched))
                for (const zelhlr::GeomSourceData& source : fetched->GetGeomSourceData())
                    zelk::fetch::SymbolEntry(source.GetID());
        if (met >= kAddAfter)
            add(*waiting[(met - kAddAfter) % kWaiting]);
        ++met;
    });
    for (std::size_t at = met > kAddAfter ? met - kAddAfter : 0; at < met; ++at)
        add(*waiting[at % kWaiting]);
    m_candidates->Finish(m_predicate, onMatch);
}

void FindElementsFromIds::WalkRecorded(const FilledRecord& record, std::size_t which)
{
    if (!m_built)
        BuildCandidates();
    if (m_candidates->Empty())
        return;
    auto onMatch = AppendOnce(m_found_elements, [this](std::size_t tag) { Found(tag); });
    constexpr std::size_t kAhead = 8;
    if (m_candidates->GetKeyKind() != record.kinds[which]) {
        // Keyed otherwise: every element fills its identity again, each fetched ahead of its
        // turn, from a list that holds them all.
        const auto& all = record.filled[record.narrowed[which] ? 1 - which : which];
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (i + kAhead < all.size())
                PrefetchNode(all[i + kAhead].element);
            Add(*all[i].element, onMatch);
        }
    } else {
        const auto& filled = record.filled[which];
        // Only the elements whose keys the index has fill their identities. Most keys are turned
        // away by the filter at once, so it is fetched many keys ahead.
        constexpr std::size_t kKeysAhead = 32;
        for (std::size_t i = 0; i < filled.size(); ++i) {
            if (i + kKeysAhead < filled.size())
                m_candidates->PrefetchKey(filled[i + kKeysAhead].key);
            if (m_candidates->MayHaveKey(filled[i].key))
                m_candidates->AddKeyed(*filled[i].element, filled[i].key, m_predicate, onMatch);
        }
    }
    m_candidates->Finish(m_predicate, onMatch);
}

bool FindElementsFromIds::AllElementsFound(std::vector<SmartPtr<Identity2D>>& unfound) const
{
    if (m_found_count == m_wanted.size())
        return true;
    for (std::size_t tag = 0; tag < m_wanted.size(); ++tag)
        if (!m_found[tag])
            unfound.push_back(m_wanted[tag]);
    return false;
}

SmartPtr<Element2D> FindElementsFromIds::TakeElement()
{
    if (m_found_elements.size() != 1)
        return nullptr;
    SmartPtr<Element2D> element = std::move(m_found_elements.front());
    m_found_elements.clear();
    return element;
}

void FindElementsFromIds::TakeElements(std::vector<SmartPtr<Element2D>>& elements)
{
    elements.insert(elements.end(), std::make_move_iterator(m_found_elements.begin()),
                    std::make_move_iterator(m_found_elements.end()));
    m_found_elements.clear();
}

// ---------------------------------------------------------------------------------------------
// Several sets of identities

FindElementsFromIdSets::FindElementsFromIdSets(const std::vector<std::vector<SmartPtr<Identity2D>>>& identitySets,
                                               BaseFindIdentityPredicate& predicate, unsigned int typeMask)
    : BaseElementVisitor(false),
      m_predicate(predicate),
      m_type_mask(typeMask),
      m_candidates(std::make_unique<IdentityCandidates>()),
      m_found(identitySets.size()),
      m_appended_at(identitySets.size(), 0)
{
    // Every (identity, set) pair once, grouped by identity object.
    std::vector<std::pair<SmartPtr<Identity2D>, std::size_t>> pairs;
    std::size_t total = 0;
    for (const std::vector<SmartPtr<Identity2D>>& identities : identitySets)
        total += identities.size();
    pairs.reserve(total);
    for (std::size_t set = 0; set < identitySets.size(); ++set)
        for (const SmartPtr<Identity2D>& identity : identitySets[set])
            pairs.emplace_back(identity, set);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

    IdentityCandidates::Candidates candidates;
    m_set_numbers.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i == 0 || pairs[i].first != pairs[i - 1].first) {
            candidates.push_back({ConstSmartPtr<Identity2D>(pairs[i].first), m_identities.size()});
            m_sets_begin.push_back(m_set_numbers.size());
            m_identities.push_back(pairs[i].first);
        }
        m_set_numbers.push_back(pairs[i].second);
    }
    m_sets_begin.push_back(m_set_numbers.size());
    m_candidates->Build(std::move(candidates), m_predicate, true);
}

FindElementsFromIdSets::~FindElementsFromIdSets() = default;

bool FindElementsFromIdSets::Visit(const SmartPtr<Element2D>& element)
{
    if (!element)
        return false;
    Collect(*element);
    return (element->GetTypeBit() & m_type_mask) != 0;
}

void FindElementsFromIdSets::Collect(Element2D& element)
{
    const std::size_t visit = ++m_visits;
    m_candidates->ForEachMatch(element, m_predicate, [&](std::size_t tag) {
        for (std::size_t at = m_sets_begin[tag]; at != m_sets_begin[tag + 1]; ++at) {
            const std::size_t set = m_set_numbers[at];
            if (m_appended_at[set] != visit) {
                m_appended_at[set] = visit;
                m_found[set].emplace_back(&element);
            }
        }
    });
}

void FindElementsFromIdSets::Walk(const SmartPtr<Element2D>& root)
{
    WalkNamable(root, m_type_mask, *m_candidates, [this](Element2D& element, std::size_t) { Collect(element); });
}

void FindElementsFromIdSets::TakeElements(std::size_t set, std::vector<SmartPtr<Element2D>>& elements)
{
    if (set >= m_found.size())
        return;
    std::vector<SmartPtr<Element2D>>& found = m_found[set];
    elements.insert(elements.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    found.clear();
}

// The points, vectored and containing predicates all require equal type and id paths, and each
// pass looks for identities the one before left: the elements the first pass had fill their
// identities are all a later one can find, and the first pass keeps the keys that the later
// passes' indexes give them.
struct FindElementsFromIdsPasses {
    struct Record {
        std::size_t pass = 0;
        FindElementsFromIds::FilledRecord filled{
            {IdentityCandidates::KeyKindOf(Identity2DVectoredPredicate()),
             IdentityCandidates::KeyKindOf(Identity2DContainingPredicate())},
            {}};
    };
    static void Run(FindElementsFromIds& finder, const SmartPtr<Element2D>& root, Record& record)
    {
        if (record.pass == 0)
            finder.Walk(root, &record.filled);
        else
            finder.WalkRecorded(record.filled, record.pass - 1);
        ++record.pass;
    }
};

namespace {

// One pass: a finder of the given class over identities; its elements join found, the identities
// it left are answered in left (which it replaces). Answers whether it found them all. The
// straightforward finder is visited, as a host's walk would visit it; the indexed one walks on
// its own, the first pass recording the elements it had fill their identity, the later passes
// (whose identities are among the first's, with predicates of the same key) going over those.
template <class Finder>
bool RunPass(const std::vector<SmartPtr<Identity2D>>& identities, BaseFindIdentityPredicate& predicate,
             const SmartPtr<Element2D>& root, std::vector<SmartPtr<Element2D>>& found,
             std::vector<SmartPtr<Identity2D>>& left, FindElementsFromIdsPasses::Record& record)
{
    SmartPtr<Finder> finder = zelk::MakeSmart<Finder>(identities, predicate, Element2D::AllTypes);
    if constexpr (std::is_same_v<Finder, FindElementsFromIds>)
        FindElementsFromIdsPasses::Run(*finder, root, record);
    else if (root)
        root->Accept(*finder);
    finder->TakeElements(found);
    left.clear();
    return finder->AllElementsFound(left);
}

// Marks, for the identities still unmarked, those the pass found (those not left) with its pass.
void MarkPass(const std::vector<SmartPtr<Identity2D>>& identities, const std::vector<SmartPtr<Identity2D>>& left,
              IdentityMatchPass pass, std::vector<IdentityMatchPass>* passes)
{
    if (!passes)
        return;
    const std::set<SmartPtr<Identity2D>> unfound(left.begin(), left.end());
    for (std::size_t i = 0; i < identities.size(); ++i)
        if ((*passes)[i] == IdentityMatchPass::None && identities[i] && !unfound.count(identities[i]))
            (*passes)[i] = pass;
}

template <class Finder>
bool MatchInPasses(const std::vector<SmartPtr<Identity2D>>& identities, const SmartPtr<Element2D>& root,
                   std::vector<SmartPtr<Element2D>>& elements, std::vector<SmartPtr<Identity2D>>& unmatched,
                   std::vector<IdentityMatchPass>* passes)
{
    if (passes)
        passes->assign(identities.size(), IdentityMatchPass::None);
    std::vector<SmartPtr<Element2D>> found;
    std::vector<SmartPtr<Identity2D>> left;
    FindElementsFromIdsPasses::Record record;
    Identity2DPointsPredicate points;
    bool all = RunPass<Finder>(identities, points, root, found, left, record);
    MarkPass(identities, left, IdentityMatchPass::Exact, passes);
    if (!all) {
        Identity2DVectoredPredicate vectored;
        const std::vector<SmartPtr<Identity2D>> wanted = std::move(left);
        all = RunPass<Finder>(wanted, vectored, root, found, left, record);
        MarkPass(identities, left, IdentityMatchPass::Vectored, passes);
    }
    if (!all) {
        Identity2DContainingPredicate containing;
        const std::vector<SmartPtr<Identity2D>> wanted = std::move(left);
        all = RunPass<Finder>(wanted, containing, root, found, left, record);
        MarkPass(identities, left, IdentityMatchPass::Containing, passes);
    }
    elements.insert(elements.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    // What the caller already held in unmatched stays; the passes worked on their own list.
    unmatched.insert(unmatched.end(), std::make_move_iterator(left.begin()), std::make_move_iterator(left.end()));
    return all;
}

} // namespace

bool MatchElementsToIds::Match(const std::vector<SmartPtr<Identity2D>>& identities, const SmartPtr<Element2D>& root,
                               std::vector<SmartPtr<Element2D>>& elements,
                               std::vector<SmartPtr<Identity2D>>& unmatched)
{
    return MatchInPasses<FindElementsFromIds>(identities, root, elements, unmatched, nullptr);
}

bool MatchElementsToIds::Match(const std::vector<SmartPtr<Identity2D>>& identities, const SmartPtr<Element2D>& root,
                               std::vector<SmartPtr<Element2D>>& elements,
                               std::vector<SmartPtr<Identity2D>>& unmatched, std::vector<IdentityMatchPass>& passes)
{
    return MatchInPasses<FindElementsFromIds>(identities, root, elements, unmatched, &passes);
}

bool StraightforwardMatchElementsToIds::Match(const std::vector<SmartPtr<Identity2D>>& identities,
                                              const SmartPtr<Element2D>& root,
                                              std::vector<SmartPtr<Element2D>>& elements,
                                              std::vector<SmartPtr<Identity2D>>& unmatched)
{
    return MatchInPasses<StraightforwardFindElementsFromIds>(identities, root, elements, unmatched, nullptr);
}

} // namespace zelservices
