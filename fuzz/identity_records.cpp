// Fuzzing the identity records: every "identity" node of the input is read into an identity,
// and the indexed lookups over the sample figure must find exactly what the straightforward
// ones find, for every predicate.
#include <zelservices/content/ElementIdentity.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/identity/ElementLookup.h>
#include <zelservices/identity/IdentityMatch.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/storage/ContentFile.h>

#include "fuzz/FuzzSupport.h"
#include "samples/builder/SampleFigure.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace zelk;
using namespace zelk::illustration2d;
using namespace zelservices;
using zelfuzz::Check;

using Identities = std::vector<SmartPtr<Identity2D>>;
using Elements = std::vector<SmartPtr<Element2D>>;

// The sample figure in the current annotation model, built once.
const SmartPtr<Scene2D>& Figure()
{
    // The static initialiser runs on the first call only, so every input searches the same scene.
    // The annotation switch is on just while the figure is built and is then set to off, whatever
    // it was before.
    static const SmartPtr<Scene2D> scene = [] {
        SetX30Annotations(true);
        SmartPtr<Scene2D> made = MakeSmart<Scene2D>();
        zelsamples::BuildSampleFigure(made, {});
        SetX30Annotations(false);
        return made;
    }();
    return scene;
}

// Every "identity" node of the tree, read as a record, in document order.
Identities ReadIdentities(const SerializedContentElement& top)
{
    // The walk keeps its own stack instead of recursing, because an accepted input may nest as
    // deep as InputLimits() allows. The stack holds plain pointers into the tree, which the caller
    // keeps alive. The children of an identity node are walked too, so an identity nested in
    // another is read as a record of its own.
    Identities out;
    std::vector<const SerializedContentElement*> work{&top};
    while (!work.empty()) {
        const SerializedContentElement* node = work.back();
        work.pop_back();
        if (node->GetName() == XMLDefinitions::s_identity) {
            auto identity = MakeSmart<ElementIdentity>();
            identity->Deserialize(node);
            out.push_back(identity);
        }
        // Children are pushed last to first, so that the first one is popped next: entries A, B, C
        // go in as C, B, A and come out as A, B, C. Entries that are not nodes give null and are
        // passed over.
        for (std::size_t i = node->GetEntryCount(); i > 0; --i)
            if (const SerializedContentElement* child = node->GetEntry(i - 1).GetNode())
                work.push_back(child);
    }
    return out;
}

// The outcome of one search, in a form that can be compared. Both lists are compared in order, so
// two finders that find the same elements in a different sequence count as different.
struct Found {
    Elements elements;
    bool all = false;
    Identities unfound;
    bool operator==(const Found& o) const { return elements == o.elements && all == o.all && unfound == o.unfound; }
};

// Walks the sample figure once with the finder and collects its answers. The walk has to come
// first, since it is what shows the finder the elements. As a template it serves both the indexed
// and the straightforward finder.
template <class Finder> Found Run(Finder& finder)
{
    Found found;
    Figure()->GetDocument2D()->Accept(finder);
    found.all = finder.AllElementsFound(found.unfound);
    finder.TakeElements(found.elements);
    return found;
}

// Makes the predicate for kinds 0 to 5, with 5 reached through the default. The bound of the loop
// over the kinds must match: a kind added here without raising it is never tried, and raising it
// alone repeats the vectored predicate.
std::unique_ptr<BaseFindIdentityPredicate> MakePredicate(int kind)
{
    switch (kind) {
    case 0: return std::make_unique<Identity2DEqualityPredicate>();
    case 1: return std::make_unique<Identity2DPartEqualityPredicate>();
    case 2: return std::make_unique<Identity2DAnnoIdEqualityPredicate>();
    case 3: return std::make_unique<Identity2DContainingPredicate>();
    case 4: return std::make_unique<Identity2DPointsPredicate>();
    default: return std::make_unique<Identity2DVectoredPredicate>();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto tree = zelfuzz::LoadInput(data, size);
    if (!tree)
        return 0;
    const Identities identities = ReadIdentities(*tree);
    // The work grows with the number of identities: for 256 of them, each of the 12 pairs of
    // predicate and mask walks the figure 86 times for the single sets alone. The empty case must
    // leave here as well, because front() is called next.
    if (identities.empty() || identities.size() > 256)
        return 0;
    const unsigned masks[] = {Element2D::AllTypes, identities.front()->GetType()};
    for (int kind = 0; kind < 6; ++kind) {
        for (unsigned mask : masks) {
            std::unique_ptr<BaseFindIdentityPredicate> predicate = MakePredicate(kind);
            FindElementsFromIds indexed(identities, *predicate, mask);
            StraightforwardFindElementsFromIds plain(identities, *predicate, mask);
            Check(Run(indexed) == Run(plain), "indexed and straightforward finders differ, predicate " +
                                                  std::to_string(kind) + ", mask " + std::to_string(mask));
            // Sets of up to three identities, found in one walk, as each set alone.
            std::vector<Identities> sets;
            // Seven identities make sets of 3, 3 and 1; the minimum keeps the last set from
            // running past the end.
            for (std::size_t i = 0; i < identities.size(); i += 3)
                sets.emplace_back(identities.begin() + i, identities.begin() + std::min(i + 3, identities.size()));
            FindElementsFromIdSets together(sets, *predicate, mask);
            Figure()->GetDocument2D()->Accept(together);
            for (std::size_t s = 0; s < sets.size(); ++s) {
                FindElementsFromIds alone(sets[s], *predicate, mask);
                Elements one;
                together.TakeElements(s, one);
                // Only the elements are compared here, taken from the shared walk by the index of
                // the set.
                Check(Run(alone).elements == one, "a set found together differs from the set alone");
            }
        }
    }
    // This comparison runs once per input, outside the loops, as the matchers take neither a
    // predicate nor a mask. They start from the root element instead of visiting the document.
    Elements matched, plainMatched;
    Identities unmatched, plainUnmatched;
    const SmartPtr<Element2D> root = Figure()->GetDocument2D()->GetTree();
    const bool all = MatchElementsToIds().Match(identities, root, matched, unmatched);
    const bool plainAll = StraightforwardMatchElementsToIds().Match(identities, root, plainMatched, plainUnmatched);
    Check(all == plainAll && matched == plainMatched && unmatched == plainUnmatched,
          "indexed and straightforward three-pass matches differ");
    return 0;
}
