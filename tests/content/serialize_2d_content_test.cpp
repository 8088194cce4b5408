// The content writer: the tree it writes for small figures, checked as trace strings.
#include <zelservices/content/Serialize2DContent.h>

#include <zelservices/content/ElementIdentity.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/illustration2d/SettingXMLDefinitions.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::XMLDefinitions;
using zelservices::illustration2d::Serialize2DContent;

namespace {

// ---- trace of a written tree: "name{prop=value child{...}}" ----

void Put(std::ostream& out, const Symbol& v) { out << v.view(); }
// Without this overload a bool would reach the arithmetic template and print as 1 or 0. A
// non-template overload wins when both match equally well, so flags read as words, as in
// "inheritable=true".
void Put(std::ostream& out, bool v) { out << (v ? "true" : "false"); }
// The eight-bit integers are character types to a stream. Without the cast in this overload and
// the next, a value of 65 would print as the letter A instead of the number.
void Put(std::ostream& out, std::int8_t v) { out << int(v); }
void Put(std::ostream& out, std::uint8_t v) { out << unsigned(v); }
// This takes the arithmetic types that have no overload of their own. Doubles go out with the
// stream's default six significant digits, so test figures should use short values such as 0.25 to
// keep the expected strings exact.
template <class T> std::enable_if_t<std::is_arithmetic_v<T>> Put(std::ostream& out, T v) { out << v; }
void Put(std::ostream& out, const DPoint2D& v) { out << "(" << v.x << "," << v.y << ")"; }
void Put(std::ostream& out, const DVec3& v) { out << "(" << v.x << "," << v.y << "," << v.z << ")"; }
void Put(std::ostream& out, const DPoint3D& v) { out << "(" << v.x << "," << v.y << "," << v.z << ")"; }
void Put(std::ostream& out, const FVec3& v) { out << "(" << v.x << "," << v.y << "," << v.z << ")"; }
void Put(std::ostream& out, const Color& v) { out << "rgba(" << v.r << "," << v.g << "," << v.b << "," << v.a << ")"; }
// A fixed word stands for the value, so a trace shows that a location is present but cannot tell
// two different ones apart.
void Put(std::ostream& out, const Location&) { out << "location"; }
// Only the byte count is traced: an image of three bytes prints "image:3b". A null pointer prints
// "image:0b", the same as an image with no bytes.
void Put(std::ostream& out, const ImagePtr& v) { out << "image:" << (v ? v->GetBytes().size() : 0) << "b"; }
// Each item goes back through the overload set, so points in a list look as they do alone:
// "[(0,0),(1,0)]", and an empty list is "[]". Overloads for item types must be declared above this
// template, because argument-dependent lookup does not search this unnamed namespace for types
// declared elsewhere.
template <class T> void Put(std::ostream& out, const std::vector<T>& list)
{
    out << "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i)
            out << ",";
        Put(out, list[i]);
    }
    out << "]";
}

// Turns a written tree into one line of text by appending to a stream as the tree calls back.
// Properties and child elements land in the order they are visited, so comparing two traces checks
// order and nesting as well as values. An instance keeps its text and separator state, so use a
// new one for each trace.
class TraceVisitor : public SerializedContentVisitor {
public:
    // The skip names apply to properties only. StartElement does not look at them, so a child
    // element appears in the trace even if its name is in the set.
    explicit TraceVisitor(std::set<std::string> skip) : m_skip(std::move(skip)) {}

    bool StartElement(const Symbol& name, const SerializedContentElement*) override
    {
        Separate();
        out << name.view() << "{";
        // The first entry inside the new braces must not get a leading space, so the separator
        // state starts afresh at each level.
        m_first = true;
        return true;
    }
    bool EndElement(const Symbol&) override
    {
        out << "}";
        // The element just closed counts as an entry of its parent, so whatever follows it gets a
        // space. This also matters after an empty element, which leaves the flag set by its own
        // opening brace: "anno_set{} polyline{".
        m_first = false;
        return true;
    }
// Defines one Visit override for a value type. The skip test has to come before Separate,
// otherwise a skipped property would leave a stray space behind and the trace would not match.
#define ZEL_TRACE_VISIT(tag, type)                                                                 \
    void Visit(const Symbol& name, const type& value) override                                     \
    {                                                                                              \
        if (m_skip.count(name.str()))                                                              \
            return;                                                                                \
        Separate();                                                                                \
        out << name.view() << "=";                                                                 \
        Put(out, value);                                                                           \
    }
    // The list macro applies the definition above to each content value type. A type added to that
    // list needs a matching Put overload unless it is arithmetic, or this expansion does not
    // compile.
    ZEL_CONTENT_VALUE_TYPES(ZEL_TRACE_VISIT)
#undef ZEL_TRACE_VISIT

    std::ostringstream out;

private:
    // Writes the space before an entry unless it is the first at its level, then clears the flag.
    // Because the space goes in front, no element ends with a trailing one before its closing
    // brace.
    void Separate()
    {
        if (!m_first)
            out << " ";
        m_first = false;
    }
    std::set<std::string> m_skip;
    // Starts true so that the outermost element is not preceded by a space.
    bool m_first = true;
};

// The ids and layers of every element are left out unless a test asks for them.
const std::set<std::string> kNoIds = {"element_id", "layers_mask"};

