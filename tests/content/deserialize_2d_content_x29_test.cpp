// Tests of the legacy content reader: legacy properties, annotation objects kept (plain mode)
// or converted (conversion mode), magnifier insets, inset content, groups and bad content.
#include <zelservices/content/Deserialize2DContentX29.h>

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/illustration2d/SettingXMLDefinitions.h>

#include "tests/support/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using zeltest::AnnotationModel;
using zeltest::CountingEvent;

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::XMLDefinitions;
using zelservices::illustration2d::Deserialize2DContentX29;

// Installs a kernel element factory for one test.
class KernelFactoryScope {
public:
    // The initialiser list reads the present factory before the body replaces it, so the order
    // matters: after SetKernelFactory the old one could no longer be fetched. Read asks the
    // singleton for its factory at the time of the call, so a scope must be made before Read to
    // have an effect.
    explicit KernelFactoryScope(const SmartPtr<BaseKernelFactory>& factory)
        : m_before(Kernel2D::GetSingleton()->GetKernelFactory())
    {
        Kernel2D::GetSingleton()->SetKernelFactory(factory);
    }
    // Restoring here, not at the end of a test, covers the early return of a failed ASSERT_ macro
    // as well. Without it the singleton would carry one test's factory into the tests that run
    // after it.
    ~KernelFactoryScope() { Kernel2D::GetSingleton()->SetKernelFactory(m_before); }

private:
    SmartPtr<BaseKernelFactory> m_before;
};

// The kernel's conversion gives every inset this background colour (key 32).
class BackgroundInsetFactory : public BaseKernelFactory {
public:
    explicit BackgroundInsetFactory(const Color& color) : m_color(color) {}
    SmartPtr<Inset2D> CreateInset2D() override
    {
        // The base class makes the inset and this override adds one setting to it, so an inset
        // made this way starts with a setting count of 1. The test of marked polylines counts on
        // that number.
        SmartPtr<Inset2D> inset = BaseKernelFactory::CreateInset2D();
        inset->AddSetting(CreateColorSetting(BaseSettingValue2D::AnnotationBackgroundKey, m_color, 3, true));
        return inset;
    }

private:
    Color m_color;
};

// A node of a tree being written, with short ways of adding properties, children and trailers.
class N {
public:
    // Holds a plain pointer and owns nothing: the tree belongs to the pointer returned by Top,
    // which has to stay alive while nodes are written. Copies of an N write to the same node, so
    // passing one by value is cheap and loses nothing.
    explicit N(SerializedContentElement* node) : m_node(node) {}

    // Returns this same node, so a chain of P calls keeps adding to one element, while C moves the
    // chain down to the new child. T is deduced from the argument, which is why callers write
    // casts such as std::uint32_t(2): the cast picks the type of the property, and the reader's
    // result can depend on that type.
    template <class T> N& P(const Symbol& name, const T& value)
    {
        m_node->AddProperty(name, value);
        return *this;
    }
    N C(const Symbol& name) { return N(m_node->StartContent(name)); }
    // The element trailer: id, mask and, when given, functions.
    N& Trailer(unsigned id, std::uint64_t mask = 0, std::initializer_list<const char*> functions = {})
    {
        // The id and the mask are written even when they are 0, so an element with a trailer
        // always has both properties. Tests that need an element without them leave the trailer
        // out altogether.
        P(XMLDefinitions::s_element_id, std::uint32_t(id));
        P(XMLDefinitions::s_layers_mask, mask);
        // An empty list writes no functions property at all, rather than a property holding an
        // empty list.
        if (functions.size() != 0) {
            SymbolList list;
            for (const char* f : functions)
                list.emplace_back(f);
            P(XMLDefinitions::s_functions, list);
        }
        return *this;
    }
    // One settings node.
    template <class T> N& Setting(unsigned key, const T& value, unsigned level = 3)
    {
        // The key, level and value go to a child node, but the element itself is returned. A call
        // chained after Setting therefore adds to the element and not to the settings node.
        N s = C(SettingXMLDefinitions::s_setting2d);
        s.P(SettingXMLDefinitions::s_setting2d_key, std::uint32_t(key));
        s.P(SettingXMLDefinitions::s_setting2d_level, std::uint32_t(level));
        s.P(SettingXMLDefinitions::s_setting2d_value, value);
        return *this;
    }
    // A polyline child with points and trailer.
    N Polyline(const PointList& points, unsigned id, std::initializer_list<const char*> functions = {})
    {
        // The trailer is already written when the new node is returned. Whatever the caller adds
        // to the result, such as a group member id or a setting, thus follows the trailer in the
        // tree, and the tests expect the reader to take it into account there too.
        N p = C(XMLDefinitions::s_polyline);
        p.P(XMLDefinitions::s_points, points);
        p.Trailer(id, 0, functions);
        return p;
    }
    // An "annotation" node holding the annotation's own form; the caller adds the trailer.
    N Annotation(const SmartPtr<zelk::Annotation>& annotation)
    {
        // Serialize writes the form straight into the new node, next to the children and trailer
        // the caller adds later. Where the form must come after a child, a test makes the
        // annotation node with C and calls Serialize itself at the right moment.
        N a = C(XMLDefinitions::s_annotation);
        annotation->Serialize(a.m_node);
        return a;
    }
    // Gives the raw node to code that writes without this helper, as when an annotation is
    // serialized after a child of its node.
    SerializedContentElement* get() const { return m_node; }

private:
    SerializedContentElement* m_node;
};

// The caller must keep the result in a variable for as long as it writes or reads the tree, since
// the N objects made from it only point into it.
SmartPtr<SerializedContentElement> Top() { return SerializedContentElement::CreateTopElement(XMLDefinitions::s_populated_content); }

// Reads the tree into the scene with a new legacy reader.
void Read(const SmartPtr<SerializedContentElement>& top, const SmartPtr<Scene2D>& scene, AsyncEvent* event = nullptr)
{
    // The reader is a local object and is gone when this function returns. In conversion mode the
    // annotations may still be unfinished then, so those tests make a ScopedKernel before calling
    // and run its queue afterwards. Without an event the caller simply is not told of the
    // completion.
    Deserialize2DContentX29 reader(scene, Kernel2D::GetSingleton()->GetKernelFactory(), event);
    top->Visit(reader);
}

SmartPtr<zelk::Annotation> MakeAnnotation(const Symbol& type, std::uint64_t id, const char* path)
{
    // The id given here belongs to the annotation and is separate from the element id in the
    // trailer. Settings with the annotation id key refer to this one: in the inset content test a
    // polyline names 12, while the inset element has id 40. An empty path is allowed, and one bad
    // content case relies on it.
    auto annotation = MakeSmart<zelk::Annotation>(type, id);
    annotation->SetPath(Symbol(path));
    return annotation;
}

