// Tests of the current-version content reader: a written figure read back and written again,
// text extents, inset content, stamps and their image loads, groups, settings, element ids,
// associated elements, annotation nodes and bad content; and the scene's image loading.
#include <zelservices/content/Deserialize2DContentX30.h>

#include <zelservices/content/ElementIdentity.h>
#include <zelservices/content/ProcessesEvent.h>
#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/illustration2d/SettingXMLDefinitions.h>

#include "tests/support/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zeltest::AnnotationModel;
using zeltest::CountingEvent;

using namespace zelk;
using namespace zelk::illustration2d;
using zelk::illustration::SbomInstance;
using zelk::illustration::SbomTree;
using zelservices::ElementIdentity;
using zelservices::XMLDefinitions;
using zelservices::illustration2d::Deserialize2DContentX30;
using zelservices::illustration2d::ProcessesEvent;
using zelservices::illustration2d::Serialize2DContent;
namespace fs = std::filesystem;

// A node of a tree being written, with short ways of adding properties, children and trailers.
class N {
public:
    // Borrows the node: the tree, held by the SmartPtr of its top, must outlive every N made from
    // it. Copies are cheap and name the same node, so an N may be passed and returned by value.
    explicit N(SerializedContentElement* node) : m_node(node) {}

    // The C++ type of the value decides the type of the stored property, and the reader ignores a
    // property of an unexpected type. That is why the tests spell out std::uint32_t(3), 9.5f or
    // 2.0 instead of leaving the type to chance.
    template <class T> N& P(const Symbol& name, const T& value)
    {
        m_node->AddProperty(name, value);
        return *this;
    }
    // Ids and keys are stored as unsigned 32-bit values. Passing a plain int literal to P would
    // store a signed one, which the reader does not take for an element id.
    N& U(const Symbol& name, unsigned value) { return P(name, std::uint32_t(value)); }
    // Answers the child, so a chained call goes on inside it. The nodes are not closed here, which
    // lets a test come back to an outer node and add to it after its children.
    N C(const Symbol& name) { return N(m_node->StartContent(name)); }
    // The element trailer: memberships, id, mask.
    N& Trailer(unsigned id, std::uint64_t mask = 0, std::initializer_list<unsigned> groups = {})
    {
        for (unsigned group : groups)
            U(XMLDefinitions::s_group_member_id, group);
        U(XMLDefinitions::s_element_id, id);
        P(XMLDefinitions::s_layers_mask, mask);
        return *this;
    }
    // One settings node; no inheritable property unless given.
    template <class T> N& Setting(unsigned key, const T& value, std::optional<bool> inheritable = {})
    {
        // The node is complete when the call returns, and the answer is the element again, not the
        // settings node, so that several settings can be chained on one element.
        N s = C(SettingXMLDefinitions::s_setting2d);
        s.U(SettingXMLDefinitions::s_setting2d_key, key);
        s.U(SettingXMLDefinitions::s_setting2d_level, BaseSettingValue2D::ElementLevel);
        s.P(SettingXMLDefinitions::s_setting2d_value, value);
        // Left out rather than written as true when not given, so that the reader's own default
        // can be tested.
        if (inheritable)
            s.P(SettingXMLDefinitions::s_setting2d_inheritable, *inheritable);
        return *this;
    }
    // The trailer is already written when the node is handed back: a child added to the result
    // comes after its parent's id.
    N Polyline(const PointList& points, unsigned id, std::initializer_list<unsigned> groups = {})
    {
        N p = C(XMLDefinitions::s_polyline);
        p.P(XMLDefinitions::s_points, points);
        p.Trailer(id, 0, groups);
        return p;
    }
    // Writes the group's id alone. Members are not listed in the group; they name it themselves in
    // their trailers.
    N Group(unsigned id)
    {
        N g = C(XMLDefinitions::s_group);
        g.U(XMLDefinitions::s_group_id, id);
        return g;
    }
    SerializedContentElement* get() const { return m_node; }

private:
    SerializedContentElement* m_node;
};

// Carries no "content_version": Read below hands the tree straight to the current-version reader,
// so nothing has to choose one.
SmartPtr<SerializedContentElement> Top()
{
    return SerializedContentElement::CreateTopElement(XMLDefinitions::s_populated_content);
}

SmartPtr<BaseKernelFactory> Factory() { return Kernel2D::GetSingleton()->GetKernelFactory(); }

// Reads the tree into the scene with a new reader, as the front does after "content_version".
void Read(const SmartPtr<SerializedContentElement>& top, const SmartPtr<Scene2D>& scene, AsyncEvent* event = nullptr)
{
    // The reader ends with this call. Image loads still waiting in the kernel's queue at that
    // point have to finish without it.
    Deserialize2DContentX30 reader(scene, Factory(), event);
    top->Visit(reader);
}

SmartPtr<SerializedContentElement> Write(const SmartPtr<Scene2D>& scene)
{
    SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(true);
    scene->Accept(*writer);
    return writer->TakeContent();
}

// The elements below a node, as "kind#id[children]"; the caption and the page border, which
// every document has and no content holds, are left out.
std::string TraceTree(const Node2D* top)
{
    // Nodes that are no elements are left out too, and everything below a node that is not shown
    // goes with it.
    auto shown = [](const Node2D* node) {
        const Element2D* element = node->AsElement();
        return element && !(element->GetTypeBit() & (Element2D::CaptionTypeBit | Element2D::PageBorderTypeBit));
    };
    auto label = [](const Node2D* node) {
        const Element2D* element = node->AsElement();
        return element->GetTypeName().str() + "#" + std::to_string(element->GetId());
    };
    // One level of the walk: the node, the index of its next child, and whether its bracket has
    // been opened. The stack is kept by hand, so deep trees do not use up the call stack.
    struct Frame {
        const Node2D* node;
        std::size_t next;
        bool open;
    };
    std::string out = label(top);
    std::vector<Frame> stack{{top, 0, false}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.node->GetChildCount()) {
            // A node whose children were all left out, or that has none, opened no bracket and
            // closes none: a leaf reads "polyline#5".
            if (frame.open)
                out += "]";
            stack.pop_back();
            continue;
        }
        // The index moves on before the child is pushed. "frame" refers into the vector, and
        // push_back may move its contents, so nothing may use it after the push at the end of the
        // loop.
        const Node2D* child = frame.node->GetChild(frame.next++).get();
        if (!shown(child))
            continue;
        // The first shown child opens the bracket and later ones follow a comma, which gives
        // "root#1[anno_set#0,polyline#5]" for a root with these two children.
        out += frame.open ? "," : "[";
        frame.open = true;
        out += label(child);
        stack.push_back({child, 0, false});
    }
    return out;
}

std::string TraceDocument(const SmartPtr<Scene2D>& scene) { return TraceTree(scene->GetDocument2D()->GetTree().get()); }

// The elements of the document's root that content put there (not the annotation set, caption
// or page border).
std::vector<SmartPtr<Element2D>> ReadElements(const SmartPtr<Scene2D>& scene)
{
    std::vector<SmartPtr<Element2D>> elements;
    // Only direct children of the root are collected; an element inside another is reached through
    // its parent. With the document's own nodes left out, index 0 is the first element the content
    // put there.
    for (const SmartPtr<Node2D>& child : scene->GetDocument2D()->GetTree()->GetChildren()) {
        Element2D* element = child->AsElement();
        if (element && !(element->GetTypeBit() & (Element2D::CaptionTypeBit | Element2D::PageBorderTypeBit |
                                                   Element2D::AnnoSetTypeBit)))
            elements.emplace_back(element);
    }
    return elements;
}

// Gives null for an element of another kind, so the tests check the result before using it.
template <class T> SmartPtr<T> As(const SmartPtr<Element2D>& element) { return DynamicPointerCast<T>(element); }

// The bytes need not be a real picture: the tests carry them along and compare them, and do not
// decode them.
SmartPtr<zelk::Image> ImageOf(std::vector<std::uint8_t> bytes)
{
    SmartPtr<zelk::Image> image(new zelk::Image);
    image->SetImageData(MakeSmart<zelimg::Image>(std::move(bytes)));
    return image;
}

