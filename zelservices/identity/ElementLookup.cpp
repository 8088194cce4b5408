#include <zelservices/identity/ElementLookup.h>

#include <zelservices/platform/illustration2d/SbomInstance2D.h>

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

std::size_t Mix(std::size_t seed, std::size_t value)
{
    // Boost's hash_combine, widened to 64 bits.
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 12) + (seed >> 4));
}

std::size_t SourcesHash(std::size_t seed, const Identity2D& identity)
{
    for (const zelhlr::GeomSourceData& source : identity.GetSourceReference())
        seed = Mix(Mix(seed, source.GetType()), source.GetID().Hash());
    return Mix(seed, identity.GetSourceReference().size());
}

// The slot a key starts probing at: the high bits of a multiplicative hash, so that keys whose
// low bits agree still spread.
std::size_t Spread(std::size_t key, unsigned shift)
{
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9e3779b97f4a7c15ull) >> shift);
}

// The filter bit of a key: other bits of another multiplicative hash than the slot's.
std::size_t FilterBit(std::size_t key, unsigned shift)
{
    return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0xc2b2ae3d27d4eb4full) >> shift);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Candidates by key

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

std::size_t IdentityCandidates::KeyOf(KeyKind kind, const Identity2D& identity)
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
    case KeyKind::None:
        break;
    }
    return 0;
}

bool IdentityCandidates::MayNameWithin(std::size_t sbomPathHash) const
{
    return !m_paths_required || std::binary_search(m_sbom_paths.begin(), m_sbom_paths.end(), sbomPathHash);
}

bool IdentityCandidates::MayName(std::size_t sbomPathHash, std::size_t annoPathHash) const
{
    return !m_paths_required ||
           std::binary_search(m_path_pairs.begin(), m_path_pairs.end(), Mix(sbomPathHash, annoPathHash));
}

void IdentityCandidates::Build(std::vector<Candidate> candidates, const BaseFindIdentityPredicate& predicate,
                               bool indexed)
{
    m_key_kind = indexed ? KeyKindOf(predicate) : KeyKind::None;
    m_candidates.clear();
    m_slots.clear();
    m_filter.clear();
    m_sbom_paths.clear();
    m_path_pairs.clear();
    // These predicates answer false unless both id paths are equal.
    m_paths_required =
        m_key_kind == KeyKind::Place || m_key_kind == KeyKind::PlaceAndSources || m_key_kind == KeyKind::PathsAndSources;
    if (m_paths_required) {
        for (const Candidate& candidate : candidates) {
            if (!candidate.identity)
                continue;
            const std::size_t sbom = candidate.identity->GetSbomIDPath().Hash();
            m_sbom_paths.push_back(sbom);
            m_path_pairs.push_back(Mix(sbom, candidate.identity->GetAnnoIDPath().Hash()));
        }
        for (std::vector<std::size_t>* hashes : {&m_sbom_paths, &m_path_pairs}) {
            std::sort(hashes->begin(), hashes->end());
            hashes->erase(std::unique(hashes->begin(), hashes->end()), hashes->end());
        }
    }
    if (m_key_kind == KeyKind::None) {
        m_candidates = std::move(candidates);
        return;
    }
    std::vector<std::pair<std::size_t, Candidate>> keyed;
    keyed.reserve(candidates.size());
    for (Candidate& candidate : candidates)
        if (candidate.identity)
            keyed.emplace_back(KeyOf(m_key_kind, *candidate.identity), std::move(candidate));
    // Stable, so that each group keeps the given order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t groups = 0;
    for (std::size_t i = 0; i < keyed.size(); ++i)
        groups += i == 0 || keyed[i].first != keyed[i - 1].first;
    unsigned bits = 1;
    while ((std::size_t(1) << bits) < 2 * groups)
        ++bits;
    m_slots.assign(std::size_t(1) << bits, Slot());
    m_slot_shift = 64 - bits;
    const unsigned filterBits = std::max(6u, bits + 3);
    m_filter.assign((std::size_t(1) << filterBits) / 64, 0);
    m_filter_shift = 64 - filterBits;
    m_candidates.reserve(keyed.size());
    Slot* group = nullptr;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        const std::size_t key = keyed[i].first;
        if (i == 0 || key != keyed[i - 1].first) {
            std::size_t at = Spread(key, m_slot_shift);
            while (m_slots[at].count != 0)
                at = (at + 1) & (m_slots.size() - 1);
            group = &m_slots[at];
            group->key = key;
            group->begin = static_cast<std::uint32_t>(m_candidates.size());
            const std::size_t bit = FilterBit(key, m_filter_shift);
            m_filter[bit / 64] |= std::uint64_t(1) << (bit % 64);
        }
        ++group->count;
        m_candidates.push_back(std::move(keyed[i].second));
    }
}

