// Element lookup by identity: a walk that collects the elements answering to stored identities,
// and the three-pass match (points, segment directions, containment) that the deltas use.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/identity/IdentityMatch.h>
#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/illustration2d/NodeVisitor.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace zelservices {

using Element2D = zelk::illustration2d::Element2D;
using IdentityMatchPass = zelk::illustration2d::IdentityMatchPass;

class IdentityCandidates;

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

    // Walks root and the elements below it as root->Accept(*this) would (without calling Visit),
    // and collects the same elements in the same order, but has only the elements whose type and
    // id paths a wanted identity can name fill their identity (for predicates that require them
    // equal; for others every element is compared). An empty root is walked as nothing.
    void Walk(const zelk::SmartPtr<Element2D>& root);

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
    // Each wanted object once, in object order; a candidate's tag is its place here.
    std::vector<zelk::SmartPtr<Identity2D>> m_wanted;
    // Per wanted identity, whether an element satisfied it, and how many were.
    std::vector<bool> m_found;
    std::size_t m_found_count = 0;
    std::vector<zelk::SmartPtr<Element2D>> m_found_elements;
    BaseFindIdentityPredicate& m_predicate;
    unsigned int m_type_mask;

    bool m_indexed;
    // Built at the first visit (and again after a copy).
    bool m_built = false;
    // The index of the wanted identities (an internal type: held here through a pointer).
    std::unique_ptr<IdentityCandidates> m_candidates;

    void BuildCandidates();
    // Marks the wanted identity of this tag found.
    void Found(std::size_t tag);

    // The passes of MatchElementsToIds walk the figure once and go back over what it recorded.
    friend struct FindElementsFromIdsPasses;
    // Per key kind of a later pass, the elements the first pass had fill their identity, with their
    // keys of that kind (defined beside the passes).
    struct FilledRecord;
    // Walk, also appending to record (unless null) the elements it had fill their identity.
    void Walk(const zelk::SmartPtr<Element2D>& root, FilledRecord* record);
    // Collects what Walk would from the elements that another finder's Walk recorded, in their
    // order, each added with its key in filled[which] when this finder's index is of
    // kinds[which]. Right when that finder's wanted identities included this one's, its
    // predicate required equal type and id paths as this one's does, and the figure has not
    // changed since.
    void WalkRecorded(const FilledRecord& record, std::size_t which);
    // What Walk does with an element it has the candidates compare with.
    template <class OnMatch> void Add(const Element2D& element, OnMatch& onMatch);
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
    // The index of the identities (an internal type: held here through a pointer).
    std::unique_ptr<IdentityCandidates> m_candidates;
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
