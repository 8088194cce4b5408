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
#include <utility>
#include <vector>

namespace zelk::illustration2d {
class Polyline2D;
}

namespace zelservices {

using Element2D = zelk::illustration2d::Element2D;
using IdentityMatchPass = zelk::illustration2d::IdentityMatchPass;

// The wanted identities of a finder, grouped by a key that the predicate requires to be equal
// (type and id paths, and source references where the predicate demands them equal), so that a
// visited element is compared only with the identities of its key. Predicates of other classes,
// and an index built unindexed, compare every element with every identity. Holds references to
// the identities and room for the visited elements' identities; refers to no predicate.
class ZEL_EXPORT IdentityCandidates {
public:
    // A wanted identity as the predicate takes it, and the number its owner knows it by.
    struct Candidate {
        zelk::ConstSmartPtr<Identity2D> identity;
        std::size_t tag;
    };

    IdentityCandidates();
    IdentityCandidates(const IdentityCandidates&) = delete;
    IdentityCandidates& operator=(const IdentityCandidates&) = delete;
    ~IdentityCandidates();

    // Groups the candidates for the predicate's class, each group in the given order; replaces
    // what was built before. Keyed predicates answer false for an empty identity, so empty ones
    // are left out of a keyed index and kept in an unkeyed one.
    void Build(std::vector<Candidate> candidates, const BaseFindIdentityPredicate& predicate, bool indexed);
    // Whether no identity can be compared (nothing was built, or nothing was kept).
    bool Empty() const { return m_candidates.empty(); }
    // Whether an element of this type bit whose SBOM and annotation id paths have these hashes
    // (Symbol::Hash) may satisfy a candidate: false only when the predicate requires both paths
    // equal (and, for some, the types) and no candidate has them. A walk asks this before it has
    // an element fill its identity.
    bool MayName(unsigned int typeBit, std::size_t sbomPathHash, std::size_t annoPathHash) const;

    // Has the element fill its identity once, makes it the predicate's identity to find, calls
    // onMatch(tag) for every candidate of its key that the predicate accepts, in group order, and
    // leaves the predicate without an identity to find. Without candidates the element is not asked.
    template <class OnMatch>
    void ForEachMatch(const Element2D& element, BaseFindIdentityPredicate& predicate, OnMatch&& onMatch)
    {
        if (m_candidates.empty())
            return;
        Pending& pending = m_pending[0];
        Fill(pending, element, true);
        Probe(pending);
        Compare(pending, m_visited, predicate, [&](const Element2D&, std::size_t tag) { onMatch(tag); });
    }

    // The same for a run of elements, in their order, calling onMatch(element, tag): the slot of
    // an element's key, its candidates and their points are fetched while the next elements fill
    // their identities, and the element is compared some elements later, so that a large index
    // costs about what a small one costs per element. The elements must stay alive and
    // unchanged until Finish() returns.
    template <class OnMatch>
    void Add(const Element2D& element, BaseFindIdentityPredicate& predicate, OnMatch&& onMatch)
    {
        if (m_candidates.empty())
            return;
        const std::size_t at = m_added++;
        Fill(m_pending[at % kRing], element, false);
        Advance(at, predicate, onMatch);
    }

