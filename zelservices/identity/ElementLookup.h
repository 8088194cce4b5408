// Element lookup by identity: a walk that collects the elements answering to stored identities,
// and the three-pass match (points, segment directions, containment) that the deltas use.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/identity/IdentityMatch.h>
#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/illustration2d/NodeVisitor.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace zelservices {

using Element2D = zelk::illustration2d::Element2D;
using IdentityMatchPass = zelk::illustration2d::IdentityMatchPass;

// The wanted identities of a finder, grouped by a key that the predicate requires to be equal
// (type and id paths, and source references where the predicate demands them equal), so that a
// visited element is compared only with the identities of its key. Predicates of other classes,
// and an index built unindexed, compare every element with every identity. Holds references to
// the identities and room for one visited element's identity; refers to no predicate.
class ZEL_EXPORT IdentityCandidates {
public:
    // A wanted identity as the predicate takes it, and the number its owner knows it by.
    struct Candidate {
        zelk::ConstSmartPtr<Identity2D> identity;
        std::size_t tag;
    };

    // Groups the candidates for the predicate's class, each group in the given order; replaces
    // what was built before. Keyed predicates answer false for an empty identity, so empty ones
    // are left out of a keyed index and kept in an unkeyed one.
    void Build(std::vector<Candidate> candidates, const BaseFindIdentityPredicate& predicate, bool indexed);
    // Whether no identity can be compared (nothing was built, or nothing was kept).
    bool Empty() const { return m_candidates.empty(); }
    // Whether an element whose SBOM and annotation id paths have these hashes (Symbol::Hash) may
    // satisfy a candidate: false only when the predicate requires both paths equal and no
    // candidate has them. A walk asks this before it has an element fill its identity.
    bool MayName(std::size_t sbomPathHash, std::size_t annoPathHash) const;
    // Whether some candidate may be satisfied by an element of this SBOM id path hash (see MayName).
    bool MayNameWithin(std::size_t sbomPathHash) const;

    // Has the element fill its identity once, makes it the predicate's identity to find, calls
    // onMatch(tag) for every candidate of its key that the predicate accepts, in group order, and
    // leaves the predicate without an identity to find. Without candidates the element is not asked.
    template <class OnMatch>
    void ForEachMatch(const Element2D& element, BaseFindIdentityPredicate& predicate, OnMatch&& onMatch)
    {
        if (m_candidates.empty())
            return;
        const auto [begin, end] = CandidatesOf(element);
        predicate.SetIdentityToFind(&m_visited);
        const FindElementPredicate matches(predicate);
        for (const Candidate* candidate = begin; candidate != end; ++candidate)
            if (matches(candidate->identity))
                onMatch(candidate->tag);
        // The identity changes at the next visit; the predicate must not keep pointing at it.
        predicate.SetIdentityToFind(nullptr);
    }

private:
    // Which parts of an identity the key of the index is made of; None: no index.
    enum class KeyKind { None, Place, PlaceAndSources, PathsAndSources, TypeAndPart, TypeAndAnno };

    // A key of the index and where its candidates lie in m_candidates; count 0: a free slot.
    struct Slot {
        std::size_t key = 0;
        std::uint32_t begin = 0;
        std::uint32_t count = 0;
    };

    static KeyKind KeyKindOf(const BaseFindIdentityPredicate& predicate);
    static std::size_t KeyOf(KeyKind kind, const Identity2D& identity);
    // The slot of the key, or null when no wanted identity has it.
    const Slot* FindSlot(std::size_t key) const;
    // Fills the element's identity into m_visited and answers the candidates of its key.
    std::pair<const Candidate*, const Candidate*> CandidatesOf(const Element2D& element);

    KeyKind m_key_kind = KeyKind::None;
    // Without an index: the candidates in the given order. With one: grouped by key, each group in
    // the given order. Keys are hashes; identities whose keys collide share a group, which the
    // predicate sorts out.
    std::vector<Candidate> m_candidates;
    // Open addressing over the groups, a power of two of slots, at most half of them used.
    std::vector<Slot> m_slots;
    unsigned m_slot_shift = 0;
    // One bit per key hash, a power of two of bits, about sixteen per group: most visited elements
    // have a key no wanted identity has, and this small table (in the cache where the slots are
    // not) turns them away before any slot is probed.
    std::vector<std::uint64_t> m_filter;
    unsigned m_filter_shift = 0;
    // The visited element's identity, filled again for each element so that its lists keep their room.
    Identity2D m_visited;
    // For predicates that require equal id paths: the hashes of the candidates' SBOM id paths and
    // of their pairs of id paths, sorted.
    bool m_paths_required = false;
    std::vector<std::size_t> m_sbom_paths;
    std::vector<std::size_t> m_path_pairs;
};

