// The walks of the 2D document model: the node visitor (Visit/EndVisit per node class,
// generated from one list of classes), the element visitor, and the base of every walkable object.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/MemoryPool.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <cstddef>

namespace zelk::illustration2d {

// Every class a node visitor has a Visit/EndVisit slot for. Adding a class here adds its slots,
// its default behaviour and its dispatch; the class itself declares ZEL_NODE_VISITOR_DISPATCH.
#define ZEL_NODE_CLASSES(X)                                                                        \
    X(AnnoSet2D)                                                                                   \
    X(Annotation2D)                                                                                \
    X(BezierPath2D)                                                                                \
    X(Callout2D)                                                                                   \
    X(Caption2D)                                                                                   \
    X(Document2D)                                                                                  \
    X(EllipticalArc2D)                                                                             \
    X(Group2D)                                                                                     \
    X(Inset2D)                                                                                     \
    X(Label2D)                                                                                     \
    X(PageBorder2D)                                                                                \
    X(Polyline2D)                                                                                  \
    X(Root2D)                                                                                      \
    X(SbomInstance2D)                                                                              \
    X(Stamp2D)                                                                                     \
    X(Symbol2D)                                                                                    \
    X(Text2D)                                                                                      \
    X(Centerline2D)

#define ZEL_DECLARE_NODE_CLASS(T) class T;
ZEL_NODE_CLASSES(ZEL_DECLARE_NODE_CLASS)
#undef ZEL_DECLARE_NODE_CLASS

class Element2D;
class Node2D;
class BaseNodeVisitor;
class BaseElementVisitor;
class NodeWalk;
class NodeVisitable;

// Declares, inside a class of ZEL_NODE_CLASSES, the overrides that call the visitor's slots
// for that class; their definitions are generated from the list.
#define ZEL_NODE_VISITOR_DISPATCH                                                                  \
protected:                                                                                         \
    bool _AcceptVisit(BaseNodeVisitor& visitor) override;                                          \
    void _AcceptEndVisit(BaseNodeVisitor& visitor) override;                                       \
                                                                                                   \
public:

// The next object a walk goes to, and a reference to it where the walk must hold one itself: a
// tree node's child needs none, since the references its parent drops while a walk runs are kept
// until the walk ends (Node2D::WalkScope).
struct WalkChild {
    NodeVisitable* node = nullptr;
    SmartPtr<NodeVisitable> held;
};

// An object a walk can reach: tree nodes, groups and documents. It must be held by a SmartPtr
// while it is walked (the walk holds a reference to where it starts and to what it reaches
// outside the tree; the tree keeps its nodes for the walk, see WalkChild). Taken from the kernel's
// memory pool, so that a dropped figure's nodes are freed without work in the system allocator.
class ZEL_EXPORT NodeVisitable : public RefCounted, public MemoryPoolAllocated {
public:
    // Walks a node visitor from this object: Visit, the children when Visit answered true, then
    // EndVisit in every case; iterative. Called from inside a Visit or EndVisit of a walk that is
    // running with the same visitor, it queues this object on that walk instead: queued objects are
    // walked, in call order, before the children and the EndVisit of the node being visited.
    void Accept(BaseNodeVisitor& visitor);
    // Walks an element visitor from this object: Visit, and the children only when it answered
    // true; iterative, with the same queueing rule for calls made from inside a running walk.
    void Accept(BaseElementVisitor& visitor);

protected:
    friend class NodeWalk;
    ~NodeVisitable() override = default;

    // Calls the visitor's Visit slot of the object's class; answers whether to walk its children.
    // The default has no slot and answers true.
    virtual bool _AcceptVisit(BaseNodeVisitor& visitor);
    // Calls the visitor's EndVisit slot of the object's class; the default does nothing.
    virtual void _AcceptEndVisit(BaseNodeVisitor& visitor);
    // Whether a node walk with this visitor leaves the object out entirely (no Visit, no EndVisit).
    virtual bool _SkippedBy(const BaseNodeVisitor& visitor) const;
    // The node-walk child at cursor (which it advances), or empty when there are no more.
    virtual WalkChild _NextNodeWalkChild(std::size_t& cursor, const BaseNodeVisitor& visitor) const = 0;
    // Calls the element visitor's Visit for the object; answers whether to walk its children.
    // The default answers true without a call.
    virtual bool _AcceptElementVisit(BaseElementVisitor& visitor);
    // The element-walk child at cursor (which it advances), or empty when there are no more.
    virtual WalkChild _NextElementWalkChild(std::size_t& cursor, const BaseElementVisitor& visitor) const = 0;

    // A child the walk holds a reference to.
    static WalkChild HeldChild(SmartPtr<NodeVisitable> child)
    {
        NodeVisitable* node = child.get();
        return {node, std::move(child)};
    }
};

// Walks nodes class by class. Each Visit answers whether the node's children are walked; the
// matching EndVisit follows in every case. Visitors of one walk are used by one thread at a time.
class ZEL_EXPORT BaseNodeVisitor : public RefCounted {
public:
    // visitHidden: walk nodes whose IsHidden answers true (otherwise they and their children are
    // left out). visitTemporary: walk elements carrying Element2D::TemporaryClassName (otherwise
    // left out). visitAnnotationContent: walk an inset's content group as its first child.
    BaseNodeVisitor(bool visitHidden, bool visitTemporary, bool visitAnnotationContent);
    // Copies the flags; a copy takes no part in a running walk.
    BaseNodeVisitor(const BaseNodeVisitor& other);
    BaseNodeVisitor& operator=(const BaseNodeVisitor& other);
    ~BaseNodeVisitor() override;

#define ZEL_NODE_VISIT_SLOTS(T)                                                                    \
    virtual bool Visit(const SmartPtr<T>& node);                                                   \
    virtual void EndVisit(const SmartPtr<T>& node);
    // Per class: Visit answers true (walk the children); EndVisit does nothing.
    ZEL_NODE_CLASSES(ZEL_NODE_VISIT_SLOTS)
#undef ZEL_NODE_VISIT_SLOTS

    bool VisitsHidden() const { return m_visit_hidden; }
    bool VisitsTemporary() const { return m_visit_temporary; }
    bool VisitsAnnotationContent() const { return m_visit_annotation_content; }

protected:
    bool m_visit_hidden;
    bool m_visit_temporary;
    bool m_visit_annotation_content;

private:
    friend class NodeWalk;
    NodeWalk* m_walk = nullptr; // the walk running with this visitor, if any
};

// Walks elements. Visit(element) answers whether the walk goes below the element; groups are
// reached only from group walks, or from document walks when visitGroups is set.
class ZEL_EXPORT BaseElementVisitor : public RefCounted {
public:
    // visitGroups: a document's walk also walks its group container (groups and their members)
    // after the element tree.
    explicit BaseElementVisitor(bool visitGroups);
    // Copies the flag; a copy takes no part in a running walk.
    BaseElementVisitor(const BaseElementVisitor& other);
    BaseElementVisitor& operator=(const BaseElementVisitor& other);
    ~BaseElementVisitor() override;

    // Answers whether to walk the element's children; the default answers true.
    virtual bool Visit(const SmartPtr<Element2D>& element);
    // Answers whether to walk the group's members; the default answers true.
    virtual bool Visit(const SmartPtr<Group2D>& group);

    bool VisitsGroups() const { return m_visit_groups; }

protected:
    bool m_visit_groups;

private:
    friend class NodeWalk;
    NodeWalk* m_walk = nullptr; // the walk running with this visitor, if any
};

} // namespace zelk::illustration2d
