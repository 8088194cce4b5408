// Element lookup by identity: what one walk collects, what the three-pass match finds in each
// pass, and the indexed finder checked against the one that compares with every identity.
#include <zelservices/identity/ElementLookup.h>
#include <zelservices/identity/IdentityCandidates.h>

#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/services/Annotation.h>
#include <zelservices/platform/services/Sbom.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace zelservices;
using zelhlr::GeomSourceData;
using zelk::ConstSmartPtr;
using zelk::DPoint2D;
using zelk::MakeSmart;
using zelk::SmartPtr;
using zelk::Symbol;
using zelk::illustration2d::BezierPath2D;
using zelk::illustration2d::Document2D;
using zelk::illustration2d::Polyline2D;
using zelk::illustration2d::Root2D;
using zelk::illustration2d::SbomInstance2D;
using zelk::illustration2d::Text2D;

namespace {

using Elements = std::vector<SmartPtr<Element2D>>;
using Identities = std::vector<SmartPtr<Identity2D>>;

// Ids are set by hand throughout, so that a walk or a result can be compared with a literal such
// as "100,1,2".
SmartPtr<Root2D> MakeRoot(unsigned id)
{
    SmartPtr<Root2D> root = MakeSmart<Root2D>();
    root->ReinstateId(id);
    return root;
}

SmartPtr<Polyline2D> AddLine(const SmartPtr<Element2D>& parent, unsigned id, const std::vector<DPoint2D>& points,
                             const std::vector<GeomSourceData>& sources)
{
    SmartPtr<Polyline2D> line = MakeSmart<Polyline2D>();
    line->ReinstateId(id);
    line->SetPoints(points);
    line->SetGeomSourceData(sources);
    parent->AppendChild(line);
    return line;
}

// The parent may itself be an instance, so instances can be nested, as RandomFigure does.
SmartPtr<SbomInstance2D> AddInstance(const SmartPtr<Element2D>& parent, unsigned id, const char* idPath)
{
    SmartPtr<SbomInstance2D> instance =
        MakeSmart<SbomInstance2D>(MakeSmart<zelk::illustration::SbomInstance>(Symbol(idPath)));
    instance->ReinstateId(id);
    parent->AppendChild(instance);
    return instance;
}

// A new identity object filled from the element, as a stored identity would have been.
SmartPtr<Identity2D> IdentityOf(const SmartPtr<Element2D>& element)
{
    SmartPtr<Identity2D> identity = MakeSmart<Identity2D>();
    element->FillIdentity(*identity);
    return identity;
}

// Works on a copy and leaves the given identity as it was. A shift changes the points but not the
// direction or length of a segment: (5,5) (6,6) moved by 100, 0 becomes (105,5) (106,6), which an
// exact comparison misses and the second pass of the match can still find.
SmartPtr<Identity2D> Moved(const SmartPtr<Identity2D>& identity, double dx, double dy)
{
    SmartPtr<Identity2D> moved = MakeSmart<Identity2D>(*identity);
    std::vector<DPoint2D> points = moved->GetPoints();
    for (DPoint2D& point : points)
        point = DPoint2D(point.x + dx, point.y + dy);
    moved->SetPoints(points);
    return moved;
}

// "1,2,3": the ids of the elements, in order.
std::string Ids(const Elements& elements)
{
    // An empty pointer is written as "null", so that the answer of TakeElement can be compared in
    // the same way as a list.
    std::string text;
    for (const SmartPtr<Element2D>& element : elements)
        text += (text.empty() ? "" : ",") + (element ? std::to_string(element->GetId()) : std::string("null"));
    return text;
}

// The identities in wanted's order: the order of their objects.
Identities SetOrder(Identities identities)
{
    // Sorts by address and not by content. The same object given twice is left once, while two
    // objects with equal content both stay. Addresses differ from run to run, so a test has to
    // compute its expected order here instead of writing it down.
    std::sort(identities.begin(), identities.end());
    identities.erase(std::unique(identities.begin(), identities.end()), identities.end());
    return identities;
}

// A finder that records the id of every element the walk visits.
class TracingFinder : public FindElementsFromIds {
public:
    TracingFinder(const Identities& identities, BaseFindIdentityPredicate& predicate, unsigned typeMask)
        : FindElementsFromIds(identities, predicate, typeMask)
    {
    }
    using FindElementsFromIds::Visit;
    // Notes the id before the base class decides, so elements that are visited but rejected appear
    // in the trace too: with a mask of polylines only, the trace is "100" and nothing is found.
    // The base's answer is passed on unchanged, because it decides whether the children are
    // entered.
    bool Visit(const SmartPtr<Element2D>& element) override
    {
        m_trace += (m_trace.empty() ? "" : ",") + std::to_string(element->GetId());
        return FindElementsFromIds::Visit(element);
    }
    // The ids in the order of the visits, separated by commas as in Ids.
    std::string m_trace;
};

// No two of these are equal, since their letters differ, so lines share a source only where the
// figures below use the same constant twice.
const GeomSourceData kA(1, "a"), kB(1, "b"), kC(1, "c"), kD(2, "d"), kE(2, "e"), kF(1, "f"), kG(3, "g");

// root 100: lines 1 and 2 (equal), instance 10 "/asm/part" holding line 11, line 3.
struct SmallFigure {
    // Members are initialised in the order of their declaration, and each needs the root or the
    // instance before it. That order also fixes the walk as 100, 1, 2, 10, 11, 3, which the
    // expected traces depend on; a line moved to another place in this list changes them.
    SmartPtr<Root2D> root = MakeRoot(100);
    SmartPtr<Polyline2D> line1 = AddLine(root, 1, {{0, 0}, {1, 0}}, {kA});
    SmartPtr<Polyline2D> line2 = AddLine(root, 2, {{0, 0}, {1, 0}}, {kA});
    SmartPtr<SbomInstance2D> instance = AddInstance(root, 10, "/asm/part");
    SmartPtr<Polyline2D> line11 = AddLine(instance, 11, {{0, 1}, {2, 1}}, {kB});
    SmartPtr<Polyline2D> line3 = AddLine(root, 3, {{5, 5}, {6, 6}, {7, 5}}, {kC, kD});
};

} // namespace