// Collects, during one element walk, the elements whose identity satisfies the predicate for
// one of the wanted identities. Holds references to the wanted and found identities and to the
// found elements; refers to the predicate, which it does not own and which must outlive it.
// The walk goes below an element only when its type bit shares a bit with the type mask.
//
// A visit compares the element only with the wanted identities of its key (IdentityCandidates);
// predicates of other classes are applied to every wanted identity. Either way the elements, their
// order and the found identities are those of comparing every element with every wanted identity.
class ZEL_EXPORT FindElementsFromIds : public zelk::illustration2d::BaseElementVisitor {
public:
    // Wanted holds the one identity (an empty pointer is wanted and never found).
    FindElementsFromIds(const zelk::SmartPtr<Identity2D>& identity, BaseFindIdentityPredicate& predicate,
                        unsigned int typeMask);
    // Wanted holds the identities; the same object given twice counts once.
    FindElementsFromIds(const std::vector<zelk::SmartPtr<Identity2D>>& identities,
                        BaseFindIdentityPredicate& predicate, unsigned int typeMask);
    // Copies both identity sets, the element list, the predicate reference and the mask.
    FindElementsFromIds(const FindElementsFromIds& other);
    FindElementsFromIds& operator=(const FindElementsFromIds&) = delete;
    ~FindElementsFromIds() override;

    using BaseElementVisitor::Visit;
    // Collects the element (once) when it satisfies any wanted identity; answers whether the walk
    // goes below it (its type bit meets the type mask).
    bool Visit(const zelk::SmartPtr<Element2D>& element) override;

    // True when every wanted identity was satisfied; otherwise appends the unsatisfied ones to
    // unfound, in wanted's order, and answers false.
    bool AllElementsFound(std::vector<zelk::SmartPtr<Identity2D>>& unfound) const;
    // The one element found, handed over (the list is emptied); empty, with the list kept, when
    // none or several were found.
    zelk::SmartPtr<Element2D> TakeElement();
    // Appends the found elements, in walk order, to elements and empties the list.
    void TakeElements(std::vector<zelk::SmartPtr<Element2D>>& elements);

protected:
    // indexed false: every visit applies the predicate to every wanted identity.
    FindElementsFromIds(const std::vector<zelk::SmartPtr<Identity2D>>& identities,
                        BaseFindIdentityPredicate& predicate, unsigned int typeMask, bool indexed);

private:
    std::set<zelk::SmartPtr<Identity2D>> m_wanted;
    std::set<zelk::SmartPtr<Identity2D>> m_found_identities;
    std::vector<zelk::SmartPtr<Element2D>> m_found_elements;
    BaseFindIdentityPredicate& m_predicate;
    unsigned int m_type_mask;

    bool m_indexed;
    // Built at the first visit (and again after a copy, whose set entries are its own); a
    // candidate's tag is its place in m_wanted_entries.
    bool m_built = false;
    IdentityCandidates m_candidates;
    std::vector<const zelk::SmartPtr<Identity2D>*> m_wanted_entries;

    void BuildCandidates();
};

// The reference form of the finder: every visit applies the predicate to every wanted identity.
// It gives what FindElementsFromIds gives, only slower; it serves to check it.
class ZEL_EXPORT StraightforwardFindElementsFromIds : public FindElementsFromIds {
public:
    StraightforwardFindElementsFromIds(const std::vector<zelk::SmartPtr<Identity2D>>& identities,
                                       BaseFindIdentityPredicate& predicate, unsigned int typeMask)
        : FindElementsFromIds(identities, predicate, typeMask, false)
    {
    }
};

