// The index of a finder's wanted identities: grouped by the key their predicate requires equal,
// with the pipeline that fills, probes, fetches and compares a run of visited elements. Internal:
// the finders of ElementLookup.h hold it through a pointer, and no installed header includes it.
#pragma once

#include <zelservices/identity/ElementLookup.h>
#include <zelservices/identity/IdentityMatch.h>
#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/services/FlatHashMap.h>
#include <zelservices/platform/services/HugePages.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelk::illustration2d {
class Polyline2D;
}

namespace zelservices {

// The wanted identities of a finder, grouped by a key that the predicate requires to be equal
// (type and id paths, and source references where the predicate demands them equal), so that a
// visited element is compared only with the identities of its key. Predicates of other classes,
// and an index built unindexed, compare every element with every identity. Holds references to
// the identities and room for the visited elements' identities; refers to no predicate.
class IdentityCandidates {
public:
    // A wanted identity as the predicate takes it, and the number its owner knows it by.
    struct Candidate {
        zelk::ConstSmartPtr<Identity2D> identity;
        std::size_t tag;
    };
    // The candidates handed to Build: a list of that many is as large as the index's tables,
    // and its memory is reused as theirs is.
    using Candidates = std::vector<Candidate, zelk::ListAllocator<Candidate>>;

    IdentityCandidates();
    IdentityCandidates(const IdentityCandidates&) = delete;
    IdentityCandidates& operator=(const IdentityCandidates&) = delete;
    ~IdentityCandidates();

    // Groups the candidates for the predicate's class, each group in the given order; replaces
    // what was built before. Keyed predicates answer false for an empty identity, so empty ones
    // are left out of a keyed index and kept in an unkeyed one.
    void Build(Candidates candidates, const BaseFindIdentityPredicate& predicate, bool indexed);
    // Whether no identity can be compared (nothing was built, or nothing was kept).
    bool Empty() const { return m_candidates.empty(); }
    // Whether an element of this type bit whose SBOM and annotation id paths have these hashes
    // (Symbol::Hash) may satisfy a candidate: false only when the predicate requires both paths
    // equal (and, for some, the types) and no candidate has them. A walk asks this before it has
    // an element fill its identity.
    bool MayName(unsigned int typeBit, std::size_t sbomPathHash, std::size_t annoPathHash) const;
    // Asks the processor to fetch what MayName reads for the elements within the SBOM instance
    // whose id path has this hash: the places of an instance's elements share it.
    void PrefetchPlacesOf(std::size_t sbomPathHash) const;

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
    void PrefetchKey(std::uint64_t key) const { m_group_keys.Prefetch(key); }
    // Whether the index may have candidates under the key (false: it has none). A run over many
    // keys asks this first, so that the steps of AddKeyed stay some real work apart.
    bool MayHaveKey(std::uint64_t key) const { return m_group_keys.MayHold(key); }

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

    template <class T> using Table = std::vector<T, zelk::TableAllocator<T>>;
    template <class T> using List = std::vector<T, zelk::ListAllocator<T>>;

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
        // The same with the key's bits in the word that another value chooses, so that keys
        // asked together can share a word.
        void InsertIn(std::uint64_t word, std::uint64_t key);
        bool MayHoldIn(std::uint64_t word, std::uint64_t key) const;
        void PrefetchIn(std::uint64_t word) const;

    private:
        Table<std::uint64_t> m_words;
        unsigned m_shift = 63;
    };

    // Where a key's group of candidates starts in m_candidates, and its size.
    struct Group {
        std::uint32_t begin = 0;
        std::uint32_t count = 0;
    };
    // Keys are hashes already, and KeyOf never answers 0: the table's free slots hold key 0, so
    // that a slot is no larger than a key and its group.
    struct KeyHash {
        std::size_t operator()(std::uint64_t key) const { return static_cast<std::size_t>(key); }
    };
    using GroupTable =
        zelk::FlatHashMap<std::uint64_t, Group, KeyHash, std::integral_constant<std::uint64_t, 0>, zelk::TableAllocator>;

    // A visited element on its way to being compared: the key of its identity and whether it is
    // to be looked up (when the filter let it through), then its candidates m_candidates[begin, end).
    struct Pending {
        const Element2D* element = nullptr;
        std::uint64_t key = 0;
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
    static std::size_t HashOf(KeyKind kind, const KeyParts& parts);
    static std::size_t KeyOf(KeyKind kind, const Identity2D& identity) { return KeyOf(kind, PartsOf(identity)); }
    // What MayName looks up for an element of these, and what chooses its filter word: the
    // SBOM instance, so that the places within an instance share a word (outside every instance,
    // the place).
    std::uint64_t PlaceOf(unsigned int typeBit, std::size_t sbomPathHash, std::size_t annoPathHash) const;
    static std::uint64_t PlaceWordOf(std::size_t sbomPathHash, std::uint64_t place);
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
    // The groups by key, with a filter in front: most keys looked up are in no group.
    GroupTable m_groups;
    KeyFilter m_group_keys;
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
    // and the type where the predicate requires it equal), each in the word of its instance.
    bool m_paths_required = false;
    bool m_type_required = false;
    KeyFilter m_places;
};

} // namespace zelservices