TEST(FindElementsFromIdsTest, CollectsElementsOfTheWantedIdentities)
{
    SmallFigure figure;
    const SmartPtr<Identity2D> of1 = IdentityOf(figure.line1);
    const SmartPtr<Identity2D> of3 = IdentityOf(figure.line3);
    // Equal in content to of3 but a separate object, so the finder holds two wanted identities
    // that one element satisfies.
    const SmartPtr<Identity2D> of3Again = IdentityOf(figure.line3);
    const SmartPtr<Identity2D> of11 = IdentityOf(figure.line11);
    // Shifted to where the figure has no line, so no element answers to it.
    const SmartPtr<Identity2D> nowhere = Moved(of3, 100, 0);
    const SmartPtr<Identity2D> nowhereElse = Moved(of1, 0, 100);
    // Without this bit a walk turns back at instance 10, and whatever lies below it cannot be
    // found.
    const unsigned noInstances = Element2D::AllTypes & ~Element2D::SbomInstanceTypeBit;

    struct Case {
        const char* name;
        Identities wanted;
        unsigned mask;
        const char* trace;
        const char* found;
        Identities unfound; // in the order given; the finder answers them in wanted's order
    };
    const Case cases[] = {
        // Lines 1 and 2 both answer to one identity; it counts as found.
        {"two elements, one identity", {of1}, Element2D::AllTypes, "100,1,2,10,11,3", "1,2", {}},
        // Two identity objects describe line 3: it is collected once.
        {"one element, two identities", {of3, of3Again}, Element2D::AllTypes, "100,1,2,10,11,3", "3", {}},
        {"same identity object twice", {of3, of3}, Element2D::AllTypes, "100,1,2,10,11,3", "3", {}},
        // The instance is visited but not entered, so line 11 stays unfound.
        {"mask without the container's bit", {of11, of3}, noInstances, "100,1,2,10,3", "3", {of11}},
        {"mask without the root's bit", {of1}, Element2D::PolylineTypeBit, "100", "", {of1}},
        {"unfound in wanted order", {nowhere, of1, nowhereElse}, Element2D::AllTypes, "100,1,2,10,11,3", "1,2",
         {nowhere, nowhereElse}},
        {"an empty identity is never found", {SmartPtr<Identity2D>(), of3}, Element2D::AllTypes,
         "100,1,2,10,11,3", "3", {SmartPtr<Identity2D>()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Identity2DPointsPredicate predicate;
        SmartPtr<TracingFinder> finder = MakeSmart<TracingFinder>(c.wanted, predicate, c.mask);
        // Accept takes the finder through the tree from the root down, calling Visit for each
        // element it reaches; the results are collected in the finder until they are taken.
        figure.root->Accept(*finder);
        EXPECT_EQ(finder->m_trace, c.trace);
        Elements found;
        finder->TakeElements(found);
        EXPECT_EQ(Ids(found), c.found);
        Identities unfound{of1}; // what the caller held stays in front
        // The answer is true only when no wanted identity is left over. The entry already in the
        // list, of1, must not influence it, even where of1 is not among the wanted ones.
        EXPECT_EQ(finder->AllElementsFound(unfound), c.unfound.empty());
        Identities expected{of1};
        for (const SmartPtr<Identity2D>& identity : SetOrder(c.unfound))
            expected.push_back(identity);
        EXPECT_EQ(unfound, expected);
        // During the walk the predicate is given the identity of the element being visited. It
        // belongs to the caller and outlives the finder, so it must not keep the last one.
        EXPECT_EQ(predicate.GetIdentityToFind(), nullptr);
    }
}

TEST(FindElementsFromIdsTest, EmptyListIsAllFoundWithoutAWalk)
{
    Identity2DPointsPredicate predicate;
    // No walk follows: with nothing wanted, the finder has to answer at once that everything was
    // found.
    SmartPtr<FindElementsFromIds> finder = MakeSmart<FindElementsFromIds>(Identities{}, predicate, Element2D::AllTypes);
    Identities unfound;
    EXPECT_TRUE(finder->AllElementsFound(unfound));
    EXPECT_TRUE(unfound.empty());
    EXPECT_FALSE(finder->TakeElement());
}

// A long list of identities is put in object order otherwise than a short one: either way the
// unfound ones come in that order, each object once, whatever order and repeats the caller gave.
TEST(FindElementsFromIdsTest, UnfoundIdentitiesOfAnyListComeInObjectOrderEachOnce)
{
    const SmartPtr<Root2D> root = MakeRoot(1);
    std::mt19937 random(7);
    for (const std::size_t count : {3u, 511u, 512u, 5000u}) {
        SCOPED_TRACE(count);
        Identities made;
        std::vector<std::unique_ptr<int>> between; // other memory taken between the identities
        for (std::size_t i = 0; i < count; ++i) {
            made.push_back(MakeSmart<Identity2D>());
            if (i % 7 == 0)
                between.push_back(std::make_unique<int>(0));
        }
        Identities given = made;
        for (std::size_t i = 0; i < count; i += 3)
            given.push_back(made[i]);
        given.push_back(SmartPtr<Identity2D>());
        std::shuffle(given.begin(), given.end(), random);
        Identity2DPointsPredicate predicate;
        SmartPtr<FindElementsFromIds> finder = MakeSmart<FindElementsFromIds>(given, predicate, Element2D::AllTypes);
        finder->Walk(root);
        Identities unfound;
        EXPECT_FALSE(finder->AllElementsFound(unfound));
        ASSERT_EQ(unfound, SetOrder(given));
    }
    // One object given many times is one identity.
    const Identities same(600, MakeSmart<Identity2D>());
    Identity2DPointsPredicate predicate;
    SmartPtr<FindElementsFromIds> finder = MakeSmart<FindElementsFromIds>(same, predicate, Element2D::AllTypes);
    Identities unfound;
    EXPECT_FALSE(finder->AllElementsFound(unfound));
    EXPECT_EQ(unfound, Identities{same.front()});
}

TEST(FindElementsFromIdsTest, TakeElementAnswersOnlyASingleElement)
{
    SmallFigure figure;
    struct Case {
        const char* name;
        SmartPtr<Identity2D> wanted;
        const char* taken;
        const char* left; // what TakeElements gets afterwards
    };
    const Case cases[] = {
        {"one found", IdentityOf(figure.line3), "3", ""},
        {"two found", IdentityOf(figure.line1), "null", "1,2"},
        {"none found", Moved(IdentityOf(figure.line3), 1, 1), "null", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Identity2DPointsPredicate predicate;
        SmartPtr<FindElementsFromIds> finder = MakeSmart<FindElementsFromIds>(c.wanted, predicate, Element2D::AllTypes);
        figure.root->Accept(*finder);
        EXPECT_EQ(Ids({finder->TakeElement()}), c.taken);
        Elements left;
        finder->TakeElements(left);
        EXPECT_EQ(Ids(left), c.left);
        // Taking empties the list, not the identity sets.
        Identities unfound;
        // True for one and for two elements, since in both cases the identity was met, and false
        // only where nothing was taken and nothing was left.
        EXPECT_EQ(finder->AllElementsFound(unfound), std::string(c.taken) != "null" || !left.empty());
        // A second call must add nothing: the list still reads the same, so the first call emptied
        // the finder.
        finder->TakeElements(left);
        EXPECT_EQ(Ids(left), c.left);
    }
}

TEST(FindElementsFromIdsTest, CopyKeepsWhatWasFoundAndWalksOnItsOwn)
{
    SmallFigure figure;
    SmallFigure other;
    Identity2DPointsPredicate predicate;
    const SmartPtr<Identity2D> of3 = IdentityOf(figure.line3);
    const SmartPtr<Identity2D> of11 = IdentityOf(figure.line11);
    SmartPtr<FindElementsFromIds> finder =
        MakeSmart<FindElementsFromIds>(Identities{of3, of11}, predicate, Element2D::AllTypes);
    figure.root->Accept(*finder);
    SmartPtr<FindElementsFromIds> copy = MakeSmart<FindElementsFromIds>(*finder);
    // The original goes before the copy is used, so a copy that leaned on the original's lists or
    // sets would fail in the walk that follows.
    finder.reset();

    // The copy goes on in another figure, adding its elements after those it copied.
    other.root->Accept(*copy);
    Elements found;
    copy->TakeElements(found);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0], figure.line11);
    EXPECT_EQ(found[1], figure.line3);
    EXPECT_EQ(found[2], other.line11);
    EXPECT_EQ(found[3], other.line3);
    Identities unfound;
    EXPECT_TRUE(copy->AllElementsFound(unfound));
}

namespace {

// Answers like the points predicate but for the type alone: a finder that took it for its base
// class would look only among identities of the same id paths.
class SameTypePredicate : public Identity2DPointsPredicate {
public:
    // m_identity is the identity of the element being visited, and the candidate is one of the
    // wanted ones. Either can be empty, so both are tested before the types are compared.
    bool operator()(const ConstSmartPtr<Identity2D>& candidate) const override
    {
        return m_identity && candidate && m_identity->GetType() == candidate->GetType();
    }
};

// Equal annotation id paths, whatever the type.
class SameAnnotationPredicate : public BaseFindIdentityPredicate {
public:
    // Compares neither types nor points nor sources, so a finder that narrowed the candidates by
    // one of these before asking would lose matches.
    bool operator()(const ConstSmartPtr<Identity2D>& candidate) const override
    {
        return m_identity && candidate && m_identity->GetAnnoIDPath() == candidate->GetAnnoIDPath();
    }
};

// Answers true for an empty candidate only.
class EmptyCandidatePredicate : public BaseFindIdentityPredicate {
public:
    // Ignores the visited element. Combined with an empty wanted identity it accepts every element
    // of the walk, which shows whether the finder really puts that identity to the predicate or
    // drops it beforehand.
    bool operator()(const ConstSmartPtr<Identity2D>& candidate) const override { return !candidate; }
};

} // namespace

TEST(FindElementsFromIdsTest, PredicatesAnswerTheirOwnWay)
{
    SmallFigure figure;
    const SmartPtr<Identity2D> of11 = IdentityOf(figure.line11);
    // Identity2D::operator== accepts types that share a bit.
    const SmartPtr<Identity2D> sharedBits = MakeSmart<Identity2D>(*of11);
    sharedBits->SetType(Element2D::PolylineTypeBit | Element2D::TextTypeBit);
    const SmartPtr<Identity2D> elsewhere = MakeSmart<Identity2D>(*of11);
    elsewhere->SetSbomIDPath("/elsewhere");
    const SmartPtr<Identity2D> annotated = MakeSmart<Identity2D>(*of11);
    annotated->SetAnnoIDPath("/note");
    figure.line3->SetAnnotationIDPath("/note");

    Identity2DEqualityPredicate equality;
    Identity2DPointsPredicate points;
    SameTypePredicate sameType;
    SameAnnotationPredicate sameAnnotation;
    Identity2DAnnoIdEqualityPredicate annoId;
    EmptyCandidatePredicate emptyCandidate;
    struct Case {
        const char* name;
        BaseFindIdentityPredicate* predicate;
        SmartPtr<Identity2D> wanted;
        const char* found;
    };
    const Case cases[] = {
        {"equality with shared type bits", &equality, sharedBits, "11"},
        {"derived predicate of its own", &sameType, elsewhere, "1,2,11,3"},
        {"unknown predicate", &sameAnnotation, annotated, "3"},
        {"annotation id equality", &annoId, annotated, "3"},
        // A predicate of its own is asked about an empty identity too.
        {"empty identity, own predicate", &emptyCandidate, SmartPtr<Identity2D>(), "100,1,2,10,11,3"},
        {"empty identity, points", &points, SmartPtr<Identity2D>(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both finders are held to the same literal, so an error they had in common would be
        // noticed here, which a comparison of one with the other could not do.
        for (const bool straightforward : {false, true}) {
            SmartPtr<FindElementsFromIds> finder =
                straightforward ? MakeSmart<StraightforwardFindElementsFromIds>(Identities{c.wanted}, *c.predicate,
                                                                                Element2D::AllTypes)
                                : MakeSmart<FindElementsFromIds>(c.wanted, *c.predicate, Element2D::AllTypes);
            figure.root->Accept(*finder);
            Elements found;
            finder->TakeElements(found);
            EXPECT_EQ(Ids(found), c.found) << (straightforward ? "straightforward" : "indexed");
            Identities unfound;
            // There is one wanted identity, so all are found exactly when the list of elements is
            // not empty.
            EXPECT_EQ(finder->AllElementsFound(unfound), !found.empty());
        }
    }
}

namespace {

// Walked in the order 1 to 5, against the order of the passes, so that pass order shows.
struct PassFigure {
    SmartPtr<Root2D> root = MakeRoot(100);
    // Pieces of a line stored whole (pass 3: each lies within it).
    SmartPtr<Polyline2D> piece1 = AddLine(root, 1, {{0, 0}, {1, 0}, {2, 1}}, {kA, kB});
    // Begins at (2,1), where piece1 ends, so the two together cover the whole stored line.
    SmartPtr<Polyline2D> piece2 = AddLine(root, 2, {{2, 1}, {3, 1}}, {kC});
    // A line that grew: the stored line lies within it (pass 3, the other way round).
    SmartPtr<Polyline2D> grown = AddLine(root, 3, {{0, 5}, {1, 5}, {1, 6}}, {kD, kE});
    // A line that moved (pass 2).
    SmartPtr<Polyline2D> moved = AddLine(root, 4, {{10, 10}, {11, 11}, {12, 10}}, {kF, kF});
    // A line that stayed (pass 1).
    SmartPtr<Polyline2D> kept = AddLine(root, 5, {{20, 0}, {21, 0}}, {kG});
};

} // namespace

TEST(MatchElementsToIdsTest, EachPassFindsWhatTheEarlierOnesCouldNot)
{
    PassFigure figure;
    // Four points and three sources: the first three points with kA and kB are piece1, the last
    // two with kC are piece2. One identity therefore has to find two elements.
    SmartPtr<Identity2D> whole = MakeSmart<Identity2D>();
    whole->SetType(Element2D::PolylineTypeBit);
    whole->SetPoints({{0, 0}, {1, 0}, {2, 1}, {3, 1}});
    whole->SetSourceReference({kA, kB, kC});
    SmartPtr<Identity2D> shorter = MakeSmart<Identity2D>(*whole);
    // Lies far from the grown line and shares only the source kD and the direction of its first
    // segment, (1,0). The third pass finds it all the same, so it does not depend on the position.
    shorter->SetPoints({{7, 7}, {8, 7}});
    shorter->SetSourceReference({kD});
    const SmartPtr<Identity2D> moved = Moved(IdentityOf(figure.moved), -3, 4);
    const SmartPtr<Identity2D> kept = IdentityOf(figure.kept);
    // Its direction was turned: no pass finds it.
    SmartPtr<Identity2D> turned = MakeSmart<Identity2D>(*kept);
    // The segment ran along (1,0) and now runs along (0,1). The source is still kG, the same as
    // that of the kept line, which shows that an equal source is not enough in any of the passes.
    turned->SetPoints({{20, 0}, {20, 1}});

    struct Case {
        const char* name;
        Identities identities;
        bool all;
        const char* elements; // after the 99 the caller held
        Identities unmatched;
    };
    const Case cases[] = {
        {"points only", {kept}, true, "99,5", {}},
        {"directions", {moved, kept}, true, "99,5,4", {}},
        {"containment both ways", {whole, shorter}, true, "99,1,2,3", {}},
        {"all three passes", {shorter, moved, whole, kept}, true, "99,5,4,1,2,3", {}},
        // The elements of the passes are kept though one identity stays unmatched.
        {"one left over", {turned, moved, kept}, false, "99,5,4", {turned}},
        {"nothing", {}, true, "99", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool straightforward : {false, true}) {
            // An element outside the figure stands for what the caller already held; the matches
            // have to be appended after it.
            Elements elements{MakeRoot(99)};
            Identities unmatched;
            const bool all = straightforward
                                 ? StraightforwardMatchElementsToIds().Match(c.identities, figure.root, elements, unmatched)
                                 : MatchElementsToIds().Match(c.identities, figure.root, elements, unmatched);
            EXPECT_EQ(all, c.all);
            // The order follows the passes first and the walk within each pass. With all four
            // identities, 5 comes from the exact pass, 4 from the second, and 1, 2 and 3 from the
            // last, whatever the order in which the identities were given.
            EXPECT_EQ(Ids(elements), c.elements);
            // Lists are compared by object, so the unmatched entry has to be the caller's own
            // identity and not a copy of it.
            EXPECT_EQ(unmatched, c.unmatched);
        }
    }
}

// An index of tens of thousands of identities has tables of megabytes, which are kept apart from
// the small ones (see IdentityCandidates): the match finds the same there.
TEST(MatchElementsToIdsTest, LargeIndexFindsTheElementsOfEachPass)
{
    constexpr unsigned kLines = 105000;
    SmartPtr<Root2D> root = MakeRoot(kLines + 1);
    Identities identities;
    std::string kept, moved;
    for (unsigned id = 1; id <= kLines; ++id) {
        const double x = id % 500;
        const double y = id / 500;
        const SmartPtr<Polyline2D> line =
            AddLine(root, id, {{x, y}, {x + 1, y}}, {GeomSourceData(1, Symbol("e" + std::to_string(id)))});
        // Two in three lines are named: as they are, or moved (found by the second pass).
        if (id % 3 == 0)
            continue;
        // All lines lie on whole coordinates, so a shift by 0.5, 0.25 fits none of them exactly
        // and leaves the identity to the second pass. Of the 105000 lines, 35000 are named as they
        // are, 35000 are named as moved, and 35000 must not turn up in the result.
        identities.push_back(id % 3 == 1 ? IdentityOf(line) : Moved(IdentityOf(line), 0.5, 0.25));
        (id % 3 == 1 ? kept : moved) += std::to_string(id) + ",";
    }
    SmartPtr<Identity2D> missing = MakeSmart<Identity2D>(*identities.front());
    missing->SetSourceReference({kG});
    identities.push_back(missing);
    // The identities now run against the walk, so a result in ascending ids cannot come from the
    // order of the list.
    std::reverse(identities.begin(), identities.end());

    Elements elements;
    Identities unmatched;
    EXPECT_FALSE(MatchElementsToIds().Match(identities, root, elements, unmatched));
    // The expected strings end in a comma and Ids does not, hence the one added. All kept lines
    // come before all moved ones, as the first pass comes before the second.
    EXPECT_EQ(Ids(elements) + ",", kept + moved);
    EXPECT_EQ(unmatched, Identities{missing});
}

TEST(MatchElementsToIdsTest, ElementFoundAgainInALaterPassIsListedTwice)
{
    PassFigure figure;
    // piece1 as it is (pass 1), and its first segment alone (pass 3, within piece1).
    const SmartPtr<Identity2D> piece = IdentityOf(figure.piece1);
    // A shorter identity in another place, sharing only the source kA with piece1. The first two
    // passes cannot find it, and the third does so within the line that the first pass had already
    // found.
    SmartPtr<Identity2D> part = MakeSmart<Identity2D>(*piece);
    part->SetPoints({{5, 5}, {6, 5}});
    part->SetSourceReference({kA});
    Elements elements;
    Identities unmatched;
    EXPECT_TRUE(MatchElementsToIds().Match({piece, part}, figure.root, elements, unmatched));
    // The lists of the passes are joined without removing repeats, so a caller that counts the
    // elements or treats each of them once has to allow for the same one twice.
    EXPECT_EQ(Ids(elements), "1,1");
    EXPECT_TRUE(unmatched.empty());
}

TEST(MatchElementsToIdsTest, EmptyRootMatchesNothing)
{
    PassFigure figure;
    const SmartPtr<Identity2D> kept = IdentityOf(figure.kept);
    Elements elements;
    Identities unmatched;
    // Without a root the match answers false and hands all identities back as unmatched, which is
    // the same result as for a figure that contains none of them.
    EXPECT_FALSE(MatchElementsToIds().Match({kept}, nullptr, elements, unmatched));
    EXPECT_TRUE(elements.empty());
    EXPECT_EQ(unmatched, Identities{kept});
}

TEST(MatchElementsToIdsTest, WhatUnmatchedHeldIsNeitherMatchedNorLost)
{
    PassFigure figure;
    const SmartPtr<Identity2D> kept = IdentityOf(figure.kept);
    const SmartPtr<Identity2D> moved = Moved(IdentityOf(figure.moved), 1, 1);
    SmartPtr<Identity2D> turned = MakeSmart<Identity2D>(*kept);
    turned->SetPoints({{20, 0}, {20, 1}});
    // The caller's entry answers to an element, but it is not one of the identities to match.
    Identities unmatched{moved};
    Elements elements;
    EXPECT_FALSE(MatchElementsToIds().Match({kept, turned}, figure.root, elements, unmatched));
    EXPECT_EQ(Ids(elements), "5");
    EXPECT_EQ(unmatched, (Identities{moved, turned}));
}

namespace {

// A random figure with shared and distinct keys, equal elements, moved copies and lines split
// into pieces, and random identity sets drawn from it.
class RandomFigure {
public:
    // Built below root, or below a root of its own when root is empty.
    explicit RandomFigure(unsigned seed, SmartPtr<Root2D> root = {}) : m_random(seed), m_root(std::move(root))
    {
        // With a root of the caller's, the figure grows inside an existing document and can be
        // walked through it.
        if (!m_root)
            m_root = MakeRoot(1);
        // Starts with the root and grows by each new instance, so a later instance can be placed
        // in an earlier one and the depth is random too.
        std::vector<SmartPtr<Element2D>> containers{m_root};
        // Four different paths for six instances, so at least two instances share one. "/p1"
        // stands in the list twice and is drawn twice as often.
        const char* paths[] = {"/p1", "/p2", "/p1/q", "/p3", "/p1"};
        for (int i = 0; i < 6; ++i) {
            SmartPtr<Element2D> parent = containers[Pick(containers.size())];
            containers.push_back(AddInstance(parent, NextId(), paths[Pick(std::size(paths))]));
        }
        for (int i = 0; i < 300; ++i) {
            SmartPtr<Element2D> parent = containers[Pick(containers.size())];
            // Of 20 draws, 0 and 1 copy an earlier line, 2 and 3 give a line with its pieces, 4 a
            // text, 5 a Bezier path, and the other 14 a plain line. While no line exists yet, 0
            // and 1 go to the branch for the pieces.
            const unsigned kind = Pick(20);
            if (kind < 2 && !m_lines.empty()) {
                // An equal line, or one moved, in the same place.
                const SmartPtr<Polyline2D> model = m_lines[Pick(m_lines.size())];
                // The copy goes to the parent of its model and not to the one drawn above, because
                // in another container it could differ by more than its points.
                const SmartPtr<Element2D> from(model->GetParent()->AsElement());
                std::vector<DPoint2D> points(model->GetPoints().begin(), model->GetPoints().end());
                if (kind == 1)
                    for (DPoint2D& point : points)
                        point = DPoint2D(point.x + 3, point.y - 2);
                const auto& sources = model->GetGeomSourceData();
                // Sources and annotation path are taken over as well, so the copy is equal to its
                // model or differs in position alone.
                Keep(AddLine(from, NextId(), points, {sources.begin(), sources.end()}), model->GetAnnotationIDPath());
            } else if (kind < 4) {
                // A line and its two pieces.
                const std::size_t segments = 2 + Pick(4);
                std::vector<DPoint2D> points = RandomPoints(segments + 1);
                std::vector<GeomSourceData> sources = RandomSources(segments);
                const Symbol anno = RandomAnno();
                Keep(AddLine(parent, NextId(), points, sources), anno);
                // From 1 to segments - 1, so that each piece keeps at least one segment. With 4
                // segments and a cut at 1, the first piece gets points 0 and 1 with source 0, and
                // the second gets points 1 to 4 with sources 1 to 3. The point at the cut belongs
                // to both.
                const std::size_t cut = 1 + Pick(segments - 1);
                Keep(AddLine(parent, NextId(), {points.begin(), points.begin() + cut + 1},
                             {sources.begin(), sources.begin() + cut}),
                     anno);
                Keep(AddLine(parent, NextId(), {points.begin() + cut, points.end()},
                             {sources.begin() + cut, sources.end()}),
                     anno);
            } else if (kind < 5) {
                SmartPtr<Text2D> text = MakeSmart<Text2D>();
                text->ReinstateId(NextId());
                text->SetPosition(RandomPoints(1).front());
                parent->AppendChild(text);
                // Kept out of m_lines, which holds only polylines, the ones the copying branch can
                // take as a model. The same holds for the Bezier path.
                m_all.push_back(text);
            } else if (kind < 6) {
                SmartPtr<BezierPath2D> path = MakeSmart<BezierPath2D>();
                path->ReinstateId(NextId());
                path->SetPoints(RandomPoints(4));
                path->SetGeomSourceData(RandomSources(1));
                parent->AppendChild(path);
                m_all.push_back(path);
            } else {
                const std::size_t segments = 1 + Pick(3);
                // Some lines carry one record for all their segments.
                const std::vector<GeomSourceData> sources = RandomSources(Pick(4) == 0 ? 1 : segments);
                Keep(AddLine(parent, NextId(), RandomPoints(segments + 1), sources), RandomAnno());
            }
        }
        // The root is among the containers, so identities can be drawn from it and from the
        // instances too.
        m_all.insert(m_all.end(), containers.begin(), containers.end());
    }

    const SmartPtr<Root2D>& Root() const { return m_root; }
    // The elements it added, the containers last.
    const std::vector<SmartPtr<Element2D>>& Elements() const { return m_all; }

    // Draws an element, takes its identity and alters it in six of nine cases; three of nine leave
    // it alone. Each turn adds exactly one entry, so the list ends with the size asked for. The
    // identities can be unfound, found several times or equal to each other.
    Identities RandomIdentities(std::size_t count)
    {
        Identities identities;
        while (identities.size() < count) {
            const SmartPtr<Identity2D> from = IdentityOf(m_all[Pick(m_all.size())]);
            switch (Pick(9)) {
            case 0:
                // The coordinates lie between 0 and 5, so a shift by 1 to 5 along x may also
                // happen to land on another line.
                identities.push_back(Moved(from, 1 + Pick(5), 0));
                break;
            case 1: { // the first segments of it
                const auto& points = from->GetPoints();
                const auto& sources = from->GetSourceReference();
                // Leaves alone what cannot be cut by segments: texts, lines with one source for
                // several segments, and lines with a single segment. These are added unaltered.
                if (sources.size() >= 2 && points.size() == sources.size() + 1) {
                    // Keeps at least one segment and drops at least one. With 3 sources and 4
                    // points, a keep of 2 leaves 2 sources and 3 points.
                    const std::size_t keep = 1 + Pick(sources.size() - 1);
                    from->SetPoints({points.begin(), points.begin() + keep + 1});
                    from->SetSourceReference({sources.begin(), sources.begin() + keep});
                }
                identities.push_back(from);
                break;
            }
            case 2: // a type that shares a bit with its own
                from->SetType(from->GetType() | Element2D::TextTypeBit);
                identities.push_back(from);
                break;
            case 3:
                // Either a path that instances may have, so that the identity can name a line in
                // another container, or none at all.
                from->SetSbomIDPath(Pick(2) ? "/p2" : "");
                identities.push_back(from);
                break;
            case 4: // the same object again
                // An empty list has nothing to repeat, so the first turn goes on to the next case
                // and still adds its entry.
                if (!identities.empty()) {
                    identities.push_back(identities[Pick(identities.size())]);
                    break;
                }
                [[fallthrough]];
            case 5: { // drawn the other way
                std::vector<DPoint2D> points(from->GetPoints().begin(), from->GetPoints().end());
                // Only the points are turned round. The sources keep their order, so on a line
                // with several of them the two no longer run the same way.
                std::reverse(points.begin(), points.end());
                from->SetPoints(points);
                identities.push_back(from);
                break;
            }
            default:
                identities.push_back(from);
            }
        }
        return identities;
    }

private:
    // Gives 0 to n - 1. The bounds are inclusive and unsigned, so n has to be at least 1; callers
    // whose list may be empty test that first.
    unsigned Pick(std::size_t n) { return static_cast<unsigned>(std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random)); }
    unsigned NextId() { return ++m_next_id; }

    std::vector<DPoint2D> RandomPoints(std::size_t count)
    {
        std::vector<DPoint2D> points;
        // Whole coordinates from 0 to 5 give just 36 places, so equal points and equal directions
        // turn up by chance in different lines.
        for (std::size_t i = 0; i < count; ++i)
            points.emplace_back(Pick(6), Pick(6));
        return points;
    }
    std::vector<GeomSourceData> RandomSources(std::size_t count)
    {
        std::vector<GeomSourceData> sources;
        // Two numbers and eight names make 16 possible sources for some hundreds of lines, so many
        // lines share a key and the index has to tell them apart by the rest.
        for (std::size_t i = 0; i < count; ++i)
            sources.emplace_back(1 + Pick(2), Symbol("s" + std::to_string(Pick(8))));
        return sources;
    }
    Symbol RandomAnno()
    {
        // Four lines in six have no annotation path; the others share two.
        const unsigned which = Pick(6);
        return which < 4 ? Symbol() : Symbol(which == 4 ? "/n1" : "/n2");
    }
    void Keep(const SmartPtr<Polyline2D>& line, const Symbol& anno)
    {
        line->SetAnnotationIDPath(anno);
        m_lines.push_back(line);
        m_all.push_back(line);
    }

    // One sequence serves the figure and the identities drawn later, so a seed repeats the whole
    // test, while two calls of RandomIdentities on one figure give different sets.
    std::mt19937 m_random;
    unsigned m_next_id = 0;
    SmartPtr<Root2D> m_root;
    std::vector<SmartPtr<Polyline2D>> m_lines;
    std::vector<SmartPtr<Element2D>> m_all;
};

} // namespace

// Three ways to the same result are compared for each predicate, mask and set: the indexed finder
// driven by Accept, the one that compares with every identity, and the indexed finder's own Walk.
// With 12 seeds, 3 sizes, 8 predicates and 3 masks that makes 864 comparisons, followed by the
// whole match for each set.
TEST(FindElementsFromIdsTest, IndexedFindsWhatTheStraightforwardWalkFinds)
{
    Identity2DEqualityPredicate equality;
    Identity2DPartEqualityPredicate partEquality;
    Identity2DAnnoIdEqualityPredicate annoIdEquality;
    Identity2DContainingPredicate containing;
    Identity2DPointsPredicate points;
    Identity2DVectoredPredicate vectored;
    SameTypePredicate sameType;
    SameAnnotationPredicate sameAnnotation;
    struct Case {
        const char* name;
        BaseFindIdentityPredicate* predicate;
    };
    const Case cases[] = {
        {"equality", &equality},   {"part equality", &partEquality}, {"anno id equality", &annoIdEquality},
        {"containing", &containing}, {"points", &points},            {"vectored", &vectored},
        {"derived", &sameType},    {"unknown", &sameAnnotation},
    };
    // The second mask visits instances without entering them. The third leaves only the root and
    // the polylines, so that texts and Bezier paths are passed over as well.
    const unsigned masks[] = {Element2D::AllTypes, Element2D::AllTypes & ~Element2D::SbomInstanceTypeBit,
                              Element2D::RootTypeBit | Element2D::PolylineTypeBit};
    std::vector<std::size_t> foundPerCase(std::size(cases), 0);
    for (unsigned seed = 1; seed <= 12; ++seed) {
        RandomFigure figure(seed);
        for (const std::size_t count : {1u, 7u, 60u}) {
            const Identities identities = figure.RandomIdentities(count);
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                const Case& c = cases[i];
                for (const unsigned mask : masks) {
                    SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed) + ", " +
                                 std::to_string(count) + " identities, mask " + std::to_string(mask));
                    SmartPtr<FindElementsFromIds> indexed = MakeSmart<FindElementsFromIds>(identities, *c.predicate, mask);
                    SmartPtr<FindElementsFromIds> plain =
                        MakeSmart<StraightforwardFindElementsFromIds>(identities, *c.predicate, mask);
                    // The finder's own walk, which compares only the elements the identities can name.
                    SmartPtr<FindElementsFromIds> walker = MakeSmart<FindElementsFromIds>(identities, *c.predicate, mask);
                    // The three finders share one predicate, so each walk is finished before the
                    // next begins; the check below makes sure that it is free again afterwards.
                    figure.Root()->Accept(*indexed);
                    figure.Root()->Accept(*plain);
                    walker->Walk(figure.Root());
                    EXPECT_EQ(c.predicate->GetIdentityToFind(), nullptr);
                    Elements indexedElements, plainElements, walkedElements;
                    indexed->TakeElements(indexedElements);
                    plain->TakeElements(plainElements);
                    walker->TakeElements(walkedElements);
                    // Compares the objects and their order. The test stops at the first
                    // difference, since those that follow would mostly repeat it.
                    ASSERT_EQ(indexedElements, plainElements);
                    ASSERT_EQ(walkedElements, plainElements);
                    Identities indexedUnfound, plainUnfound, walkedUnfound;
                    EXPECT_EQ(indexed->AllElementsFound(indexedUnfound), plain->AllElementsFound(plainUnfound));
                    // AllElementsFound appends to the list it is given. plainUnfound was filled in
                    // the line above and is emptied first, or it would hold each unfound identity
                    // twice and differ from the walker's.
                    EXPECT_EQ(walker->AllElementsFound(walkedUnfound), plain->AllElementsFound(plainUnfound = {}));
                    ASSERT_EQ(indexedUnfound, plainUnfound);
                    ASSERT_EQ(walkedUnfound, plainUnfound);
                    foundPerCase[i] += indexedElements.size();
                }
            }
            SCOPED_TRACE("match, seed " + std::to_string(seed) + ", " + std::to_string(count) + " identities");
            // Both lists start with the root, so the comparison also covers that the match leaves
            // the caller's elements in front.
            Elements indexedElements{figure.Root()}, plainElements{figure.Root()};
            Identities indexedUnmatched, plainUnmatched;
            EXPECT_EQ(MatchElementsToIds().Match(identities, figure.Root(), indexedElements, indexedUnmatched),
                      StraightforwardMatchElementsToIds().Match(identities, figure.Root(), plainElements,
                                                                plainUnmatched));
            ASSERT_EQ(indexedElements, plainElements);
            ASSERT_EQ(indexedUnmatched, plainUnmatched);
        }
    }
    // Every predicate found something, so the comparison was not of empty lists.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_GT(foundPerCase[i], 0u) << cases[i].name;
}

