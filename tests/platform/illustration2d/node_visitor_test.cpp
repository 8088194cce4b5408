// Walks of the document model: Visit/EndVisit order, children skipped by a false Visit, walk
// flags, element walks, and nodes accepted from inside a running walk.
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/NodeVisitor.h>
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <gtest/gtest.h>

#include <string>

using namespace zelk;
using namespace zelk::illustration2d;

namespace {

// Builds small figures by hand, walks them with visitors that write into a string, a vector or a
// counter, and compares the whole result, so that a wrong order, a missing node and a repeated one
// all fail the same check. TraceVisitor serves the node walks, where a node gets a Visit and a
// later EndVisit; the element walks use small local visitors with a Visit alone. The Label
// overloads turn nodes into the words of the expected texts. The last two tests also compare the
// count of live nodes before and after, to show that a walk frees what its visitor removed.
std::string Label(const SmartPtr<Element2D>& e)
{
    return e->GetAnnotationIDPath().empty() ? e->GetTypeName().str() : e->GetAnnotationIDPath().str();
}
template <class T> std::string Label(const SmartPtr<T>& n)
{
    // The branch is taken at compile time because a group or a document does not convert to an
    // Element2D pointer. The explicit conversion selects the plain overload above instead of this
    // template again. A type that is neither an element nor Group2D is labelled "document".
    if constexpr (std::is_base_of_v<Element2D, T>)
        return Label(SmartPtr<Element2D>(n));
    else
        return std::is_same_v<T, Group2D> ? "group" : "document";
}

// Records "<name" for Visit and ">name" for EndVisit; answers false for nodes in `stop`, and
// accepts the member groups of each group from inside Visit(Group2D), as the content writer does.
class TraceVisitor : public BaseNodeVisitor {
public:
    // By default hidden elements are walked and the content of insets is not, so a test names a
    // flag only when it is the thing under test.
    TraceVisitor(bool visitHidden = true, bool visitContent = false) : BaseNodeVisitor(visitHidden, true, visitContent) {}

// Defines one Visit and EndVisit pair for a node class, so that Label and OnVisit receive the
// static type and can choose by it. The name goes into the trace before OnVisit runs: a node that
// answers false is still recorded, and groups accepted inside OnVisit appear after their parent's
// opening mark.
#define ZEL_TRACE(T)                                                                               \
    bool Visit(const SmartPtr<T>& n) override                                                      \
    {                                                                                              \
        trace += "<" + Label(n) + "|";                                                             \
        return OnVisit(n);                                                                         \
    }                                                                                              \
    void EndVisit(const SmartPtr<T>& n) override { trace += ">" + Label(n) + "|"; }
    ZEL_NODE_CLASSES(ZEL_TRACE)
#undef ZEL_TRACE

    template <class T> bool OnVisit(const SmartPtr<T>& n)
    {
        // Only a group can be iterated for members, so this block must not be compiled for the
        // other types.
        if constexpr (std::is_same_v<T, Group2D>) {
            if (reentrantGroups) {
                // Members can be elements as well as groups; the cast gives null for an element,
                // which is passed over.
                for (const auto& member : *n)
                    if (auto* g = dynamic_cast<Group2D*>(member.get()))
                        g->Accept(*this);
                // The member groups have been accepted by hand. Answering true would let the walk
                // go to them a second time.
                return false;
            }
        }
        // While stop is unset no element is refused. Without that first test an element with no
        // annotation path, such as the root, would equal the unset stop and lose its children.
        if constexpr (std::is_base_of_v<Element2D, T>)
            return stop.empty() || stop != n->GetAnnotationIDPath();
        return true;
    }

    std::string trace;
    // Compared with the annotation path of elements only; groups and documents cannot be stopped
    // this way.
    Symbol stop;
    bool reentrantGroups = false;
};

// The name is stored as the annotation path, which Label prints and which the visitors compare to
// pick out a node. The polyline has no parent until the caller appends it.
SmartPtr<Polyline2D> Line(const char* name)
{
    auto p = MakeSmart<Polyline2D>();
    p->SetAnnotationIDPath(Symbol(name));
    return p;
}

} // namespace

