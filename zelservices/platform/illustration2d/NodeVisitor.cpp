/*
 * Runs visitors over the 2D node tree with a loop and an explicit stack in place of recursion.
 * Accept either starts a NodeWalk or, when the visitor is already walking, queues the node on that
 * walk through the visitor's m_walk. The loop dispatches through the node's virtual accept methods
 * to the visitor overload for its class, whose answer decides whether the children follow. Default
 * overloads answer true, so a visitor overrides only those it cares about.
 */
#include <zelservices/platform/illustration2d/NodeVisitor.h>

#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>

#include <vector>

namespace zelk::illustration2d {

// One running walk. Frames form an explicit stack, so the machine stack stays flat whatever
// the depth; nodes accepted from inside a callback are queued on the frame being visited. A
// frame holds a reference to its object only where the object's parent does not keep one for
// the walk (WalkChild): the walk runs in a Node2D::WalkScope.
class NodeWalk {
public:
    // A frame passes through fixed stages: visited once, then its queued nodes, then its children,
    // then popped.
    struct Frame {
        NodeVisitable* node = nullptr; // null for a frame that only walks queued nodes
        SmartPtr<NodeVisitable> held;
        std::vector<SmartPtr<NodeVisitable>> queued;
        std::size_t queued_next = 0;
        std::size_t cursor = 0;
        bool started = false;
        bool walk_children = false;
    };

    // Node walks: Visit, queued nodes, children, EndVisit.
    struct NodePolicy {
        using Visitor = BaseNodeVisitor;
        static bool Skipped(NodeVisitable& n, const Visitor& v) { return n._SkippedBy(v); }
        static bool Visit(NodeVisitable& n, Visitor& v) { return n._AcceptVisit(v); }
        static void EndVisit(NodeVisitable& n, Visitor& v) { n._AcceptEndVisit(v); }
        static WalkChild Next(const NodeVisitable& n, std::size_t& cursor, const Visitor& v)
        {
            return n._NextNodeWalkChild(cursor, v);
        }
    };
    // Element walks: Visit, queued nodes, children.
    struct ElementPolicy {
        using Visitor = BaseElementVisitor;
        // Element walks filter nothing here, so hidden and temporary nodes are reached unless the
        // node's own child step leaves them out.
        static bool Skipped(NodeVisitable&, const Visitor&) { return false; }
        static bool Visit(NodeVisitable& n, Visitor& v) { return n._AcceptElementVisit(v); }
        static void EndVisit(NodeVisitable&, Visitor&) {}
        static WalkChild Next(const NodeVisitable& n, std::size_t& cursor, const Visitor& v)
        {
            return n._NextElementWalkChild(cursor, v);
        }
    };

    // Queues node on the frame whose callback is running.
    void Queue(NodeVisitable* node)
    {
        // The reference keeps a queued node alive until its turn, even if the callback drops its
        // own pointer.
        SmartPtr<NodeVisitable> held(node);
        // During EndVisit the node's frame is already popped, so its requests are gathered
        // separately and become a frame of their own afterwards.
        if (m_after_end_visit)
            m_after_end.push_back(std::move(held));
        else if (m_queue_frame < m_frames.size())
            m_frames[m_queue_frame].queued.push_back(std::move(held));
    }

    // Queues start on the visitor's running walk, or runs a new walk from it.
    template <class Policy> static void Enter(typename Policy::Visitor& visitor, NodeVisitable* start)
    {
        // Inside a callback, Accept therefore returns before the node has been visited; a callback
        // must not rely on results from it yet.
        if (visitor.m_walk)
            visitor.m_walk->Queue(start);
        else
            Run<Policy>(visitor, start);
    }

    template <class Policy> static void Run(typename Policy::Visitor& visitor, NodeVisitable* start)
    {
        // Declared first so that it ends last: the nodes it keeps are released only after the
        // walk's frames are gone.
        Node2D::WalkScope scope;
        NodeWalk walk;
        // Clears m_walk even when a callback throws; otherwise a later Accept would queue onto a
        // destroyed walk.
        struct Guard {
            typename Policy::Visitor& v;
            ~Guard() { v.m_walk = nullptr; }
        } guard{visitor};
        visitor.m_walk = &walk;
        walk.Push<Policy>(NodeVisitable::HeldChild(SmartPtr<NodeVisitable>(start)), visitor);
        while (!walk.m_frames.empty()) {
            const std::size_t top = walk.m_frames.size() - 1;
            // A push may reallocate the stack and invalidate this reference, so each push below is
            // followed by continue or ends the pass.
            Frame& frame = walk.m_frames[top];
            if (!frame.started) {
                frame.started = true;
                if (frame.node) {
                    // Directs any Accept made by the coming callback to this frame.
                    walk.m_queue_frame = top;
                    // Callbacks may queue onto this frame but never resize the frame stack.
                    const bool go = Policy::Visit(*frame.node, visitor);
                    // Answering false skips the children only; queued nodes are still walked and
                    // EndVisit is still called.
                    walk.m_frames[top].walk_children = go;
                }
                continue;
            }
            // Queued nodes go before children, each with its whole subtree. If Visit queues A and
            // B on a node with child C, the order is A, B, C, then the node's EndVisit.
            if (frame.queued_next < frame.queued.size()) {
                SmartPtr<NodeVisitable> next = frame.queued[frame.queued_next++];
                walk.Push<Policy>(NodeVisitable::HeldChild(std::move(next)), visitor);
                continue;
            }
            if (frame.walk_children) {
                // The cursor moves on even if Push skips the child, so the next pass asks for the
                // following one.
                WalkChild child = Policy::Next(*frame.node, frame.cursor, visitor);
                if (child.node) {
                    walk.Push<Policy>(std::move(child), visitor);
                    continue;
                }
                frame.walk_children = false;
            }
            // Node and reference are taken out before the pop destroys the frame; the reference
            // then keeps the node alive through EndVisit.
            NodeVisitable* const done = frame.node;
            const SmartPtr<NodeVisitable> held = std::move(frame.held);
            walk.m_frames.pop_back();
            if (done) {
                walk.m_after_end_visit = true;
                Policy::EndVisit(*done, visitor);
                walk.m_after_end_visit = false;
                if (!walk.m_after_end.empty()) {
                    // This frame has no node and counts as started, so it gets no Visit, children
                    // or EndVisit. Its nodes run before the walk returns to the parent: if child A
                    // queues X in its EndVisit, X comes before A's next sibling.
                    Frame list;
                    list.started = true;
                    list.queued = std::move(walk.m_after_end);
                    walk.m_after_end.clear();
                    walk.m_frames.push_back(std::move(list));
                }
            }
        }
    }

private:
    template <class Policy> void Push(WalkChild child, const typename Policy::Visitor& visitor)
    {
        // A skipped node gets no frame, so its subtree and its EndVisit are skipped with it; a
        // skipped start node ends the walk at once.
        if (!child.node || Policy::Skipped(*child.node, visitor))
            return;
        Frame frame;
        frame.node = child.node;
        frame.held = std::move(child.held);
        m_frames.push_back(std::move(frame));
    }