TEST(FindElementsFromIdSetsTest, EachSetGetsWhatItsOwnWalkWouldCollect)
{
    SmallFigure figure;
    const SmartPtr<Identity2D> of1 = IdentityOf(figure.line1);
    const SmartPtr<Identity2D> of1Again = IdentityOf(figure.line1);
    const SmartPtr<Identity2D> of3 = IdentityOf(figure.line3);
    const SmartPtr<Identity2D> of11 = IdentityOf(figure.line11);
    const SmartPtr<Identity2D> nowhere = Moved(of3, 100, 0);
    const unsigned noInstances = Element2D::AllTypes & ~Element2D::SbomInstanceTypeBit;

    struct Case {
        const char* name;
        std::vector<Identities> sets;
        unsigned mask;
        std::vector<const char*> found; // per set
    };
    const Case cases[] = {
        // One object in two sets, and an equal object in a third: all three get lines 1 and 2.
        {"shared and equal identities", {{of1}, {of3, of1}, {of1Again}}, Element2D::AllTypes, {"1,2", "1,2,3", "1,2"}},
        // Line 3 satisfies two identities of the first set and is listed there once.
        {"duplicates within a set", {{of3, of3, IdentityOf(figure.line3)}, {of11, of3}}, Element2D::AllTypes,
         {"3", "11,3"}},
        {"empty sets and identities", {{}, {SmartPtr<Identity2D>(), nowhere}, {of11}}, Element2D::AllTypes,
         {"", "", "11"}},
        // The instance is not entered, so no set finds line 11.
        {"mask without the container's bit", {{of11}, {of11, of1}}, noInstances, {"", "1,2"}},
        {"no sets", {}, Element2D::AllTypes, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Identity2DEqualityPredicate predicate;
        // One finder takes all sets and sorts what it finds into one list per set, so a single
        // walk answers for all of them.
        SmartPtr<FindElementsFromIdSets> finder = MakeSmart<FindElementsFromIdSets>(c.sets, predicate, c.mask);
        figure.root->Accept(*finder);
        EXPECT_EQ(predicate.GetIdentityToFind(), nullptr);
        // The loop uses the index for both lists, so a wrong count has to end the test before it.
        ASSERT_EQ(finder->SetCount(), c.found.size());
        for (std::size_t set = 0; set < c.found.size(); ++set) {
            Elements found{figure.root}; // what the caller held stays in front
            finder->TakeElements(set, found);
            EXPECT_EQ(Ids(found), std::string("100") + (*c.found[set] ? "," : "") + c.found[set]) << "set " << set;
            Elements again;
            // Taking a set empties it, and only that set: those after it are still complete when
            // their turn comes.
            finder->TakeElements(set, again);
            EXPECT_TRUE(again.empty()) << "set " << set;
        }
        Elements past;
        // The index equals the number of sets and is thus one past the last. Such a call adds
        // nothing.
        finder->TakeElements(c.found.size(), past);
        EXPECT_TRUE(past.empty());
    }
}

TEST(FindElementsFromIdSetsTest, OneWalkFindsWhatAWalkPerSetFinds)
{
    Identity2DEqualityPredicate equality;
    Identity2DPartEqualityPredicate partEquality;
    Identity2DContainingPredicate containing;
    Identity2DPointsPredicate points;
    SameTypePredicate sameType;
    SameAnnotationPredicate sameAnnotation;
    struct Case {
        const char* name;
        BaseFindIdentityPredicate* predicate;
    };
    const Case cases[] = {
        {"equality", &equality}, {"part equality", &partEquality}, {"containing", &containing},
        {"points", &points},     {"derived", &sameType},           {"unknown", &sameAnnotation},
    };
    const unsigned masks[] = {Element2D::AllTypes, Element2D::AllTypes & ~Element2D::SbomInstanceTypeBit};
    std::size_t equalityFound = 0, equalityInSeveralSets = 0;
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SmartPtr<Document2D> document = MakeSmart<Document2D>();
        // Built inside the document's own tree, so that the finder can be sent through the
        // document by Accept and through the tree by Walk.
        RandomFigure figure(seed, document->GetTree());
        // A second generator composes the sets, so the draws for their sizes and members do not
        // disturb the figure's sequence.
        std::mt19937 random(seed * 7919);
        auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        // Identity objects that several sets share.
        const Identities shared = figure.RandomIdentities(30);
        std::vector<Identities> sets(12);
        for (Identities& set : sets) {
            // One set in four is empty; the others have 1 to 6 identities.
            const std::size_t size = pick(4) == 0 ? 0 : 1 + pick(6);
            while (set.size() < size) {
                switch (pick(5)) {
                case 0:
                    set.push_back(shared[pick(shared.size())]);
                    break;
                case 1: // the same object again
                    // In a set that is still empty there is nothing to repeat, so an empty
                    // identity goes in instead; later turns may then repeat that one.
                    set.push_back(set.empty() ? SmartPtr<Identity2D>() : set[pick(set.size())]);
                    break;
                default: // an object of its own; equal ones turn up in other sets too
                    set.push_back(figure.RandomIdentities(1).front());
                }
            }
        }
        // One element named by a new identity object in each of two sets.
        const SmartPtr<Element2D>& named = figure.Elements()[pick(figure.Elements().size())];
        // The two objects are equal but separate, so sets that share no object can still find the
        // same element. Both draws may also fall on the same set, which then names the element
        // twice and must list it once.
        sets[pick(sets.size())].push_back(IdentityOf(named));
        sets[pick(sets.size())].push_back(IdentityOf(named));

        for (const Case& c : cases) {
            for (const unsigned mask : masks) {
                SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed) + ", mask " +
                             std::to_string(mask));
                SmartPtr<FindElementsFromIdSets> finder = MakeSmart<FindElementsFromIdSets>(sets, *c.predicate, mask);
                document->Accept(*finder);
                // The finder's own walk, which compares only the elements the identities can name.
                SmartPtr<FindElementsFromIdSets> walker = MakeSmart<FindElementsFromIdSets>(sets, *c.predicate, mask);
                walker->Walk(document->GetTree());
                std::map<const Element2D*, std::size_t> setsHolding;
                for (std::size_t set = 0; set < sets.size(); ++set) {
                    // The measure for the comparison: a finder for this set alone, walking the
                    // same document. The finder for many sets has to give the same elements in the
                    // same order, with repeats inside a set and overlaps between sets making no
                    // difference.
                    SmartPtr<FindElementsFromIds> single = MakeSmart<FindElementsFromIds>(sets[set], *c.predicate, mask);
                    document->Accept(*single);
                    Elements expected, found;
                    single->TakeElements(expected);
                    finder->TakeElements(set, found);
                    ASSERT_EQ(found, expected) << "set " << set;
                    Elements walked;
                    walker->TakeElements(set, walked);
                    ASSERT_EQ(walked, expected) << "set " << set << ", own walk";
                    // Counted for one predicate and one mask only, as the counts serve just to
                    // show that the random sets were of use.
                    if (c.predicate == &equality && mask == Element2D::AllTypes) {
                        equalityFound += found.size();
                        // An element listed twice by one set would otherwise pass for one that two
                        // sets found.
                        std::set<const Element2D*> distinct;
                        for (const SmartPtr<Element2D>& element : found)
                            distinct.insert(element.get());
                        // Adds 1 only at the moment an element's count reaches 2. An element found
                        // by three sets is therefore counted once, at the second of them, and not
                        // again at the third.
                        for (const Element2D* element : distinct)
                            equalityInSeveralSets += ++setsHolding[element] == 2;
                    }
                }
            }
        }
    }
    // The comparison covered found elements, and elements that several sets found.
    EXPECT_GT(equalityFound, 0u);
    EXPECT_GT(equalityInSeveralSets, 0u);
}