const IdentityCandidates::Slot* IdentityCandidates::FindSlot(std::size_t key) const
{
    if (m_slots.empty())
        return nullptr;
    const std::size_t bit = FilterBit(key, m_filter_shift);
    if ((m_filter[bit / 64] & (std::uint64_t(1) << (bit % 64))) == 0)
        return nullptr;
    for (std::size_t at = Spread(key, m_slot_shift);; at = (at + 1) & (m_slots.size() - 1)) {
        const Slot& slot = m_slots[at];
        if (slot.count == 0)
            return nullptr;
        if (slot.key == key)
            return &slot;
    }
}

std::pair<const IdentityCandidates::Candidate*, const IdentityCandidates::Candidate*>
IdentityCandidates::CandidatesOf(const Element2D& element)
{
    // Every element's fill starts with Element2D's, which sets each field (the lists keep their
    // room): the identity is what a new one filled would be, without emptying it first, so that
    // id paths and sources the previous element shared are not counted down and up again.
    element.FillIdentity(m_visited);
    const Candidate* const candidates = m_candidates.data();
    if (m_key_kind == KeyKind::None)
        return {candidates, candidates + m_candidates.size()};
    if (const Slot* slot = FindSlot(KeyOf(m_key_kind, m_visited)))
        return {candidates + slot->begin, candidates + slot->begin + slot->count};
    return {candidates, candidates};
}

// ---------------------------------------------------------------------------------------------
// One set of identities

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
      m_wanted(identities.begin(), identities.end()),
      m_predicate(predicate),
      m_type_mask(typeMask),
      m_indexed(indexed)
{
}

// The candidates point into the other finder's set, so this one builds its own.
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

void FindElementsFromIds::BuildCandidates()
{
    m_wanted_entries.clear();
    std::vector<IdentityCandidates::Candidate> candidates;
    candidates.reserve(m_wanted.size());
    for (const SmartPtr<Identity2D>& wanted : m_wanted) {
        candidates.push_back({ConstSmartPtr<Identity2D>(wanted), m_wanted_entries.size()});
        m_wanted_entries.push_back(&wanted);
    }
    m_candidates.Build(std::move(candidates), m_predicate, m_indexed);
    m_built = true;
}

bool FindElementsFromIds::Visit(const SmartPtr<Element2D>& element)
{
    if (!element)
        return false;
    if (!m_built)
        BuildCandidates();
    bool appended = false;
    m_candidates.ForEachMatch(*element, m_predicate, [&](std::size_t tag) {
        if (!appended) {
            m_found_elements.push_back(element);
            appended = true;
        }
        m_found_identities.insert(*m_wanted_entries[tag]);
    });
    return (element->GetTypeBit() & m_type_mask) != 0;
}

bool FindElementsFromIds::AllElementsFound(std::vector<SmartPtr<Identity2D>>& unfound) const
{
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
    elements.insert(elements.end(), m_found_elements.begin(), m_found_elements.end());
    m_found_elements.clear();
}

// ---------------------------------------------------------------------------------------------
// Several sets of identities