// Collects, during one element walk, for each of several sets of wanted identities the elements
// that a FindElementsFromIds over that set alone, with the same predicate and type mask, collects
// in the same walk: in walk order, an element at most once per visit per set. Each element fills
// its identity once and is compared only with the identities of its key (as FindElementsFromIds
// indexes them); an identity object that several sets hold is compared once for all of them.
// Holds references to the identities and to the found elements; refers to the predicate, which
// it does not own and which must outlive it.
class ZEL_EXPORT FindElementsFromIdSets : public zelk::illustration2d::BaseElementVisitor {
public:
    // One set per entry of identitySets, numbered in their order; within a set the same object
    // given twice counts once, and an empty pointer is wanted and never found.
    FindElementsFromIdSets(const std::vector<std::vector<zelk::SmartPtr<Identity2D>>>& identitySets,
                           BaseFindIdentityPredicate& predicate, unsigned int typeMask);
    FindElementsFromIdSets(const FindElementsFromIdSets&) = delete;
    FindElementsFromIdSets& operator=(const FindElementsFromIdSets&) = delete;
    ~FindElementsFromIdSets() override;

    using BaseElementVisitor::Visit;
    // Collects the element (once per set) for every set that holds an identity it satisfies;
    // answers whether the walk goes below it (its type bit meets the type mask).
    bool Visit(const zelk::SmartPtr<Element2D>& element) override;

    // Walks root and the elements below it as root->Accept(*this) would, and collects the same
    // elements in the same order, but has only the elements whose id paths a wanted identity can
    // name fill their identity (for predicates that require equal id paths; for others every
    // element is compared). The enclosing SBOM instance is followed down the walk instead of
    // being looked up for each element. An empty root is walked as nothing.
    void Walk(const zelk::SmartPtr<Element2D>& root);

    // How many sets the finder was given.
    std::size_t SetCount() const { return m_found.size(); }
    // Appends the elements found for the set, in walk order, to elements and empties its list;
    // appends nothing for a number past the last set.
    void TakeElements(std::size_t set, std::vector<zelk::SmartPtr<Element2D>>& elements);

private:
    // Each identity object once, in object order; a candidate's tag is its place here.
    std::vector<zelk::SmartPtr<Identity2D>> m_identities;
    // The sets holding identity i are m_set_numbers[m_sets_begin[i]] up to m_sets_begin[i + 1].
    std::vector<std::size_t> m_sets_begin;
    std::vector<std::size_t> m_set_numbers;
    BaseFindIdentityPredicate& m_predicate;
    unsigned int m_type_mask;
    IdentityCandidates m_candidates;
    std::vector<std::vector<zelk::SmartPtr<Element2D>>> m_found;
    // Per set, the number of the last visit that appended to it, so that a visit appends once.
    std::vector<std::size_t> m_appended_at;
    std::size_t m_visits = 0;

    void Collect(Element2D& element);
};

// Finds the elements below a root that answer to stored identities, in up to three walks of
// decreasing strictness: unchanged points, then unchanged segment directions, then containment.
class ZEL_EXPORT MatchElementsToIds {
public:
    // Appends the elements found (by all passes, in pass and walk order) to elements, and the
    // identities no pass matched to unmatched; true when every identity was matched. An empty
    // root is walked as nothing.
    bool Match(const std::vector<zelk::SmartPtr<Identity2D>>& identities, const zelk::SmartPtr<Element2D>& root,
               std::vector<zelk::SmartPtr<Element2D>>& elements, std::vector<zelk::SmartPtr<Identity2D>>& unmatched);
    // The same, and passes receives, per identity in order, the pass that matched it (None when
    // no pass did).
    bool Match(const std::vector<zelk::SmartPtr<Identity2D>>& identities, const zelk::SmartPtr<Element2D>& root,
               std::vector<zelk::SmartPtr<Element2D>>& elements, std::vector<zelk::SmartPtr<Identity2D>>& unmatched,
               std::vector<IdentityMatchPass>& passes);
};

// The reference form of the match, through StraightforwardFindElementsFromIds; it serves to check
// MatchElementsToIds.
class ZEL_EXPORT StraightforwardMatchElementsToIds {
public:
    bool Match(const std::vector<zelk::SmartPtr<Identity2D>>& identities, const zelk::SmartPtr<Element2D>& root,
               std::vector<zelk::SmartPtr<Element2D>>& elements, std::vector<zelk::SmartPtr<Identity2D>>& unmatched);
};

} // namespace zelservices
