/*
 * Finds the elements that answer to stored identities by walking an element tree. On the first
 * visited element the finder groups its wanted identities by a hash key that suits the predicate;
 * a visit then fills one reused identity, looks up the group of its key and lets the predicate
 * decide within that group. The match runs up to three such walks, from the strictest predicate to
 * the loosest, and hands on just the identities still unmatched. Candidates point at entries of
 * the finder's own wanted set, so entries must not leave that set once the first element has been
 * visited.
 */
#include "identity/ElementLookup.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <typeinfo>
#include <utility>

namespace zelservices {

using zelk::ConstSmartPtr;
using zelk::SmartPtr;
using zelk::Symbol;

namespace {

// The result depends on the order of the calls, so the parts of a wanted and of a visited identity
// must be mixed in the same order.
std::size_t Mix(std::size_t seed, std::size_t value)
{
    // Boost's hash_combine, widened to 64 bits.
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 12) + (seed >> 4));
}

// Takes the sources in list order, so the same sources in another order give another key. This
// suits a predicate that compares the lists in order; for a laxer one, matches would be lost
// before it is asked.
std::size_t SourcesHash(std::size_t seed, const Identity2D& identity)
{
    for (const zelhlr::GeomSourceData& source : identity.GetSourceReference())
        seed = Mix(Mix(seed, source.GetType()), source.GetID().Hash());
    return Mix(seed, identity.GetSourceReference().size());
}

// Makes the identity equal to a new one while its lists keep their room.
void Clear(Identity2D& identity)
{
    // Resets field by field, so a field added to Identity2D needs a line here too; otherwise the
    // value of one visited element could carry over to the next.
    static const Identity2D s_fresh;
    identity.SetType(s_fresh.GetType());
    identity.SetSbomIDPath(s_fresh.GetSbomIDPath());
    identity.SetAnnoIDPath(s_fresh.GetAnnoIDPath());
    identity.SetPoints(s_fresh.GetPoints());
    identity.SetSourceReference(s_fresh.GetSourceReference());
}

// The slot a key starts probing at: the high bits of a multiplicative hash, so that keys whose
// low bits agree still spread.
std::size_t Spread(std::size_t key, unsigned shift)
{
    // The shift is 64 minus the number of index bits, so the result is a valid slot without a
    // mask: with 8 slots the shift is 61 and the result lies in 0 to 7.
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9e3779b97f4a7c15ull) >> shift);
}

} // namespace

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

// The set drops repeated pointers, and its order is the one in which candidates are compared and
// leftovers reported. No index is built yet; m_key_kind stays Unknown until the first visit.
FindElementsFromIds::FindElementsFromIds(const std::vector<SmartPtr<Identity2D>>& identities,
                                         BaseFindIdentityPredicate& predicate, unsigned int typeMask, bool indexed)
    : BaseElementVisitor(false),
      m_wanted(identities.begin(), identities.end()),
      m_predicate(predicate),
      m_type_mask(typeMask),
      m_indexed(indexed)
{
}

// The candidate lists point into the other finder's set, so this one builds its own.
FindElementsFromIds::FindElementsFromIds(const FindElementsFromIds& other)
    : BaseElementVisitor(other),
      m_wanted(other.m_wanted),
      m_found_identities(other.m_found_identities),
      m_found_elements(other.m_found_elements),
      m_predicate(other.m_predicate),
      m_type_mask(other.m_type_mask),
      m_indexed(other.m_indexed)
{
}

FindElementsFromIds::~FindElementsFromIds() = default;

FindElementsFromIds::KeyKind FindElementsFromIds::KeyKindOf(const BaseFindIdentityPredicate& predicate)
{
    // The exact class counts: a class derived from one of these may answer otherwise.
    const std::type_info& type = typeid(predicate);
    // The key leaves the points out, so identities that differ just there share a group and the
    // predicate tells them apart.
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
    // A class not listed above may match identities whose parts differ, so it gets no key and is
    // asked about the full wanted list.
    return KeyKind::None;
}

// Two identities that the predicate can match must get equal keys, or the match is lost. Equal
// keys for unlike identities do no harm beyond one more comparison, since the predicate still
// decides.
std::size_t FindElementsFromIds::KeyOf(KeyKind kind, const Identity2D& identity)
{
    const std::size_t type = std::hash<unsigned int>()(identity.GetType());
    switch (kind) {
    case KeyKind::Place:
        return Mix(Mix(type, identity.GetSbomIDPath().Hash()), identity.GetAnnoIDPath().Hash());
    case KeyKind::PlaceAndSources:
        return SourcesHash(KeyOf(KeyKind::Place, identity), identity);
    case KeyKind::PathsAndSources:
        return SourcesHash(Mix(identity.GetSbomIDPath().Hash(), identity.GetAnnoIDPath().Hash()), identity);
    case KeyKind::TypeAndPart:
        return Mix(type, identity.GetPartIDPath().Hash());
    case KeyKind::TypeAndAnno:
        return Mix(type, identity.GetAnnoIDPath().Hash());
    // BuildCandidates does come here with None; the 0 it gets is then not used for grouping.
    case KeyKind::Unknown:
    case KeyKind::None:
        break;
    }
    return 0;
}