// A folder of its own below the system's temporary folder, removed at the end.
class TempFolder {
public:
    // The name joins the test run's seed and the object's address, so that folders alive at the
    // same time in one process do not meet.
    explicit TempFolder(const std::string& name)
        : m_path(fs::temp_directory_path() / (name + "-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                              "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))))
    {
        // An earlier run may have left a folder of the same name, and files in it would change
        // what the tests find.
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempFolder()
    {
        // The overload with an error code does not throw on a file system error, which would end
        // the program when it happened in a destructor.
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    // Two copies would name the same folder, and the first to end would remove it under the other.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& Path() const { return m_path; }
    void Write(const fs::path& relative, const std::string& bytes) const
    {
        // Folders on the way are made first, so a name such as "sub/b.png" can be written
        // directly.
        fs::create_directories((m_path / relative).parent_path());
        // The stream is a temporary: it closes at the end of the statement, and the file is
        // complete when the call returns. Binary mode keeps the bytes as given.
        std::ofstream(m_path / relative, std::ios::binary) << bytes;
    }

private:
    fs::path m_path;
};

// An event that tells when it completes and when it is freed.
class TrackedEvent : public AsyncEvent {
public:
    // The flags are the caller's variables, because the event itself may be gone when they are
    // read. They must outlive it, since its destructor still writes one.
    TrackedEvent(bool& completed, bool& destroyed) : m_completed(completed), m_destroyed(destroyed) {}
    ~TrackedEvent() override { m_destroyed = true; }
    // A completion with any other status leaves the flag false, so true means that the event
    // succeeded.
    void OnComplete(EventStatus status) override { m_completed = status == EVENT_COMPLETED; }

private:
    bool& m_completed;
    bool& m_destroyed;
};

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// ---------------------------------------------------------------------------------------------

TEST(Deserialize2DContentX30, WrittenFigureReadsBackToTheSameContent)
{
    // The layout the writer uses follows the annotation model, so the model is set before the
    // figure is made and written.
    AnnotationModel model(true);
    SmartPtr<SbomInstance> instanceA = MakeSmart<SbomInstance>(Symbol("/a"));
    // One tree of instances serves both scenes, so that the instance found again can be compared
    // by pointer.
    SmartPtr<SbomTree> sbom = MakeSmart<SbomTree>();
    sbom->AddInstance(instanceA);
    sbom->AddInstance(MakeSmart<SbomInstance>(Symbol("/b")));

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    scene->SetSbomTree(sbom);
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    const SmartPtr<Root2D>& root = document->GetTree();
    SmartPtr<AnnoSet2D> annoSet = document->GetAnnoSet();
    SmartPtr<BaseKernelFactory> factory = Factory();

    // Only the outer group stands in the document's container; the inner one is reached through
    // it. The reading has to restore this nesting and not merely the two groups.
    SmartPtr<Group2D> outer = factory->CreateGroup2D(document->GetGroups());
    SmartPtr<Group2D> inner = factory->CreateGroup2D(outer);
    inner->AddSetting(Setting2D::CreateSetting2D(BaseSettingValue2D::LineWidthKey, MakeSmart<SettingValue2D<double>>(0.5),
                                                 BaseSettingValue2D::UserLevel, false));

    SmartPtr<Polyline2D> line = factory->CreatePolyline2D();
    line->SetPoints({{0, 0}, {1, 0}, {1, 1}});
    line->SetGeomSourceData({zelhlr::GeomSourceData(2, Symbol("e1")), zelhlr::GeomSourceData(2, Symbol("e2"))});
    // The ids are set by hand, from 11 to 25 without repeats. The highest one decides the next id
    // expected after the reading, 26.
    line->ReinstateId(11);
    line->SetLayersMask(5);
    line->AddFunction(Symbol("Outline"));
    line->AddSetting(Setting2D::CreateSetting2D(BaseSettingValue2D::StrokeColorKey,
                                                MakeSmart<SettingValue2D<Color>>(Color(1, 0, 0)),
                                                BaseSettingValue2D::ElementLevel, true));
    // Group membership and place in the tree are separate links: the line joins the inner group
    // but hangs from the root.
    inner->AddMember(line);
    root->AppendChild(line);

    SmartPtr<BezierPath2D> path = factory->CreateBezierPath2D();
    path->SetPoints({{0, 0}, {1, 2}, {3, 2}, {4, 0}});
    path->ReinstateId(12);
    root->AppendChild(path);

    SmartPtr<EllipticalArc2D> arc = factory->CreateEllipticalArc2D();
    arc->SetArc({5, 5}, {2, 0}, {0, 1}, 0.25, 2.5, EllipticalArc2D::DrawingStyle::Open);
    arc->ReinstateId(13);
    root->AppendChild(arc);

    SmartPtr<Text2D> text = factory->CreateText2D();
    text->SetString(Symbol("Bolt M6"));
    text->SetPosition({7, 8});
    text->SetPrecalcExtents(DBox2D({7, 8}, {12, 10}));
    text->ReinstateId(14);
    root->AppendChild(text);

    SmartPtr<Label2D> label = factory->CreateLabel2D();
    label->SetString(Symbol("A"));
    label->SetStickPoint({3, 4});
    label->SetStickPointAlignment(Label2D::StickPointAlignment::BottomRight);
    label->ReinstateId(15);
    root->AppendChild(label);

    SmartPtr<SbomInstance2D> instance = factory->CreateSbomInstance2D(instanceA);
    instance->AddWeldedIDPath(Symbol("/b"));
    instance->ReinstateId(16);
    SmartPtr<Polyline2D> part = factory->CreatePolyline2D();
    part->SetPoints({{9, 9}, {10, 10}});
    part->ReinstateId(17);
    // The part hangs inside the instance. It is not among the root's direct children, and the
    // centerline's association further down has to find it there.
    instance->AppendChild(part);
    root->AppendChild(instance);

    SmartPtr<Callout2D> callout = factory->CreateCallout2D();
    callout->SetIDPath(Symbol("C1"));
    callout->SetPosition({20, 20});
    callout->SetCalloutType(Callout2D::CalloutType::Square);
    callout->AddAnchorPosition({1, 1});
    callout->AddAnchorPosition({2, 2});
    // The content stores an association by the identity of the element, so the reading must match
    // it with the line again.
    callout->AddAssociatedElement(line);
    callout->ReinstateId(20);
    annoSet->AppendChild(callout);

    SmartPtr<Centerline2D> centerline = factory->CreateCenterline2D();
    centerline->SetStartEnd({0, 5, 0}, {10, 5, 0});
    centerline->SetShowHiddenAsDashed(true);
    centerline->SetIDPath(Symbol("CL"));
    centerline->AddAssociatedElement(part);
    centerline->ReinstateId(21);
    annoSet->AppendChild(centerline);

    SmartPtr<Symbol2D> symbol = factory->CreateSymbol2D();
    symbol->SetPosition({30, 30});
    symbol->SetIDPath(Symbol("S1"));
    symbol->SetTitle(Symbol("Weld"));
    symbol->SetUseDescription(false);
    symbol->ReinstateId(22);
    annoSet->AppendChild(symbol);

    SmartPtr<Stamp2D> stamp = factory->CreateStamp2D();
    stamp->SetStampExtents(DBox2D({40, 40}, {50, 45}));
    // With image data in the content the stamp needs no loading, and the test can do without a
    // kernel.
    stamp->SetImage(ImageOf({1, 2, 3, 4}));
    stamp->SetImageFilename(Symbol("logo.png"));
    stamp->SetHorFlip(true);
    stamp->SetIDPath(Symbol("ST"));
    stamp->ReinstateId(23);
    annoSet->AppendChild(stamp);

    SmartPtr<Inset2D> inset = factory->CreateInset2D();
    inset->SetIDPath(Symbol("I1"));
    inset->SetPosition({60, 60});
    inset->SetAnchorPosition({61, 62});
    inset->SetBorder({{55, 55}, {65, 55}, {65, 65}});
    inset->SetFocus({{1, 1}, {2, 1}});
    inset->SetLeaderType(Inset2D::LeaderType::Cone);
    inset->SetLeaderWidth(1.5);
    inset->ReinstateId(24);
    annoSet->AppendChild(inset);
    // Content written after the inset, as geometry comes after the annotation set.
    SmartPtr<Polyline2D> shown = factory->CreatePolyline2D();
    shown->SetPoints({{56, 56}, {60, 60}});
    shown->ReinstateId(18);
    root->AppendChild(shown);
    inset->AddContent(shown);

    SmartPtr<zelk::Annotation> legacy = MakeSmart<zelk::Annotation>(ConstStrings::zelCallout2D, 77);
    legacy->SetPath(Symbol("L1"));
    // Adding an annotation object makes its element at the end of the annotation set, after the
    // five current ones, which is why it is looked for at index 5 below.
    SmartPtr<Annotation2D> legacyElement = document->AddAnnotation(legacy);
    legacyElement->ReinstateId(25);

    SmartPtr<SerializedContentElement> written = Write(scene);
    ASSERT_TRUE(written);

    SmartPtr<Scene2D> readScene = MakeSmart<Scene2D>();
    // The instances have to be in the scene before the reading, which looks each one up by its id
    // path.
    readScene->SetSbomTree(sbom);
    Read(written, readScene);
    // Writing the scene that was read turns the check into a comparison of two trees, which covers
    // each value the writer stores without a list of getters here.
    SmartPtr<SerializedContentElement> rewritten = Write(readScene);
    ASSERT_TRUE(rewritten);
    EXPECT_TRUE(written->IsSameContent(*rewritten));

    // What the comparison of trees cannot see: links to other objects.
    const SmartPtr<Document2D>& readDocument = readScene->GetDocument2D();
    EXPECT_EQ(readDocument->GetNextElementId(), 26u);
    std::vector<SmartPtr<Element2D>> elements = ReadElements(readScene);
    // Ids 11 to 16 and 18. The part with id 17 is inside the instance, so index 5 is the instance
    // and index 6 the inset's content.
    ASSERT_EQ(elements.size(), 7u);
    SmartPtr<SbomInstance2D> readInstance = As<SbomInstance2D>(elements[5]);
    ASSERT_TRUE(readInstance);
    EXPECT_EQ(readInstance->GetInstance(), instanceA);
    ASSERT_EQ(readDocument->GetGroups()->GetMemberCount(), 1u);
    SmartPtr<Group2D> readOuter = DynamicPointerCast<Group2D>(readDocument->GetGroups()->GetMembers()[0]);
    ASSERT_TRUE(readOuter);
    ASSERT_EQ(readOuter->GetMemberCount(), 1u);
    SmartPtr<Group2D> readInner = DynamicPointerCast<Group2D>(readOuter->GetMembers()[0]);
    ASSERT_TRUE(readInner);
    EXPECT_TRUE(readInner->HasMember(elements[0].get()));

    SmartPtr<AnnoSet2D> readAnnoSet = readDocument->GetAnnoSet();
    // In the order of writing: callout, centerline, symbol, stamp, inset and the element of the
    // annotation object.
    ASSERT_EQ(readAnnoSet->GetChildCount(), 6u);
    SmartPtr<Callout2D> readCallout = DynamicPointerCast<Callout2D>(readAnnoSet->GetChild(0));
    ASSERT_TRUE(readCallout);
    ASSERT_EQ(readCallout->GetAssociatedElements().size(), 1u);
    EXPECT_EQ(readCallout->GetAssociatedElements()[0], elements[0]);
    SmartPtr<Centerline2D> readCenterline = DynamicPointerCast<Centerline2D>(readAnnoSet->GetChild(1));
    ASSERT_TRUE(readCenterline);
    ASSERT_EQ(readCenterline->GetAssociatedElements().size(), 1u);
    // The element found is the very child of the instance that was read, and not an equal one made
    // for the association.
    EXPECT_EQ(readCenterline->GetAssociatedElements()[0].get(), readInstance->GetChild(0).get());
    SmartPtr<Inset2D> readInset = DynamicPointerCast<Inset2D>(readAnnoSet->GetChild(4));
    ASSERT_TRUE(readInset);
    ASSERT_EQ(readInset->GetContent()->GetMemberCount(), 1u);
    // The member list holds GroupMember2D pointers; the cast brings the element to that base so
    // that both sides compare as the same type.
    EXPECT_EQ(readInset->GetContent()->GetMembers()[0].get(), static_cast<GroupMember2D*>(elements[6].get()));
    EXPECT_EQ(elements[6]->GetAnnotationIDPath(), Symbol("I1"));
    // The inset's content group is the only owner: reading the content must not add the element to
    // a second group.
    EXPECT_EQ(elements[6]->GetOwners().size(), 1u);
    SmartPtr<Annotation2D> readLegacy = DynamicPointerCast<Annotation2D>(readAnnoSet->GetChild(5));
    ASSERT_TRUE(readLegacy);
    ASSERT_TRUE(readLegacy->GetAnnotation());
    EXPECT_EQ(readLegacy->GetAnnotation()->GetPath(), Symbol("L1"));
    EXPECT_EQ(readLegacy->GetAnnotation()->GetScene(), readScene.get());
    // The object must be reachable in two ways, from its element and from the annotation set by
    // path, and both must lead to the same one.
    EXPECT_EQ(readScene->GetAnnoSet()->FindAnnotationByPath(Symbol("L1")), readLegacy->GetAnnotation());
}

// An element nested in an annotation element reads its own values, which are read after the
// parent's and used before the parent's end: the parent keeps its own.
TEST(Deserialize2DContentX30, ElementsNestedInAnnotationElementsKeepTheirParentsValues)
{
    AnnotationModel model(true);
    // The helpers build their values from the argument, and the cases pass different ones to
    // parent and child. A value that moved from one to the other therefore changes the tree that
    // is written again.
    auto label = [](const char* text, double x) {
        SmartPtr<Label2D> l = MakeSmart<Label2D>();
        l->SetString(Symbol(text));
        l->SetStickPoint({x, 1});
        return l;
    };
    auto callout = [](double x) {
        SmartPtr<Callout2D> c = MakeSmart<Callout2D>();
        c->SetPosition({x, 2});
        c->AddAnchorPosition({x, 3});
        c->SetCalloutType(Callout2D::CalloutType::Square);
        return c;
    };
    auto inset = [](double x) {
        SmartPtr<Inset2D> i = MakeSmart<Inset2D>();
        i->SetPosition({x, 2});
        i->SetAnchorPosition({x, 7});
        i->SetBorder({{x, 0}, {x, 1}});
        i->SetFocus({{x, 5}});
        i->SetLeaderWidth(x);
        return i;
    };
    auto symbol = [](const char* title) {
        SmartPtr<Symbol2D> s = MakeSmart<Symbol2D>();
        s->SetTitle(Symbol(title));
        s->SetUseTitle(false);
        return s;
    };
    auto stamp = [](const char* title) {
        SmartPtr<Stamp2D> s = MakeSmart<Stamp2D>();
        s->SetTitle(Symbol(title));
        s->SetHorFlip(true);
        // Extents and an image are given so that the stamp is complete and no load is needed.
        s->SetStampExtents(DBox2D({0, 0}, {1, 1}));
        s->SetImage(ImageOf({1}));
        return s;
    };
    auto centerline = [](double x) {
        SmartPtr<Centerline2D> c = MakeSmart<Centerline2D>();
        c->SetStartEnd({x, 0, 0}, {x, 1, 0});
        // False for the outer centerline (x 1) and true for the inner one (x 2), so a flag shared
        // between them would show.
        c->SetShowHiddenAsDashed(x > 1);
        return c;
    };
    auto text = [](const char* string) {
        SmartPtr<Text2D> t = MakeSmart<Text2D>();
        t->SetString(Symbol(string));
        t->SetPrecalcExtents(DBox2D({0, 0}, {1, 1}));
        return t;
    };
    // The element one callout refers to. It is hung into the figure in that case alone, and the
    // other cases do not use it.
    SmartPtr<Polyline2D> associated = MakeSmart<Polyline2D>();
    associated->SetPoints({{0, 0}, {1, 0}});
    associated->SetGeomSourceData({zelhlr::GeomSourceData(2, Symbol("e1"))});
    SmartPtr<Callout2D> associating = callout(1);
    associating->AddAssociatedElement(associated);
    struct Case {
        const char* name;
        SmartPtr<Element2D> parent;
        SmartPtr<Element2D> child;
        SmartPtr<Element2D> grandchild; // below the child, when given
    };
    const Case cases[] = {
        // The inner label took the place of the outer one, and both were lost.
        {"label in label", label("outer", 1), label("inner", 2), nullptr},
        {"label below a text in a label", label("outer", 1), text("t"), label("inner", 2)},
        {"callout in callout", callout(1), callout(2), nullptr},
        // The inner callout took the outer one's associated elements.
        {"callout in associating callout", associating, callout(2), nullptr},
        {"inset in inset", inset(1), inset(2), nullptr},
        {"symbol in stamp", stamp("a"), symbol("b"), nullptr},
        {"stamp in stamp", stamp("a"), stamp("b"), nullptr},
        {"centerline in centerline", centerline(1), centerline(2), nullptr},
        {"callout in inset", inset(1), callout(2), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        Document2D& document = *scene->GetDocument2D();
        // The ids come from the scene's own document, so parent, child and grandchild differ
        // within a case. The null grandchild of most cases is passed over.
        for (const SmartPtr<Element2D>& element : {c.parent, c.child, c.grandchild})
            if (element)
                element->ReinstateId(document.TakeNextElementId());
        if (c.grandchild)
            c.child->AppendChild(c.grandchild);
        // The whole chain hangs below the parent, so the child's node lies inside the parent's and
        // is read to its end before the parent's own end comes.
        c.parent->AppendChild(c.child);
        document.GetTree()->AppendChild(c.parent);
        // An association can be matched only with an element of the figure. The line is hung after
        // the callout, so its node is read later than the identity that names it.
        if (c.parent == associating)
            document.GetTree()->AppendChild(associated);
        SmartPtr<SerializedContentElement> written = Write(scene);

        SmartPtr<Scene2D> readScene = MakeSmart<Scene2D>();
        Read(written, readScene);
        EXPECT_TRUE(written->IsSameContent(*Write(readScene)));
    }
}

TEST(Deserialize2DContentX30, TextExtentsComeFromBothCornersInEitherOrder)
{
    // The corners are given as a list so that a case fixes their order as well as their presence.
    // Extents without a value mean that the text has none at all, which is different from having
    // an empty box.
    struct Case {
        const char* name;
        std::vector<std::pair<const Symbol*, DPoint2D>> corners;
        std::optional<DBox2D> extents;
    };
    const Case cases[] = {
        {"min then max", {{&XMLDefinitions::s_text_bbox_min, {1, 2}}, {&XMLDefinitions::s_text_bbox_max, {5, 6}}},
         DBox2D({1, 2}, {5, 6})},
        {"max then min", {{&XMLDefinitions::s_text_bbox_max, {5, 6}}, {&XMLDefinitions::s_text_bbox_min, {1, 2}}},
         DBox2D({1, 2}, {5, 6})},
        // What the writer gives a text whose extents are empty: they stay empty.
        {"corners of an empty box",
         {{&XMLDefinitions::s_text_bbox_min, DBox2D().min}, {&XMLDefinitions::s_text_bbox_max, DBox2D().max}},
         DBox2D()},
        {"only min", {{&XMLDefinitions::s_text_bbox_min, {1, 2}}}, std::nullopt},
        {"only max", {{&XMLDefinitions::s_text_bbox_max, {5, 6}}}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<SerializedContentElement> top = Top();
        N root = N(top.get()).C(XMLDefinitions::s_root);
        N text = root.C(XMLDefinitions::s_text);
        text.P(XMLDefinitions::s_text_pos, DPoint2D(1, 2)).P(XMLDefinitions::s_text_str, Symbol("hi"));
        // Properties are written in the order of the case, which puts the maximum before the
        // minimum in the second one.
        for (const auto& [name, point] : c.corners)
            text.P(*name, point);
        text.Trailer(3);
        // The points of a text do not linger into the next polyline.
        root.C(XMLDefinitions::s_polyline).Trailer(4);

        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        Read(top, scene);
        std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
        ASSERT_EQ(elements.size(), 2u);
        SmartPtr<Text2D> read = As<Text2D>(elements[0]);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->GetString(), Symbol("hi"));
        EXPECT_EQ(read->GetPosition(), DPoint2D(1, 2));
        // Whether extents were given is asked separately: an empty box must still count as given,
        // and a single corner must not.
        EXPECT_EQ(read->HasPrecalcExtents(), c.extents.has_value());
        if (c.extents) {
            EXPECT_EQ(read->GetPrecalcExtents(), *c.extents);
        }
        // This polyline has no points of its own. Any found here would be left over from the text
        // before it.
        EXPECT_TRUE(As<Polyline2D>(elements[1])->GetPoints().empty());
    }
}

TEST(Deserialize2DContentX30, InsetContentComesFromTheGroupInsideItsNode)
{
    // Where the node of group 9 stands. The two lines name that group in each case, so only its
    // place decides whether they become the inset's content.
    enum class Place { InsideInset, None, InsidePolyline };
    struct Case {
        const char* name;
        Place group;
        bool content;
    };
    const Case cases[] = {
        {"group inside the inset", Place::InsideInset, true},
        {"no group", Place::None, false},
        // A group inside another element is no inset's content, not even the next inset's.
        {"group inside a polyline before the inset", Place::InsidePolyline, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<SerializedContentElement> top = Top();
        N root = N(top.get()).C(XMLDefinitions::s_root);
        // The members name the content group before its node: they wait for it.
        root.Polyline({{0, 0}, {1, 1}}, 3, {9});
        root.Polyline({{2, 2}, {3, 3}}, 4, {9});
        if (c.group == Place::InsidePolyline) {
            // Here group 9 exists and the two lines can find it, but the node around it is a
            // polyline, so the inset that follows must stay empty.
            N holder = root.C(XMLDefinitions::s_polyline);
            holder.Group(9);
            holder.Trailer(5);
        }
        N inset = root.C(XMLDefinitions::s_inset);
        inset.P(XMLDefinitions::s_anno_id_path, Symbol("I7"));
        inset.P(XMLDefinitions::s_position, DPoint2D(40, 40));
        if (c.group == Place::InsideInset)
            inset.Group(9);
        inset.Trailer(6);

        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        Read(top, scene);
        std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
        // The polyline around the group is one more element at the root, which gives four instead
        // of three. The inset is written last and so is the last in the list.
        ASSERT_EQ(elements.size(), c.group == Place::InsidePolyline ? 4u : 3u);
        SmartPtr<Inset2D> read = As<Inset2D>(elements.back());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->GetIDPath(), Symbol("I7"));
        EXPECT_EQ(read->GetPosition(), DPoint2D(40, 40));
        // The group is there even if the content gave none; it then has no members.
        const SmartPtr<Group2D>& content = read->GetContent();
        if (c.content) {
            ASSERT_EQ(content->GetMemberCount(), 2u);
            // The members stand in the order in which the lines were read.
            EXPECT_EQ(content->GetMembers()[0].get(), static_cast<GroupMember2D*>(elements[0].get()));
            EXPECT_EQ(content->GetMembers()[1].get(), static_cast<GroupMember2D*>(elements[1].get()));
            EXPECT_EQ(elements[0]->GetAnnotationIDPath(), Symbol("I7"));
            EXPECT_EQ(elements[1]->GetAnnotationIDPath(), Symbol("I7"));
        } else {
            EXPECT_EQ(content->GetMemberCount(), 0u);
            // The id path is set together with the membership, so a line that is no inset's
            // content has none.
            EXPECT_TRUE(elements[0]->GetAnnotationIDPath().empty());
        }
    }
}

// An annotation element in an inset's content keeps the id path that names its own annotation;
// the other elements there take the inset's.
TEST(Deserialize2DContentX30, AnnotationElementInInsetContentKeepsItsIdPath)
{
    SmartPtr<SerializedContentElement> top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N callout = root.C(XMLDefinitions::s_callout);
    callout.P(XMLDefinitions::s_anno_id_path, Symbol("C1"));
    // Names group 9 as the line below does, before the inset that holds the group has been read.
    callout.Trailer(3, 0, {9});
    root.Polyline({{0, 0}, {1, 1}}, 4, {9});
    N inset = root.C(XMLDefinitions::s_inset);
    inset.P(XMLDefinitions::s_anno_id_path, Symbol("I7"));
    inset.Group(9);
    inset.Trailer(5);

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    Read(top, scene);
    std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
    ASSERT_EQ(elements.size(), 3u);
    SmartPtr<Inset2D> read = As<Inset2D>(elements[2]);
    ASSERT_TRUE(read);
    // Both are members of the content; the difference between them is the id path alone.
    ASSERT_EQ(read->GetContent()->GetMemberCount(), 2u);
    EXPECT_EQ(As<Callout2D>(elements[0])->GetIDPath(), Symbol("C1"));
    EXPECT_EQ(elements[1]->GetAnnotationIDPath(), Symbol("I7"));
}

// A root with stamps, one with image data and the others naming files.
SmartPtr<SerializedContentElement> StampContent(std::initializer_list<const char*> files)
{
    SmartPtr<SerializedContentElement> top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N carried = root.C(XMLDefinitions::s_stamp_2d);
    carried.P(XMLDefinitions::s_stamp_extents_min, DPoint2D(0, 0)).P(XMLDefinitions::s_stamp_extents_max, DPoint2D(4, 3));
    // The stamp has a file name as well as image data, so a reader that went by the name would
    // start a load here.
    carried.P(XMLDefinitions::s_image_filename, Symbol("carried.png"));
    carried.P(XMLDefinitions::s_image_data, MakeSmart<zelimg::Image>(Bytes("data")));
    carried.P(XMLDefinitions::s_flip_hor, true).P(XMLDefinitions::s_title, Symbol("T"));
    carried.P(XMLDefinitions::s_anno_id_path, Symbol("S0"));
    carried.Trailer(1);
    // The carried stamp has id 1. The named files follow in order from 2, so file i of the list is
    // element i + 1 of the scene, counted from 0.
    unsigned id = 2;
    for (const char* file : files) {
        N stamp = root.C(XMLDefinitions::s_stamp_2d);
        stamp.P(XMLDefinitions::s_image_filename, Symbol(file));
        stamp.Trailer(id++);
    }
    return top;
}

TEST(Deserialize2DContentX30, StampWithImageDataIsNotLoadedAgain)
{
    // A kernel is installed so that a load, if one were started, would be seen waiting in the
    // queue.
    ScopedKernel kernel;
    SmartPtr<CountingEvent> done = MakeSmart<CountingEvent>();
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    Read(StampContent({}), scene, done.get());

    EXPECT_EQ(kernel->GetPendingCount(), 0u);
    // No queue has been run: with no load owed, the event completes within the reading.
    EXPECT_EQ(done->completions, 1);
    EXPECT_EQ(kernel->GetManagedCount(), 0u);
    std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
    ASSERT_EQ(elements.size(), 1u);
    SmartPtr<Stamp2D> stamp = As<Stamp2D>(elements[0]);
    ASSERT_TRUE(stamp && stamp->GetImage());
    // The bytes come from the content. No image folder was set, so they could not have been read
    // from a file.
    EXPECT_EQ(stamp->GetImage()->GetImageData()->GetBytes(), Bytes("data"));
    EXPECT_EQ(stamp->GetStampExtents(), DBox2D({0, 0}, {4, 3}));
    EXPECT_EQ(stamp->GetImageFilename(), Symbol("carried.png"));
    EXPECT_TRUE(stamp->GetHorFlip());
    EXPECT_EQ(stamp->GetTitle(), Symbol("T"));
    EXPECT_EQ(stamp->GetIDPath(), Symbol("S0"));
}

TEST(Deserialize2DContentX30, StampsWithoutImageAreLoadedAndTheEventCompletesAfterTheLast)
{
    TempFolder folder("zel-x30-stamps");
    folder.Write("a.png", "AAAA");
    folder.Write("sub/b.png", "BB");
    ScopedKernel kernel;
    SmartPtr<CountingEvent> done = MakeSmart<CountingEvent>();
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    // The names in the content are resolved against this folder, so it is set before the reading
    // starts the loads.
    scene->SetImageFolder(folder.Path().string());

    {
        // The reader ends with this block, before a load has run. The event has to be completed
        // later without it.
        Deserialize2DContentX30 reader(scene, Factory(), done.get());
        StampContent({"a.png", "sub/b.png", "missing.png"})->Visit(reader);
        // The reading is over; three loads are owed.
        EXPECT_FALSE(reader.GetProcessesEvent());
    }
    EXPECT_EQ(done->completions, 0);
    // One for each named file, the missing one included; the stamp that brings its data adds none.
    EXPECT_EQ(kernel->GetPendingCount(), 3u);
    std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
    ASSERT_EQ(elements.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_FALSE(As<Stamp2D>(elements[i])->GetImage());

    kernel->RunPending();
    // A file that cannot be read leaves its stamp without image, and does not keep the caller
    // waiting.
    EXPECT_EQ(done->completions, 1);
    // The caller's event tells that the reading is over, not that each image was found: the failed
    // third load still ends in success.
    EXPECT_EQ(done->last, BaseAsyncEvent::EVENT_COMPLETED);
    ASSERT_TRUE(As<Stamp2D>(elements[1])->GetImage());
    EXPECT_EQ(As<Stamp2D>(elements[1])->GetImage()->GetImageData()->GetBytes(), Bytes("AAAA"));
    ASSERT_TRUE(As<Stamp2D>(elements[2])->GetImage());
    EXPECT_EQ(As<Stamp2D>(elements[2])->GetImage()->GetImageData()->GetBytes(), Bytes("BB"));
    EXPECT_FALSE(As<Stamp2D>(elements[3])->GetImage());
    EXPECT_EQ(kernel->GetManagedCount(), 0u);
    EXPECT_EQ(kernel->GetPendingCount(), 0u);
}

TEST(Deserialize2DContentX30, ProcessesEventCountsTheReadingAndEachLoad)
{
    TempFolder folder("zel-x30-count");
    folder.Write("a.png", "A");
    ScopedKernel kernel;
    SmartPtr<CountingEvent> done = MakeSmart<CountingEvent>();
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    scene->SetImageFolder(folder.Path().string());

    // The tree is read up to the end of "root" by hand, to look at the count in between.
    Deserialize2DContentX30 reader(scene, Factory(), done.get());
    // Starts with the root, without the top node around it. The calls below are the ones a visited
    // tree would make.
    reader.StartElement(XMLDefinitions::s_root, nullptr);
    // The reader lets go of this event at the end of the root, so the test holds it to go on
    // reading the count.
    SmartPtr<ProcessesEvent> processes = reader.GetProcessesEvent();
    ASSERT_TRUE(processes);
    EXPECT_TRUE(kernel->IsManaged(processes.get()));
    // One count stands for the reading itself. It keeps the event from completing early if a load
    // ends while nodes are still to come.
    EXPECT_EQ(processes->GetCount(), 1u);
    reader.StartElement(XMLDefinitions::s_stamp_2d, nullptr);
    reader.Visit(XMLDefinitions::s_image_filename, Symbol("a.png"));
    reader.EndElement(XMLDefinitions::s_stamp_2d);
    // The load is started at the end of the stamp's node, when its file name is known, and adds
    // the second count.
    EXPECT_EQ(processes->GetCount(), 2u);
    reader.EndElement(XMLDefinitions::s_root);
    // The end of the root takes back the count of the reading. The load still holds one, so the
    // caller's event stays open.
    EXPECT_EQ(processes->GetCount(), 1u);
    EXPECT_EQ(done->completions, 0);
    kernel->RunPending();
    EXPECT_EQ(done->completions, 1);
    // With the last count gone the kernel no longer holds the event, although the test still does.
    EXPECT_FALSE(kernel->IsManaged(processes.get()));
}

TEST(Deserialize2DContentX30, WithoutKernelStampsAreNotLoadedAndTheEventCompletesAtTheEnd)
{
    // A kernel left installed by another test would take the load and void the case.
    ASSERT_EQ(Kernel::GetKernel(), nullptr);
    TempFolder folder("zel-x30-nokernel");
    folder.Write("a.png", "A");
    SmartPtr<CountingEvent> done = MakeSmart<CountingEvent>();
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    scene->SetImageFolder(folder.Path().string());
    Read(StampContent({"a.png"}), scene, done.get());

    // With no queue to wait for, the event completes in the reading itself, although the stamp has
    // no image yet.
    EXPECT_EQ(done->completions, 1);
    std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
    ASSERT_EQ(elements.size(), 2u);
    SmartPtr<Stamp2D> stamp = As<Stamp2D>(elements[1]);
    EXPECT_FALSE(stamp->GetImage());
    // The file name stays for the host to load it.
    EXPECT_EQ(stamp->GetImageFilename(), Symbol("a.png"));
}

TEST(Deserialize2DContentX30, GroupsOfTheReadContainerJoinTheDocumentsContainer)
{
    SmartPtr<SerializedContentElement> top = Top();
    // The content has container 1 with groups 2 and 4, and group 3 inside 2. Group 1 only stands
    // for the document's container and is not expected as a group of its own.
    N container = N(top.get()).Group(1);
    N two = container.Group(2);
    two.Group(3);
    container.Group(4).Setting(BaseSettingValue2D::LineWidthKey, 2.0);
    N root = N(top.get()).C(XMLDefinitions::s_root);
    root.Polyline({{0, 0}}, 5, {3, 4});
    // Not inside a group: no group takes this id.
    root.U(XMLDefinitions::s_group_id, 8);
    root.Polyline({{1, 1}}, 6, {8});

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    // A group the document had before. The reading has to add to the container and not replace
    // what is in it.
    SmartPtr<Group2D> kept = MakeSmart<Group2D>();
    scene->GetDocument2D()->GetGroups()->AddMember(kept);
    Read(top, scene);

    const SmartPtr<Group2D>& groups = scene->GetDocument2D()->GetGroups();
    // The kept group, then 2 and 4. Group 3 is not counted, as it belongs to group 2.
    ASSERT_EQ(groups->GetMemberCount(), 3u);
    EXPECT_EQ(groups->GetMembers()[0], kept);
    SmartPtr<Group2D> readTwo = DynamicPointerCast<Group2D>(groups->GetMembers()[1]);
    SmartPtr<Group2D> readFour = DynamicPointerCast<Group2D>(groups->GetMembers()[2]);
    ASSERT_TRUE(readTwo && readFour);
    // The deeper group stays in its parent.
    ASSERT_EQ(readTwo->GetMemberCount(), 1u);
    SmartPtr<Group2D> readThree = DynamicPointerCast<Group2D>(readTwo->GetMembers()[0]);
    ASSERT_TRUE(readThree);
    EXPECT_FALSE(groups->HasMember(readThree.get()));
    ASSERT_EQ(readFour->GetSettingCount(), 1u);
    EXPECT_EQ(*readFour->GetSettings()[0]->GetValueAs<double>(), 2.0);

    std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_TRUE(readThree->HasMember(elements[0].get()));
    EXPECT_TRUE(readFour->HasMember(elements[0].get()));
    // Its trailer names group 8, an id that no group took, so the membership comes to nothing.
    EXPECT_TRUE(elements[1]->GetOwners().empty());
    // The root's group id entered no group, so the document's root joined none either.
    EXPECT_TRUE(scene->GetDocument2D()->GetTree()->GetOwners().empty());
}

TEST(Deserialize2DContentX30, MembershipBeforeTheGroupsNodeWaitsForIt)
{
    SmartPtr<SerializedContentElement> top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    // Both lines are read before there is any group. Their memberships have to be remembered until
    // the container after the root arrives.
    root.Polyline({{0, 0}}, 5, {2});
    root.Polyline({{1, 1}}, 6, {2, 42});
    root.Trailer(0);
    N container = N(top.get()).Group(1);
    container.Group(2);

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    Read(top, scene);
    const SmartPtr<Group2D>& groups = scene->GetDocument2D()->GetGroups();
    ASSERT_EQ(groups->GetMemberCount(), 1u);
    SmartPtr<Group2D> two = DynamicPointerCast<Group2D>(groups->GetMembers()[0]);
    ASSERT_TRUE(two);
    std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
    ASSERT_EQ(elements.size(), 2u);
    // In the order the memberships were read; group 42 never comes.
    ASSERT_EQ(two->GetMemberCount(), 2u);
    EXPECT_EQ(two->GetMembers()[0].get(), static_cast<GroupMember2D*>(elements[0].get()));
    EXPECT_EQ(two->GetMembers()[1].get(), static_cast<GroupMember2D*>(elements[1].get()));
    // Group 2 alone: the membership in 42 is dropped at the end without an effect on the other.
    EXPECT_EQ(elements[1]->GetOwners().size(), 1u);
}

// Group ids may be any 32-bit number, few or many, and a later group may take an id again:
// memberships go to the last group read under each id, small or huge, however they were kept.
TEST(Deserialize2DContentX30, MembershipsFindGroupsByIdsOfAnySize)
{
    SmartPtr<SerializedContentElement> top = Top();
    N container = N(top.get()).Group(1);
    // The order of the nodes gives the indexes used below: 0 is the huge id, 1 the first 1100,
    // then ids 2 to 29 stand at the index equal to their id, 30 is 100000, 31 the second 1100 and
    // 32 the second 7.
    container.Group(4000000000u);
    container.Group(1100);
    for (unsigned id = 2; id < 30; ++id)
        container.Group(id);
    container.Group(100000);
    container.Group(1100);
    container.Group(7);
    N root = N(top.get()).C(XMLDefinitions::s_root);
    // Mixes ids far apart in size with two that were given twice. 3000 in the next line lies
    // between known ids but names no group.
    root.Polyline({{0, 0}}, 5, {4000000000u, 1100, 100000, 7, 29});
    root.Polyline({{1, 1}}, 6, {1100, 3000});

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    Read(top, scene);
    const Group2D::MemberList& groups = scene->GetDocument2D()->GetGroups()->GetMembers();
    // One huge id, one 1100, 28 groups from 2 to 29, and the three added after them.
    ASSERT_EQ(groups.size(), 33u);
    Group2D* huge = groups[0]->AsGroup();
    Group2D* firstOf1100 = groups[1]->AsGroup();
    Group2D* firstSeven = groups[7]->AsGroup();
    Group2D* twentyNine = groups[29]->AsGroup();
    Group2D* hundredThousand = groups[30]->AsGroup();
    Group2D* secondOf1100 = groups[31]->AsGroup();
    Group2D* secondSeven = groups[32]->AsGroup();
    ASSERT_TRUE(huge && firstOf1100 && twentyNine && hundredThousand && secondOf1100 && firstSeven && secondSeven);
    std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
    ASSERT_EQ(elements.size(), 2u);
    // Owners are compared as a list: they come in the order of the memberships in the trailer, not
    // in the order of the groups.
    EXPECT_EQ(std::vector<Group2D*>(elements[0]->BeginOwner(), elements[0]->EndOwner()),
              (std::vector<Group2D*>{huge, secondOf1100, hundredThousand, secondSeven, twentyNine}));
    EXPECT_EQ(std::vector<Group2D*>(elements[1]->BeginOwner(), elements[1]->EndOwner()),
              (std::vector<Group2D*>{secondOf1100}));
    // The earlier groups under a repeated id still exist, but no member reaches them.
    EXPECT_EQ(firstOf1100->GetMemberCount(), 0u);
    EXPECT_EQ(firstSeven->GetMemberCount(), 0u);
}

// A group that reads a second id answers to that one only: members waiting for its first id
// are not taken.
TEST(Deserialize2DContentX30, WaitingMembersGoToTheGroupsLastId)
{
    SmartPtr<SerializedContentElement> top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    root.Polyline({{0, 0}}, 5, {2});
    root.Polyline({{1, 1}}, 6, {3});
    root.Trailer(0);
    N container = N(top.get()).Group(1);
    container.Group(2).U(XMLDefinitions::s_group_id, 3);
    container.Group(4).U(XMLDefinitions::s_group_id, 2);

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    Read(top, scene);
    const Group2D::MemberList& groups = scene->GetDocument2D()->GetGroups()->GetMembers();
    ASSERT_EQ(groups.size(), 2u);
    std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
    ASSERT_EQ(elements.size(), 2u);
    // One member each: a line that had joined at the first id would show up here as a second or
    // wrong member.
    ASSERT_EQ(groups[0]->AsGroup()->GetMemberCount(), 1u);
    EXPECT_EQ(groups[0]->AsGroup()->GetMembers()[0].get(), static_cast<GroupMember2D*>(elements[1].get()));
    ASSERT_EQ(groups[1]->AsGroup()->GetMemberCount(), 1u);
    EXPECT_EQ(groups[1]->AsGroup()->GetMembers()[0].get(), static_cast<GroupMember2D*>(elements[0].get()));
}

// An element node outside the root would give an element that no tree holds but that groups and
// inset contents do: it is skipped with its content.
TEST(Deserialize2DContentX30, ElementsOutsideTheRootAreSkipped)
{
    SmartPtr<SerializedContentElement> top = Top();
    N container = N(top.get()).Group(1);
    N two = container.Group(2);
    // Inside the group container, naming its group; and with a child naming the inset's content.
    two.Polyline({{0, 0}}, 3, {2});
    N outer = two.C(XMLDefinitions::s_polyline);
    outer.Polyline({{1, 1}}, 4, {7});
    outer.Trailer(5, 0, {2});
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N inset = root.C(XMLDefinitions::s_inset);
    // Content group 7 is named only by polyline 4, which lies in a skipped node, so the inset must
    // end up with nothing.
    inset.Group(7);
    inset.Trailer(6);
    // The highest id that is read. The polyline after the root has 9, so a next id of 9 at the end
    // shows that skipped elements do not count.
    root.Polyline({{2, 2}}, 8, {2});
    root.Trailer(1);
    // After the root.
    N(top.get()).Polyline({{3, 3}}, 9, {2});

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    Read(top, scene);
    EXPECT_EQ(TraceDocument(scene), "root#1[anno_set#0,inset#6,polyline#8]");
    const SmartPtr<Group2D>& groups = scene->GetDocument2D()->GetGroups();
    ASSERT_EQ(groups->GetMemberCount(), 1u);
    SmartPtr<Group2D> readTwo = DynamicPointerCast<Group2D>(groups->GetMembers()[0]);
    ASSERT_TRUE(readTwo);
    std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
    ASSERT_EQ(elements.size(), 2u);
    // Four polylines name group 2 or a group inside a skipped node; the one below the root is the
    // only one to join it.
    ASSERT_EQ(readTwo->GetMemberCount(), 1u);
    EXPECT_EQ(readTwo->GetMembers()[0].get(), static_cast<GroupMember2D*>(elements[1].get()));
    EXPECT_EQ(As<Inset2D>(elements[0])->GetContent()->GetMemberCount(), 0u);
    // The highest id is that of an element that was read.
    EXPECT_EQ(scene->GetDocument2D()->GetNextElementId(), 9u);
}

TEST(Deserialize2DContentX30, SettingsNodesGiveSettingsWithTheirKeysTypes)
{
    SmartPtr<SerializedContentElement> top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N line = root.C(XMLDefinitions::s_polyline);
    // Stored as not inheritable, so that the next setting, which says nothing, would show a value
    // left over from this one.
    line.Setting(BaseSettingValue2D::LineWidthKey, 0.35, false);
    // No inheritable property: inheritable, whatever the node before said.
    line.Setting(BaseSettingValue2D::VisibleKey, true);
    // A value of another type than the key's: an empty value.
    line.Setting(BaseSettingValue2D::LineWidthKey, std::uint32_t(3));
    line.Trailer(2);
    N types = root.C(XMLDefinitions::s_polyline);
    types.Setting(BaseSettingValue2D::VisibleKey, false);
    types.Setting(BaseSettingValue2D::StrokeColorKey, Color(0, 1, 0));
    types.Setting(BaseSettingValue2D::LineWidthKey, 1.5);
    types.Setting(BaseSettingValue2D::FontSizeKey, 9.5f);
    types.Setting(BaseSettingValue2D::FontNameKey, Symbol("Sans"));
    types.Setting(BaseSettingValue2D::LineCapKey, std::uint32_t(2));
    types.Setting(BaseSettingValue2D::OpacityKey, std::uint8_t(200));
    types.Setting(BaseSettingValue2D::LineStyleKey, std::int32_t(-4));
    // Bit 40 does not fit into 32 bits, so a value cut short on the way would read back as 0.
    types.Setting(BaseSettingValue2D::AnnotationIdKey, std::uint64_t(1) << 40);
    // An unsigned char for a float key.
    types.Setting(BaseSettingValue2D::FontSizeKey, std::uint8_t(3));
    types.Trailer(3);

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    Read(top, scene);
    std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
    ASSERT_EQ(elements.size(), 2u);

    const Settings2D::SettingList& first = elements[0]->GetSettings();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_FALSE(first[0]->IsInheritable());
    EXPECT_EQ(*first[0]->GetValueAs<double>(), 0.35);
    EXPECT_EQ(first[0]->GetLevel(), BaseSettingValue2D::ElementLevel);
    EXPECT_TRUE(first[1]->IsInheritable());
    EXPECT_EQ(*first[1]->GetValueAs<bool>(), true);
    EXPECT_EQ(first[2]->GetKey(), unsigned(BaseSettingValue2D::LineWidthKey));
    // The setting stays in the list with its key and level; only its value is empty.
    EXPECT_FALSE(first[2]->GetValue());

    const Settings2D::SettingList& second = elements[1]->GetSettings();
    // Nine values in the type of their key, and the last one that is not.
    ASSERT_EQ(second.size(), 10u);
    EXPECT_EQ(*second[0]->GetValueAs<bool>(), false);
    EXPECT_EQ(*second[1]->GetValueAs<Color>(), Color(0, 1, 0));
    EXPECT_EQ(*second[2]->GetValueAs<double>(), 1.5);
    EXPECT_EQ(*second[3]->GetValueAs<float>(), 9.5f);
    EXPECT_EQ(*second[4]->GetValueAs<Symbol>(), Symbol("Sans"));
    EXPECT_EQ(*second[5]->GetValueAs<std::uint32_t>(), 2u);
    EXPECT_EQ(*second[6]->GetValueAs<std::uint8_t>(), 200u);
    EXPECT_EQ(*second[7]->GetValueAs<std::int32_t>(), -4);
    EXPECT_EQ(*second[8]->GetValueAs<std::uint64_t>(), std::uint64_t(1) << 40);
    // The 3 is not converted to 3.0f: a value of the wrong type is dropped even where a conversion
    // would be possible.
    EXPECT_FALSE(second[9]->GetValue());
}

// A settings node without a value reuses the last value read only when it is of its key's type.
TEST(Deserialize2DContentX30, SettingWithoutValueReusesOnlyAValueOfItsKeysType)
{
    // Takes the element by value, which still writes into the caller's node, as an N only names
    // one.
    auto valueless = [](N element, unsigned key) {
        N s = element.C(SettingXMLDefinitions::s_setting2d);
        s.U(SettingXMLDefinitions::s_setting2d_key, key);
        s.U(SettingXMLDefinitions::s_setting2d_level, BaseSettingValue2D::ElementLevel);
    };
    SmartPtr<SerializedContentElement> top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N line = root.C(XMLDefinitions::s_polyline);
    // The last value read before the two settings without one: a double of 0.35.
    line.Setting(BaseSettingValue2D::LineWidthKey, 0.35);
    // This key takes a double as well, so the setting reuses 0.35. The visibility key after it
    // takes a bool and gets an empty value.
    valueless(line, BaseSettingValue2D::ThinLineWidthKey);
    valueless(line, BaseSettingValue2D::VisibleKey);
    // The key after the value: the value was taken for the key before.
    N late = line.C(SettingXMLDefinitions::s_setting2d);
    late.P(SettingXMLDefinitions::s_setting2d_value, 2.5);
    late.U(SettingXMLDefinitions::s_setting2d_key, BaseSettingValue2D::FontNameKey);
    line.Trailer(2);

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    Read(top, scene);
    std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
    ASSERT_EQ(elements.size(), 1u);
    const Settings2D::SettingList& settings = elements[0]->GetSettings();
    ASSERT_EQ(settings.size(), 4u);
    ASSERT_TRUE(settings[1]->GetValueAs<double>());
    EXPECT_EQ(*settings[1]->GetValueAs<double>(), 0.35);
    EXPECT_EQ(settings[2]->GetKey(), unsigned(BaseSettingValue2D::VisibleKey));
    EXPECT_FALSE(settings[2]->GetValue());
    EXPECT_EQ(settings[3]->GetKey(), unsigned(BaseSettingValue2D::FontNameKey));
    // The 2.5 does not fit the font name, whose values are symbols, so the setting keeps its late
    // key and stays empty.
    EXPECT_FALSE(settings[3]->GetValue());
}

TEST(Deserialize2DContentX30, NextElementIdFollowsTheHighestIdRead)
{
    struct Case {
        const char* name;
        std::vector<unsigned> ids;
        unsigned next;
    };
    const Case cases[] = {
        {"several ids", {4, 9, 2}, 10},
        {"no id at all", {}, 1},
        // The next id must not wrap to 0, which stands for no id.
        {"the largest id", {7, 0xFFFFFFFFu}, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<SerializedContentElement> top = Top();
        N root = N(top.get()).C(XMLDefinitions::s_root);
        for (unsigned id : c.ids)
            root.Polyline({{0, 0}}, id);
        // A polyline without a trailer has id 0, and the next id after it is 1.
        if (c.ids.empty())
            root.C(XMLDefinitions::s_polyline);
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        // A document that handed out ids before reading starts again after the content's.
        scene->GetDocument2D()->TakeNextElementId();
        // Two ids have been handed out by now. The empty case still expects 1, which shows that
        // the counter is set from the content and not merely raised.
        scene->GetDocument2D()->TakeNextElementId();
        Read(top, scene);
        EXPECT_EQ(scene->GetDocument2D()->GetNextElementId(), c.next);
    }
}

TEST(Deserialize2DContentX30, AssociatedElementsAreFoundAgain)
{
    SmartPtr<SerializedContentElement> top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    root.Polyline({{0, 0}, {5, 0}}, 3);
    root.Polyline({{0, 1}, {5, 1}}, 4);
    N callout = root.C(XMLDefinitions::s_callout);
    callout.P(XMLDefinitions::s_anno_id_path, Symbol("C9"));
    N associated = callout.C(XMLDefinitions::s_associated_elements);
    // The identities come as second line, unknown line, first line, so that neither their order
    // nor a complete match can be taken for granted.
    for (const PointList& points : {PointList{{0, 1}, {5, 1}}, PointList{{7, 7}, {8, 8}}, PointList{{0, 0}, {5, 0}}}) {
        // The probe is not part of any figure; it only lends its geometry to the identity. It is
        // given no id, so the match cannot rest on equal ids.
        SmartPtr<Polyline2D> probe = MakeSmart<Polyline2D>();
        probe->SetPoints(points);
        ElementIdentity identity;
        probe->FillIdentity(identity);
        identity.Serialize(associated.get());
    }
    callout.Trailer(5);

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    Read(top, scene);
    std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
    ASSERT_EQ(elements.size(), 3u);
    SmartPtr<Callout2D> read = As<Callout2D>(elements[2]);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetIDPath(), Symbol("C9"));
    // The one that is not in the figure is left out; the others come in walk order.
    ASSERT_EQ(read->GetAssociatedElements().size(), 2u);
    // The first line comes first although its identity was written last.
    EXPECT_EQ(read->GetAssociatedElements()[0], elements[0]);
    EXPECT_EQ(read->GetAssociatedElements()[1], elements[1]);
}

TEST(Deserialize2DContentX30, EachCalloutGetsTheElementsOfItsOwnIdentities)
{
    // Line a is used for two elements of the figure, line b for one, and the third for none.
    const PointList a{{0, 0}, {5, 0}}, b{{0, 1}, {5, 1}}, missing{{7, 7}, {8, 8}};
    struct Callout {
        unsigned id;
        std::vector<PointList> identities;
        const char* associated; // ids of the elements found, in order
    };
    // Lines 3 and 6 are equal, so an identity of either names both.
    const Callout callouts[] = {
        {10, {b, a}, "3,4,6"},
        {11, {b}, "4"},
        {12, {missing}, ""},
        {13, {a, a}, "3,6"},
        {14, {missing, b, b}, "4"},
    };
    SmartPtr<SerializedContentElement> top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    root.Polyline(a, 3);
    root.Polyline(b, 4);
    root.Polyline(a, 6);
    // The expected lists show the rules: {b, a} gives "3,4,6" in walk order, {a, a} gives "3,6"
    // without repeats, and an unknown identity gives nothing and does not disturb those after it.
    for (const Callout& c : callouts) {
        N callout = root.C(XMLDefinitions::s_callout);
        N associated = callout.C(XMLDefinitions::s_associated_elements);
        for (const PointList& points : c.identities) {
            SmartPtr<Polyline2D> probe = MakeSmart<Polyline2D>();
            probe->SetPoints(points);
            ElementIdentity identity;
            probe->FillIdentity(identity);
            identity.Serialize(associated.get());
        }
        callout.Trailer(c.id);
    }

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    Read(top, scene);
    std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
    // The three lines come first, so callout i stands at index 3 + i.
    ASSERT_EQ(elements.size(), 3 + std::size(callouts));
    for (std::size_t i = 0; i < std::size(callouts); ++i) {
        SCOPED_TRACE("callout " + std::to_string(callouts[i].id));
        SmartPtr<Callout2D> read = As<Callout2D>(elements[3 + i]);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->GetId(), callouts[i].id);
        std::string ids;
        // Joins the ids with commas, so that a wrong order, a repeat and a missing element show in
        // a single comparison.
        for (const SmartPtr<Element2D>& element : read->GetAssociatedElements())
            ids += (ids.empty() ? "" : ",") + std::to_string(element->GetId());
        EXPECT_EQ(ids, callouts[i].associated);
    }
}

TEST(Deserialize2DContentX30, AnnotationNodeGivesOneAnnotationElement)
{
    // The type is a plain "stamp" here; the expectation below is the loader's own constant, so the
    // reader must have changed it.
    SmartPtr<zelk::Annotation> stamp = MakeSmart<zelk::Annotation>(Symbol("stamp"), 5);
    stamp->SetPath(Symbol("P5"));
    SmartPtr<zelk::Annotation> callout = MakeSmart<zelk::Annotation>(ConstStrings::zelCallout2D, 6);
    callout->SetPath(Symbol("P6"));

    SmartPtr<SerializedContentElement> top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N annoSet = root.C(XMLDefinitions::s_anno_set);
    N first = annoSet.C(XMLDefinitions::s_annotation);
    // An older stamp form: read as the loader's stamp type.
    stamp->Serialize(first.get());
    // A second form in the same node stands for nothing.
    callout->Serialize(first.get());
    // A child element inside the annotation node hangs from the annotation's element and does not
    // go to the set.
    first.Polyline({{0, 0}}, 8);
    first.Trailer(7);
    // A form outside any annotation node is skipped.
    callout->Serialize(annoSet.get());
    annoSet.Trailer(2);
    root.Trailer(1);

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    Read(top, scene);
    EXPECT_EQ(TraceDocument(scene), "root#1[anno_set#2[annotation#7[polyline#8]]]");
    SmartPtr<Annotation2D> element = DynamicPointerCast<Annotation2D>(scene->GetDocument2D()->GetAnnoSet()->GetChild(0));
    ASSERT_TRUE(element && element->GetAnnotation());
    // The kind and the path are those of the first form; the callout with path "P6" has left no
    // mark on them.
    EXPECT_EQ(element->GetAnnotation()->GetType(), ConstStrings::zelStamp2D);
    EXPECT_EQ(element->GetAnnotation()->GetPath(), Symbol("P5"));
    // Neither the second form in the node nor the one outside it may add an object to the set.
    ASSERT_EQ(scene->GetAnnoSet()->GetAnnotations().size(), 1u);
}

TEST(Deserialize2DContentX30, BadContentIsReadWithDefaultsAndBalancedStacks)
{
    struct Case {
        const char* name;
        // The root is passed by value but names the same node, so what a case adds lands in the
        // tree under test.
        void (*build)(N root);
        const char* tree;
    };
    const Case cases[] = {
        {"unknown nodes are skipped with their content",
         [](N root) {
             N mystery = root.C(Symbol("mystery"));
             mystery.Polyline({{0, 0}}, 3);
             // This id belongs to the unknown node and must be skipped with it, not handed to the
             // root or to the next element.
             mystery.Trailer(4);
             root.Polyline({{1, 1}}, 5);
         },
         "root#1[anno_set#0,polyline#5]"},
        {"missing trailer gives id 0",
         [](N root) {
             root.C(XMLDefinitions::s_polyline);
             root.Polyline({{1, 1}}, 5);
         },
         "root#1[anno_set#0,polyline#0,polyline#5]"},
        {"values of the wrong type are ignored",
         [](N root) {
             N line = root.C(XMLDefinitions::s_polyline);
             // An element id is read from an unsigned value and a mask from a 64-bit one. Both are
             // written in another type here, so the line keeps id 0.
             line.P(XMLDefinitions::s_element_id, std::int32_t(9));
             line.P(XMLDefinitions::s_points, DPoint2D(1, 1));
             line.P(XMLDefinitions::s_layers_mask, std::uint32_t(3));
             line.P(XMLDefinitions::s_functions, Symbol("F"));
         },
         "root#1[anno_set#0,polyline#0]"},
        {"annotation end with no element waiting",
         [](N root) {
             // Without an annotation form the node makes no element. Its polyline hangs from the
             // root, while its id, mask, membership and setting have no owner and must not fall to
             // the root or the polyline.
             N annotation = root.C(XMLDefinitions::s_annotation);
             annotation.Polyline({{0, 0}}, 3);
             annotation.Trailer(8, 4, {77});
             annotation.Setting(BaseSettingValue2D::LineWidthKey, 1.0);
         },
         "root#1[anno_set#0,polyline#3]"},
        {"sbom instance without instance id inside one with it",
         [](N root) {
             N outer = root.C(XMLDefinitions::s_sbom_instance);
             outer.P(XMLDefinitions::s_instance_id, Symbol("/a"));
             // The inner instance has no id of its own. It must still be an element below the
             // outer one, with its own element id.
             outer.C(XMLDefinitions::s_sbom_instance).Trailer(4);
             outer.Trailer(3);
         },
         "root#1[anno_set#0,sbom_instance#3[sbom_instance#4]]"},
        {"root nested in an element is skipped",
         [](N root) {
             N line = root.C(XMLDefinitions::s_polyline);
             // A root counts only directly below the top. Here its polyline and its id 7 are
             // skipped, and the line around it still gets its own id 3.
             N nested = line.C(XMLDefinitions::s_root);
             nested.Polyline({{0, 0}}, 6);
             nested.Trailer(7);
             line.Trailer(3);
         },
         "root#1[anno_set#0,polyline#3]"},
        {"membership naming no group",
         [](N root) { root.Polyline({{0, 0}}, 3, {99}); },
         "root#1[anno_set#0,polyline#3]"},
        {"ids written before the children, one child without",
         [](N root) {
             N outer = root.C(XMLDefinitions::s_polyline);
             // The id is known before the child starts. The child without one reads as 0: it
             // neither inherits 3 nor takes it from its parent.
             outer.Trailer(3);
             outer.C(XMLDefinitions::s_polyline);
         },
         "root#1[anno_set#0,polyline#3[polyline#0]]"},
        {"group node with an element trailer inside an element",
         [](N root) {
             N line = root.C(XMLDefinitions::s_polyline);
             // The trailer stands on the group's node, so 44 is not the line's id; line and child
             // both stay at 0.
             line.Group(5).Trailer(44, 8);
             line.C(XMLDefinitions::s_polyline);
         },
         "root#1[anno_set#0,polyline#0[polyline#0]]"},
        {"ends of nodes that only live inside others",
         [](N root) {
             // These nodes have a meaning inside particular parents. Directly below the root their
             // ends find nothing that was begun, and must leave the stacks as they are.
             root.C(XMLDefinitions::s_geom_source_data_entry);
             root.C(XMLDefinitions::s_associated_elements);
             root.C(SettingXMLDefinitions::s_setting2d);
             root.C(XMLDefinitions::s_identity);
             root.C(XMLDefinitions::s_populated_content);
             root.Polyline({{0, 0}}, 3);
         },
         "root#1[anno_set#0,polyline#3]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<SerializedContentElement> top = Top();
        N root = N(top.get()).C(XMLDefinitions::s_root);
        // Each case starts with an annotation set without a trailer, which is the "anno_set#0" in
        // the expected strings.
        root.C(XMLDefinitions::s_anno_set);
        c.build(root);
        // Written after the bad content: the root gets id 1 only if each node before it took from
        // the stacks just what it had put there.
        root.Trailer(1);
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        Read(top, scene);
        EXPECT_EQ(TraceDocument(scene), c.tree);
        const SmartPtr<Root2D>& readRoot = scene->GetDocument2D()->GetTree();
        // Values without an owner would end up at the root, the element still open around them, so
        // it is checked to be bare.
        EXPECT_EQ(readRoot->GetLayersMask(), 0u);
        EXPECT_TRUE(readRoot->GetSettings().empty());
        EXPECT_TRUE(readRoot->GetFunctions().empty());
        EXPECT_TRUE(readRoot->GetOwners().empty());
    }
}

TEST(Deserialize2DContentX30, AnnotationSetNodeTakesTheDocumentsOwnOrANewOne)
{
    SmartPtr<SerializedContentElement> top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N annoSet = root.C(XMLDefinitions::s_anno_set);
    N callout = annoSet.C(XMLDefinitions::s_callout);
    callout.Trailer(5);
    annoSet.Trailer(2);
    root.Trailer(1);

    // One tree is read into two scenes in turn; the reading leaves it as it was.
    for (bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "annotation set taken out of the tree" : "document's own annotation set");
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        // Held by a SmartPtr of the test, so that the set is still there to compare with after it
        // has been taken out of the tree.
        SmartPtr<AnnoSet2D> own = scene->GetDocument2D()->GetAnnoSet();
        if (taken)
            scene->GetDocument2D()->GetTree()->RemoveChild(own);
        Read(top, scene);
        // Its callout is not lost with it.
        EXPECT_EQ(TraceDocument(scene), "root#1[anno_set#2[callout#5]]");
        // With the set still in the tree the reader fills it; with the set removed it makes
        // another, which the document then answers as its own.
        EXPECT_EQ(scene->GetDocument2D()->GetAnnoSet() == own, !taken);
    }
}

TEST(Deserialize2DContentX30, SbomInstancesFindTheirInstancesByIdPath)
{
    SmartPtr<SbomTree> sbom = MakeSmart<SbomTree>();
    SmartPtr<SbomInstance> a = MakeSmart<SbomInstance>(Symbol("/a"));
    sbom->AddInstance(a);
    SmartPtr<SerializedContentElement> top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N outer = root.C(XMLDefinitions::s_sbom_instance);
    outer.P(XMLDefinitions::s_instance_id, Symbol("/a"));
    // Written in reverse; the comparison below is with a sorted set, so the order in the content
    // does not matter.
    outer.P(XMLDefinitions::s_welded_id_list_entry, Symbol("/w2"));
    outer.P(XMLDefinitions::s_welded_id_list_entry, Symbol("/w1"));
    N inner = outer.C(XMLDefinitions::s_sbom_instance);
    // An id path that the bill of material does not know, inside an instance it does know.
    inner.P(XMLDefinitions::s_instance_id, Symbol("/unknown"));
    inner.Trailer(4);
    outer.Trailer(3);

    for (bool withTree : {true, false}) {
        SCOPED_TRACE(withTree ? "scene with a bill of material" : "scene without");
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        if (withTree)
            scene->SetSbomTree(sbom);
        Read(top, scene);
        std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
        ASSERT_EQ(elements.size(), 1u);
        SmartPtr<SbomInstance2D> read = As<SbomInstance2D>(elements[0]);
        ASSERT_TRUE(read);
        // With the tree, the very object that was added to it; without it, null.
        EXPECT_EQ(read->GetInstance(), withTree ? a : SmartPtr<SbomInstance>());
        // Without its 3D instance the element still names it, so writing it again keeps the id.
        EXPECT_EQ(read->GetIDPath(), Symbol("/a"));
        EXPECT_EQ(read->GetWeldedIDPaths(), (std::set<Symbol>{Symbol("/w1"), Symbol("/w2")}));
        SmartPtr<SbomInstance2D> child = DynamicPointerCast<SbomInstance2D>(read->GetChild(0));
        ASSERT_TRUE(child);
        EXPECT_FALSE(child->GetInstance());
        EXPECT_EQ(child->GetIDPath(), Symbol("/unknown"));
        // The outer instance has two welded paths. The inner one has none and must not show those
        // of its parent, whose node is still open.
        EXPECT_TRUE(child->GetWeldedIDPaths().empty());
    }
}

// Each instance takes the model box stored with it, and only a whole, finite one: a nested
// instance's box is not its parent's, and content without boxes reads as none.
TEST(Deserialize2DContentX30, SbomInstancesTakeTheirOwnModelExtents)
{
    SmartPtr<SerializedContentElement> top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N outer = root.C(XMLDefinitions::s_sbom_instance);
    outer.P(XMLDefinitions::s_instance_id, Symbol("/outer"));
    // The outer box is written before the inner instances and its trailer after them, so its
    // values have to survive four nested nodes.
    outer.P(XMLDefinitions::s_instance_extents_min, DVec3(-1, -2, -3));
    outer.P(XMLDefinitions::s_instance_extents_max, DVec3(4, 5, 6));
    struct Case {
        // The path names the case and is also the id path by which the child is checked.
        const char* path;
        std::vector<std::pair<Symbol, DVec3>> properties;
        bool placed;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"/none", {}, false},
        {"/own", {{XMLDefinitions::s_instance_extents_min, DVec3(7, 8, 9)}, {XMLDefinitions::s_instance_extents_max, DVec3(10, 11, 12)}}, true},
        // Half a box places nothing.
        {"/half", {{XMLDefinitions::s_instance_extents_max, DVec3(1, 1, 1)}}, false},
        {"/not finite", {{XMLDefinitions::s_instance_extents_min, DVec3(0, nan, 0)}, {XMLDefinitions::s_instance_extents_max, DVec3(1, 1, 1)}}, false},
    };
    unsigned id = 3;
    for (const Case& c : cases) {
        N inner = outer.C(XMLDefinitions::s_sbom_instance);
        inner.P(XMLDefinitions::s_instance_id, Symbol(c.path));
        for (const auto& [name, value] : c.properties)
            inner.P(name, value);
        inner.Trailer(id++);
    }
    outer.Trailer(2);
    root.Trailer(1);

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    Read(top, scene);
    std::vector<SmartPtr<Element2D>> elements = ReadElements(scene);
    ASSERT_EQ(elements.size(), 1u);
    SmartPtr<SbomInstance2D> read = As<SbomInstance2D>(elements[0]);
    ASSERT_TRUE(read);
    DPoint3D min, max;
    ASSERT_TRUE(read->GetModelExtents(min, max));
    EXPECT_EQ(min, DPoint3D(-1, -2, -3));
    EXPECT_EQ(max, DPoint3D(4, 5, 6));
    ASSERT_EQ(read->GetChildCount(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].path);
        SmartPtr<SbomInstance2D> child = DynamicPointerCast<SbomInstance2D>(read->GetChild(i));
        ASSERT_TRUE(child);
        EXPECT_EQ(child->GetIDPath(), Symbol(cases[i].path));
        // The answer tells whether there is a box; the corners are looked at only when there is
        // one.
        EXPECT_EQ(child->GetModelExtents(min, max), cases[i].placed);
        if (cases[i].placed) {
            EXPECT_EQ(min, DPoint3D(7, 8, 9));
            EXPECT_EQ(max, DPoint3D(10, 11, 12));
        }
    }
}