namespace {

// A legacy annotation element with points, as a host's class might give it.
class PointedAnnotation : public zelk::illustration2d::Annotation2D {
public:
    using Annotation2D::Annotation2D;
    // The base class fills in the type and the paths first, and the points are added afterwards.
    // They give the identity a direction, (2,1), by which the second pass can recognise it once it
    // has moved.
    void FillIdentity(Identity2D& identity) const override
    {
        Annotation2D::FillIdentity(identity);
        identity.SetPoints({{0, 0}, {2, 1}});
    }
};

} // namespace

// The same for the three-pass match, whose later passes go over what the first one walked: a
// moved identity of such an element is found by the second pass.
TEST(MatchElementsToIdsTest, LaterPassesFindLegacyAnnotationsByTheirAnnotationsPath)
{
    SmartPtr<Root2D> root = MakeRoot(100);
    SmartPtr<SbomInstance2D> instance = AddInstance(root, 10, "/asm/part");
    auto annotation = MakeSmart<zelk::Annotation>(Symbol("callout2d"));
    // The path is given to the annotation and not to the element, so the element's identity can
    // get it only through the annotation it refers to.
    annotation->SetPath(Symbol("/anno/7"));
    SmartPtr<PointedAnnotation> element = MakeSmart<PointedAnnotation>(annotation);
    element->ReinstateId(7);
    instance->AppendChild(element);
    const SmartPtr<Identity2D> line = IdentityOf(AddLine(instance, 3, {{0, 0}, {1, 1}}, {kA}));
    // The points become (4,4) and (6,5): no longer equal to those of the element, but with the
    // same direction, so the first pass must fail and the second must find it.
    const SmartPtr<Identity2D> moved = Moved(IdentityOf(element), 4, 4);
    // The test rests on this: with any other path in the identity, a match would say nothing about
    // the lookup by the annotation's path.
    ASSERT_EQ(moved->GetAnnoIDPath(), Symbol("/anno/7"));

    for (const bool straightforward : {false, true}) {
        SCOPED_TRACE(straightforward ? "straightforward" : "indexed");
        Elements elements;
        Identities unmatched;
        std::vector<IdentityMatchPass> passes;
        const bool all = straightforward
                             ? StraightforwardMatchElementsToIds().Match({line, moved}, root, elements, unmatched)
                             : MatchElementsToIds().Match({line, moved}, root, elements, unmatched, passes);
        EXPECT_TRUE(all);
        EXPECT_EQ(Ids(elements), "3,7");
        EXPECT_TRUE(unmatched.empty());
        if (!straightforward) {
            // Shows that the passes did the work expected of them: the line is found as it was
            // stored, the annotation only by its direction. Only the indexed match is asked for
            // its passes.
            EXPECT_EQ(passes, (std::vector<IdentityMatchPass>{IdentityMatchPass::Exact, IdentityMatchPass::Vectored}));
        }
    }
}