FindElementsFromIdSets::FindElementsFromIdSets(const std::vector<std::vector<SmartPtr<Identity2D>>>& identitySets,
                                               BaseFindIdentityPredicate& predicate, unsigned int typeMask)
    : BaseElementVisitor(false),
      m_predicate(predicate),
      m_type_mask(typeMask),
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

    std::vector<IdentityCandidates::Candidate> candidates;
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
    m_candidates.Build(std::move(candidates), m_predicate, true);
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
    m_candidates.ForEachMatch(element, m_predicate, [&](std::size_t tag) {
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
    if (!root || m_candidates.Empty())
        return;
    // What a node inherits from above it: the hash of the nearest SBOM instance's id path (of the
    // empty path outside every instance), and whether a candidate has that path.
    struct Place {
        std::size_t sbom_hash;
        bool wanted;
    };
    auto placeOf = [this](const zelk::illustration2d::SbomInstance2D* instance) {
        const std::size_t hash = instance ? instance->GetIDPath().Hash() : Symbol().Hash();
        return Place{hash, m_candidates.MayNameWithin(hash)};
    };
    std::vector<std::pair<zelk::illustration2d::Node2D*, Place>> work;
    work.emplace_back(root.get(), placeOf(root->GetEnclosingSbomInstance()));
    while (!work.empty()) {
        auto [node, place] = work.back();
        work.pop_back();
        bool below = true;
        if (Element2D* element = node->AsElement()) {
            if ((element->GetTypeBit() & Element2D::SbomInstanceTypeBit) != 0)
                if (const auto* instance = dynamic_cast<const zelk::illustration2d::SbomInstance2D*>(element))
                    place = placeOf(instance);
            // A legacy annotation element without an id path of its own takes its annotation's.
            const bool ownPath = (element->GetTypeBit() & Element2D::AnnotationTypeBit) == 0 ||
                                 !element->GetAnnotationIDPath().empty();
            if (place.wanted &&
                (!ownPath || m_candidates.MayName(place.sbom_hash, element->GetAnnotationIDPath().Hash())))
                Collect(*element);
            below = (element->GetTypeBit() & m_type_mask) != 0;
        }
        if (!below)
            continue;
        const auto& children = node->GetChildren();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            work.emplace_back(child->get(), place);
    }
}

void FindElementsFromIdSets::TakeElements(std::size_t set, std::vector<SmartPtr<Element2D>>& elements)
{
    if (set >= m_found.size())
        return;
    std::vector<SmartPtr<Element2D>>& found = m_found[set];
    elements.insert(elements.end(), found.begin(), found.end());
    found.clear();
}

namespace {

// One pass: a finder of the given class over identities; its elements join found, the identities
// it left are answered in left (which it replaces). Answers whether it found them all.
template <class Finder>
bool RunPass(const std::vector<SmartPtr<Identity2D>>& identities, BaseFindIdentityPredicate& predicate,
             const SmartPtr<Element2D>& root, std::vector<SmartPtr<Element2D>>& found,
             std::vector<SmartPtr<Identity2D>>& left)
{
    SmartPtr<Finder> finder = zelk::MakeSmart<Finder>(identities, predicate, Element2D::AllTypes);
    if (root)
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
    Identity2DPointsPredicate points;
    bool all = RunPass<Finder>(identities, points, root, found, left);
    MarkPass(identities, left, IdentityMatchPass::Exact, passes);
    if (!all) {
        Identity2DVectoredPredicate vectored;
        const std::vector<SmartPtr<Identity2D>> wanted = left;
        all = RunPass<Finder>(wanted, vectored, root, found, left);
        MarkPass(identities, left, IdentityMatchPass::Vectored, passes);
    }
    if (!all) {
        Identity2DContainingPredicate containing;
        const std::vector<SmartPtr<Identity2D>> wanted = left;
        all = RunPass<Finder>(wanted, containing, root, found, left);
        MarkPass(identities, left, IdentityMatchPass::Containing, passes);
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
