// Identity comparisons and predicates: direction tolerance, containment, multiset inclusion,
// and the place tests that every lenient match starts with.
#include <zelservices/identity/IdentityMatch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace zelservices;
using zelhlr::GeomSourceData;
using zelk::ConstSmartPtr;
using zelk::DPoint2D;
using zelk::DVec2;
using zelk::SmartPtr;

namespace {

// Rotates v counterclockwise for positive radians and keeps its length, so a row of the direction
// test differs from its input in angle alone: {1, 0} turned by pi/2 becomes about {0, 1}.
DVec2 Turned(const DVec2& v, double radians)
{
    const double c = std::cos(radians), s = std::sin(radians);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// The defaults give two specs the same type and paths unless a test names others, so tests that
// set only points and sources compare identities in the same place.
struct Spec {
    unsigned type = 1;
    const char* sbom = "/part";
    const char* anno = "";
    std::vector<DPoint2D> points{};
    std::vector<GeomSourceData> sources{};
};

Identity2D Make(const Spec& spec)
{
    Identity2D id;
    id.SetType(spec.type);
    id.SetSbomIDPath(spec.sbom);
    id.SetAnnoIDPath(spec.anno);
    id.SetPoints(spec.points);
    id.SetSourceReference(spec.sources);
    return id;
}

// kE1 and kE2 share their first argument and differ in id; kE3 differs from both in each.
const GeomSourceData kE1(1, "e1"), kE2(1, "e2"), kE3(2, "e3");

} // namespace

TEST(VectorsMatchTest, SameDirectionWithinATenthOfARadian)
{
    struct Case {
        const char* name;
        DVec2 u;
        double turn;
        bool expected;
    };
    // The turns sit just either side of the limit, at 0.09 and 0.11, and leave exactly 0.1
    // untested. The last row crosses angle zero: measured from 0 to 2 pi the angles would be 0 and
    // about 6.19, so a plain difference of such angles would wrongly reject it.
    const Case cases[] = {
        {"itself", {3, 1}, 0, true},
        {"0.09 left", {3, 1}, 0.09, true},
        {"0.09 right", {3, 1}, -0.09, true},
        {"0.11 left", {3, 1}, 0.11, false},
        {"0.11 right", {3, 1}, -0.11, false},
        {"negation", {3, 1}, zelk::kPi, false},
        {"0.09 right across the x axis", {1, 0}, -0.09, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VectorsMatch(c.u, Turned(c.u, c.turn)), c.expected);
        // Swapping the arguments turns the other way, so this also requires the result to be
        // symmetric.
        EXPECT_EQ(VectorsMatch(Turned(c.u, c.turn), c.u), c.expected);
    }
    // Opposite vectors share the slope y/x = 2, so comparing slopes alone would take them for a
    // match.
    EXPECT_FALSE(VectorsMatch({1, 2}, {-1, -2}));
}

TEST(PointsVectorMatchTest, ComparesSegmentDirectionsOnly)
{
    // A single point has no segments, so there is no direction to disagree on and the two match
    // wherever they lie.
    const Identity2D one = Make({.points = {{0, 0}}});
    const Identity2D otherOne = Make({.points = {{5, 5}}});
    EXPECT_TRUE(PointsVectorMatch(one, otherOne));
    const Identity2D three = Make({.points = {{0, 0}, {1, 0}, {1, 1}}});
    const Identity2D four = Make({.points = {{0, 0}, {1, 0}, {1, 1}, {2, 1}}});
    // The first two segments agree, but four has a third: a matching prefix is not enough.
    EXPECT_FALSE(PointsVectorMatch(three, four));
    // moved and stretched, same directions
    const Identity2D moved = Make({.points = {{10, 10}, {13, 10}, {13, 12}}});
    // The segments are (1,0), (0,1) against (3,0), (0,2): lengths and positions differ, directions
    // do not.
    EXPECT_TRUE(PointsVectorMatch(three, moved));
    // The second segment is now (-1,2), about 0.46 radians away from (0,1) and well past the
    // tolerance.
    const Identity2D bent = Make({.points = {{10, 10}, {13, 10}, {12, 12}}});
    EXPECT_FALSE(PointsVectorMatch(three, bent));
}

TEST(MatchContainedTest, SegmentsLieAlongSegmentsOfTheSameSource)
{
    // a: two segments from e2 and e3; b: a longer line from e1, e2, e3.
    const Identity2D a = Make({.points = {{1, 0}, {2, 0}, {2, 1}}, .sources = {kE2, kE3}});
    // Segment i runs from point i to point i + 1 and belongs to source i. Here e2 gives (1,0) and
    // e3 gives (0,3), the directions that a has for the same sources.
    const Identity2D b = Make({.points = {{0, 0}, {1, 0}, {2, 0}, {2, 3}}, .sources = {kE1, kE2, kE3}});
    EXPECT_TRUE(MatchContained(a, b));
    EXPECT_FALSE(MatchContained(b, a));
    EXPECT_TRUE(Identity2DContainingMatch(a, b));
    EXPECT_TRUE(Identity2DContainingMatch(b, a)); // containment either way round

    // The only e2 segments of b point another way, first or last in b.
    const Identity2D reversed = Make({.points = {{0, 0}, {1, 0}, {0, 0}, {0, 5}}, .sources = {kE1, kE2, kE3}});
    // The one segment is (1,0) from e2. In reversed that direction belongs to e1 while e2 runs
    // (-1,0), so a match must take direction and source from the same segment.
    const Identity2D aE2 = Make({.points = {{0, 0}, {1, 0}}, .sources = {kE2}});
    EXPECT_FALSE(MatchContained(aE2, reversed));
    const Identity2D e2First = Make({.points = {{0, 0}, {-1, 0}, {-1, 1}}, .sources = {kE2, kE1}});
    EXPECT_FALSE(MatchContained(aE2, e2First));
    // A later segment of the same source that does point the same way matches.
    const Identity2D e2Twice = Make({.points = {{0, 0}, {-1, 0}, {0, 0}}, .sources = {kE2, kE2}});
    // The second e2 segment runs from (-1,0) to (0,0) and merely touches aE2 at an end point, so
    // agreement in direction and source suffices without overlap.
    EXPECT_TRUE(MatchContained(aE2, e2Twice));

    // Shapes that are not one more point than sources never match.
    const Identity2D badShape = Make({.points = {{0, 0}, {1, 0}, {2, 0}}, .sources = {kE2}});
    // Three points make two segments, but there is one source, so the second segment has none to
    // be compared by.
    EXPECT_FALSE(MatchContained(badShape, b));
}

// Containment is strict: the container needs more source references, so even an identity compared
// with itself fails.
TEST(MatchContainedTest, SameNumberOfSourceReferencesNeverContain)
{
    const Identity2D a = Make({.points = {{0, 0}, {1, 0}, {2, 0}}, .sources = {kE1, kE2}});
    EXPECT_FALSE(MatchContained(a, a));
    EXPECT_FALSE(Identity2DContainingMatch(a, a));
    EXPECT_FALSE(SourceReferencesContained(a, a));
}

TEST(SourceReferencesContainedTest, IsMultisetInclusion)
{
    const Identity2D twice = Make({.sources = {kE1, kE1}});
    const Identity2D once = Make({.sources = {kE1, kE2, kE3}});
    const Identity2D both = Make({.sources = {kE2, kE1, kE3, kE1}});
    EXPECT_FALSE(SourceReferencesContained(twice, once)); // e1 needed twice
    // The order of the references does not matter: both holds its two e1 entries apart, in second
    // and last place.
    EXPECT_TRUE(SourceReferencesContained(twice, both));
    EXPECT_FALSE(SourceReferencesContained(both, twice));
    // The id "e1" occurs in once, but with type 1 rather than 2; a reference counts as the same
    // when both parts agree.
    const Identity2D sameIdOtherType = Make({.sources = {GeomSourceData(2, "e1")}});
    EXPECT_FALSE(SourceReferencesContained(sameIdOtherType, once));
}

TEST(PlaceTest, DifferentTypesOrPathsNeverMatch)
{
    const Spec base{.type = 4,
                    .sbom = "/p",
                    .anno = "n",
                    .points = {{0, 0}, {1, 0}},
                    .sources = {kE1}};
    // Containment needs a partner with more sources, so base extended by one segment stands in
    // where base itself could never match.
    const Spec longer{.type = 4,
                      .sbom = "/p",
                      .anno = "n",
                      .points = {{0, 0}, {1, 0}, {1, 1}},
                      .sources = {kE1, kE2}};
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; it lets one
        // change be applied to both base and longer.
        void (*change)(Spec&);
    };
    const Case cases[] = {
        {"type", [](Spec& s) { s.type = 8; }},
        {"sbom path", [](Spec& s) { s.sbom = "/q"; }},
        {"anno path", [](Spec& s) { s.anno = ""; }},
    };
    // These must hold first: otherwise the failures expected below could come from the geometry
    // instead of the changed type or path.
    ASSERT_TRUE(Identity2DPointsMatch(Make(base), Make(base)));
    ASSERT_TRUE(Identity2DVectoredMatch(Make(base), Make(base)));
    ASSERT_TRUE(Identity2DContainingMatch(Make(base), Make(longer)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spec changed = base;
        c.change(changed);
        Spec changedLonger = longer;
        c.change(changedLonger);
        EXPECT_FALSE(Identity2DPointsMatch(Make(base), Make(changed)));
        EXPECT_FALSE(Identity2DVectoredMatch(Make(base), Make(changed)));
        EXPECT_FALSE(Identity2DContainingMatch(Make(base), Make(changedLonger)));
        // The containing match tries both directions, so the place has to be checked whichever
        // argument is the longer line.
        EXPECT_FALSE(Identity2DContainingMatch(Make(changedLonger), Make(base)));
    }
}

TEST(PredicatesTest, EachAppliesItsComparisonToTheIdentityToFind)
{
    SmartPtr<Identity2D> stored(new Identity2D(Make({.sbom = "/p", .points = {{0, 0}, {1, 0}}, .sources = {kE1}})));
    const Identity2D same = Make({.sbom = "/p", .points = {{0, 0}, {1, 0}}, .sources = {kE1}});
    const Identity2D moved = Make({.sbom = "/p", .points = {{5, 5}, {7, 5}}, .sources = {kE1}});
    // Stored's e1 segment (1,0) runs along (3,0) here, and two sources against one allow
    // containment. The vectored match fails because the segment counts differ.
    const Identity2D within = Make({.sbom = "/p", .points = {{-1, 0}, {0, 0}, {3, 0}}, .sources = {kE2, kE1}});
    const Identity2D otherPart = Make({.sbom = "", .anno = "/p", .points = {{0, 0}}});

    Identity2DEqualityPredicate equality;
    Identity2DPartEqualityPredicate part;
    Identity2DAnnoIdEqualityPredicate anno;
    Identity2DPointsPredicate points;
    Identity2DVectoredPredicate vectored;
    Identity2DContainingPredicate containing;
    struct Case {
        const char* name;
        const Identity2D* find;
        bool equality, part, anno, points, vectored, containing;
    };
    // The row "same" expects false for containing, since equal source counts never contain one
    // another.
    const Case cases[] = {
        {"same", &same, true, true, true, true, true, false},
        {"moved", &moved, false, true, true, false, true, false},
        {"within a longer line", &within, false, true, true, false, false, true},
        // the part id path falls back on the annotation id path
        {"annotation path as part path", &otherPart, false, true, false, false, false, false},
        {"nothing to find", nullptr, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This order must agree with that of expected below, and the loop bound 6 with the length
        // of both arrays.
        const BaseFindIdentityPredicate* all[] = {&equality, &part, &anno, &points, &vectored, &containing};
        const bool expected[] = {c.equality, c.part, c.anno, c.points, c.vectored, c.containing};
        for (int i = 0; i < 6; ++i) {
            // The setter is not const, unlike the call operator. The cast is valid because the
            // predicates themselves are declared non-const. They are reused across rows, so each
            // row replaces the previous identity, the last one with null.
            const_cast<BaseFindIdentityPredicate*>(all[i])->SetIdentityToFind(c.find);
            EXPECT_EQ((*all[i])(ConstSmartPtr<Identity2D>(stored)), expected[i]) << "predicate " << i;
            // An empty candidate is rejected whatever is being sought, including when nothing is.
            EXPECT_FALSE((*all[i])(ConstSmartPtr<Identity2D>())) << "predicate " << i;
        }
    }
}

TEST(PredicatesTest, FindElementPredicateForwardsToTheReferencedPredicate)
{
    const Identity2D wanted = Make({.sbom = "/w", .points = {{0, 0}}});
    std::vector<ConstSmartPtr<Identity2D>> candidates{
        ConstSmartPtr<Identity2D>(SmartPtr<Identity2D>(new Identity2D(Make({.sbom = "/x", .points = {{0, 0}}})))),
        ConstSmartPtr<Identity2D>(SmartPtr<Identity2D>(new Identity2D(wanted))),
    };
    Identity2DEqualityPredicate predicate;
    predicate.SetIdentityToFind(&wanted);
    FindElementPredicate finder(predicate);
    // std::find_if takes the finder by value; the copy still reaches the same predicate, which
    // therefore has to outlive it.
    auto found = std::find_if(candidates.begin(), candidates.end(), finder);
    EXPECT_EQ(found - candidates.begin(), 1);
    // The finder refers to the predicate: a new identity to find is seen at once.
    const Identity2D other = Make({.sbom = "/x", .points = {{0, 0}}});
    predicate.SetIdentityToFind(&other);
    EXPECT_EQ(std::find_if(candidates.begin(), candidates.end(), finder) - candidates.begin(), 0);
}