// Accepts a null node and answers "(none)", so a child that was not written shows up as a readable
// mismatch in the test output instead of a crash. Pass an empty skip set to see the element ids
// and layer masks too.
std::string Trace(const SerializedContentElement* node, const std::set<std::string>& skip = kNoIds)
{
    if (!node)
        return "(none)";
    TraceVisitor visitor(skip);
    node->Visit(visitor);
    return visitor.out.str();
}

// ---- figures ----

// Sets the process-wide annotation switch for one scope.
class X30Switch {
public:
    // The old value is read in the initializer, which runs before the body changes the switch.
    // Reversing that would save the new value and leave the switch changed for later tests.
    explicit X30Switch(bool on) : m_before(X30Annotations()) { SetX30Annotations(on); }
    // Runs on each way out of the scope, including the early return of a failed ASSERT, so one
    // failing case does not leak its setting into the next.
    ~X30Switch() { SetX30Annotations(m_before); }
    // A copy would restore the saved value a second time, possibly in the middle of another scope,
    // so copying is ruled out.
    X30Switch(const X30Switch&) = delete;
    X30Switch& operator=(const X30Switch&) = delete;

private:
    bool m_before;
};

// Writes a scene with a writer that owns a top node. The writer is gone on return, and the smart
// pointer it handed over keeps the tree alive. Tests that query the group table drive the writer
// themselves, since the table cannot be reached from here.
SmartPtr<SerializedContentElement> Write(const SmartPtr<Scene2D>& scene)
{
    SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(true);
    scene->Accept(*writer);
    return writer->TakeContent();
}

// The written "root" node of the scene.
std::string TraceRoot(const SmartPtr<Scene2D>& scene, const std::set<std::string>& skip = kNoIds)
{
    // The tree is held in a local because FindChild answers a plain pointer into it; tracing must
    // finish before this reference is released.
    SmartPtr<SerializedContentElement> top = Write(scene);
    return Trace(top ? top->FindChild(XMLDefinitions::s_root) : nullptr, skip);
}

SmartPtr<Polyline2D> Line(std::vector<DPoint2D> points)
{
    SmartPtr<Polyline2D> line = MakeSmart<Polyline2D>();
    line->SetPoints(points);
    return line;
}

// A null parent gives a loose group that no container reaches. The writer can then meet it only
// through the owner list of one of its members, which several tests rely on.
SmartPtr<Group2D> NewGroup(const SmartPtr<Group2D>& parent)
{
    SmartPtr<Group2D> group = MakeSmart<Group2D>();
    if (parent)
        parent->AddMember(group);
    return group;
}

