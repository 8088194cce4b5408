// The transform visitor: which elements it moves, with and without the annotation flag.
#include <zelservices/visitors/Xform.h>

#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::Xform;

namespace {

// Doubling makes the outcomes easy to tell apart: a point at (1, 1) stays there if skipped, goes
// to (2, 2) if moved once and to (4, 4) if moved twice.
const DMat33 kScale = DMat33::Scale(2, 2);

// Stores the id as the setting that the comments below call key 13. It has to be on the element
// before the walk, which is when the visitor decides whether to move it.
void MarkAnnotation(Element2D& element, std::uint64_t id)
{
    element.AddSetting(Setting2D::CreateSetting2D(BaseSettingValue2D::AnnotationIdKey,
                                                  MakeSmart<SettingValue2D<std::uint64_t>>(id), 3, true));
}

// One element of each transformed class, placed at (1, 1), with a probe of where it is now.
struct Probe {
    const char* name;
    // Makes a new element on each call, so no case starts from one that an earlier case has
    // already moved.
    std::function<SmartPtr<Element2D>()> make;
    // Works only on an element from the same probe: the cast is to a reference and throws for
    // another class.
    std::function<DPoint2D(const Element2D&)> where;
    bool protectable; // a non-zero key-13 setting keeps it in place when the flag is set
};

std::vector<Probe> Probes()
{
    // The first six classes can be held in place by the setting; the last four, from the label on,
    // move whatever the flag and the setting say.
    return {
        {"polyline", [] { auto e = MakeSmart<Polyline2D>(); e->SetPoints({{1, 1}}); return SmartPtr<Element2D>(e); },
         [](const Element2D& e) { return dynamic_cast<const Polyline2D&>(e).GetPoints()[0]; }, true},
        {"bezier", [] { auto e = MakeSmart<BezierPath2D>(); e->SetPoints({{1, 1}}); return SmartPtr<Element2D>(e); },
         [](const Element2D& e) { return dynamic_cast<const BezierPath2D&>(e).GetPoints()[0]; }, true},
        {"arc",
         [] {
             // Only the centre is probed later, so a change to the axes would go unnoticed here.
             auto e = MakeSmart<EllipticalArc2D>();
             e->SetArc({1, 1}, {1, 0}, {0, 1}, 0, 1, EllipticalArc2D::DrawingStyle::Open);
             return SmartPtr<Element2D>(e);
         },
         [](const Element2D& e) { return dynamic_cast<const EllipticalArc2D&>(e).GetArc().center; }, true},
        {"text", [] { auto e = MakeSmart<Text2D>(); e->SetPosition({1, 1}); return SmartPtr<Element2D>(e); },
         [](const Element2D& e) { return dynamic_cast<const Text2D&>(e).GetPosition(); }, true},
        {"callout", [] { auto e = MakeSmart<Callout2D>(); e->SetPosition({1, 1}); return SmartPtr<Element2D>(e); },
         [](const Element2D& e) { return dynamic_cast<const Callout2D&>(e).GetPosition(); }, true},
        {"inset", [] { auto e = MakeSmart<Inset2D>(); e->SetPosition({1, 1}); return SmartPtr<Element2D>(e); },
         [](const Element2D& e) { return dynamic_cast<const Inset2D&>(e).GetPosition(); }, true},
        {"label", [] { auto e = MakeSmart<Label2D>(); e->SetStickPoint({1, 1}); return SmartPtr<Element2D>(e); },
         [](const Element2D& e) { return dynamic_cast<const Label2D&>(e).GetStickPoint(); }, false},
        {"symbol", [] { auto e = MakeSmart<Symbol2D>(); e->SetPosition({1, 1}); return SmartPtr<Element2D>(e); },
         [](const Element2D& e) { return dynamic_cast<const Symbol2D&>(e).GetPosition(); }, false},
        {"centerline",
         [] { auto e = MakeSmart<Centerline2D>(); e->SetStartEnd({1, 1, 0}, {5, 5, 0}); return SmartPtr<Element2D>(e); },
         [](const Element2D& e) {
             // The start point has three coordinates; z is dropped so that it compares with the
             // flat points of the other classes.
             const DPoint3D p = dynamic_cast<const Centerline2D&>(e).GetStart();
             return DPoint2D(p.x, p.y);
         },
         false},
        {"stamp",
         [] { auto e = MakeSmart<Stamp2D>(); e->SetStampExtents(DBox2D({1, 1}, {1, 1})); return SmartPtr<Element2D>(e); },
         [](const Element2D& e) { return dynamic_cast<const Stamp2D&>(e).GetStampExtents().min; }, false},
    };
}

} // namespace