    std::vector<Frame> m_frames;
    std::size_t m_queue_frame = 0;
    bool m_after_end_visit = false;
    std::vector<SmartPtr<NodeVisitable>> m_after_end;
};

// Only a walk of the same visitor is joined; a callback that passes a different, idle visitor runs
// a complete nested walk before returning.
void NodeVisitable::Accept(BaseNodeVisitor& visitor) { NodeWalk::Enter<NodeWalk::NodePolicy>(visitor, this); }

void NodeVisitable::Accept(BaseElementVisitor& visitor) { NodeWalk::Enter<NodeWalk::ElementPolicy>(visitor, this); }

// Classes without their own dispatch are walked through silently: no visitor callback, but their
// children are still reached.
bool NodeVisitable::_AcceptVisit(BaseNodeVisitor&) { return true; }
void NodeVisitable::_AcceptEndVisit(BaseNodeVisitor&) {}
bool NodeVisitable::_SkippedBy(const BaseNodeVisitor&) const { return false; }
bool NodeVisitable::_AcceptElementVisit(BaseElementVisitor&) { return true; }

// The walk keeps the node alive while it is visited (NodeWalk), so the visitor gets it without a count.
#define ZEL_DEFINE_DISPATCH(T)                                                                     \
    bool T::_AcceptVisit(BaseNodeVisitor& visitor) { return visitor.Visit(BorrowedPtr<T>(this).get()); } \
    void T::_AcceptEndVisit(BaseNodeVisitor& visitor) { visitor.EndVisit(BorrowedPtr<T>(this).get()); }
// The overload is chosen by the exact listed class. A visitor that handles only a base class is
// not called for a derived class with its own entry, since the default slots do not forward.
ZEL_NODE_CLASSES(ZEL_DEFINE_DISPATCH)
#undef ZEL_DEFINE_DISPATCH

BaseNodeVisitor::BaseNodeVisitor(bool visitHidden, bool visitTemporary, bool visitAnnotationContent)
    : m_visit_hidden(visitHidden), m_visit_temporary(visitTemporary), m_visit_annotation_content(visitAnnotationContent)
{
}

// The running walk is not copied, so a copy made inside a callback does not queue onto the
// original's walk.
BaseNodeVisitor::BaseNodeVisitor(const BaseNodeVisitor& other)
    : RefCounted(other), m_visit_hidden(other.m_visit_hidden), m_visit_temporary(other.m_visit_temporary),
      m_visit_annotation_content(other.m_visit_annotation_content)
{
}

BaseNodeVisitor& BaseNodeVisitor::operator=(const BaseNodeVisitor& other)
{
    // m_walk is left alone, so assigning to a visitor in mid-walk changes its options without
    // detaching it from that walk.
    m_visit_hidden = other.m_visit_hidden;
    m_visit_temporary = other.m_visit_temporary;
    m_visit_annotation_content = other.m_visit_annotation_content;
    return *this;
}

BaseNodeVisitor::~BaseNodeVisitor() = default;

#define ZEL_DEFINE_SLOTS(T)                                                                        \
    bool BaseNodeVisitor::Visit(const SmartPtr<T>&) { return true; }                               \
    void BaseNodeVisitor::EndVisit(const SmartPtr<T>&) {}
ZEL_NODE_CLASSES(ZEL_DEFINE_SLOTS)
#undef ZEL_DEFINE_SLOTS

BaseElementVisitor::BaseElementVisitor(bool visitGroups) : m_visit_groups(visitGroups) {}

BaseElementVisitor::BaseElementVisitor(const BaseElementVisitor& other)
    : RefCounted(other), m_visit_groups(other.m_visit_groups)
{
}

BaseElementVisitor& BaseElementVisitor::operator=(const BaseElementVisitor& other)
{
    m_visit_groups = other.m_visit_groups;
    return *this;
}

BaseElementVisitor::~BaseElementVisitor() = default;

bool BaseElementVisitor::Visit(const SmartPtr<Element2D>&) { return true; }
// Answers on its own without calling the Element2D overload, so overriding that one does not
// change this answer.
bool BaseElementVisitor::Visit(const SmartPtr<Group2D>&) { return true; }

} // namespace zelk::illustration2d