    // Which parts of an identity the key of an index is made of (KeyKindOf a predicate); None: no
    // index.
    enum class KeyKind { None, Place, PlaceAndSources, PathsAndSources, TypeAndPart, TypeAndAnno };
    static KeyKind KeyKindOf(const BaseFindIdentityPredicate& predicate);
    KeyKind GetKeyKind() const { return m_key_kind; }
    // The key that an index of this kind gives the identity the last Add filled, so that a later
    // run over the same elements can add them with their keys.
    std::uint64_t KeyOfAdded(KeyKind kind) const { return KeyOf(kind, m_added_parts); }
    // Whether this index may have had candidates under the key of the element added last (false:
    // it had none, nor would an index of the same kind over fewer identities).
    bool AddedMayHaveKey() const { return m_added_may_have_key; }
    // Add for an element whose identity has this key (KeyOfAdded(GetKeyKind())): it fills its
    // identity only when the index has candidates under the key. PrefetchKey asks the processor
    // to fetch what AddKeyed reads first for a key.
    template <class OnMatch>
    void AddKeyed(const Element2D& element, std::uint64_t key, BaseFindIdentityPredicate& predicate,
                  OnMatch&& onMatch)
    {
        if (m_candidates.empty())
            return;
        const std::size_t at = m_added++;
        SetKey(m_pending[at % kRing], element, key);
        Advance(at, predicate, onMatch);
    }
    void PrefetchKey(std::uint64_t key) const { m_groups.PrefetchFilter(key); }
    // Whether the index may have candidates under the key (false: it has none). A run over many
    // keys asks this first, so that the steps of AddKeyed stay some real work apart.
    bool MayHaveKey(std::uint64_t key) const { return m_groups.MayHold(key); }

    // The identity the element would fill, over the element's own lists, for the classes whose
    // fill is known here; false for the others, which fill an identity to be compared.
    static bool ViewOf(const Element2D& element, IdentityView& view);
    // Whether adding the element may read the records its sources name (it fills an identity
    // for its key or for its comparison), which a walk may then fetch ahead.
    bool FillsIdentity(const Element2D& element) const { return !m_view_match || !LineOfKnownFill(element); }

    // Compares the elements added and not compared yet; the next Add starts a new run.
    template <class OnMatch> void Finish(BaseFindIdentityPredicate& predicate, OnMatch&& onMatch)
    {
        for (std::size_t at = m_added > kCompareAfter ? m_added - kCompareAfter : 0; at < m_added; ++at) {
            Pending& pending = m_pending[at % kRing];
            if (at + kProbeAfter >= m_added)
                Probe(pending);
            CompareAgain(pending, predicate, onMatch);
        }
        m_added = 0;
    }

private:
    // How many elements later than its fill an added element goes through each step, and how
    // many are on their way (a power of two above the last step).
    static constexpr std::size_t kProbeAfter = 2;
    static constexpr std::size_t kFetchCandidatesAfter = 4;
    static constexpr std::size_t kFetchContentAfter = 6;
    static constexpr std::size_t kCompareAfter = 8;
    static constexpr std::size_t kRing = 16;

    // Memory for the index's tables. A large one gets pages of its own, advised to be huge where
    // the system has them: its probes land anywhere in it, and with small pages each would also
    // miss the processor's cache of address translations.
    static void* AllocateTable(std::size_t bytes);
    static void FreeTable(void* table, std::size_t bytes) noexcept;
    template <class T> struct TableAllocator {
        using value_type = T;
        TableAllocator() = default;
        template <class U> TableAllocator(const TableAllocator<U>&) noexcept {}
        T* allocate(std::size_t n) { return static_cast<T*>(AllocateTable(n * sizeof(T))); }
        void deallocate(T* table, std::size_t n) noexcept { FreeTable(table, n * sizeof(T)); }
        template <class U> bool operator==(const TableAllocator<U>&) const noexcept { return true; }
    };
    template <class T> using Table = std::vector<T, TableAllocator<T>>;

    // Bits for a set of keys (hashes), sixteen to thirty-two per key, three set per key: whether
    // a key may be in the set, wrong (yes) for about one key in a hundred that is not. Small
    // enough to stay in the cache where a table of the keys would not.
    class KeyFilter {
    public:
        // Empties the filter and sizes it for that many keys.
        void Reset(std::size_t keys);
        void Insert(std::uint64_t key);
        bool MayHold(std::uint64_t key) const;
        void Prefetch(std::uint64_t key) const;

    private:
        Table<std::uint64_t> m_words;
        unsigned m_shift = 63;
    };