const char* KindOf(const Node2D& node)
{
    const Element2D* e = node.AsElement();
    // A node that is no element, or one with a type bit not listed below, gives "?". A trace then
    // shows the odd node in the failed comparison instead of the test stopping at a null pointer.
    if (!e)
        return "?";
    switch (e->GetTypeBit()) {
    case Element2D::PolylineTypeBit: return "polyline";
    case Element2D::BezierPathTypeBit: return "bezier";
    case Element2D::EllipticalArcTypeBit: return "arc";
    case Element2D::TextTypeBit: return "text";
    case Element2D::CalloutTypeBit: return "callout";
    case Element2D::InsetTypeBit: return "inset";
    case Element2D::SymbolTypeBit: return "symbol";
    case Element2D::StampTypeBit: return "stamp";
    case Element2D::SbomInstanceTypeBit: return "sbom";
    case Element2D::AnnotationTypeBit: return "annotation";
    case Element2D::AnnoSetTypeBit: return "anno_set";
    case Element2D::CaptionTypeBit: return "caption";
    case Element2D::PageBorderTypeBit: return "page_border";
    case Element2D::RootTypeBit: return "root";
    default: return "?";
    }
}

// "kind#id(children)" for the subtree; small test trees only.
std::string Trace(const Node2D& node)
{
    std::string out = KindOf(node);
    // An id of 0 is left out, which keeps the nodes a new document already has, and elements read
    // without a trailer, free of a suffix. An inset of id 30 holding a polyline of id 0 gives
    // "inset#30(polyline)".
    if (const Element2D* e = node.AsElement(); e && e->GetId() != 0)
        out += "#" + std::to_string(e->GetId());
    // Parentheses appear just for nodes with children, so a leaf and an empty container look
    // alike. The function calls itself once per level, which is why the test with very deep
    // content walks the tree with a loop instead.
    if (node.GetChildCount() != 0) {
        out += "(";
        for (std::size_t i = 0; i < node.GetChildCount(); ++i) {
            if (i != 0)
                out += ",";
            out += Trace(*node.GetChild(i));
        }
        out += ")";
    }
    return out;
}

template <class T> SmartPtr<T> ChildAs(const Node2D& node, std::size_t index)
{
    // A child of another type gives a null pointer through dynamic_cast, so callers assert the
    // result before using it. In the tests index 3 is usually the first element read, because a
    // new root already holds the annotation set, caption and page border at 0 to 2.
    SmartPtr<Node2D> child = node.GetChild(index);
    return SmartPtr<T>(dynamic_cast<T*>(child.get()));
}

std::uint64_t LayerBit(const SmartPtr<Scene2D>& scene, const Symbol& name)
{
    // A missing layer gives 0, which is also the mask of an element that was given none. A
    // comparison with this result proves little unless the bit is known to differ from 0, hence
    // the separate assertion in the inset content test.
    SmartPtr<Layer2D> layer = scene->GetDocument2D()->FindLayer(name);
    return layer ? layer->GetBit() : 0;
}

// ---------------------------------------------------------------------------------------------
// Legacy properties

TEST(Deserialize2DContentX29, LegacyTextTakesItsAlignments)
{
    // The legacy form stores alignments as plain integers and the box as two corner properties.
    // The test expects 1 to be read as centre and 2 as bottom, and the corners (0,0) and (4,3) to
    // come out as one precalculated box.
    auto scene = MakeSmart<Scene2D>();
    auto top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N text = root.C(XMLDefinitions::s_text);
    text.P(XMLDefinitions::s_text_pos, DPoint2D(1, 2))
        .P(XMLDefinitions::s_text_str, Symbol("A-12"))
        .P(XMLDefinitions::s_text_halign, std::int32_t(1))
        .P(XMLDefinitions::s_text_valign, std::int32_t(2))
        .P(XMLDefinitions::s_text_bbox_min, DPoint2D(0, 0))
        .P(XMLDefinitions::s_text_bbox_max, DPoint2D(4, 3))
        .Trailer(5);
    // The root's trailer is written after its children, so the reader learns the root's id when
    // the children have been read.
    root.Trailer(1);
    Read(top, scene);

    const Root2D& tree = *scene->GetDocument2D()->GetTree();
    // The whole trace is asserted before a child is taken by index: if the text were missing or in
    // another place, the index 3 used next would point to something else.
    ASSERT_EQ(Trace(tree), "root#1(anno_set,caption,page_border,text#5)");
    auto read = ChildAs<Text2D>(tree, 3);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetHorizontalAlign(), zel2d::HorizontalAlign::Center);
    EXPECT_EQ(read->GetVerticalAlign(), zel2d::VerticalAlign::Bottom);
    EXPECT_EQ(read->GetString(), Symbol("A-12"));
    EXPECT_EQ(read->GetPosition(), DPoint2D(1, 2));
    ASSERT_TRUE(read->HasPrecalcExtents());
    EXPECT_EQ(read->GetPrecalcExtents(), DBox2D(DPoint2D(0, 0), DPoint2D(4, 3)));
}

TEST(Deserialize2DContentX29, PolylinePointsFromListEntries)
{
    struct Case {
        const char* name;
        PointList points; // the "points" property, when not empty
        PointList entries; // "point_list_entry" properties, in order
        PointList expected;
    };
    const Case cases[] = {
        {"entries only", {}, {{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}}},
        // Entries are appended to the points given so far.
        {"points then entries", {{5, 5}}, {{6, 6}, {7, 7}}, {{5, 5}, {6, 6}, {7, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = MakeSmart<Scene2D>();
        auto top = Top();
        N root = N(top.get()).C(XMLDefinitions::s_root);
        N poly = root.C(XMLDefinitions::s_polyline);
        // The property is left out for an empty list, so that the first case builds its three
        // points from entries alone. In the second case one point and two entries must give three
        // points, in the order they were written.
        if (!c.points.empty())
            poly.P(XMLDefinitions::s_points, c.points);
        for (const DPoint2D& p : c.entries)
            poly.P(XMLDefinitions::s_point_list_entry, p);
        poly.Trailer(3);
        Read(top, scene);

        auto read = ChildAs<Polyline2D>(*scene->GetDocument2D()->GetTree(), 3);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->GetPoints(), c.expected);
    }
}

TEST(Deserialize2DContentX29, UnsignedCharSettingValueAndImageDataAreNotRead)
{
    // Two things the reader does not take up are put on a polyline next to one it does. The
    // setting with the unsigned char keeps its place with an empty value, so the count stays 2 and
    // the line width of 0.5 is found at index 1, which also shows that reading went on normally.
    auto scene = MakeSmart<Scene2D>();
    auto top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N poly = root.Polyline({{0, 0}, {1, 1}}, 4);
    poly.P(XMLDefinitions::s_image_data, ImagePtr());
    poly.Setting(BaseSettingValue2D::OpacityKey, std::uint8_t(200));
    poly.Setting(BaseSettingValue2D::LineWidthKey, 0.5);
    Read(top, scene);

    auto read = ChildAs<Polyline2D>(*scene->GetDocument2D()->GetTree(), 3);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->GetSettingCount(), 2u);
    EXPECT_FALSE(read->GetSettings()[0]->GetValue());
    ASSERT_TRUE(read->GetSettings()[1]->GetValueAs<double>());
    EXPECT_EQ(*read->GetSettings()[1]->GetValueAs<double>(), 0.5);
}

// An unsigned char value is not read; the setting does not take the value read before it for
// another key, of another type.
TEST(Deserialize2DContentX29, UnreadSettingValueLeavesTheSettingEmpty)
{
    auto scene = MakeSmart<Scene2D>();
    auto top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N poly = root.Polyline({{0, 0}, {1, 1}}, 4);
    // This readable value comes first on purpose. If the reader kept the last value between
    // settings nodes, the opacity setting after it would receive the 2 meant for the line cap; an
    // empty value there shows that nothing was carried over.
    poly.Setting(BaseSettingValue2D::LineCapKey, std::uint32_t(2));
    poly.Setting(BaseSettingValue2D::OpacityKey, std::uint8_t(200));
    Read(top, scene);

    auto read = ChildAs<Polyline2D>(*scene->GetDocument2D()->GetTree(), 3);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->GetSettingCount(), 2u);
    ASSERT_TRUE(read->GetSettings()[0]->GetValueAs<std::uint32_t>());
    EXPECT_EQ(read->GetSettings()[1]->GetKey(), unsigned(BaseSettingValue2D::OpacityKey));
    EXPECT_FALSE(read->GetSettings()[1]->GetValue());
}