// A legacy annotation element without an id path of its own is named by its annotation's path:
// the finder's own walk, which skips elements by their id paths, still finds it.
TEST(FindElementsFromIdSetsTest, OwnWalkFindsLegacyAnnotationsByTheirAnnotationsPath)
{
    SmartPtr<Document2D> document = MakeSmart<Document2D>();
    auto annotation = MakeSmart<zelk::Annotation>(Symbol("callout2d"));
    annotation->SetPath(Symbol("/anno/7"));
    auto element = MakeSmart<zelk::illustration2d::Annotation2D>(annotation);
    document->GetTree()->AppendChild(element);
    // A line without an annotation path, there as an element that the walk may pass over while it
    // looks for the annotation.
    AddLine(document->GetTree(), 3, {{0, 0}, {1, 1}}, {});
    ASSERT_EQ(IdentityOf(element)->GetAnnoIDPath(), Symbol("/anno/7"));

    Identity2DEqualityPredicate predicate;
    const std::vector<Identities> sets{{IdentityOf(element)}};
    SmartPtr<FindElementsFromIdSets> walker = MakeSmart<FindElementsFromIdSets>(sets, predicate, Element2D::AllTypes);
    // Walk and not Accept, because skipping by id path belongs to the finder's own walk. A walk
    // that read only the element's own path would pass over the annotation and find nothing.
    walker->Walk(document->GetTree());
    Elements found;
    walker->TakeElements(0, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().get(), element.get());
}