// Runs every case with every class, each time in a new document, so that no transform carries over
// from one combination to the next.
TEST(Xform, MovesEveryClassOnceAndKeepsAnnotationGeometryOnlyWithTheFlag)
{
    struct Case {
        const char* name;
        bool flag;
        bool marked;      // key-13 setting present
        std::uint64_t id; // its value
    };
    // Protection needs the flag, the setting and a non-zero id together, so the fourth case is the
    // only one where an element may stay put.
    const Case cases[] = {
        {"no flag, unmarked", false, false, 0},
        {"no flag ignores the setting", false, true, 9},
        {"flag, unmarked", true, false, 0},
        {"flag protects geometry of annotation 9", true, true, 9},
        {"an id of 0 protects nothing", true, true, 0},
    };
    for (const Case& c : cases) {
        for (const Probe& probe : Probes()) {
            SCOPED_TRACE(std::string(c.name) + " / " + probe.name);
            SmartPtr<Document2D> document = MakeSmart<Document2D>();
            // Below a bill-of-material instance: the walk reaches it once, through its parent.
            SmartPtr<SbomInstance2D> instance = MakeSmart<SbomInstance2D>(nullptr);
            document->GetTree()->AppendChild(instance);
            SmartPtr<Element2D> element = probe.make();
            if (c.marked)
                MarkAnnotation(*element, c.id);
            instance->AppendChild(element);
            Xform xform(kScale, c.flag);
            document->Accept(xform);
            // In the fourth case the polyline stays at (1, 1) while the label still goes to (2,
            // 2). In the last case the id is 0, so both move.
            const bool kept = c.flag && c.marked && c.id != 0 && probe.protectable;
            EXPECT_EQ(probe.where(*element), kept ? DPoint2D(1, 1) : DPoint2D(2, 2));
        }
    }
}

// The callout moves its own position and anchors, and the label inside is moved by its own visit.
// If the callout moved its children too, the label would end at (4, 0), not (2, 0).
TEST(Xform, NestedElementsAreTransformedOnceAndHiddenOnesToo)
{
    SmartPtr<Document2D> document = MakeSmart<Document2D>();
    SmartPtr<Callout2D> callout = MakeSmart<Callout2D>();
    callout->SetPosition({1, 1});
    callout->AddAnchorPosition({3, 3});
    SmartPtr<Label2D> label = MakeSmart<Label2D>();
    label->SetStickPoint({1, 0});
    label->AddClassName(Element2D::HiddenClassName);
    callout->AppendChild(label);
    document->GetTree()->AppendChild(callout);
    // The flag is set, but the callout carries no annotation setting, so nothing holds it back.
    Xform xform(kScale, true);
    document->Accept(xform);
    EXPECT_EQ(callout->GetPosition(), DPoint2D(2, 2));
    EXPECT_EQ(callout->GetAnchorPositions()[0], DPoint2D(6, 6)) << "the flag moves the anchors with the callout";
    EXPECT_EQ(label->GetStickPoint(), DPoint2D(2, 0));
}

// The visitor can be copied with all it needs for a walk: the matrix, the annotation flag and the
// choice of what to visit, which takes in hidden and temporary elements but not annotation
// content.
TEST(Xform, CopiesKeepMatrixFlagAndWalkFlags)
{
    Xform original(kScale, true);
    Xform copy(original);
    EXPECT_EQ(copy.GetMatrix(), kScale);
    EXPECT_TRUE(copy.GetFlag());
    EXPECT_TRUE(copy.VisitsHidden());
    EXPECT_TRUE(copy.VisitsTemporary());
    EXPECT_FALSE(copy.VisitsAnnotationContent());
    // From here on only the new object is read, since its source has been moved from.
    Xform moved(std::move(copy));
    EXPECT_EQ(moved.GetMatrix(), kScale);
}
