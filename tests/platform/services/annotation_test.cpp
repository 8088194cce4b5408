// Annotation objects: their own serialized form read back, the loader, annotation sets and
// markups.
#include <zelservices/platform/services/Annotation.h>
#include <zelservices/platform/services/Loader.h>
#include <zelservices/platform/services/SerializedContent.h>

#include <gtest/gtest.h>

using namespace zelk;

namespace {

// Builds an annotation with many fields filled in, so that a field lost on the way through the
// stored form shows up. The two point lists, the border and the focus have different contents, and
// the title and description flags differ, so mixed-up fields are noticed as well.
SmartPtr<zelannotations::Annotation> FullInset()
{
    auto a = MakeSmart<zelannotations::Annotation>(ConstStrings::zelInset2D, 77);
    a->SetPath(Symbol("/anno/7"));
    // Scaling and translation are combined so that the matrix comparison covers both the scale and
    // the offset entries.
    a->SetTransform(DMat33::Translation(3, 4) * DMat33::Scale(2, 2));
    a->Hide();
    a->SetPosition({1, 2});
    a->SetAnchorPosition({3, 4});
    a->SetAnchorPositions({{5, 6}, {7, 8}});
    a->SetCalloutType(2);
    a->SetBorder({{0, 0}, {1, 0}, {1, 1}});
    a->SetFocus({{0.5, 0.5}});
    a->SetLeaderType(1);
    a->SetLeaderWidth(0.25);
    a->SetTitle(Symbol("title"));
    a->SetDescription(Symbol("desc"));
    a->SetUseTitle(false);
    a->SetUseDescription(true);
    a->SetImageFilename(Symbol("img.png"));
    a->SetExtents(DBox2D(DPoint2D(-1, -1), DPoint2D(2, 3)));
    // The first markup gets a matrix with a changed row and the second the identity location, so
    // both a particular and a plain location are stored.
    FMat33 r;
    r.SetRow(0, FVec3(0, 1, 0));
    a->AddMarkup(Markup{4, Location(r, DPoint3D(1, 2, 3))});
    a->AddMarkup(Markup{9, Location::IDENTITY});
    return a;
}

} // namespace

TEST(Annotation, SerializeDeserializeRoundTrip)
{
    auto original = FullInset();
    auto parent = SerializedContentElement::CreateTopElement("annotation");
    original->Serialize(parent.get());
    // Serialize adds a child named after the annotation's type to the parent it is given, and
    // Deserialize reads from that child, not from the parent.
    const SerializedContentElement* node = parent->FindChild(ConstStrings::zelInset2D);
    ASSERT_NE(node, nullptr);

    // The copy is made without an id, so the 77 checked below has to come from the stored node.
    auto copy = MakeSmart<zelannotations::Annotation>(ConstStrings::zelInset2D);
    ASSERT_TRUE(copy->Deserialize(node));
    EXPECT_EQ(copy->Id(), 77u);
    EXPECT_EQ(copy->GetPath(), Symbol("/anno/7"));
    EXPECT_EQ(copy->GetTransform(), original->GetTransform());
    EXPECT_TRUE(copy->IsHidden());
    EXPECT_EQ(copy->GetPosition(), original->GetPosition());
    EXPECT_EQ(copy->GetAnchorPosition(), original->GetAnchorPosition());
    EXPECT_EQ(copy->GetAnchorPositions(), original->GetAnchorPositions());
    EXPECT_EQ(copy->GetCalloutType(), 2u);
    EXPECT_EQ(copy->GetBorder(), original->GetBorder());
    EXPECT_EQ(copy->GetFocus(), original->GetFocus());
    EXPECT_EQ(copy->GetLeaderType(), 1u);
    EXPECT_EQ(copy->GetLeaderWidth(), 0.25);
    EXPECT_EQ(copy->GetTitle(), Symbol("title"));
    EXPECT_EQ(copy->GetDescription(), Symbol("desc"));
    EXPECT_FALSE(copy->GetUseTitle());
    EXPECT_TRUE(copy->GetUseDescription());
    EXPECT_EQ(copy->GetImageFilename(), Symbol("img.png"));
    EXPECT_EQ(copy->GetExtents(), original->GetExtents());
    // Equal sizes are asserted before the loop, because it indexes both lists by the same counter.
    ASSERT_EQ(copy->GetMarkups().size(), original->GetMarkups().size());
    // The elements are dereferenced so that contents are compared. The two annotations hold
    // separate markup objects, whose addresses would differ.
    for (std::size_t i = 0; i < copy->GetMarkups().size(); ++i)
        EXPECT_EQ(*copy->GetMarkups()[i], *original->GetMarkups()[i]);

    // Writing the copy gives the same tree again.
    auto again = SerializedContentElement::CreateTopElement("annotation");
    // Comparing whole trees also covers stored entries that the getter checks above don't look at,
    // and a change in their order or form.
    copy->Serialize(again.get());
    EXPECT_TRUE(again->IsSameContent(*parent));
    // A null node is refused with false.
    EXPECT_FALSE(copy->Deserialize(nullptr));
}