// Lays candidates with the same key side by side and lets a slot name that range. Keys 7, 3, 7
// sort to 3, 7, 7 and make two groups: begin 0 with count 1, and begin 1 with count 2. Two groups
// need 2 * 2 = 4 slots, so bits is 2 and the shift is 62.
void FindElementsFromIds::BuildCandidates()
{
    m_key_kind = m_indexed ? KeyKindOf(m_predicate) : KeyKind::None;
    m_candidates.clear();
    m_slots.clear();
    // The indexed predicates answer false for an empty candidate, so empty wanted pointers stay
    // out of the index; a predicate of another class is asked about them too.
    std::vector<std::pair<std::size_t, Candidate>> keyed;
    for (const SmartPtr<Identity2D>& wanted : m_wanted)
        if (wanted || m_key_kind == KeyKind::None)
            keyed.emplace_back(wanted ? KeyOf(m_key_kind, *wanted) : 0,
                               Candidate{ConstSmartPtr<Identity2D>(wanted), &wanted});
    // The pairs go over in the set's order and m_slots stays empty; Visit then passes the complete
    // list to Collect.
    if (m_key_kind == KeyKind::None) {
        for (auto& [key, candidate] : keyed)
            m_candidates.push_back(std::move(candidate));
        return;
    }
    // Stable, so that each group keeps wanted's order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t groups = 0;
    for (std::size_t i = 0; i < keyed.size(); ++i)
        groups += i == 0 || keyed[i].first != keyed[i - 1].first;
    // Starting at one bit keeps the shift at 63 or less, as shifting a 64-bit value by 64 is
    // undefined. Half of the slots or more stay free, and a free slot is what ends the probing
    // here and in FindSlot.
    unsigned bits = 1;
    while ((std::size_t(1) << bits) < 2 * groups)
        ++bits;
    m_slots.assign(std::size_t(1) << bits, Slot());
    m_slot_shift = 64 - bits;
    Slot* group = nullptr;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        const std::size_t key = keyed[i].first;
        if (i == 0 || key != keyed[i - 1].first) {
            std::size_t at = Spread(key, m_slot_shift);
            // Groups have distinct keys, so a used slot belongs to another group and the search
            // moves on, wrapping at the end. A slot counts as used once its first candidate is
            // counted below, which happens before the next group looks for a place.
            while (m_slots[at].count != 0)
                at = (at + 1) & (m_slots.size() - 1);
            group = &m_slots[at];
            group->key = key;
            group->begin = m_candidates.size();
        }
        ++group->count;
        m_candidates.push_back(std::move(keyed[i].second));
    }
}

const FindElementsFromIds::Slot* FindElementsFromIds::FindSlot(std::size_t key) const
{
    if (m_slots.empty())
        return nullptr;
    // Probes in the same sequence as the insertion did, so a free slot proves that the key is
    // absent: the insertion would have taken it.
    for (std::size_t at = Spread(key, m_slot_shift);; at = (at + 1) & (m_slots.size() - 1)) {
        const Slot& slot = m_slots[at];
        if (slot.count == 0)
            return nullptr;
        if (slot.key == key)
            return &slot;
    }
}

void FindElementsFromIds::Collect(const Candidate* begin, const Candidate* end, const SmartPtr<Element2D>& element)
{
    const FindElementPredicate matches(m_predicate);
    bool appended = false;
    // Goes on after a match, because one element may answer to several wanted identities. Each of
    // them is recorded, while the element itself is appended once.
    for (const Candidate* candidate = begin; candidate != end; ++candidate) {
        if (!matches(candidate->identity))
            continue;
        if (!appended) {
            m_found_elements.push_back(element);
            appended = true;
        }
        m_found_identities.insert(*candidate->wanted);
    }
}

