// Element lookup by identity: a walk that collects the elements answering to stored identities,
// and the three-pass match (points, segment directions, containment) that the deltas use.
#pragma once

#include "identity/IdentityMatch.h"
#include "platform/Element2D.h"
#include "platform/NodeVisitor.h"
#include "platform/SmartPtr.h"

#include <cstddef>
#include <set>
#include <vector>

namespace zelservices {

using Element2D = zelk::illustration2d::Element2D;

// Collects, during one element walk, the elements whose identity satisfies the predicate for
// one of the wanted identities. Holds references to the wanted and found identities and to the
// found elements; refers to the predicate, which it does not own and which must outlive it.
// The walk goes below an element only when its type bit shares a bit with the type mask.
//
// Wanted identities are indexed by a key that the predicate requires to be equal (type and id
// paths, and source references where the predicate demands them equal), so a visit compares the
// element only with the wanted identities of its key. Predicates of other classes are applied to
// every wanted identity. Either way the elements, their order and the found identities are those
// of comparing every element with every wanted identity.
class FindElementsFromIds : public zelk::illustration2d::BaseElementVisitor {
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
    // Which parts of an identity the key of the index is made of; None: no index.
    enum class KeyKind { Unknown, None, Place, PlaceAndSources, PathsAndSources, TypeAndPart, TypeAndAnno };
    // A wanted identity as the predicate takes it, and the set entry to record it by.
    struct Candidate {
        zelk::ConstSmartPtr<Identity2D> identity;
        const zelk::SmartPtr<Identity2D>* wanted;
    };

    // A key of the index and where its candidates lie in m_candidates; count 0: a free slot.
    struct Slot {
        std::size_t key = 0;
        std::size_t begin = 0;
        std::size_t count = 0;
    };

    static KeyKind KeyKindOf(const BaseFindIdentityPredicate& predicate);
    static std::size_t KeyOf(KeyKind kind, const Identity2D& identity);
    void BuildCandidates();
    // The slot of the key, or null when no wanted identity has it.
    const Slot* FindSlot(std::size_t key) const;
    // Applies the predicate to the candidates in order; records matches of the visited element.
    void Collect(const Candidate* begin, const Candidate* end, const zelk::SmartPtr<Element2D>& element);

    std::set<zelk::SmartPtr<Identity2D>> m_wanted;
    std::set<zelk::SmartPtr<Identity2D>> m_found_identities;
    std::vector<zelk::SmartPtr<Element2D>> m_found_elements;
    BaseFindIdentityPredicate& m_predicate;
    unsigned int m_type_mask;

    bool m_indexed;
    // Built at the first visit (and again after a copy, whose set entries are its own).
    KeyKind m_key_kind = KeyKind::Unknown;
    // Without an index: the wanted identities in wanted's order. With one: the non-empty ones,
    // grouped by key, each group in wanted's order. Keys are hashes; identities whose keys collide share a
    // group, which the predicate sorts out.
    std::vector<Candidate> m_candidates;
    // Open addressing over the groups, a power of two of slots, at most half of them used.
    std::vector<Slot> m_slots;
    unsigned m_slot_shift = 0;
    // The visited element's identity, emptied before each fill so that its lists keep their room.
    Identity2D m_visited;
};

// The reference form of the finder: every visit applies the predicate to every wanted identity.
// It gives what FindElementsFromIds gives, only slower; it serves to check it.
class StraightforwardFindElementsFromIds : public FindElementsFromIds {
public:
    StraightforwardFindElementsFromIds(const std::vector<zelk::SmartPtr<Identity2D>>& identities,
                                       BaseFindIdentityPredicate& predicate, unsigned int typeMask)
        : FindElementsFromIds(identities, predicate, typeMask, false)
    {
    }
};

// Finds the elements below a root that answer to stored identities, in up to three walks of
// decreasing strictness: unchanged points, then unchanged segment directions, then containment.
class MatchElementsToIds {
public:
    // Appends the elements found (by all passes, in pass and walk order) to elements, and the
    // identities no pass matched to unmatched; true when every identity was matched. An empty
    // root is walked as nothing.
    bool Match(const std::vector<zelk::SmartPtr<Identity2D>>& identities, const zelk::SmartPtr<Element2D>& root,
               std::vector<zelk::SmartPtr<Element2D>>& elements, std::vector<zelk::SmartPtr<Identity2D>>& unmatched);
};

// The reference form of the match, through StraightforwardFindElementsFromIds; it serves to check
// MatchElementsToIds.
class StraightforwardMatchElementsToIds {
public:
    bool Match(const std::vector<zelk::SmartPtr<Identity2D>>& identities, const zelk::SmartPtr<Element2D>& root,
               std::vector<zelk::SmartPtr<Element2D>>& elements, std::vector<zelk::SmartPtr<Identity2D>>& unmatched);
};

} // namespace zelservices