    // Keys and, per key, a run of numbers; open addressing, a power of two of slots, at most half
    // of them used, with a filter in front: most keys looked up are in no table.
    class KeyTable {
    public:
        // One slot of the table: a key and where its group of candidates starts, and its size.
        struct Slot {
            std::uint64_t key = 0;
            std::uint32_t begin = 0;
            std::uint32_t count = 0; // 0: a free slot
        };
        // Empties the table and makes room for that many keys.
        void Reset(std::size_t keys);
        // The slot of the key; a free one, with count 0, when the table does not hold the key yet.
        Slot& Insert(std::uint64_t key);
        bool MayHold(std::uint64_t key) const { return m_filter.MayHold(key); }
        void PrefetchFilter(std::uint64_t key) const { m_filter.Prefetch(key); }
        // Where the probe for the key starts; asks the processor to fetch that slot.
        std::size_t Prefetch(std::uint64_t key) const;
        // The slot of the key, probing from start; null when the table does not hold it.
        const Slot* Find(std::uint64_t key, std::size_t start) const;
        Table<Slot>& Slots() { return m_slots; }

    private:
        Table<Slot> m_slots;
        unsigned m_slot_shift = 63;
        KeyFilter m_filter;
    };

    // A visited element on its way to being compared: the key of its identity and where its
    // probe starts (when the filter let it through), then its candidates m_candidates[begin, end).
    struct Pending {
        const Element2D* element = nullptr;
        std::uint64_t key = 0;
        std::size_t start = 0;
        bool probe = false;
        bool cold = false;
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
    };

    // What the keys of an identity are made of: its type, the hashes of its id paths and its
    // sources, each counted `repeat` times.
    struct KeyParts {
        unsigned int type = 0;
        std::size_t sbom_hash = 0;
        std::size_t anno_hash = 0;
        std::size_t part_hash = 0; // of Identity2D::GetPartIDPath()
        const zelhlr::GeomSourceData* sources = nullptr;
        std::size_t count = 0;
        std::size_t repeat = 1;
    };
    using ViewMatch = bool (*)(const IdentityView&, const IdentityView&);
    static ViewMatch ViewMatchOf(const BaseFindIdentityPredicate& predicate);
    // The element as a line whose fill ViewOf knows, or null; asked without reading more of it
    // than its class.
    static const zelk::illustration2d::Polyline2D* LineOfKnownFill(const Element2D& element);
    static KeyParts PartsOf(const IdentityView& identity);
    static KeyParts PartsOf(const Identity2D& identity) { return PartsOf(IdentityView::Of(identity)); }
    static std::size_t KeyOf(KeyKind kind, const KeyParts& parts);
    static std::size_t KeyOf(KeyKind kind, const Identity2D& identity) { return KeyOf(kind, PartsOf(identity)); }
    // What MayName looks up for an element of these.
    std::uint64_t PlaceOf(unsigned int typeBit, std::size_t sbomPathHash, std::size_t annoPathHash) const;
    // The steps of an element: the fill of its identity into m_visited and the filter's verdict
    // on its key, the probe for its key's slot, and the fetches of what the comparison reads.
    // identity: the comparison reads m_visited (otherwise only the key may be taken).
    void Fill(Pending& pending, const Element2D& element, bool identity);
    void SetKey(Pending& pending, const Element2D& element, std::uint64_t key);
    void Probe(Pending& pending);
    void FetchCandidates(const Pending& pending) const;
    void FetchContent(const Pending& pending) const;

    // The steps after the first of the element added as number at, and of those before it.
    template <class OnMatch> void Advance(std::size_t at, BaseFindIdentityPredicate& predicate, OnMatch& onMatch)
    {
        if (at >= kProbeAfter)
            Probe(m_pending[(at - kProbeAfter) % kRing]);
        if (at >= kFetchCandidatesAfter)
            FetchCandidates(m_pending[(at - kFetchCandidatesAfter) % kRing]);
        if (at >= kFetchContentAfter)
            FetchContent(m_pending[(at - kFetchContentAfter) % kRing]);
        if (at >= kCompareAfter)
            CompareAgain(m_pending[(at - kCompareAfter) % kRing], predicate, onMatch);
    }