// ---------------------------------------------------------------------------------------------
// Functions and groups

TEST(Deserialize2DContentX29, FunctionsAppliedInPlainModeOnly)
{
    struct Case {
        const char* name;
        bool conversion;
        std::vector<Symbol> expected;
    };
    const Case cases[] = {
        {"plain", false, {Symbol("Hatch"), Symbol("Outline")}},
        {"conversion", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode is chosen through this object, which is made before the scene is read and lives
        // until the end of the loop pass. Each pass thus reads an identical tree in its own mode.
        AnnotationModel model(c.conversion);
        auto scene = MakeSmart<Scene2D>();
        auto top = Top();
        N root = N(top.get()).C(XMLDefinitions::s_root);
        root.Polyline({{0, 0}, {2, 0}}, 8, {"Hatch", "Outline"});
        // The root gets a function as well, because its trailer is expected to follow the same
        // rule as an ordinary element: one function in plain mode, none in conversion mode.
        root.Trailer(1, 0, {"Top"});
        Read(top, scene);

        const Root2D& tree = *scene->GetDocument2D()->GetTree();
        auto read = ChildAs<Polyline2D>(tree, 3);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->GetFunctions(), c.expected);
        EXPECT_EQ(tree.GetFunctions().size(), c.conversion ? 0u : 1u);
    }
}