TEST(Annotation, LoaderCreatesKnownTypes)
{
    auto parent = SerializedContentElement::CreateTopElement("annotation");
    FullInset()->Serialize(parent.get());
    SmartPtr<Annotation> out;
    auto loader = zelloader::Loader::GetLoader();
    // The result comes back through out, and the return value says whether an object was made. The
    // child passed in supplies the fields, such as the path.
    ASSERT_TRUE(loader->CreateAnnotation(ConstStrings::zelInset2D, parent->FindChild(ConstStrings::zelInset2D), out));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetType(), ConstStrings::zelInset2D);
    EXPECT_EQ(out->GetPath(), Symbol("/anno/7"));
    EXPECT_NE(dynamic_cast<zelannotations::Annotation*>(out.get()), nullptr);

    for (const Symbol& type : {ConstStrings::zelCallout2D, ConstStrings::zelSymbol2D,
                               ConstStrings::zelSymbol3DFlattened, ConstStrings::zelStamp2D}) {
        SCOPED_TRACE(type.str());
        // A null node is allowed here, unlike in Deserialize: the loader still makes an annotation
        // of the requested type.
        EXPECT_TRUE(loader->CreateAnnotation(type, nullptr, out));
        EXPECT_EQ(out->GetType(), type);
    }
    // On entry out still holds the last annotation from the loop. An unknown type must clear it as
    // well as return false, so a caller can't mistake the old object for a new one.
    EXPECT_FALSE(loader->CreateAnnotation(Symbol("no such type"), nullptr, out));
    EXPECT_FALSE(out);
}

TEST(Annotation, SetFindsByPathAndMarkupsMove)
{
    auto set = MakeSmart<AnnoSet>();
    auto a = FullInset();
    auto b = MakeSmart<zelannotations::Annotation>(ConstStrings::zelCallout2D, 5);
    b->SetPath(Symbol("/anno/8"));
    EXPECT_TRUE(set->AddAnnotationToSet(a, nullptr));
    EXPECT_TRUE(set->AddAnnotationToSet(b, nullptr));
    // The same object can't join the set twice.
    EXPECT_FALSE(set->AddAnnotationToSet(a, nullptr));
    auto clash = MakeSmart<zelannotations::Annotation>(ConstStrings::zelCallout2D, 6);
    // The new annotation has its own id, 6, but the path of b. The set refuses it, so paths stay
    // unique and a lookup by path has one answer.
    clash->SetPath(Symbol("/anno/8"));
    EXPECT_FALSE(set->AddAnnotationToSet(clash, nullptr));
    SmartPtr<Annotation> found;
    EXPECT_TRUE(set->FindAnnotationByPath(Symbol("/anno/8"), found));
    EXPECT_EQ(found, b);
    // A failed lookup resets found, which still held b from the search before.
    EXPECT_FALSE(set->FindAnnotationByPath(Symbol("/anno/9"), found));
    EXPECT_FALSE(found);
    EXPECT_EQ(set->FindAnnotationById(77), a);
    // After removal the path no longer leads to b, even though the test still holds the object.
    EXPECT_TRUE(set->RemoveAnnotationFromSet(b));
    EXPECT_FALSE(set->FindAnnotationByPath(Symbol("/anno/8")));

    const Location moved(FMat33(), DPoint3D(9, 9, 9));
    // Markups are addressed by their id and not by position: 9 is the second of two, and 10
    // doesn't exist, so the later move returns false.
    EXPECT_TRUE(a->MoveMarkup(9, moved));
    EXPECT_EQ(a->FindMarkup(9)->location, moved);
    EXPECT_FALSE(a->MoveMarkup(10, moved));
    // Id 4 is taken by the first markup, so adding another with that id is refused even though its
    // location differs.
    EXPECT_FALSE(a->AddMarkup(Markup{4, moved}));
}