TEST(NodeVisitor, WalkOrderAndSkippedChildren)
{
    // A root made on its own starts with no children, so the traces hold only what is appended
    // here. The root of a Document2D already has three.
    auto root = MakeSmart<Root2D>();
    auto a = Line("a"), b = Line("b"), c = Line("c"), d = Line("d");
    root->AppendChild(a);
    a->AppendChild(b);
    a->AppendChild(c);
    root->AppendChild(d);
    struct Case {
        const char* name;
        const char* stop;
        const char* expected;
    };
    // Stopping at b gives the same text as the full walk: b has no children to lose, and its
    // sibling c is still visited, so a false Visit cuts one branch and does not end the walk.
    const Case cases[] = {
        {"full walk", "", "<root|<a|<b|>b|<c|>c|>a|<d|>d|>root|"},
        // A false Visit keeps the children out but still gets its EndVisit.
        {"stop at a", "a", "<root|<a|>a|<d|>d|>root|"},
        {"stop at leaf", "b", "<root|<a|<b|>b|<c|>c|>a|<d|>d|>root|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new visitor for each case, because the trace is only ever appended to.
        TraceVisitor v;
        v.stop = Symbol(c.stop);
        root->Accept(v);
        EXPECT_EQ(v.trace, c.expected);
    }
}

TEST(NodeVisitor, HiddenAndTemporaryFlags)
{
    auto root = MakeSmart<Root2D>();
    auto a = Line("a"), b = Line("b"), t = Line("t");
    root->AppendChild(a);
    a->AppendChild(b);
    root->AppendChild(t);
    // Only a is marked hidden. Its child b has no mark of its own and still disappears from the
    // visible walk together with a.
    a->AddClassName(Element2D::HiddenClassName);
    t->AddClassName(Element2D::TemporaryClassName);
    TraceVisitor all(true);
    root->Accept(all);
    EXPECT_EQ(all.trace, "<root|<a|<b|>b|>a|<t|>t|>root|");
    TraceVisitor visible(false);
    root->Accept(visible);
    // A hidden element left out by the flag gets neither Visit nor EndVisit, unlike one whose
    // Visit answers false.
    EXPECT_EQ(visible.trace, "<root|<t|>t|>root|");
    struct NoTemporary : TraceVisitor {
        // TraceVisitor's constructor has no parameter for temporary nodes, so the flag is cleared
        // once the base is built.
        NoTemporary() { m_visit_temporary = false; }
    } noTemp;
    root->Accept(noTemp);
    EXPECT_EQ(noTemp.trace, "<root|<a|<b|>b|>a|>root|");
}

TEST(NodeVisitor, DocumentWalkAndReentrantGroupAccept)
{
    auto scene = MakeSmart<Scene2D>();
    auto doc = scene->GetDocument2D();
    auto factory = Kernel2D::GetSingleton()->GetKernelFactory();
    // The groups form container{g1{g2}, third}, hence four opening marks in the trace, with the
    // first three nested.
    auto g1 = factory->CreateGroup2D(doc->GetGroups());
    auto g2 = factory->CreateGroup2D(g1);
    factory->CreateGroup2D(doc->GetGroups());
    g1->AddMember(Line("m")); // elements are not walked through groups
    doc->GetTree()->AppendChild(Line("x"));

    TraceVisitor plain;
    scene->Accept(plain);
    // Groups are walked before the element tree, and x comes after the three children the
    // document's root already had. The scene leaves no mark of its own.
    EXPECT_EQ(plain.trace, "<document|<group|<group|<group|>group|>group|<group|>group|>group|"
                           "<root|<anno_set|>anno_set|<caption|>caption|<page_border|>page_border|<x|>x|>root|"
                           ">document|");

    // Groups accepted from inside Visit(Group2D) are walked before that group's EndVisit.
    TraceVisitor reentrant;
    reentrant.reentrantGroups = true;
    scene->Accept(reentrant);
    EXPECT_EQ(reentrant.trace, plain.trace);
}

TEST(NodeVisitor, ReentrantAcceptsRunInCallOrderBeforeChildren)
{
    auto root = MakeSmart<Root2D>();
    auto a = Line("a"), extra1 = Line("e1"), extra2 = Line("e2");
    root->AppendChild(a);
    extra1->AppendChild(Line("e1c"));
    struct Reentrant : TraceVisitor {
        // Neither polyline is attached to the root, so they enter the trace only through the
        // Accept calls below.
        SmartPtr<Polyline2D> first, second;
        using TraceVisitor::Visit;
        bool Visit(const SmartPtr<Root2D>& r) override
        {
            // Records the root before anything is accepted. Its answer is dropped, since this
            // Visit returns true itself to let the walk go on to a.
            TraceVisitor::Visit(r);
            first->Accept(*this);
            second->Accept(*this);
            return true;
        }
        void EndVisit(const SmartPtr<Polyline2D>& p) override
        {
            TraceVisitor::EndVisit(p);
            // Holds for e1 alone. Accepting e2 at the end of every polyline would accept it again
            // from its own EndVisit, without end.
            if (p == first)
                second->Accept(*this); // accepted during an EndVisit: walked right after it
        }
    } v;
    v.first = extra1;
    v.second = extra2;
    root->Accept(v);
    // The first e2 pair comes from the Accept in e1's EndVisit, the second from the one in the
    // root's Visit. Both precede a, the root's real child.
    EXPECT_EQ(v.trace, "<root|<e1|<e1c|>e1c|>e1|<e2|>e2|<e2|>e2|<a|>a|>root|");
}

TEST(NodeVisitor, ReentrantAcceptOfDeepChainDoesNotRecurse)
{
    // Each group's Visit accepts its only member group: a chain 200000 deep.
    auto top = MakeSmart<Group2D>();
    // Moves down the chain as it grows. Each group is kept alive by its membership in the one
    // above, so letting go of the previous handle frees nothing.
    SmartPtr<Group2D> g = top;
    for (int i = 0; i < 200000; ++i) {
        auto next = MakeSmart<Group2D>();
        g->AddMember(next);
        g = next;
    }
    TraceVisitor v;
    v.reentrantGroups = true;
    top->Accept(v);
    // The top and its 200000 descendants give 200001 groups. Each adds 7 characters on opening and
    // 7 on closing, 2800014 in all.
    EXPECT_EQ(v.trace.size(), 200001u * (std::string("<group|").size() + std::string(">group|").size()));
    // Two openings in a row show that the second group starts inside the first; groups walked side
    // by side would begin with an opening and a closing.
    EXPECT_EQ(v.trace.substr(0, 14), "<group|<group|");
}

TEST(NodeVisitor, InsetContentWalkedWhenAsked)
{
    auto inset = MakeSmart<Inset2D>();
    // The path set here is the one GetAnnotationIDPath answers, as the label "in" in the traces
    // shows.
    inset->SetIDPath(Symbol("in"));
    auto shown = Line("shown");
    inset->AddContent(shown);
    inset->AppendChild(Line("child"));
    TraceVisitor without(true, false);
    inset->Accept(without);
    EXPECT_EQ(without.trace, "<in|<child|>child|>in|");
    TraceVisitor with(true, true);
    inset->Accept(with);
    // The content appears as a single group ahead of the children. The polyline "shown" is a
    // member of it and leaves no mark, because a node walk does not enter the elements of a group.
    EXPECT_EQ(with.trace, "<in|<group|>group|<child|>child|>in|");
}

TEST(ElementVisitor, GoesBelowOnlyOnTrueAndGathers)
{
    auto doc = MakeSmart<Document2D>();
    auto a = Line("a"), b = Line("b");
    auto text = MakeSmart<Text2D>();
    doc->GetTree()->AppendChild(a);
    a->AppendChild(b);
    b->AppendChild(text);
    struct Trace : BaseElementVisitor {
        Trace() : BaseElementVisitor(false) {}
        using BaseElementVisitor::Visit;
        bool Visit(const SmartPtr<Element2D>& e) override
        {
            trace += Label(e) + "|";
            // The element is recorded before the answer, so b is in the trace while the text below
            // it is not.
            return Label(e) != "b";
        }
        std::string trace;
    } v;
    doc->Accept(v);
    EXPECT_EQ(v.trace, "root|anno_set|caption|page_border|a|b|");

    std::vector<SmartPtr<Element2D>> gathered;
    // The two type bits are combined, so an element of either type is gathered.
    GatherElementsVisitor texts(gathered, Element2D::TextTypeBit | Element2D::PolylineTypeBit);
    a->Accept(texts);
    // The walk includes its starting element: a, b and the text, in that order, which puts the
    // text at index 2.
    ASSERT_EQ(gathered.size(), 3u);
    EXPECT_EQ(gathered[2], text);
    gathered.clear();
    GatherElementsVisitor all(gathered);
    doc->Accept(all);
    // With no type mask everything is gathered: the root, its three built-in children, a, b and
    // the text.
    EXPECT_EQ(gathered.size(), 7u);
}

TEST(ElementVisitor, GroupsOnlyWhenAsked)
{
    auto doc = MakeSmart<Document2D>();
    auto member = Line("member");
    auto group = Kernel2D::GetSingleton()->GetKernelFactory()->CreateGroup2D(doc->GetGroups());
    // The member is in no tree, so only a walk that enters groups can reach it.
    group->AddMember(member);
    struct Count : BaseElementVisitor {
        explicit Count(bool groups) : BaseElementVisitor(groups) {}
        bool Visit(const SmartPtr<Element2D>& e) override
        {
            // Adds 1 for the member and 0 for the document's own elements, which are visited as
            // well.
            elements += e->GetAnnotationIDPath() == Symbol("member");
            return true;
        }
        bool Visit(const SmartPtr<Group2D>&) override
        {
            ++groups;
            return true;
        }
        int elements = 0, groups = 0;
    };
    Count treeOnly(false);
    doc->Accept(treeOnly);
    EXPECT_EQ(treeOnly.elements, 0);
    EXPECT_EQ(treeOnly.groups, 0);
    Count withGroups(true);
    doc->Accept(withGroups);
    // Unlike a node walk, an element walk that goes into groups also visits their member elements.
    EXPECT_EQ(withGroups.elements, 1);
    EXPECT_EQ(withGroups.groups, 2); // the container and its member group
}

// A walk counts no reference to the tree nodes it goes through: their parents' references are
// kept while it runs. A node that its visitor takes out of the figure, in any way that drops the
// references to it, must live through its visit, its children and EndVisit, and go when the walk
// ends. Under the address sanitizer a node freed too early fails here.
TEST(NodeVisitor, NodeTakenOutOfTheFigureDuringItsVisitLivesUntilTheWalkEnds)
{
    struct Case {
        const char* name;
        void (*takeOut)(Element2D& visited);
    };
    const Case cases[] = {
        {"removed from its parent", [](Element2D& e) { e.GetParent()->RemoveChild(&e); }},
        {"its parent's children all removed", [](Element2D& e) { e.GetParent()->RemoveAllChildren(); }},
        {"moved below a node that is then dropped",
         [](Element2D& e) {
             // The only owner of this polyline is the lambda, so it is dropped on return, right in
             // the middle of the visit.
             auto temporary = MakeSmart<Polyline2D>();
             temporary->AppendChild(SmartPtr<Node2D>(&e));
         }},
        {"removed in a walk of its own, inside the visit",
         [](Element2D& e) {
             struct Remove : BaseElementVisitor {
                 Remove() : BaseElementVisitor(false) {}
                 using BaseElementVisitor::Visit;
                 bool Visit(const SmartPtr<Element2D>& inner) override
                 {
                     if (inner->GetAnnotationIDPath() == Symbol("taken"))
                         inner->GetParent()->RemoveChild(inner.get());
                     return true;
                 }
             } inner;
             // Starts a second walk from the parent while the outer one is still inside this node.
             // It has its own visitor, so the outer trace is untouched.
             e.GetParent()->Accept(inner);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the document exists, so that the comparison after the block covers the
        // document's own nodes too.
        const std::size_t before = Node2D::GetLiveCount();
        {
            auto doc = MakeSmart<Document2D>();
            auto holder = Line("holder");
            doc->GetTree()->AppendChild(holder);
            holder->AppendChild(Line("kept"));
            auto taken = Line("taken");
            holder->AppendChild(taken);
            taken->AppendChild(Line("below"));
            // A local reference would keep the node alive by itself and the test would prove
            // nothing about the walk.
            holder.reset();
            taken.reset(); // the figure holds the only references now

            struct TakeOut : BaseElementVisitor {
                explicit TakeOut(const Case& c) : BaseElementVisitor(false), c(c) {}
                using BaseElementVisitor::Visit;
                bool Visit(const SmartPtr<Element2D>& e) override
                {
                    const std::string label = Label(e);
                    if (label == "taken")
                        c.takeOut(*e);
                    // The children are counted after the node was taken out: 1 for "taken" shows
                    // that its own child is still attached.
                    trace += label + ":" + std::to_string(e->GetChildren().size()) + "|";
                    return true;
                }
                const Case& c;
                std::string trace;
            } visitor(c);
            doc->Accept(visitor);
            // The root counts its three built-in children and the holder. The holder shows 2
            // because it is visited before "taken" is removed.
            EXPECT_EQ(visitor.trace, "root:4|anno_set:0|caption:0|page_border:0|holder:2|kept:0|taken:1|below:0|");
        }
        EXPECT_EQ(Node2D::GetLiveCount(), before);
    }
}

// The same for a node walk, whose EndVisit comes after the children.
TEST(NodeVisitor, NodeRemovedDuringItsVisitIsEndVisitedAndFreedAfterTheWalk)
{
    const std::size_t before = Node2D::GetLiveCount();
    {
        auto doc = MakeSmart<Document2D>();
        auto taken = Line("taken");
        taken->AppendChild(Line("under"));
        doc->GetTree()->AppendChild(taken);
        taken.reset();
        struct Remove : TraceVisitor {
            bool Visit(const SmartPtr<Polyline2D>& n) override
            {
                // Removal comes before the recording, so the label and the rest of the visit
                // already work on a node outside the figure.
                if (n->GetAnnotationIDPath() == Symbol("taken"))
                    n->GetParent()->RemoveChild(n.get());
                return TraceVisitor::Visit(n);
            }
        } nodes;
        // Counts the finished figure, including "taken" and "under", the two nodes the walk must
        // release.
        const std::size_t beforeWalk = Node2D::GetLiveCount();
        doc->GetTree()->Accept(nodes);
        // Both gone when the walk is over, not kept any longer.
        EXPECT_EQ(Node2D::GetLiveCount(), beforeWalk - 2);
        // Only a part of the trace is searched for, since the root and its built-in children
        // surround it.
        EXPECT_NE(nodes.trace.find("<taken|<under|>under|>taken|"), std::string::npos) << nodes.trace;
        EXPECT_EQ(doc->GetTree()->GetChildren().size(), 3u);
    }
    EXPECT_EQ(Node2D::GetLiveCount(), before);
}