bool FindElementsFromIds::Visit(const SmartPtr<Element2D>& element)
{
    if (!element)
        return false;
    if (m_key_kind == KeyKind::Unknown)
        BuildCandidates();
    // With nothing to compare, the element's identity is not needed.
    if (!m_candidates.empty()) {
        Identity2D& identity = m_visited;
        Clear(identity);
        element->FillIdentity(identity);
        m_predicate.SetIdentityToFind(&identity);
        const Candidate* const candidates = m_candidates.data();
        // Without an index the whole list is compared; with one, an element whose key has no slot
        // costs no predicate call at all.
        if (m_key_kind == KeyKind::None) {
            Collect(candidates, candidates + m_candidates.size(), element);
        } else if (const Slot* slot = FindSlot(KeyOf(m_key_kind, identity))) {
            Collect(candidates + slot->begin, candidates + slot->begin + slot->count, element);
        }
        // The identity changes at the next visit; the predicate must not keep pointing at it.
        m_predicate.SetIdentityToFind(nullptr);
    }
    // The mask governs the descent alone: an element outside it has still been compared above, but
    // the walk does not go below it.
    return (element->GetTypeBit() & m_type_mask) != 0;
}

bool FindElementsFromIds::AllElementsFound(std::vector<SmartPtr<Identity2D>>& unfound) const
{
    // Found identities are copies of entries of the wanted set, so equal sizes mean equal sets.
    // With nothing wanted the answer is true.
    if (m_found_identities.size() == m_wanted.size())
        return true;
    for (const SmartPtr<Identity2D>& wanted : m_wanted)
        if (m_found_identities.find(wanted) == m_found_identities.end())
            unfound.push_back(wanted);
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
    // The found identities stay recorded, so AllElementsFound still answers rightly afterwards, as
    // RunPass needs.
    elements.insert(elements.end(), m_found_elements.begin(), m_found_elements.end());
    m_found_elements.clear();
}

namespace {

// One pass: a finder of the given class over identities; its elements join found, the identities
// it left are answered in left (which it replaces). Answers whether it found them all.
template <class Finder>
bool RunPass(const std::vector<SmartPtr<Identity2D>>& identities, BaseFindIdentityPredicate& predicate,
             const SmartPtr<Element2D>& root, std::vector<SmartPtr<Element2D>>& found,
             std::vector<SmartPtr<Identity2D>>& left)
{
    // The finder takes its own copy of the identities before left is cleared. With an empty root
    // nothing is visited, and the wanted identities end up in left.
    SmartPtr<Finder> finder = zelk::MakeSmart<Finder>(identities, predicate, Element2D::AllTypes);
    if (root)
        root->Accept(*finder);
    finder->TakeElements(found);
    left.clear();
    return finder->AllElementsFound(left);
}

template <class Finder>
bool MatchInPasses(const std::vector<SmartPtr<Identity2D>>& identities, const SmartPtr<Element2D>& root,
                   std::vector<SmartPtr<Element2D>>& elements, std::vector<SmartPtr<Identity2D>>& unmatched)
{
    // Passes do not compare their finds: an element that answers to one identity by its points and
    // to another in a later pass is listed twice.
    std::vector<SmartPtr<Element2D>> found;
    std::vector<SmartPtr<Identity2D>> left;
    Identity2DPointsPredicate points;
    bool all = RunPass<Finder>(identities, points, root, found, left);
    if (!all) {
        Identity2DVectoredPredicate vectored;
        // RunPass takes its identities by reference and clears left, so the pass gets a separate
        // copy.
        const std::vector<SmartPtr<Identity2D>> wanted = left;
        all = RunPass<Finder>(wanted, vectored, root, found, left);
    }
    if (!all) {
        Identity2DContainingPredicate containing;
        const std::vector<SmartPtr<Identity2D>> wanted = left;
        all = RunPass<Finder>(wanted, containing, root, found, left);
    }
    elements.insert(elements.end(), found.begin(), found.end());
    // What the caller already held in unmatched stays; the passes worked on their own list.
    unmatched.insert(unmatched.end(), left.begin(), left.end());
    return all;
}

} // namespace

bool MatchElementsToIds::Match(const std::vector<SmartPtr<Identity2D>>& identities, const SmartPtr<Element2D>& root,
                               std::vector<SmartPtr<Element2D>>& elements,
                               std::vector<SmartPtr<Identity2D>>& unmatched)
{
    return MatchInPasses<FindElementsFromIds>(identities, root, elements, unmatched);
}

bool StraightforwardMatchElementsToIds::Match(const std::vector<SmartPtr<Identity2D>>& identities,
                                              const SmartPtr<Element2D>& root,
                                              std::vector<SmartPtr<Element2D>>& elements,
                                              std::vector<SmartPtr<Identity2D>>& unmatched)
{
    return MatchInPasses<StraightforwardFindElementsFromIds>(identities, root, elements, unmatched);
}

} // namespace zelservices