TEST(Deserialize2DContentX30, DeeplyNestedContentIsReadWithoutRecursion)
{
    // Deep enough that a reader calling itself for each level would be likely to run out of call
    // stack.
    constexpr unsigned kDepth = 200000;
    SmartPtr<SerializedContentElement> top = Top();
    N root = N(top.get()).C(XMLDefinitions::s_root);
    N node = root;
    for (unsigned i = 0; i < kDepth; ++i)
        node = node.C(i % 2 ? XMLDefinitions::s_polyline : XMLDefinitions::s_annotation);
    // The last step has an odd index and is a polyline, so the deepest node is an element and can
    // hold this id.
    node.Trailer(kDepth);
    root.Trailer(1);

    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    Read(top, scene);
    // The annotations stand for nothing; their polylines hang from one another.
    const Node2D* n = scene->GetDocument2D()->GetTree().get();
    // The document's own three nodes and the first polyline, which therefore stands at index 3.
    ASSERT_EQ(n->GetChildCount(), 4u);
    n = n->GetChild(3).get();
    unsigned depth = 1;
    while (n->GetChildCount() == 1) {
        n = n->GetChild(0).get();
        ++depth;
    }
    // Annotations at even steps and polylines at odd ones: of 200000 nodes the 100000 polylines
    // remain.
    EXPECT_EQ(depth, kDepth / 2);
    EXPECT_EQ(n->AsElement()->GetId(), kDepth);
    EXPECT_EQ(scene->GetDocument2D()->GetNextElementId(), kDepth + 1);
}