TEST(Deserialize2DContentX29, MembershipToGroupNotMetYetIsDropped)
{
    struct Case {
        const char* name;
        bool groupsFirst; // the group container's node comes before "root"
        bool expectMember;
    };
    const Case cases[] = {
        {"group node before the element", true, true},
        {"group node after the element", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = MakeSmart<Scene2D>();
        auto top = Top();
        // The lambda adds its nodes at the top level at the moment it is called, so calling it
        // before or after the root is built decides the order in which the reader meets them. The
        // outer node of id 1 is the container; the inner one of id 2 is the group that the
        // polyline names.
        auto addGroups = [&] {
            N container = N(top.get()).C(XMLDefinitions::s_group);
            container.P(XMLDefinitions::s_group_id, std::uint32_t(1));
            container.C(XMLDefinitions::s_group).P(XMLDefinitions::s_group_id, std::uint32_t(2));
        };
        if (c.groupsFirst)
            addGroups();
        N root = N(top.get()).C(XMLDefinitions::s_root);
        N poly = root.C(XMLDefinitions::s_polyline);
        poly.P(XMLDefinitions::s_points, PointList{{0, 0}, {1, 0}});
        poly.P(XMLDefinitions::s_group_member_id, std::uint32_t(2));
        poly.Trailer(6);
        if (!c.groupsFirst)
            addGroups();
        Read(top, scene);

        const Group2D& groups = *scene->GetDocument2D()->GetGroups();
        // The group exists in both orders, since just the membership depends on the order. The
        // checks below look from both sides: the group's members and the element's owners must
        // agree, with one link or none.
        ASSERT_EQ(groups.GetMemberCount(), 1u);
        auto group = SmartPtr<Group2D>(dynamic_cast<Group2D*>(groups.GetMembers()[0].get()));
        ASSERT_TRUE(group);
        auto read = ChildAs<Polyline2D>(*scene->GetDocument2D()->GetTree(), 3);
        ASSERT_TRUE(read);
        EXPECT_EQ(group->HasMember(read.get()), c.expectMember);
        EXPECT_EQ(read->GetOwners().size(), c.expectMember ? 1u : 0u);
    }
}

// An element node outside the root would give an element that no tree holds but that groups do:
// it is skipped with its content, in either mode.
TEST(Deserialize2DContentX29, ElementsOutsideTheRootAreSkipped)
{
    for (bool conversion : {false, true}) {
        SCOPED_TRACE(conversion ? "conversion mode" : "plain mode");
        // The same tree is built for both modes. It has a text inside a group, a polyline inside
        // the root, and three kinds of element node after the root, each of them naming group 2,
        // so that a wrongly kept element would show up as an additional member.
        AnnotationModel model(conversion);
        auto top = Top();
        N container = N(top.get()).C(XMLDefinitions::s_group);
        container.P(XMLDefinitions::s_group_id, std::uint32_t(1));
        N two = container.C(XMLDefinitions::s_group);
        two.P(XMLDefinitions::s_group_id, std::uint32_t(2));
        N inside = two.C(XMLDefinitions::s_text);
        inside.P(XMLDefinitions::s_group_member_id, std::uint32_t(2));
        inside.Trailer(7);
        N root = N(top.get()).C(XMLDefinitions::s_root);
        root.Polyline({{0, 0}, {1, 0}}, 5).P(XMLDefinitions::s_group_member_id, std::uint32_t(2));
        root.Trailer(1);
        // After the root.
        for (const Symbol& kind :
             {XMLDefinitions::s_polyline, XMLDefinitions::s_anno_set, XMLDefinitions::s_annotation})
            N(top.get()).C(kind).P(XMLDefinitions::s_group_member_id, std::uint32_t(2)).Trailer(9);

        auto scene = MakeSmart<Scene2D>();
        Read(top, scene);
        const Group2D& groups = *scene->GetDocument2D()->GetGroups();
        ASSERT_EQ(groups.GetMemberCount(), 1u);
        auto group = SmartPtr<Group2D>(dynamic_cast<Group2D*>(groups.GetMembers()[0].get()));
        ASSERT_TRUE(group);
        auto read = ChildAs<Polyline2D>(*scene->GetDocument2D()->GetTree(), 3);
        ASSERT_TRUE(read);
        ASSERT_EQ(group->GetMemberCount(), 1u);
        // The group hands out its members by their base type, so the polyline is cast to that base
        // before the addresses are compared.
        EXPECT_EQ(group->GetMembers()[0].get(), static_cast<GroupMember2D*>(read.get()));
        EXPECT_EQ(scene->GetDocument2D()->GetTree()->GetChildCount(), 4u);
        // The highest id kept is 5, from the polyline in the root, so the next one is 6. Had the
        // skipped nodes with ids 7 and 9 been counted, the next id would be 8 or 10.
        EXPECT_EQ(scene->GetDocument2D()->GetNextElementId(), 6u);
    }
}

// ---------------------------------------------------------------------------------------------
// Plain mode

TEST(Deserialize2DContentX29, PlainModeKeepsAnnotationsAndCompletesTheEvent)
{
    AnnotationModel model(false);
    // The ids are chosen so that they cannot be mixed up: the annotations have 11 and 12, their
    // elements 20 and 21, the set 2 and the root 1. The polyline inside the second annotation has
    // the highest, 22.
    auto scene = MakeSmart<Scene2D>();
    auto callout = MakeAnnotation(ConstStrings::zelCallout2D, 11, "/c1");
    auto inset = MakeAnnotation(ConstStrings::zelInset2D, 12, "/i1");
    auto top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N annoSet = root.C(XMLDefinitions::s_anno_set);
    annoSet.Annotation(callout).Trailer(20, 4);
    N insetNode = annoSet.Annotation(inset);
    // In plain mode the magnifier polylines stay ordinary children of the annotation element.
    insetNode.Polyline({{0, 0}, {1, 0}}, 22, {"Magnifier", "Background"});
    insetNode.Trailer(21, 4);
    annoSet.Trailer(2);
    root.Trailer(1);

    auto event = MakeSmart<CountingEvent>();
    Read(top, scene, event.get());

    const Root2D& tree = *scene->GetDocument2D()->GetTree();
    // The document's annotation set is appended to the root again, after the nodes not stored.
    EXPECT_EQ(Trace(tree), "root#1(caption,page_border,anno_set#2(annotation#20,annotation#21(polyline#22)))");
    auto first = ChildAs<Annotation2D>(*scene->GetDocument2D()->GetAnnoSet(), 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetAnnotation()->GetPath(), Symbol("/c1"));
    EXPECT_EQ(first->GetLayersMask(), 4u);
    EXPECT_EQ(callout->GetScene(), nullptr); // the reader's own object is a new one
    // Both annotation objects made by the reader must be registered with the scene, in the order
    // of their nodes, and must point back to it; the object the test wrote stays without a scene.
    ASSERT_EQ(scene->GetAnnoSet()->GetAnnotations().size(), 2u);
    for (const auto& object : scene->GetAnnoSet()->GetAnnotations())
        EXPECT_EQ(object->GetScene(), scene.get());
    EXPECT_EQ(scene->GetAnnoSet()->GetAnnotations()[1]->Id(), 12u);
    // One above 22, the id of the polyline nested in an annotation, so ids at any depth of the
    // root count. The annotation ids are not the source of this number.
    EXPECT_EQ(scene->GetDocument2D()->GetNextElementId(), 23u);
    // The event is complete as soon as Read returns. No kernel queue is run in this test, because
    // plain mode has no conversion to wait for.
    EXPECT_TRUE(event->IsComplete());
    EXPECT_EQ(event->completions, 1);
}

// ---------------------------------------------------------------------------------------------
// Conversion mode: magnifier insets

TEST(Deserialize2DContentX29, InsetAnnotationInterceptsMarkedPolylines)
{
    // The annotation's own border and focus differ from the marked points, so each check can tell
    // whether the inset kept its given outline or took the one from the polyline.
    const PointList givenBorder{{0, 0}, {9, 0}};
    const PointList givenFocus{{3, 3}, {4, 4}};
    const PointList marked{{1, 1}, {5, 1}, {5, 5}};
    const Color red(1, 0, 0, 1);
    struct Case {
        const char* name;
        Symbol node;                               // the child node inside the annotation node
        std::initializer_list<const char*> functions;
        bool background;                           // the kernel's inset carries a key-32 colour
        bool border, focus, backgroundPolyline;
    };
    // The two functions of a pair may come in either order, as the second case shows. The
    // background pair replaces the border and adds a polyline child, the focus pair replaces the
    // focus alone, and a mixed pair or another kind of element changes nothing.
    const Case cases[] = {
        {"magnifier background", XMLDefinitions::s_polyline, {"Magnifier", "Background"}, false, true, false, true},
        {"magnifier background, coloured", XMLDefinitions::s_polyline, {"Background", "Magnifier"}, true, true, false, true},
        {"focus border", XMLDefinitions::s_polyline, {"Focus", "Border"}, false, false, true, false},
        // One function of each pair is not enough.
        {"neither", XMLDefinitions::s_polyline, {"Magnifier", "Border"}, false, false, false, false},
        {"text skipped", XMLDefinitions::s_text, {"Magnifier", "Background"}, false, false, false, false},
        {"arc skipped", XMLDefinitions::s_arc, {"Focus", "Border"}, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnnotationModel model(true);
        // This must stand before Read, which fetches the factory. A case without a colour passes a
        // null pointer, and its inset is then expected to have no settings.
        KernelFactoryScope factory(c.background ? SmartPtr<BaseKernelFactory>(MakeSmart<BackgroundInsetFactory>(red))
                                                : SmartPtr<BaseKernelFactory>());
        auto scene = MakeSmart<Scene2D>();
        auto inset = MakeAnnotation(ConstStrings::zelInset2D, 12, "/i1");
        inset->SetBorder(givenBorder);
        inset->SetFocus(givenFocus);
        auto top = Top();
        N root = N(top.get()).C(XMLDefinitions::s_root);
        N annoSet = root.C(XMLDefinitions::s_anno_set);
        N insetNode = annoSet.Annotation(inset);
        N inner = insetNode.C(c.node);
        inner.P(XMLDefinitions::s_points, marked);
        // The additional entry repeats the first point, so the three marked points become four and
        // form a closed outline: (1,1), (5,1), (5,5), (1,1). The expected list is built the same
        // way below.
        inner.P(XMLDefinitions::s_point_list_entry, DPoint2D(1, 1));
        inner.Setting(BaseSettingValue2D::LineWidthKey, 0.25);
        // The id 31 and mask 2 are there to be lost: the inset must keep its own id 30 and mask 4,
        // and the background polyline gets id 0 and the background layer.
        inner.Trailer(31, 2, c.functions);
        insetNode.Trailer(30, 4);
        annoSet.Trailer(2);
        root.Trailer(1);

        // Made before Read, because the conversion started there finishes through this kernel's
        // queue. The checks come after RunPending, when the inset stands below the root instead of
        // in the annotation set.
        ScopedKernel kernel;
        Read(top, scene);
        kernel->RunPending();

        const Root2D& tree = *scene->GetDocument2D()->GetTree();
        PointList closed = marked;
        closed.push_back({1, 1});
        auto read = ChildAs<Inset2D>(tree, 3);
        ASSERT_TRUE(read) << Trace(tree);
        EXPECT_EQ(Trace(tree), c.backgroundPolyline ? "root#1(anno_set,caption,page_border,inset#30(polyline))"
                                                    : "root#1(anno_set,caption,page_border,inset#30)");
        EXPECT_EQ(read->GetIDPath(), Symbol("/i1"));
        EXPECT_EQ(read->GetLayersMask(), 4u);
        // Just one of the two outlines may change in a case. For the background pair the border is
        // the closed outline and the focus is still (3,3), (4,4); for the focus pair it is the
        // other way round.
        EXPECT_EQ(read->GetBorder(), c.border ? closed : givenBorder);
        EXPECT_EQ(read->GetFocus(), c.focus ? closed : givenFocus);
        // The marked polyline's settings and functions go nowhere.
        EXPECT_EQ(read->GetSettingCount(), c.background ? 1u : 0u);
        EXPECT_TRUE(read->GetFunctions().empty());
        EXPECT_TRUE(tree.GetFunctions().empty());
        if (!c.backgroundPolyline)
            continue;
        auto background = ChildAs<Polyline2D>(*read, 0);
        ASSERT_TRUE(background);
        EXPECT_EQ(background->GetPoints(), closed);
        EXPECT_EQ(background->GetId(), 0u);
        EXPECT_EQ(background->GetLayersMask(), LayerBit(scene, Document2D::AnnotationBackgroundLayerName));
        EXPECT_TRUE(background->GetFunctions().empty());
        if (!c.background) {
            EXPECT_EQ(background->GetSettingCount(), 0u);
            continue;
        }
        // The inset's single colour setting becomes two on the polyline, with keys 0 and 1, both
        // holding the same red. They are set at user level and inheritable, though the inset's own
        // setting was given level 3.
        ASSERT_EQ(background->GetSettingCount(), 2u);
        for (unsigned key = 0; key < 2; ++key) {
            const SmartPtr<Setting2D>& s = background->GetSettings()[key];
            EXPECT_EQ(s->GetKey(), key);
            EXPECT_EQ(s->GetLevel(), BaseSettingValue2D::UserLevel);
            EXPECT_TRUE(s->IsInheritable());
            ASSERT_TRUE(s->GetValueAs<Color>());
            EXPECT_EQ(*s->GetValueAs<Color>(), red);
        }
    }
}

TEST(Deserialize2DContentX29, InsetContentIsGatheredAndTransformed)
{
    AnnotationModel model(true);
    auto scene = MakeSmart<Scene2D>();
    auto inset = MakeAnnotation(ConstStrings::zelInset2D, 12, "/i1");
    // A shift of 10 along x makes a move easy to see: a point (0,0) that belongs to the inset must
    // end at (10,0), and one that does not must stay where it is.
    inset->SetTransform(DMat33::Translation(10, 0));
    auto callout = MakeAnnotation(ConstStrings::zelCallout2D, 13, "/c1");
    callout->SetPosition({2, 2});
    callout->SetAnchorPositions({{1, 1}});
    auto top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N annoSet = root.C(XMLDefinitions::s_anno_set);
    N insetNode = annoSet.C(XMLDefinitions::s_annotation);
    // A callout annotation read inside the inset's node before the inset's own form: the callout
    // becomes the inset's child.
    insetNode.Annotation(callout).Trailer(41);
    inset->Serialize(insetNode.get());
    insetNode.Trailer(40);
    annoSet.Trailer(2);
    N content = root.Polyline({{0, 0}, {1, 0}}, 50);
    // Names the inset by its annotation id 12. The next polyline names 99, which no annotation
    // here has, and the third has no such setting, so the three together cover content, stranger
    // and unrelated element.
    content.Setting(BaseSettingValue2D::AnnotationIdKey, std::uint64_t(12));
    root.Polyline({{0, 0}, {1, 0}}, 51).Setting(BaseSettingValue2D::AnnotationIdKey, std::uint64_t(99));
    N plain = root.C(XMLDefinitions::s_polyline);
    plain.P(XMLDefinitions::s_points, PointList{{0, 0}, {1, 0}}).Trailer(52, 1);
    root.Trailer(1);

    ScopedKernel kernel;
    Read(top, scene);
    kernel->RunPending();

    const Root2D& tree = *scene->GetDocument2D()->GetTree();
    ASSERT_EQ(Trace(tree), "root#1(anno_set,caption,page_border,inset#40(callout#41),polyline#50,polyline#51,polyline#52)");
    auto read = ChildAs<Inset2D>(tree, 3);
    auto member = ChildAs<Polyline2D>(tree, 4);
    auto stranger = ChildAs<Polyline2D>(tree, 5);
    auto unrelated = ChildAs<Polyline2D>(tree, 6);
    const std::uint64_t insetLayer = LayerBit(scene, Document2D::AnnotationInsetLayerName);
    // Without this check a missing layer would give 0, and comparing it with masks that were never
    // set would pass for the wrong reason.
    ASSERT_NE(insetLayer, 0u);

    EXPECT_TRUE(read->GetContent()->HasMember(member.get()));
    // The count shows that the stranger was not gathered: it holds an annotation id and so takes
    // the layer, but the inset's content is just the polyline that names 12.
    EXPECT_EQ(read->GetContent()->GetMemberCount(), 1u);
    EXPECT_EQ(member->GetLayersMask(), insetLayer);
    EXPECT_EQ(member->GetPoints(), (PointList{{10, 0}, {11, 0}}));
    // Key 13 naming an annotation that is no inset of this content: layer, but no move.
    EXPECT_EQ(stranger->GetLayersMask(), insetLayer);
    EXPECT_EQ(stranger->GetPoints(), (PointList{{0, 0}, {1, 0}}));
    EXPECT_EQ(unrelated->GetLayersMask(), 1u);
    EXPECT_EQ(unrelated->GetPoints(), (PointList{{0, 0}, {1, 0}}));

    auto readCallout = ChildAs<Callout2D>(*read, 0);
    ASSERT_TRUE(readCallout);
    // The inset's shift is applied to the callout's anchor, from (1,1) to (11,1), but not to its
    // position, which stays at (2,2). Code that moves a callout as a whole would break the second
    // check.
    EXPECT_EQ(readCallout->GetAnchorPositions(), (PointList{{11, 1}}));
    EXPECT_EQ(readCallout->GetPosition(), DPoint2D(2, 2));
}

// The inset layer goes to every element of the figure that holds an annotation id, also to one
// the document held before the reading, whose content names no inset and holds no such id.
TEST(Deserialize2DContentX29, ElementsThatHeldAnAnnotationIdBeforeTheReadingTakeTheInsetLayer)
{
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held an id" : "held none");
        AnnotationModel model(true);
        auto scene = MakeSmart<Scene2D>();
        // This polyline is in the tree before the reading starts, with mask 1. The id 7 it may
        // hold matches no annotation of the content, which has just a callout of id 3, so nothing
        // but the presence of the setting can explain a changed mask.
        SmartPtr<Polyline2D> before = MakeSmart<Polyline2D>();
        before->AppendPoint({0, 0});
        before->SetLayersMask(1);
        if (held)
            before->AddSetting(Setting2D::CreateSetting2D(BaseSettingValue2D::AnnotationIdKey,
                                                          MakeSmart<SettingValue2D<std::uint64_t>>(7),
                                                          BaseSettingValue2D::ElementLevel, true));
        scene->GetDocument2D()->GetTree()->AppendChild(before);

        auto callout = MakeAnnotation(ConstStrings::zelCallout2D, 3, "/c3");
        auto top = Top();
        N root = N(top.get()).C(XMLDefinitions::s_root);
        N annoSet = root.C(XMLDefinitions::s_anno_set);
        annoSet.Annotation(callout).Trailer(40);
        annoSet.Trailer(2);
        root.Polyline({{0, 0}, {1, 0}}, 50);
        root.Trailer(1);

        ScopedKernel kernel;
        Read(top, scene);
        kernel->RunPending();
        // The layer replaces the earlier mask of 1 rather than being added to it. The element
        // without an id keeps its 1.
        EXPECT_EQ(before->GetLayersMask(), held ? LayerBit(scene, Document2D::AnnotationInsetLayerName) : 1u);
    }
}

// A callout below an inset that no inset annotation of the content made is not moved, even
// when an inset annotation has the id 0 that "no owner" would otherwise stand for.
TEST(Deserialize2DContentX29, CalloutBelowAnInsetOfNoAnnotationKeepsItsAnchors)
{
    AnnotationModel model(true);
    auto scene = MakeSmart<Scene2D>();
    // Built directly in the document, with a path that no annotation uses, so the conversion has
    // no reason to take this inset for its own.
    SmartPtr<Inset2D> native = MakeSmart<Inset2D>();
    native->SetIDPath(Symbol("/n"));
    SmartPtr<Callout2D> nativeCallout = MakeSmart<Callout2D>();
    nativeCallout->AddAnchorPosition({1, 1});
    native->AppendChild(nativeCallout);
    scene->GetDocument2D()->GetTree()->AppendChild(native);

    // The id 0 is the point of the test. If a missing owner were looked up as 0, this inset would
    // be found and its shift would carry the anchor from (1,1) to (11,1).
    auto inset = MakeAnnotation(ConstStrings::zelInset2D, 0, "/i0");
    inset->SetTransform(DMat33::Translation(10, 0));
    auto top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N annoSet = root.C(XMLDefinitions::s_anno_set);
    annoSet.Annotation(inset).Trailer(40);
    annoSet.Trailer(2);
    root.Trailer(1);

    ScopedKernel kernel;
    Read(top, scene);
    kernel->RunPending();

    EXPECT_EQ(nativeCallout->GetAnchorPositions(), (PointList{{1, 1}}));
}

// ---------------------------------------------------------------------------------------------
// Conversion mode: events

TEST(Deserialize2DContentX29, ConversionModeCompletesTheEventAfterEveryAnnotation)
{
    struct Case {
        const char* name;
        int annotations;
    };
    const Case cases[] = {
        {"two annotations", 2},
        // Nothing to wait for: the event must not be left waiting.
        {"no annotation", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnnotationModel model(true);
        auto scene = MakeSmart<Scene2D>();
        auto top = Top();
        N root = N(top.get()).C(XMLDefinitions::s_root);
        N annoSet = root.C(XMLDefinitions::s_anno_set);
        for (int i = 0; i < c.annotations; ++i) {
            // Each annotation gets its own path, so that two separate symbols result and neither
            // conversion picks up the other's element.
            std::string path = "/s" + std::to_string(i);
            annoSet.Annotation(MakeAnnotation(ConstStrings::zelSymbol2D, 60 + i, path.c_str())).Trailer(60 + i);
        }
        root.Trailer(1);

        ScopedKernel kernel;
        auto event = MakeSmart<CountingEvent>();
        Read(top, scene, event.get());
        kernel->RunPending();

        EXPECT_TRUE(event->IsComplete());
        // Once, not once per annotation: the caller's event stands for the whole reading, whether
        // it had two annotations or none.
        EXPECT_EQ(event->completions, 1);
        EXPECT_EQ(event->last, BaseAsyncEvent::EVENT_COMPLETED);
        // With the queue run, the kernel must not hold any event from the reading.
        EXPECT_EQ(kernel->GetManagedCount(), 0u);
        // The three nodes of a new root plus one per annotation: 5 in the first case and 3 in the
        // second.
        EXPECT_EQ(scene->GetDocument2D()->GetTree()->GetChildCount(), 3u + c.annotations);
        // A second run finds nothing left to do and must not complete the caller's event again.
        kernel->RunPending();
        EXPECT_EQ(event->completions, 1);
    }
}

TEST(Deserialize2DContentX29, ConversionModeWaitsForTheAnnotationEvents)
{
    AnnotationModel model(true);
    auto scene = MakeSmart<Scene2D>();
    auto top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N annoSet = root.C(XMLDefinitions::s_anno_set);
    // Two annotations of different types are used, so that the wait covers more than one kind of
    // conversion. Each is expected to leave one event with the kernel, which makes the count of 2
    // after Read.
    annoSet.Annotation(MakeAnnotation(ConstStrings::zelCallout2D, 70, "/a")).Trailer(70);
    annoSet.Annotation(MakeAnnotation(ConstStrings::zelSymbol3DFlattened, 71, "/b")).Trailer(71);
    root.Trailer(1);

    ScopedKernel kernel;
    auto event = MakeSmart<CountingEvent>();
    Read(top, scene, event.get());
    // The annotations finish through the kernel's queue; until it runs, the caller waits.
    EXPECT_FALSE(event->IsComplete());
    EXPECT_EQ(kernel->GetManagedCount(), 2u);
    kernel->RunPending();
    EXPECT_EQ(event->completions, 1);
    EXPECT_EQ(kernel->GetManagedCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Bad content

TEST(Deserialize2DContentX29, BadContentIsReadWithoutHarm)
{
    // Each case puts its bad nodes at the start of the root and is followed by the same polyline
    // of id 9. That polyline works as a probe: it must be read as usual, and any setting, function
    // or mask left over from the bad nodes would show on it.
    struct Case {
        const char* name;
        bool conversion;
        // A plain function pointer is enough because the lambdas capture nothing; a lambda with
        // captures would not convert to it.
        void (*build)(N& root);
        const char* trace; // the tree; each case ends with polyline #9 in root
        std::size_t lastSettings = 0; // settings that polyline #9 receives
    };
    const Case cases[] = {
        {"unknown nodes and kinds of the current layout", false,
         [](N& root) {
             // The unknown node is skipped together with its child, so polyline 71 does not appear
             // in the trace, and neither do the two nodes after it.
             root.C(Symbol("mystery")).Trailer(70).Polyline({{0, 0}}, 71);
             root.C(XMLDefinitions::s_callout).Trailer(72);
             root.C(Element2D::CenterlineType).Trailer(73);
         },
         "root#1(anno_set,caption,page_border,polyline#9)"},
        {"missing properties", false,
         [](N& root) {
             // These elements have neither data nor trailer, yet they are still created with
             // default contents and id 0, so the trace shows them without a number.
             root.C(XMLDefinitions::s_polyline);
             root.C(XMLDefinitions::s_arc);
             root.C(XMLDefinitions::s_text);
             root.C(XMLDefinitions::s_sbom_instance);
             root.C(XMLDefinitions::s_bezier_path);
             root.C(SettingXMLDefinitions::s_setting2d);
             root.C(XMLDefinitions::s_geom_source_data_entry);
         },
         // The bare settings node is pending until the next element end.
         "root#1(anno_set,caption,page_border,polyline,arc,text,sbom,bezier,polyline#9)", 1},
        {"annotation without form, plain", false,
         [](N& root) {
             // With no form there is no annotation and hence no element 80. Its child 81 moves up
             // to the root, while the mask, the function "Lost" and the line width must vanish
             // rather than pass to the root or to the next element.
             N annotation = root.C(XMLDefinitions::s_annotation);
             annotation.Polyline({{1, 1}}, 81);
             annotation.Trailer(80, 1, {"Lost"}).Setting(BaseSettingValue2D::LineWidthKey, 2.0);
         },
         "root#1(anno_set,caption,page_border,polyline#81,polyline#9)"},
        {"annotation without form, conversion", true,
         [](N& root) {
             // The same tree as in plain mode, with the same expected result, since without a form
             // there is nothing to convert.
             N annotation = root.C(XMLDefinitions::s_annotation);
             annotation.Polyline({{1, 1}}, 81);
             annotation.Trailer(80, 1, {"Lost"}).Setting(BaseSettingValue2D::LineWidthKey, 2.0);
         },
         "root#1(anno_set,caption,page_border,polyline#81,polyline#9)"},
        {"annotation without path, conversion", true,
         [](N& root) {
             // Without a path the inset cannot be found again by its path, so it stays below the
             // annotation set. The highest id read is 82, from its trailer, and the inset ends
             // with 83.
             root.Annotation(MakeAnnotation(ConstStrings::zelInset2D, 5, ""))
                 .Trailer(82)
                 .Setting(BaseSettingValue2D::LineWidthKey, 2.0);
         },
         // The element keeps no id handed out while reading: it takes one above every id read.
         "root#1(anno_set(inset#83),caption,page_border,polyline#9)"},
        // Skipped whole: it is not the document's root.
        {"root nested in an element", false,
         [](N& root) { root.C(XMLDefinitions::s_polyline).C(XMLDefinitions::s_root).Polyline({{2, 2}}, 90); },
         "root#1(anno_set,caption,page_border,polyline,polyline#9)"},
        {"anno_set nested, plain", false,
         [](N& root) { root.C(XMLDefinitions::s_anno_set).C(XMLDefinitions::s_anno_set).Trailer(95); },
         "root#1(caption,page_border,anno_set,polyline#9)"},
        {"anno_set nested and repeated, conversion", true,
         [](N& root) {
             // Neither the nested set nor the second one below the root makes a node, and their
             // ids 95 and 96 are not seen in the trace. In conversion mode the document's own set
             // also keeps its first place, whereas plain mode appends it again after the page
             // border.
             root.C(XMLDefinitions::s_anno_set).C(XMLDefinitions::s_anno_set).Trailer(95);
             root.C(XMLDefinitions::s_anno_set).Trailer(96);
         },
         "root#1(anno_set,caption,page_border,polyline#9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnnotationModel model(c.conversion);
        auto scene = MakeSmart<Scene2D>();
        auto top = Top();
        N root = N(top.get()).C(XMLDefinitions::s_root);
        c.build(root);
        root.Polyline({{0, 0}, {3, 0}}, 9);
        root.Trailer(1);

        ScopedKernel kernel;
        auto event = MakeSmart<CountingEvent>();
        Read(top, scene, event.get());
        kernel->RunPending();

        const Root2D& tree = *scene->GetDocument2D()->GetTree();
        EXPECT_EQ(Trace(tree), c.trace);
        // The root has to keep the id from its own trailer, also in the case where another root
        // node is nested inside an element.
        EXPECT_EQ(tree.GetId(), 1u);
        EXPECT_EQ(tree.GetParent(), nullptr);
        EXPECT_TRUE(tree.GetFunctions().empty());
        // Settings of a dropped annotation must not end on the root, which is the nearest element
        // that encloses it.
        EXPECT_EQ(tree.GetSettingCount(), 0u);
        EXPECT_TRUE(event->IsComplete());
        // The probe polyline is written last, so it must be the last child whatever the bad nodes
        // before it left in the tree.
        auto last = ChildAs<Polyline2D>(tree, tree.GetChildCount() - 1);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->GetId(), 9u);
        EXPECT_TRUE(last->GetFunctions().empty());
        EXPECT_EQ(last->GetSettingCount(), c.lastSettings);
        EXPECT_EQ(last->GetLayersMask(), 0u);
    }
}

TEST(Deserialize2DContentX29, NothingOutlivesTheScene)
{
    for (bool conversion : {false, true}) {
        SCOPED_TRACE(conversion ? "conversion" : "plain");
        AnnotationModel model(conversion);
        // The counts are taken after the model is made, so objects that it may hold belong to the
        // starting level, and they are compared while it still exists.
        const std::size_t nodes = Node2D::GetLiveCount();
        const std::size_t annotations = zelk::Annotation::GetLiveCount();
        const std::size_t groups = Group2D::GetLiveCount();
        {
            // The block ends the life of the kernel, scene, tree and event before the counts are
            // compared. They are destroyed in reverse order, so the kernel, being declared first,
            // outlives the scene.
            ScopedKernel kernel;
            auto scene = MakeSmart<Scene2D>();
            auto top = Top();
            N(top.get()).C(XMLDefinitions::s_group).P(XMLDefinitions::s_group_id, std::uint32_t(1));
            N root = N(top.get()).C(XMLDefinitions::s_root);
            N annoSet = root.C(XMLDefinitions::s_anno_set);
            N inset = annoSet.Annotation(MakeAnnotation(ConstStrings::zelInset2D, 4, "/i"));
            inset.Polyline({{0, 0}, {1, 1}}, 3, {"Magnifier", "Background"});
            inset.Trailer(2);
            // Names annotation 4, the inset above. In conversion mode the inset therefore gathers
            // this polyline as content, so links between an element and a content group are part
            // of what has to be released.
            root.Polyline({{0, 0}, {1, 0}}, 5).Setting(BaseSettingValue2D::AnnotationIdKey, std::uint64_t(4));
            root.Trailer(1);
            auto event = MakeSmart<CountingEvent>();
            Read(top, scene, event.get());
            kernel->RunPending();
            EXPECT_EQ(event->completions, 1);
        }
        // A higher count than before means that something still holds a node, for example two
        // objects that keep each other alive.
        EXPECT_EQ(Node2D::GetLiveCount(), nodes);
        EXPECT_EQ(zelk::Annotation::GetLiveCount(), annotations);
        EXPECT_EQ(Group2D::GetLiveCount(), groups);
    }
}

TEST(Deserialize2DContentX29, DeeplyNestedContentIsReadWithoutRecursion)
{
    // Deep enough that code using one call per level would be likely to exhaust the stack, be it
    // in reading, in gathering inset content or in destroying the tree.
    constexpr unsigned kDepth = 200000;
    for (bool conversion : {false, true}) {
        SCOPED_TRACE(conversion ? "conversion" : "plain");
        AnnotationModel model(conversion);
        auto scene = MakeSmart<Scene2D>();
        auto top = Top();
        N root = N(top.get()).C(XMLDefinitions::s_root);
        N node = root;
        for (unsigned i = 0; i < kDepth; ++i) {
            // Even steps make an annotation without a form and odd steps a polyline. The last step
            // is 199999, which is odd, so the deepest node is a polyline and can carry the setting
            // added after the loop.
            node = node.C(i % 2 ? XMLDefinitions::s_polyline : XMLDefinitions::s_annotation);
            node.P(XMLDefinitions::s_point_list_entry, DPoint2D(i, 0));
        }
        // The deepest element names an inset that is not there: the inset walk still reaches it.
        node.Setting(BaseSettingValue2D::AnnotationIdKey, std::uint64_t(3));
        root.Trailer(1);

        ScopedKernel kernel;
        Read(top, scene);
        kernel->RunPending();

        // The annotations have no element; their polylines hang from one another.
        const Node2D* n = scene->GetDocument2D()->GetTree().get();
        // The three nodes of a new root plus the first polyline, which moved up because the
        // annotation around it has no element.
        ASSERT_EQ(n->GetChildCount(), 4u);
        n = n->GetChild(3).get();
        // Starts at 1 for the polyline just reached, and the loop adds one per step down. It ends
        // at the polyline without children, which leaves n on the deepest element for the mask
        // check.
        unsigned depth = 1;
        while (n->GetChildCount() == 1) {
            n = n->GetChild(0).get();
            ++depth;
        }
        // Half of the 200000 nodes are annotations that vanish, so 100000 polylines remain in one
        // chain.
        EXPECT_EQ(depth, kDepth / 2);
        // Inset content is gathered in conversion mode only.
        EXPECT_EQ(n->AsElement()->GetLayersMask(),
                  conversion ? LayerBit(scene, Document2D::AnnotationInsetLayerName) : 0u);
    }
}

} // namespace

namespace {

// Conversion takes, for each annotation, the element that a walk of the document finding its
// id path would find first: the reader keeps an index instead of walking once per annotation.
TEST(Deserialize2DContentX29, ConversionTakesTheElementAWalkFindsFirst)
{
    struct Case {
        const char* name;
        int existing; // a callout of path "/a/1" already in the document: 0 none, 1 in the
                      // annotation set, 2 after it (below the root, after the page border)
        int annotations; // legacy callouts of path "/a/1", with trailers 50, 60, ...
        const char* trace;
    };
    const Case cases[] = {
        // The second finds the first one's element; its own keeps no handed-out id.
        {"two of one path", 0, 2, "root#1(anno_set(callout#61),caption,page_border,callout#60,polyline#9)"},
        {"one already in the set", 1, 1, "root#1(anno_set(callout#51),caption,page_border,callout#50,polyline#9)"},
        // The element made under the set comes before one after it in the walk.
        {"one after the set", 2, 1, "root#1(anno_set,caption,page_border,callout#7,callout#50,polyline#9)"},
    };
    for (const Case& c : cases) {
        // In the first case, the second annotation's element takes id 60 and goes below the root,
        // although it was made for the first one. The element left in the set then gets 61, one
        // above the highest id read. The second case works the same way with 50 and 51.
        SCOPED_TRACE(c.name);
        AnnotationModel model(true);
        auto scene = MakeSmart<Scene2D>();
        const SmartPtr<Document2D>& document = scene->GetDocument2D();
        if (c.existing) {
            SmartPtr<Callout2D> callout = Kernel2D::GetSingleton()->GetKernelFactory()->CreateCallout2D();
            callout->SetIDPath(Symbol("/a/1"));
            // The id 7 marks the callout that was there first. It is replaced by 50 when the
            // conversion takes that callout, as in the second case, and is still seen in the trace
            // when it does not, as in the third.
            callout->ReinstateId(7);
            // The place decides what a walk finds first. A callout in the set is met before the
            // one the reader adds behind it, while one appended to the root comes after the whole
            // set.
            if (c.existing == 1)
                document->GetAnnoSet()->AppendChild(callout);
            else
                document->GetTree()->AppendChild(callout);
        }
        auto top = Top();
        N root = N(top.get()).C(XMLDefinitions::s_root);
        N set = root.C(XMLDefinitions::s_anno_set);
        // The annotation ids 100 and 101 differ while the path is the same, so the path alone can
        // lead two annotations to one element. Their trailers give 50 and 60.
        for (int i = 0; i < c.annotations; ++i)
            set.Annotation(MakeAnnotation(ConstStrings::zelCallout2D, 100 + i, "/a/1")).Trailer(50 + 10 * i);
        root.Polyline({{0, 0}, {3, 0}}, 9);
        root.Trailer(1);
        ScopedKernel kernel;
        auto event = MakeSmart<CountingEvent>();
        Read(top, scene, event.get());
        kernel->RunPending();
        EXPECT_EQ(Trace(*document->GetTree()), c.trace);
        // Two annotations that meet at one element must still count as two finished conversions,
        // or the caller's event would be left waiting.
        EXPECT_EQ(event->completions, 1);
    }
}

} // namespace
