// Elements: identities (segment shape of polylines, enclosing SBOM instance, annotation
// elements), identity equality by type bits, extents and transforms.
#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>

#include <gtest/gtest.h>

using namespace zelk;
using namespace zelk::illustration2d;
using zelhlr::GeomSourceData;

// Checks what elements report about themselves: the identity that FillIdentity writes, when two
// identities count as equal, and how extents and transforms treat an element against what hangs
// below or beside it. Each test builds loose elements, changes them through setters and reads the
// result back, so no document is needed. Parents matter in two places: the SBOM path is found by
// going up the tree, and extents are gathered by going down it.
TEST(Element2D, PolylineIdentityFollowsSegments)
{
    const GeomSourceData s1(1, "edge1"), s2(1, "edge2");
    // Three points make two segments, so a filled identity carries either two source records or
    // none. The single record of the second case comes back as {s1, s1}.
    const std::vector<DPoint2D> points{{0, 0}, {1, 0}, {1, 1}};
    struct Case {
        const char* name;
        std::vector<GeomSourceData> sources;
        std::vector<GeomSourceData> expected;
    };
    const Case cases[] = {
        {"per segment", {s1, s2}, {s1, s2}},
        // One record for the whole line stands for every segment.
        {"one for all", {s1}, {s1, s1}},
        {"none", {}, {}},
    };
    // One instance serves all the cases, which is why each pass has to detach its holder again at
    // the end.
    auto instance = MakeSmart<SbomInstance2D>(MakeSmart<illustration::SbomInstance>(Symbol("/asm/part")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto line = MakeSmart<Polyline2D>();
        line->SetPoints(points);
        line->SetGeomSourceData(c.sources);
        line->SetAnnotationIDPath(Symbol("anno"));
        // The holder stands between the line and the instance, so the SBOM path is found only if
        // the search goes on past the direct parent.
        auto holder = MakeSmart<Polyline2D>();
        instance->AppendChild(holder);
        holder->AppendChild(line);
        Identity2D id;
        line->FillIdentity(id);
        EXPECT_EQ(id.GetType(), Element2D::PolylineTypeBit);
        EXPECT_EQ(id.GetPoints(), points);
        EXPECT_EQ(id.GetSourceReference(), c.expected);
        EXPECT_EQ(id.GetSbomIDPath(), Symbol("/asm/part"));
        EXPECT_EQ(id.GetAnnoIDPath(), Symbol("anno"));
        // Moving the line out of the instance changes its SBOM path at once.
        holder->RemoveChild(line);
        // The same id is filled a second time, so an empty path also proves that FillIdentity
        // overwrites the earlier "/asm/part" instead of leaving it.
        line->FillIdentity(id);
        EXPECT_TRUE(id.GetSbomIDPath().empty());
        instance->RemoveChild(holder);
    }
}

TEST(Element2D, IdentityEqualityComparesTypeBits)
{
    auto callout = MakeSmart<Callout2D>();
    callout->SetIDPath(Symbol("/a/1"));
    callout->SetPosition({5, 5});
    callout->AddAnchorPosition({1, 1});
    Identity2D element;
    callout->FillIdentity(element);
    // Position and anchor are both set, yet the identity has no points: a callout is recognised by
    // its type and annotation path, not by its geometry.
    EXPECT_TRUE(element.GetPoints().empty());
    struct Case {
        const char* name;
        unsigned type;
        const char* path;
        bool equal;
    };
    // Types match when the two masks share a bit, so AllTypes finds a callout while the inset bit
    // and 0 do not. The last case shows that a matching type is not enough when the paths differ.
    const Case cases[] = {
        {"all types", Element2D::AllTypes, "/a/1", true},
        {"own bit", Element2D::CalloutTypeBit, "/a/1", true},
        {"other bit", Element2D::InsetTypeBit, "/a/1", false},
        {"no type", 0, "/a/1", false},
        {"other path", Element2D::AllTypes, "/a/2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Identity2D wanted;
        wanted.SetType(c.type);
        wanted.SetAnnoIDPath(Symbol(c.path));
        EXPECT_EQ(wanted == element, c.equal);
    }
    // Identities with nothing filled in are equal to each other, although a type of 0 does not
    // match a callout above.
    Identity2D zero1, zero2;
    EXPECT_TRUE(zero1 == zero2);
}

TEST(Element2D, ExtentsAndTransform)
{
    auto line = MakeSmart<Polyline2D>();
    line->SetPoints({{0, 0}, {2, 1}});
    auto text = MakeSmart<Text2D>();
    text->SetPosition({10, 10});
    line->AppendChild(text);
    // The extents take in the child: the line alone reaches (2, 1), and the text, placed at (10,
    // 10), stretches the box to there.
    EXPECT_EQ(line->GetExtents(), DBox2D(DPoint2D(0, 0), DPoint2D(10, 10)));
    text->SetPrecalcExtents(DBox2D(DPoint2D(-1, -2), DPoint2D(3, 4)));
    // Precalculated extents are returned as they were set, even though the text's position (10,
    // 10) lies outside them.
    EXPECT_EQ(text->GetExtents(), DBox2D(DPoint2D(-1, -2), DPoint2D(3, 4)));
    // Own extents leave the child out; with it, the lower corner would have moved to (-1, -2).
    EXPECT_EQ(line->GetOwnExtents(), DBox2D(DPoint2D(0, 0), DPoint2D(2, 1)));

    const DMat33 shift = DMat33::Translation(1, 1);
    // The line's own points move whatever the flag is: (2, 1) becomes (3, 2) here and (4, 3) after
    // the call with true.
    line->Transform(shift, false);
    EXPECT_EQ(line->GetPoints()[1], DPoint2D(3, 2));
    EXPECT_EQ(text->GetPosition(), DPoint2D(10, 10));
    line->Transform(shift, true);
    EXPECT_EQ(line->GetPoints()[1], DPoint2D(4, 3));
    EXPECT_EQ(text->GetPosition(), DPoint2D(10, 10)) << "the elements below are left to the walk";
    text->Transform(shift, false);
    EXPECT_EQ(text->GetPosition(), DPoint2D(11, 11));
    // The precalculated box has to move with the position, or the text would report its old place:
    // (-1, -2) becomes (0, -1) and (3, 4) becomes (4, 5).
    EXPECT_EQ(text->GetPrecalcExtents(), DBox2D(DPoint2D(0, -1), DPoint2D(4, 5)));

    auto arc = MakeSmart<EllipticalArc2D>();
    // A quarter of an ellipse with half-axes 2 and 1, running from (2, 0) to (0, 1). The ends come
    // from sines and cosines, hence the tolerances below.
    arc->SetArc({0, 0}, {2, 0}, {0, 1}, 0, kPi / 2, EllipticalArc2D::DrawingStyle::Open);
    const DBox2D box = arc->GetExtents();
    EXPECT_NEAR(box.min.x, 0, 1e-12);
    EXPECT_NEAR(box.max.x, 2, 1e-12);
    EXPECT_NEAR(box.max.y, 1, 1e-12);
    Identity2D id;
    arc->FillIdentity(id);
    // The identity of an arc holds its two end points. A wrong size must stop the test here, as
    // index 1 is read next.
    ASSERT_EQ(id.GetPoints().size(), 2u);
    EXPECT_NEAR(id.GetPoints()[1].y, 1, 1e-12);

    auto callout = MakeSmart<Callout2D>();
    callout->SetPosition({1, 1});
    callout->AddAnchorPosition({2, 2});
    callout->Transform(shift, false);
    EXPECT_EQ(callout->GetPosition(), DPoint2D(2, 2));
    // With false the anchor stays at (2, 2) while the callout itself moves there from (1, 1).
    // Anchors are then moved on their own by TransformAnchorPositions.
    EXPECT_EQ(callout->GetAnchorPositions()[0], DPoint2D(2, 2));
    callout->TransformAnchorPositions(shift);
    EXPECT_EQ(callout->GetAnchorPositions()[0], DPoint2D(3, 3));
    callout->Transform(shift, true);
    EXPECT_EQ(callout->GetPosition(), DPoint2D(3, 3));
    EXPECT_EQ(callout->GetAnchorPositions()[0], DPoint2D(4, 4)) << "attached geometry moves with true";

    auto object = MakeSmart<zelannotations::Annotation>(zelk::ConstStrings::zelCallout2D, 7);
    auto legacy = MakeSmart<Annotation2D>(object);
    legacy->Transform(shift, false);
    // The wrapped annotation is written to only when the flag is true, so after a call with false
    // its transform is still the identity.
    EXPECT_EQ(object->GetTransform(), DMat33::IDENTITY);
    legacy->Transform(shift, true);
    EXPECT_EQ(object->GetTransform(), shift);
}

TEST(Element2D, ClassNamesFunctionsAndHiddenParts)
{
    auto centerline = MakeSmart<Centerline2D>();
    auto behind = MakeSmart<Polyline2D>();
    auto front = MakeSmart<Polyline2D>();
    behind->AddFunction(Centerline2D::HiddenPartFunction);
    // A function is held once; adding it again is refused and reported with false.
    EXPECT_FALSE(behind->AddFunction(Centerline2D::HiddenPartFunction));
    centerline->AppendChild(behind);
    centerline->AppendChild(front);
    centerline->HideHiddenChildren();
    EXPECT_TRUE(behind->IsHidden());
    EXPECT_FALSE(front->IsHidden());
    EXPECT_EQ(centerline->GetElementsByClassName(Element2D::HiddenClassName),
              (std::set<SmartPtr<Element2D>>{behind}));
    // The children are already hidden at this point, so the next HideHiddenChildren has to show
    // them again, not merely skip the hiding.
    centerline->SetShowHiddenAsDashed(true);
    centerline->HideHiddenChildren();
    EXPECT_FALSE(behind->IsHidden());
    EXPECT_EQ(centerline->GetTypeName(), Element2D::CenterlineType);
    EXPECT_EQ(MakeSmart<Label2D>()->GetTypeName(), Element2D::LabelType);
}