// ---------------------------------------------------------------------------------------------
// Scene2D::LoadImage

TEST(Scene2DLoadImage, LoadsOnlyFilesInsideTheImageFolder)
{
    TempFolder root("zel-load-image");
    // The image folder lies one level below the temporary one, so there is room for an existing
    // file outside it that must not be reached.
    const fs::path folder = root.Path() / "images";
    root.Write("images/a.png", "inside");
    root.Write("images/deep/b.png", "deeper");
    root.Write("secret.png", "outside");
    fs::create_directories(folder / "empty");
    std::error_code error;
    fs::create_symlink(root.Path() / "secret.png", folder / "out.png", error);
    // Links cannot be made on every system or by every user. The first attempt decides for all the
    // link cases; the results of the later ones are not looked at.
    const bool links = !error;
    fs::create_directory_symlink(root.Path(), folder / "up", error);
    // A relative target, which stays in the folder, unlike the absolute one made next for the same
    // file.
    fs::create_symlink("a.png", folder / "alias.png", error);
    fs::create_symlink(folder / "a.png", folder / "absolute-alias.png", error);

    struct Case {
        const char* name;
        // A string and not a C string, so that a name can hold a NUL byte. The length 9 in that
        // case takes in the eight characters and the closing NUL; a C string would end at "a.png",
        // an existing file.
        std::string file;
        const char* loaded; // the bytes, or null when refused
        bool needsLinks = false;
    };
    const Case cases[] = {
        {"a file in the folder", "a.png", "inside"},
        {"a file below the folder", "deep/b.png", "deeper"},
        {"a dot component", "./a.png", "inside"},
        {"an absolute name", (folder / "a.png").string(), nullptr},
        {"a name going up", "../secret.png", nullptr},
        {"a name going up and back in", "deep/../a.png", nullptr},
        {"a symlink out of the folder", "out.png", nullptr, true},
        {"a path through a symlinked folder out", "up/secret.png", nullptr, true},
        {"a symlink inside the folder", "alias.png", "inside", true},
        // Resolved beneath the folder, an absolute target starts outside it.
        {"an absolute symlink into the folder", "absolute-alias.png", nullptr, true},
        {"a NUL byte in the name", std::string("a.png\0/x", 9), nullptr},
        {"a missing file", "none.png", nullptr},
        {"a folder", "empty", nullptr},
        {"an empty name", "", nullptr},
    };
    ScopedKernel kernel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsLinks && !links)
            continue;
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        scene->SetImageFolder(folder.string());
        SmartPtr<Stamp2D> stamp = MakeSmart<Stamp2D>();
        stamp->SetImageFilename(Symbol(c.file));
        SmartPtr<CountingEvent> done = MakeSmart<CountingEvent>();
        // The answer tells only that the load was queued, so it is true even for names that are
        // refused later.
        EXPECT_TRUE(scene->LoadImage(stamp, done.get()));
        // Nothing happens before the host drains the queue.
        EXPECT_EQ(done->completions, 0);
        EXPECT_FALSE(stamp->GetImage());
        kernel->RunPending();
        EXPECT_EQ(done->completions, 1);
        if (c.loaded) {
            EXPECT_EQ(done->last, BaseAsyncEvent::EVENT_COMPLETED);
            ASSERT_TRUE(stamp->GetImage() && stamp->GetImage()->GetImageData());
            EXPECT_EQ(stamp->GetImage()->GetImageData()->GetBytes(), Bytes(c.loaded));
        } else {
            // Any status but success will do, so the cases do not depend on how a particular
            // refusal is told.
            EXPECT_NE(done->last, BaseAsyncEvent::EVENT_COMPLETED);
            EXPECT_FALSE(stamp->GetImage());
        }
    }
}