    // Calls onMatch(element, tag) for each of the pending element's candidates that matches.
    template <class Matches, class OnMatch>
    void ForEachCandidate(const Pending& pending, Matches&& matches, OnMatch&& onMatch) const
    {
        const Candidate* const candidates = m_candidates.data();
        for (const Candidate* candidate = candidates + pending.begin; candidate != candidates + pending.end; ++candidate)
            if (matches(*candidate))
                onMatch(*pending.element, candidate->tag);
    }
    template <class OnMatch>
    void Compare(const Pending& pending, const Identity2D& identity, BaseFindIdentityPredicate& predicate,
                 OnMatch&& onMatch)
    {
        if (pending.begin == pending.end)
            return;
        predicate.SetIdentityToFind(&identity);
        const FindElementPredicate matches(predicate);
        ForEachCandidate(pending, [&](const Candidate& candidate) { return matches(candidate.identity); }, onMatch);
        // The identity changes with a later element; the predicate must not keep pointing at it.
        predicate.SetIdentityToFind(nullptr);
    }
    // Compare for an element filled some elements ago: m_visited holds a later one by now, so
    // the element fills its identity again (only when it has candidates), unless both its fill
    // and the predicate's comparison are known: then it is compared over its own lists.
    template <class OnMatch> void CompareAgain(const Pending& pending, BaseFindIdentityPredicate& predicate, OnMatch&& onMatch)
    {
        if (pending.begin == pending.end)
            return;
        IdentityView element;
        if (m_view_match && ViewOf(*pending.element, element)) {
            auto matches = [&](const Candidate& candidate) {
                return m_view_match(element, IdentityView::Of(*candidate.identity));
            };
            ForEachCandidate(pending, matches, onMatch);
            return;
        }
        pending.element->FillIdentity(m_compared);
        Compare(pending, m_compared, predicate, onMatch);
    }

    KeyKind m_key_kind = KeyKind::None;
    // The predicate's comparison over views, for the predicate classes whose comparison is known
    // (with an index only: the unindexed finder stays the reference form); null for the others.
    ViewMatch m_view_match = nullptr;
    // Without an index: the candidates in the given order. With one: grouped by key, each group in
    // the given order. Keys are hashes; identities whose keys collide share a group, which the
    // predicate sorts out.
    Table<Candidate> m_candidates;
    // The groups by key.
    KeyTable m_groups;
    // The identities of the element last filled and of the element last compared again, each
    // filled again for the next one so that its lists keep their room.
    Identity2D m_visited;
    Identity2D m_compared;
    // The key parts of the element added last (into the element or into m_visited).
    KeyParts m_added_parts;
    bool m_added_may_have_key = false;
    Pending m_pending[kRing];
    std::size_t m_added = 0;
    // For predicates that require equal id paths: the hashes of the candidates' places (id paths,
    // and the type where the predicate requires it equal).
    bool m_paths_required = false;
    bool m_type_required = false;
    KeyFilter m_places;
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
    IdentityCandidates m_candidates;

    void BuildCandidates();
    // Marks the wanted identity of this tag found.
    void Found(std::size_t tag);

    // The passes of MatchElementsToIds walk the figure once and go back over what it recorded.
    friend struct FindElementsFromIdsPasses;
    // What the first pass keeps of an element it had fill its identity, for the index of a later
    // pass: the key of its identity there.
    struct Filled {
        const Element2D* element;
        std::uint64_t key;
    };
    // Per key kind of a later pass, the elements in walk order with their keys of that kind. A
    // later pass of the recording finder's own kind looks for identities that the recording
    // finder's index held, so its list is narrowed to the elements whose key that index may
    // have had (narrowed); at most one list is, so that another holds every element.
    struct FilledRecord {
        IdentityCandidates::KeyKind kinds[2];
        std::vector<Filled> filled[2];
        bool narrowed[2] = {false, false};
    };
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