namespace {

// A line class of a host's that names its own sources in its identity: the finders must key it
// by what it fills, not by what a plain polyline would.
class RenamedSourcesLine : public Polyline2D {
public:
    // Lets the polyline fill in everything and then replaces the sources, so the identity names
    // (7, "renamed") although the line itself still carries the source it was given.
    void FillIdentity(zelk::illustration2d::Identity2D& identity) const override
    {
        Polyline2D::FillIdentity(identity);
        identity.SetSourceReference({GeomSourceData(7, Symbol("renamed"))});
    }
};

} // namespace

TEST(MatchElementsToIdsTest, ALineClassWithItsOwnFillIsKeyedByItsFill)
{
    SmartPtr<Root2D> root = MakeSmart<Root2D>();
    SmartPtr<SbomInstance2D> instance =
        MakeSmart<SbomInstance2D>(MakeSmart<zelk::illustration::SbomInstance>(Symbol("/asm/part")));
    root->AppendChild(instance);
    SmartPtr<Polyline2D> plain = MakeSmart<Polyline2D>();
    // Three points make two segments, while only one source is given below. This plain line covers
    // the ordinary way of filling an identity next to the class that overrides it.
    plain->SetPoints({DPoint2D(0, 0), DPoint2D(1, 0), DPoint2D(1, 1)});
    plain->SetGeomSourceData({GeomSourceData(1, Symbol("edge"))}); // one source for two segments
    SmartPtr<RenamedSourcesLine> renamed = MakeSmart<RenamedSourcesLine>();
    renamed->SetPoints({DPoint2D(5, 0), DPoint2D(6, 0)});
    // The same source as that of the plain line. A finder that read the sources straight from the
    // line would look under (1, "edge") and miss the identity, which is kept under (7, "renamed").
    renamed->SetGeomSourceData({GeomSourceData(1, Symbol("edge"))});
    instance->AppendChild(plain);
    instance->AppendChild(renamed);
    std::vector<SmartPtr<zelk::illustration2d::Identity2D>> identities;
    for (const SmartPtr<Polyline2D>& line : {plain, SmartPtr<Polyline2D>(renamed)}) {
        identities.push_back(MakeSmart<zelk::illustration2d::Identity2D>());
        // FillIdentity is virtual, so the second identity gets the renamed source although the
        // loop handles both lines as plain polylines.
        line->FillIdentity(*identities.back());
    }
    for (const bool straightforward : {false, true}) {
        SCOPED_TRACE(straightforward ? "straightforward" : "indexed");
        std::vector<SmartPtr<Element2D>> elements;
        std::vector<SmartPtr<zelk::illustration2d::Identity2D>> unmatched;
        const bool all = straightforward ? StraightforwardMatchElementsToIds().Match(identities, root, elements, unmatched)
                                         : MatchElementsToIds().Match(identities, root, elements, unmatched);
        EXPECT_TRUE(all);
        EXPECT_TRUE(unmatched.empty());
        // Both identities are unaltered, and the lines come out in the order in which they hang
        // below the instance.
        EXPECT_EQ(elements, (std::vector<SmartPtr<Element2D>>{plain, renamed}));
    }
}