TEST(Scene2DLoadImage, WithoutFolderOrKernelNothingIsLoaded)
{
    TempFolder root("zel-load-image-none");
    root.Write("a.png", "A");
    // The working folder belongs to the whole process, so it is kept here to be put back.
    const std::string cwd = fs::current_path().string();
    {
        // No folder: not even a name relative to the working folder is read.
        ScopedKernel kernel;
        // "a.png" now lies in the working folder, so a name taken relative to it would find a
        // file.
        fs::current_path(root.Path());
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        SmartPtr<Stamp2D> stamp = MakeSmart<Stamp2D>();
        stamp->SetImageFilename(Symbol("a.png"));
        SmartPtr<CountingEvent> done = MakeSmart<CountingEvent>();
        scene->LoadImage(stamp, done.get());
        kernel->RunPending();
        // Put back before the expectations, and before the temporary folder is removed at the end
        // of the test.
        fs::current_path(cwd);
        EXPECT_EQ(done->completions, 1);
        EXPECT_NE(done->last, BaseAsyncEvent::EVENT_COMPLETED);
        EXPECT_FALSE(stamp->GetImage());
    }
    {
        // No kernel: no queue to run the load on; the event fails at once.
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        scene->SetImageFolder(root.Path().string());
        SmartPtr<Stamp2D> stamp = MakeSmart<Stamp2D>();
        stamp->SetImageFilename(Symbol("a.png"));
        SmartPtr<CountingEvent> done = MakeSmart<CountingEvent>();
        // False tells that nothing was queued. The event has been settled by then, so the caller
        // need not do it.
        EXPECT_FALSE(scene->LoadImage(stamp, done.get()));
        EXPECT_EQ(done->completions, 1);
        EXPECT_NE(done->last, BaseAsyncEvent::EVENT_COMPLETED);
        EXPECT_FALSE(stamp->GetImage());
    }
    {
        // An event that a SmartPtr holds may be dropped by its caller meanwhile: the task keeps it.
        ScopedKernel kernel;
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        scene->SetImageFolder(root.Path().string());
        SmartPtr<Stamp2D> stamp = MakeSmart<Stamp2D>();
        stamp->SetImageFilename(Symbol("a.png"));
        // Declared before the event, so that they are still there when its destructor sets the
        // second one.
        bool completed = false;
        bool destroyed = false;
        SmartPtr<TrackedEvent> done = MakeSmart<TrackedEvent>(completed, destroyed);
        scene->LoadImage(stamp, done.get());
        // Drops the test's only reference while the load is still waiting.
        done.reset();
        EXPECT_FALSE(destroyed);
        kernel->RunPending();
        EXPECT_TRUE(completed);
        // Freed after the run: the task gave up its reference once the event had completed.
        EXPECT_TRUE(destroyed);
        EXPECT_TRUE(stamp->GetImage());
    }
}

} // namespace