// The expected strings spell out the result: the line width key prints as key=3 and the element
// level as level=3, with inheritable=true.
SmartPtr<Setting2D> DoubleSetting(unsigned key, double value)
{
    return Setting2D::CreateSetting2D(key, MakeSmart<SettingValue2D<double>>(value), BaseSettingValue2D::ElementLevel,
                                      true);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // word is not replaced again. The searched word must not be empty: it would match at every
    // position and the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// A new scene is not empty: it already has the container group and a root with an annotation set,
// which is why both appear in the trace of an untouched scene.
TEST(Serialize2DContent, TopNodeHoldsVersionThenContainerGroupThenRoot)
{
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(true);
    scene->Accept(*writer);
    SmartPtr<SerializedContentElement> top = writer->TakeContent();
    ASSERT_TRUE(top);
    EXPECT_FALSE(top->IsOpen());
    ASSERT_GT(top->GetEntryCount(), 0u);
    const ContentEntry& first = top->GetEntry(0);
    EXPECT_EQ(first.GetName(), XMLDefinitions::s_content_version);
    // The type is asserted before the typed Get below, so a changed storage type stops the test
    // here rather than being read as the wrong type.
    ASSERT_EQ(first.GetType(), ContentValueType::Int32);
    EXPECT_EQ(first.Get<std::int32_t>(), static_cast<int>(Serialize2DContent::GetCurrentContentVersion()));
    // The caption and the page border below the root are not written.
    const std::string version = std::to_string(first.Get<std::int32_t>());
    // The version is taken from the tree itself, so raising the current version does not break
    // this string. The container group gets id 1 because it is numbered first.
    EXPECT_EQ(Trace(top.get()), "populated_content{content_version=" + version + " group{group_id=1} root{anno_set{}}}");

    unsigned id = 0;
    bool written = false;
    EXPECT_FALSE(writer->LookupGroup(scene->GetDocument2D()->GetGroups(), id, written)); // cleared when taken
    // Taking the content hands it over, so a second call has nothing left to give.
    EXPECT_FALSE(writer->TakeContent());
}

// Group ids come from one counter. The container takes 1, the groups below it follow depth first,
// and a group seen only as an owner takes the next free number when its member is written. Lookup
// also tells whether a "group" node was written for the id.
TEST(Serialize2DContent, GroupsAndMemberships)
{
    struct Case {
        const char* name;
        // Builds the figure; answers the groups whose table entries are checked, in order.
        std::function<std::vector<SmartPtr<Group2D>>(Document2D&)> build;
        const char* groups; // the container's "group" node
        const char* root;
        // Matched by index with the groups that build returns. The check loop does not test the
        // length, so this list must have an entry for each returned group.
        std::vector<std::pair<unsigned, bool>> entries; // id, written: of the answered groups
    };
    const Case cases[] = {
        {"nested groups in member order, settings after the nested groups",
         [](Document2D& doc) {
             SmartPtr<Group2D> a = NewGroup(doc.GetGroups());
             // Depth-first numbering decides the ids here: the container is 1, a is 2, a1 is 3 and
             // b is 4. Numbering level by level would give b the 3 instead.
             SmartPtr<Group2D> a1 = NewGroup(a);
             SmartPtr<Group2D> b = NewGroup(doc.GetGroups());
             a->AddSetting(DoubleSetting(BaseSettingValue2D::LineWidthKey, 0.5));
             SmartPtr<Polyline2D> line = Line({{0, 0}});
             doc.GetTree()->AppendChild(line);
             // Joining b before a1 makes the owner order differ from the id order, so the expected
             // "4 then 3" shows that the writer does not sort the memberships.
             b->AddMember(line); // owner order is the order of joining
             a1->AddMember(line);
             return std::vector<SmartPtr<Group2D>>{a, a1, b};
         },
         "group{group_id=1 group{group_id=2 group{group_id=3} setting2d{key=3 level=3 value=0.5 inheritable=true}} "
         "group{group_id=4}}",
         "root{anno_set{} polyline{points=[(0,0)] group_member_id=4 group_member_id=3}}",
         {{2, true}, {3, true}, {4, true}}},
        {"a group outside the container gets the next id from the owner list, unwritten",
         [](Document2D& doc) {
             SmartPtr<Group2D> a = NewGroup(doc.GetGroups());
             // Not reachable from the container, so after the container pass has used 1 and 2 it
             // takes 3 when the first line is written. It has an id but no node of its own, hence
             // written is false.
             SmartPtr<Group2D> loose = NewGroup(nullptr);
             SmartPtr<Polyline2D> first = Line({});
             SmartPtr<Polyline2D> second = Line({});
             doc.GetTree()->AppendChild(first);
             doc.GetTree()->AppendChild(second);
             loose->AddMember(first);
             a->AddMember(first);
             // The second line meets the loose group again and must reuse id 3, which shows that
             // the id is kept in the table and not handed out for each membership.
             loose->AddMember(second);
             return std::vector<SmartPtr<Group2D>>{a, loose};
         },
         "group{group_id=1 group{group_id=2}}",
         "root{anno_set{} polyline{points=[] group_member_id=3 group_member_id=2} polyline{points=[] group_member_id=3}}",
         {{2, true}, {3, false}}},
        {"the container names the root as a member",
         [](Document2D& doc) {
             // The root is an element like others and can have owners. Its membership follows its
             // children, so it comes after "anno_set{}" in the expected trace.
             doc.GetGroups()->AddMember(doc.GetTree());
             return std::vector<SmartPtr<Group2D>>{doc.GetGroups()};
         },
         "group{group_id=1}", "root{anno_set{} group_member_id=1}", {{1, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        std::vector<SmartPtr<Group2D>> groups = c.build(*scene->GetDocument2D());
        SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(true);
        scene->Accept(*writer);
        // The table has to be queried before TakeContent, which clears it.
        for (std::size_t i = 0; i < groups.size(); ++i) {
            unsigned id = 0;
            bool written = false;
            ASSERT_TRUE(writer->LookupGroup(groups[i], id, written)) << i;
            EXPECT_EQ(id, c.entries[i].first) << i;
            EXPECT_EQ(written, c.entries[i].second) << i;
        }
        SmartPtr<SerializedContentElement> top = writer->TakeContent();
        EXPECT_EQ(Trace(top->FindChild(XMLDefinitions::s_group)), c.groups);
        EXPECT_EQ(Trace(top->FindChild(XMLDefinitions::s_root)), c.root);
    }
}

TEST(Serialize2DContent, InsetContentGroupIsWrittenInsideTheInsetWhenX30IsOn)
{
    struct Case {
        const char* name;
        bool x30;
        const char* root;
        bool written;
    };
    const Case cases[] = {
        // The member comes first, so the content group's id is handed out from its owner list and
        // its "group" node follows inside the inset.
        {"on", true,
         "root{polyline{points=[] group_member_id=2} anno_set{inset{position=(1,1) anchor_position=(0,0) "
         "border_points=[] focus_points=[] leader_type=1 leader_width=0 anno_id_path=in1 group{group_id=2}}}}",
         true},
        {"off", false,
         "root{polyline{points=[] group_member_id=2} anno_set{inset{position=(1,1) anchor_position=(0,0) "
         "border_points=[] focus_points=[] leader_type=1 leader_width=0 anno_id_path=in1}}}",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The switch is in force while the scene is built and while it is written, and goes back
        // at the end of each case, so the cases do not depend on their order.
        X30Switch x30(c.x30);
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        SmartPtr<Document2D> doc = scene->GetDocument2D();
        SmartPtr<Inset2D> inset = MakeSmart<Inset2D>();
        inset->SetPosition({1, 1});
        inset->SetIDPath("in1");
        doc->GetAnnoSet()->AppendChild(inset);
        SmartPtr<Polyline2D> shown = Line({});
        // Inserted at index 0 so that it stands before the annotation set and is written before
        // the inset. Its owner list is then the first place where the writer meets the content
        // group.
        doc->GetTree()->InsertChild(0, shown);
        // Makes the line a member of the inset's content group, which is not nested in the
        // document's container. This is the source of group_member_id=2 on the line.
        inset->AddContent(shown);

        SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(true);
        scene->Accept(*writer);
        unsigned id = 0;
        bool written = false;
        ASSERT_TRUE(writer->LookupGroup(inset->GetContent(), id, written));
        // The id is 2 in both cases, since it is assigned at the line. The switch decides only
        // whether a "group" node with that id follows inside the inset.
        EXPECT_EQ(id, 2u);
        EXPECT_EQ(written, c.written);
        SmartPtr<SerializedContentElement> top = writer->TakeContent();
        EXPECT_EQ(Trace(top->FindChild(XMLDefinitions::s_root)), c.root);
    }
}

// Fixes the order within one element: its own data, then geometry sources, then child nodes, then
// the trailer with memberships, id, layers, functions and settings. The outer line fills each of
// these parts so that a swap of any two changes the string.
TEST(Serialize2DContent, TrailerFollowsTheChildNodes)
{
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    SmartPtr<Document2D> doc = scene->GetDocument2D();
    SmartPtr<Group2D> group = NewGroup(doc->GetGroups());
    SmartPtr<Polyline2D> outer = Line({{0, 0}, {1, 0}});
    // The ids are set by hand because this test prints them; ids assigned automatically could vary
    // with the elements created earlier.
    outer->ReinstateId(7);
    outer->SetLayersMask(5);
    outer->AddFunction("Edge");
    outer->AddFunction("Silhouette");
    outer->AppendGeomSourceData(zelhlr::GeomSourceData(2, "e7"));
    outer->AddSetting(DoubleSetting(BaseSettingValue2D::LineWidthKey, 0.25));
    outer->AddSetting(Setting2D::CreateSetting2D(BaseSettingValue2D::VisibleKey, MakeSmart<SettingValue2D<bool>>(false),
                                                 BaseSettingValue2D::UserLevel, false));
    // Only the outer line joins the group, so the missing group_member_id on the child shows that
    // membership is not passed down.
    group->AddMember(outer);
    // The child has no functions and no settings: neither is written for it.
    SmartPtr<Polyline2D> inner = Line({{2, 2}});
    inner->ReinstateId(8);
    outer->AppendChild(inner);
    doc->GetTree()->AppendChild(outer);

    SmartPtr<SerializedContentElement> top = Write(scene);
    const SerializedContentElement* root = top->FindChild(XMLDefinitions::s_root);
    ASSERT_TRUE(root);
    // The empty skip set brings element_id and layers_mask into the trace. An untouched layer mask
    // is still written, as layers_mask=0 on the child.
    EXPECT_EQ(Trace(root->FindChild(XMLDefinitions::s_polyline), {}),
              "polyline{points=[(0,0),(1,0)] geom_source_data_entry{geom_data_type=2 geom_data_id=e7} "
              "polyline{points=[(2,2)] element_id=8 layers_mask=0} "
              "group_member_id=2 element_id=7 layers_mask=5 functions=[Edge,Silhouette] "
              "setting2d{key=3 level=3 value=0.25 inheritable=true} setting2d{key=4 level=2 value=false inheritable=false}}");
}

TEST(Serialize2DContent, TemporaryGeometryIsLeftOutWithItsChildrenAndOwners)
{
    struct Case {
        const char* name;
        std::function<SmartPtr<Element2D>()> make;
    };
    const Case cases[] = {
        {"polyline", [] { return SmartPtr<Element2D>(Line({{0, 0}})); }},
        {"bezier path", [] { return SmartPtr<Element2D>(MakeSmart<BezierPath2D>()); }},
        {"arc", [] { return SmartPtr<Element2D>(MakeSmart<EllipticalArc2D>()); }},
        {"text", [] { return SmartPtr<Element2D>(MakeSmart<Text2D>()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        SmartPtr<Document2D> doc = scene->GetDocument2D();
        SmartPtr<Element2D> temporary = c.make();
        temporary->AddClassName(Element2D::TemporaryClassName);
        // The child is an ordinary line without the temporary class. It must vanish only because
        // its parent does, so a writer that skipped the parent alone would leave its (5,5) point
        // in the trace.
        temporary->AppendChild(Line({{5, 5}}));
        SmartPtr<Group2D> ownerOfTemporary = NewGroup(nullptr);
        ownerOfTemporary->AddMember(temporary);
        doc->GetTree()->AppendChild(temporary);
        // A later element's loose owner takes id 2: the temporary element's owner took no id.
        SmartPtr<Polyline2D> kept = Line({});
        SmartPtr<Group2D> ownerOfKept = NewGroup(nullptr);
        ownerOfKept->AddMember(kept);
        doc->GetTree()->AppendChild(kept);

        SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(true);
        scene->Accept(*writer);
        unsigned id = 0;
        bool written = false;
        // An owner of a skipped element must not enter the table at all. If it did, it would take
        // id 2 and the kept line would print group_member_id=3.
        EXPECT_FALSE(writer->LookupGroup(ownerOfTemporary, id, written));
        SmartPtr<SerializedContentElement> top = writer->TakeContent();
        EXPECT_EQ(Trace(top->FindChild(XMLDefinitions::s_root)),
                  "root{anno_set{} polyline{points=[] group_member_id=2}}");
    }
}

TEST(Serialize2DContent, InsetAndAnnotationSetCarryNoMembership)
{
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    SmartPtr<Document2D> doc = scene->GetDocument2D();
    SmartPtr<Group2D> group = NewGroup(doc->GetGroups());
    SmartPtr<Inset2D> inset = MakeSmart<Inset2D>();
    inset->SetAnchorPosition({3, 4});
    inset->SetBorder({{0, 0}, {2, 0}, {2, 2}});
    inset->SetFocus({{5, 5}, {6, 6}});
    inset->SetLeaderType(Inset2D::LeaderType::Cone);
    inset->SetLeaderWidth(1.5);
    doc->GetAnnoSet()->AppendChild(inset);
    group->AddMember(inset);
    // Both the inset and the annotation set are real members of the group, so the missing ids in
    // the trace come from the writer's rule and not from missing owners.
    group->AddMember(doc->GetAnnoSet());
    // The inset's children do carry theirs.
    SmartPtr<Polyline2D> child = Line({});
    inset->AppendChild(child);
    group->AddMember(child);
    // With the switch on, an inset can write a group node of its own, which would mix a second
    // subject into this trace. Setting it after the figure is built is enough here, as the scene
    // is written below.
    X30Switch x30(false);
    EXPECT_EQ(TraceRoot(scene),
              "root{anno_set{inset{position=(0,0) anchor_position=(3,4) border_points=[(0,0),(2,0),(2,2)] "
              "focus_points=[(5,5),(6,6)] leader_type=2 leader_width=1.5 anno_id_path= "
              "polyline{points=[] group_member_id=2}}}}");
}

TEST(Serialize2DContent, ElementKinds)
{
    struct Case {
        const char* name;
        bool x30;
        std::function<SmartPtr<Element2D>()> make;
        std::string node; // the element's node; "$centerline" and "$label" stand for the kernel's type names
    };
    const Case cases[] = {
        {"bezier path", false,
         [] {
             SmartPtr<BezierPath2D> path = MakeSmart<BezierPath2D>();
             path->SetPoints({{0, 0}, {1, 1}, {2, 1}, {3, 0}});
             path->AppendGeomSourceData(zelhlr::GeomSourceData(1, "f1"));
             // Two sources with different types and ids show that each gets its own entry and that
             // they stay in the order they were appended.
             path->AppendGeomSourceData(zelhlr::GeomSourceData(3, "f2"));
             return SmartPtr<Element2D>(path);
         },
         "bezier_path{points=[(0,0),(1,1),(2,1),(3,0)] geom_source_data_entry{geom_data_type=1 geom_data_id=f1} "
         "geom_source_data_entry{geom_data_type=3 geom_data_id=f2}}"},
        {"arc: axes as three-component vectors, style not stored", false,
         [] {
             SmartPtr<EllipticalArc2D> arc = MakeSmart<EllipticalArc2D>();
             // The axes are given with two components and expected with three: (3,0) becomes
             // (3,0,0) and (0,2) becomes (0,2,0). The pie style is passed so that its absence from
             // the node means something.
             arc->SetArc({1, 2}, {3, 0}, {0, 2}, 0.5, 1.5, EllipticalArc2D::DrawingStyle::Pie);
             arc->AppendGeomSourceData(zelhlr::GeomSourceData(4, "c9"));
             return SmartPtr<Element2D>(arc);
         },
         "arc{center=(1,2) v1=(3,0,0) v2=(0,2,0) start=0.5 end=1.5 geom_source_data_entry{geom_data_type=4 "
         "geom_data_id=c9}}"},
        {"text with alignment while X30 is off", false,
         [] {
             SmartPtr<Text2D> text = MakeSmart<Text2D>();
             text->SetPosition({1, 2});
             text->SetString("Hi");
             text->SetHorizontalAlign(zel2d::HorizontalAlign::Center);
             text->SetVerticalAlign(zel2d::VerticalAlign::Bottom);
             text->SetPrecalcExtents(DBox2D({0, 1}, {4, 3}));
             return SmartPtr<Element2D>(text);
         },
         "text{text_pos=(1,2) text_str=Hi text_halign=1 text_valign=2 text_bbox_min=(0,1) text_bbox_max=(4,3)}"},
        {"text without alignment while X30 is on", true,
         [] {
             SmartPtr<Text2D> text = MakeSmart<Text2D>();
             text->SetPosition({1, 2});
             text->SetString("Hi");
             // The alignment is set although it is not expected in the node. This way the omission
             // is due to the switch and not to an alignment left at its default.
             text->SetHorizontalAlign(zel2d::HorizontalAlign::Center);
             text->SetPrecalcExtents(DBox2D({0, 1}, {4, 3}));
             return SmartPtr<Element2D>(text);
         },
         "text{text_pos=(1,2) text_str=Hi text_bbox_min=(0,1) text_bbox_max=(4,3)}"},
        {"hidden elements are written", false,
         [] {
             SmartPtr<Polyline2D> line = Line({{1, 1}});
             // Contrast with the temporary class, which drops an element: a hidden one is written
             // in full, and nothing in its node marks it as hidden here.
             line->AddClassName(Element2D::HiddenClassName);
             return SmartPtr<Element2D>(line);
         },
         "polyline{points=[(1,1)]}"},
        {"label named by its type name", false,
         [] {
             SmartPtr<Label2D> label = MakeSmart<Label2D>();
             label->SetStickPoint({2, 3});
             label->SetStickPointAlignment(Label2D::StickPointAlignment::MiddleRight);
             label->SetString("A1");
             return SmartPtr<Element2D>(label);
         },
         "$label{label_stick_point=(2,3) label_align=5 label_text=A1}"},
        {"symbol", false,
         [] {
             SmartPtr<Symbol2D> symbol = MakeSmart<Symbol2D>();
             symbol->SetPosition({7, 8});
             symbol->SetIDPath("s1");
             symbol->SetTitle("Weld");
             symbol->SetDescription("Fillet");
             // Only one of the two flags is turned off, so a writer that mixed up use_title and
             // use_description would be caught.
             symbol->SetUseDescription(false);
             return SmartPtr<Element2D>(symbol);
         },
         "symbol{position=(7,8) anno_id_path=s1 title=Weld description=Fillet use_title=true use_description=false}"},
        {"sbom instance without welded ids", false,
         [] {
             return SmartPtr<Element2D>(
                 MakeSmart<SbomInstance2D>(MakeSmart<zelk::illustration::SbomInstance>(Symbol("/asm/p1"))));
         },
         "sbom_instance{instance_id=/asm/p1}"},
        {"sbom instance with welded ids in the set's order", false,
         [] {
             SmartPtr<SbomInstance2D> instance =
                 MakeSmart<SbomInstance2D>(MakeSmart<zelk::illustration::SbomInstance>(Symbol("/asm/p1")));
             // Added in reverse on purpose: p3 goes in first, yet p2 is expected first, so the
             // output follows the order of the set and not the order of the calls.
             instance->AddWeldedIDPath("/asm/p3");
             instance->AddWeldedIDPath("/asm/p2");
             return SmartPtr<Element2D>(instance);
         },
         "sbom_instance{instance_id=/asm/p1 welded_id_list_entry=/asm/p2 welded_id_list_entry=/asm/p3}"},
        // The box its part took in the model, after the welded ids, only when one was recorded.
        {"sbom instance with model extents", false,
         [] {
             SmartPtr<SbomInstance2D> instance =
                 MakeSmart<SbomInstance2D>(MakeSmart<zelk::illustration::SbomInstance>(Symbol("/asm/p1")));
             instance->AddWeldedIDPath("/asm/p2");
             instance->SetModelExtents({-1, 0, 0.5}, {2, 3, 4});
             return SmartPtr<Element2D>(instance);
         },
         "sbom_instance{instance_id=/asm/p1 welded_id_list_entry=/asm/p2 instance_extents_min=(-1,0,0.5) "
         "instance_extents_max=(2,3,4)}"},
        {"sbom instance without a 3D instance", false,
         [] { return SmartPtr<Element2D>(MakeSmart<SbomInstance2D>()); }, "sbom_instance{instance_id=}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X30Switch x30(c.x30);
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        // Appended behind the annotation set that the root already holds, so each expected node
        // follows "anno_set{}".
        scene->GetDocument2D()->GetTree()->AppendChild(c.make());
        std::string node = ReplaceAll(c.node, "$label", Element2D::LabelType.str());
        EXPECT_EQ(TraceRoot(scene), "root{anno_set{} " + node + "}");
    }
}

TEST(Serialize2DContent, StampImageData)
{
    struct Case {
        const char* name;
        SmartPtr<zelk::Image> image;
        // The value carries its own leading space, so an empty string for the absent property
        // leaves no double space in the expected trace.
        const char* imageData; // the "image_data" property, or "" when absent
    };
    SmartPtr<zelk::Image> withData(new zelk::Image);
    // Three bytes of data give the "3b" in the first case. The other two cases expect no property
    // at all, not a count of zero.
    withData->SetImageData(MakeSmart<zelimg::Image>(std::vector<std::uint8_t>{1, 2, 3}, 1, 1));
    const Case cases[] = {
        {"image object with data", withData, " image_data=image:3b"},
        {"no image object", nullptr, ""},
        // An image object that holds nothing is stored as no image, so that readers load the file.
        {"image object without data", SmartPtr<zelk::Image>(new zelk::Image), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        SmartPtr<Stamp2D> stamp = MakeSmart<Stamp2D>();
        stamp->SetStampExtents(DBox2D({0, 0}, {10, 5}));
        stamp->SetImageFilename("logo.png");
        stamp->SetImage(c.image);
        // Only the horizontal flip is set, so the two flip properties differ and cannot be
        // exchanged unnoticed.
        stamp->SetHorFlip(true);
        stamp->SetIDPath("st1");
        stamp->SetDerivedFromSymbol(true);
        stamp->SetTitle("Logo");
        scene->GetDocument2D()->GetAnnoSet()->AppendChild(stamp);
        EXPECT_EQ(TraceRoot(scene), std::string("root{anno_set{stamp_2d{stamp_extents_min=(0,0) stamp_extents_max=(10,5) "
                                                "image_filename=logo.png") +
                                        c.imageData +
                                        " flip_hor=true flip_ver=false anno_id_path=st1 derived_from_symbol=true "
                                        "title=Logo description= use_title=true use_description=true}}}");
    }
}

// Associated elements are stored as descriptions by type and geometry, not as references by id.
// The line gives type_bit=1 with its points and source data; the text gives type_bit=8 with its
// position as a single point.
TEST(Serialize2DContent, AssociatedElementsAreWrittenAsIdentities)
{
    const std::string lineIdentity = "identity{type_bit=1 sbom_id_path= anno_id_path= point_list_entry=(0,0) "
                                     "point_list_entry=(1,0) geom_source_data_entry{geom_data_type=2 geom_data_id=e1}}";
    const std::string textIdentity = "identity{type_bit=8 sbom_id_path= anno_id_path= point_list_entry=(4,4)}";
    struct Case {
        const char* name;
        bool callout;       // else a centerline
        bool associate;     // with the line and the text
        std::string node;   // "$centerline" stands for the kernel's type name
    };
    const Case cases[] = {
        {"callout with associated elements, before its child nodes", true, true,
         "callout{callout_position=(5,6) anchor_positions=[(0,0),(1,0)] anno_id_path=c1 callout_type=3 "
         "associated_elements{" + lineIdentity + " " + textIdentity + "} $label{label_stick_point=(5,6) "
         "label_align=0 label_text=1}}"},
        {"callout without associated elements", true, false,
         "callout{callout_position=(5,6) anchor_positions=[(0,0),(1,0)] anno_id_path=c1 callout_type=3 "
         "$label{label_stick_point=(5,6) label_align=0 label_text=1}}"},
        {"centerline with associated elements", false, true,
         "$centerline{start=(0,1) end=(9,1) show_hidden=true anno_id_path=cl1 associated_elements{" + lineIdentity +
             " " + textIdentity + "}}"},
        {"centerline without associated elements", false, false,
         "$centerline{start=(0,1) end=(9,1) show_hidden=true anno_id_path=cl1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        SmartPtr<Document2D> doc = scene->GetDocument2D();
        // Neither the line nor the text is added to the document. They show up in the trace only
        // through the identities, and in the cases without association they are absent altogether.
        SmartPtr<Polyline2D> line = Line({{0, 0}, {1, 0}});
        line->AppendGeomSourceData(zelhlr::GeomSourceData(2, "e1"));
        SmartPtr<Text2D> text = MakeSmart<Text2D>();
        text->SetPosition({4, 4});
        SmartPtr<Annotation2DX30> annotation;
        if (c.callout) {
            SmartPtr<Callout2D> callout = MakeSmart<Callout2D>();
            callout->SetPosition({5, 6});
            callout->AddAnchorPosition({0, 0});
            callout->AddAnchorPosition({1, 0});
            callout->SetIDPath("c1");
            callout->SetCalloutType(Callout2D::CalloutType::RoundedRectangle);
            SmartPtr<Label2D> label = MakeSmart<Label2D>();
            label->SetStickPoint({5, 6});
            label->SetString("1");
            // The label is a child node, so it has to come after the associated elements, which
            // belong to the callout's own data.
            callout->AppendChild(label);
            annotation = callout;
        } else {
            SmartPtr<Centerline2D> centerline = MakeSmart<Centerline2D>();
            // The end points have a third component that is not written: (0,1,7) comes out as
            // (0,1). A value other than zero makes it visible if it ever slips into the trace.
            centerline->SetStartEnd({0, 1, 7}, {9, 1, 7});
            centerline->SetShowHiddenAsDashed(true);
            centerline->SetIDPath("cl1");
            annotation = centerline;
        }
        if (c.associate)
            annotation->AddAssociatedElements({line, text});
        doc->GetAnnoSet()->AppendChild(annotation);

        // The type names come from the kernel at run time, so the expected strings stay valid if a
        // name changes. Each case uses at least one of the two placeholders, and replacing one
        // that is absent changes nothing.
        std::string node = ReplaceAll(c.node, "$label", Element2D::LabelType.str());
        node = ReplaceAll(node, "$centerline", Element2D::CenterlineType.str());
        EXPECT_EQ(TraceRoot(scene), "root{anno_set{" + node + "}}");
    }
}

// The older annotation element delegates its data to the annotation object. Unlike an inset, it
// does carry its membership, which follows the child nodes as group_member_id=2. Without an object
// the node holds just the child and the membership.
TEST(Serialize2DContent, LegacyAnnotationWritesItsOwnForm)
{
    struct Case {
        const char* name;
        SmartPtr<zelk::Annotation> annotation;
    };
    SmartPtr<zelk::Annotation> callout = MakeSmart<zelk::Annotation>(ConstStrings::zelCallout2D, 12);
    callout->SetPath("a/12");
    callout->SetPosition({3, 3});
    const Case cases[] = {{"with an annotation object", callout}, {"without one", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        SmartPtr<Document2D> doc = scene->GetDocument2D();
        SmartPtr<Annotation2D> element = MakeSmart<Annotation2D>(c.annotation);
        SmartPtr<Group2D> group = NewGroup(doc->GetGroups());
        group->AddMember(element);
        element->AppendChild(Line({}));
        doc->GetAnnoSet()->AppendChild(element);

        // The object's form is whatever its own serialization writes, ahead of the child nodes.
        std::string form;
        if (c.annotation) {
            // The object is serialized on its own into a scratch element, so the test compares
            // against its actual output and need not spell out a format that is owned elsewhere.
            SmartPtr<SerializedContentElement> holder = SerializedContentElement::CreateTopElement("holder");
            c.annotation->Serialize(holder.get());
            // Guards the assumption that the object writes exactly one node; the next line reads
            // entry 0 only and would miss others.
            ASSERT_EQ(holder->GetEntryCount(), 1u);
            form = Trace(holder->GetEntry(0).GetNode()) + " ";
        }
        EXPECT_EQ(TraceRoot(scene), "root{anno_set{annotation{" + form + "polyline{points=[]} group_member_id=2}}}");
    }
}

TEST(Serialize2DContent, TwoWritersNumberTheirGroupsIndependently)
{
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    SmartPtr<Document2D> doc = scene->GetDocument2D();
    SmartPtr<Group2D> group = NewGroup(doc->GetGroups());
    SmartPtr<Polyline2D> line = Line({});
    group->AddMember(line);
    doc->GetTree()->AppendChild(line);

    // Both writers exist before either one visits the scene. A counter shared between them, or ids
    // stored on the groups, would make the second trace start above 1.
    SmartPtr<Serialize2DContent> first = MakeSmart<Serialize2DContent>(true);
    SmartPtr<Serialize2DContent> second = MakeSmart<Serialize2DContent>(true);
    scene->Accept(*first);
    scene->Accept(*second);
    const char* expected = "populated_content{group{group_id=1 group{group_id=2}} root{anno_set{} "
                           "polyline{points=[] group_member_id=2}}}";
    std::set<std::string> skip = kNoIds;
    // The version is left out so that the expected text can be a plain literal.
    skip.insert("content_version");
    EXPECT_EQ(Trace(first->TakeContent().get(), skip), expected);
    EXPECT_EQ(Trace(second->TakeContent().get(), skip), expected);
}

TEST(Serialize2DContent, CopySharesTheTreeAndCopiesTheTable)
{
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    SmartPtr<Document2D> doc = scene->GetDocument2D();
    SmartPtr<Group2D> group = NewGroup(doc->GetGroups());
    SmartPtr<Serialize2DContent> original = MakeSmart<Serialize2DContent>(true);
    scene->Accept(*original);

    // Copied after the scene is written, so there is a filled table and a finished tree to carry
    // over. The assigned writer below covers the same rule for an object that already had a top
    // node.
    SmartPtr<Serialize2DContent> copy = MakeSmart<Serialize2DContent>(*original);
    SmartPtr<Serialize2DContent> assigned = MakeSmart<Serialize2DContent>(true);
    *assigned = *original;
    for (Serialize2DContent* writer : {copy.get(), assigned.get()}) {
        unsigned id = 0;
        bool written = false;
        ASSERT_TRUE(writer->LookupGroup(group, id, written));
        EXPECT_EQ(id, 2u);
        EXPECT_TRUE(written);
    }
    SmartPtr<SerializedContentElement> top = original->TakeContent();
    // Compares pointers, not traces: the copies must hold the same tree, not an equal one. Taking
    // it from the original first also shows that this does not empty the others.
    EXPECT_EQ(copy->TakeContent(), top);
    EXPECT_EQ(assigned->TakeContent(), top);
}

TEST(Serialize2DContent, WriterWithoutTopNodeWritesNothing)
{
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    NewGroup(scene->GetDocument2D()->GetGroups());
    // The scene gets a group and a line so that there is something to write, and the null result
    // comes from the missing top node and not from an empty figure.
    scene->GetDocument2D()->GetTree()->AppendChild(Line({}));
    SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(false);
    scene->Accept(*writer);
    EXPECT_FALSE(writer->TakeContent());
}

TEST(Serialize2DContent, DeepTreesAndGroupsAreWrittenWithoutRecursion)
{
    // Deep enough that one stack frame per level would be likely to overflow a usual stack, so the
    // writer has to walk both elements and groups with its own list of pending work.
    const int depth = 200000;
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    SmartPtr<Document2D> doc = scene->GetDocument2D();
    // Built from the bottom up, so that no insertion has a long chain of ancestors to check.
    SmartPtr<Polyline2D> deepestLine = Line({});
    SmartPtr<Group2D> deepestGroup = NewGroup(nullptr);
    // Ties the two chains together at their far ends, so the id on the deepest line shows that
    // numbering reached the deepest group.
    deepestGroup->AddMember(deepestLine);
    SmartPtr<Polyline2D> line = deepestLine;
    SmartPtr<Group2D> group = deepestGroup;
    for (int i = 1; i < depth; ++i) {
        SmartPtr<Polyline2D> above = Line({});
        above->AppendChild(line);
        line = above;
        SmartPtr<Group2D> outer = NewGroup(nullptr);
        outer->AddMember(group);
        group = outer;
    }
    doc->GetTree()->AppendChild(line);
    doc->GetGroups()->AddMember(group);

    SmartPtr<SerializedContentElement> top = Write(scene);
    int lines = 0;
    const SerializedContentElement* node = top->FindChild(XMLDefinitions::s_root);
    const SerializedContentElement* deepest = nullptr;
    // Follows one polyline child per level with a plain loop. Tracing this tree as text would
    // produce a huge string, so the test counts nodes instead.
    for (node = node ? node->FindChild(XMLDefinitions::s_polyline) : nullptr; node;
         node = node->FindChild(XMLDefinitions::s_polyline)) {
        ++lines;
        deepest = node;
    }
    EXPECT_EQ(lines, depth);
    ASSERT_TRUE(deepest);
    const ContentEntry* member = deepest->FindProperty(XMLDefinitions::s_group_member_id);
    ASSERT_TRUE(member);
    // The container is 1 and the nested groups take 2 onwards from the outside in, so the
    // innermost of 200000 groups has id 200001.
    EXPECT_EQ(member->Get<std::uint32_t>(), static_cast<std::uint32_t>(depth + 1));
    int groups = 0;
    for (node = top->FindChild(XMLDefinitions::s_group); node; node = node->FindChild(XMLDefinitions::s_group))
        ++groups;
    // One more than the depth, because the walk starts at the container's own node.
    EXPECT_EQ(groups, depth + 1);
}