// The comparisons over a line's own lists must answer as those over the identity it fills,
// one record for all segments included, so that the index can skip the fill.
TEST(IdentityCandidatesTest, ALineComparesAsTheIdentityItFills)
{
    SmartPtr<Root2D> root = MakeRoot(1);
    const SmartPtr<SbomInstance2D> instance = AddInstance(root, 2, "/asm/part");
    const GeomSourceData a(1, Symbol("a")), b(1, Symbol("b")), c(2, Symbol("a"));
    struct Line {
        std::vector<DPoint2D> points;
        std::vector<GeomSourceData> sources;
    };
    const Line lines[] = {
        {{DPoint2D(0, 0), DPoint2D(1, 0), DPoint2D(1, 1)}, {a}},     // one record, two segments
        {{DPoint2D(0, 0), DPoint2D(1, 0), DPoint2D(1, 1)}, {a, a}},  // the same, filled
        {{DPoint2D(0, 0), DPoint2D(1, 0)}, {a}},                     // the first segment of both
        {{DPoint2D(5, 5), DPoint2D(6, 5), DPoint2D(6, 6)}, {a, a}},  // both moved
        {{DPoint2D(1, 1), DPoint2D(1, 0), DPoint2D(0, 0)}, {a, a}},  // drawn the other way
        {{DPoint2D(0, 0), DPoint2D(1, 0), DPoint2D(1, 1)}, {a, b}},
        {{DPoint2D(0, 0), DPoint2D(1, 0), DPoint2D(1, 1)}, {c}},
        {{DPoint2D(0, 0), DPoint2D(1, 0), DPoint2D(1, 1), DPoint2D(2, 1)}, {a, b}}, // a point more
        {{DPoint2D(0, 0)}, {}},
    };
    std::vector<SmartPtr<Polyline2D>> elements;
    for (const Line& line : lines)
        elements.push_back(AddLine(instance, static_cast<unsigned>(3 + elements.size()), line.points, line.sources));
    elements.push_back(AddLine(root, 20, lines[0].points, lines[0].sources)); // outside the instance
    using IdentityMatch = bool (*)(const Identity2D&, const Identity2D&);
    using ViewMatch = bool (*)(const IdentityView&, const IdentityView&);
    const std::pair<IdentityMatch, ViewMatch> matches[] = {
        {&Identity2DPointsMatch, &Identity2DPointsMatchOfViews},
        {&Identity2DVectoredMatch, &Identity2DVectoredMatchOfViews},
        {&Identity2DContainingMatch, &Identity2DContainingMatchOfViews},
    };
    std::size_t agreed = 0;
    for (const SmartPtr<Polyline2D>& element : elements) {
        IdentityView view;
        ASSERT_TRUE(IdentityCandidates::ViewOf(*element, view));
        const SmartPtr<Identity2D> filled = IdentityOf(element);
        for (const SmartPtr<Polyline2D>& other : elements) {
            const SmartPtr<Identity2D> candidate = IdentityOf(other);
            for (std::size_t m = 0; m < std::size(matches); ++m) {
                SCOPED_TRACE("element " + std::to_string(element->GetId()) + ", candidate " +
                             std::to_string(other->GetId()) + ", comparison " + std::to_string(m));
                const bool expected = matches[m].first(*filled, *candidate);
                EXPECT_EQ(matches[m].second(view, IdentityView::Of(*candidate)), expected);
                EXPECT_EQ(matches[m].second(IdentityView::Of(*candidate), view), matches[m].first(*candidate, *filled));
                agreed += expected ? 1 : 0;
            }
        }
    }
    // Some pairs match in each way, so the table is not of mismatches only.
    EXPECT_GT(agreed, 3 * std::size(elements));

    // Other classes, and lines of a class of their own, fill their identities.
    IdentityView view;
    EXPECT_FALSE(IdentityCandidates::ViewOf(*MakeSmart<RenamedSourcesLine>(), view));
    EXPECT_FALSE(IdentityCandidates::ViewOf(*MakeSmart<BezierPath2D>(), view));
}
