// Node2D: a node of the 2D element tree. A node owns its children, in order; its link to its
// parent does not own. Destroying a tree of any depth does not recurse.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/NodeVisitor.h>
#include <zelservices/platform/services/MemoryPool.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/ThreadCount.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelk::illustration2d {

class Element2D;

// A node of the element tree: owns its children in order; its parent link does not own.
class ZEL_EXPORT Node2D : public NodeVisitable {
public:
    // Child lists come from the pool, as nodes do: a dropped tree frees them without work in the
    // system allocator.
    using ChildList = std::vector<SmartPtr<Node2D>, PoolAllocator<SmartPtr<Node2D>>>;
    using ChildIterator = ChildList::const_iterator;

    Node2D();
    Node2D(const Node2D&) = delete;
    Node2D& operator=(const Node2D&) = delete;

    // The parent node (not owned), or null for a node outside any tree or at its top.
    Node2D* GetParent() const { return m_parent; }
    // Appends child as the last child and takes a reference to it; a child that has a parent is
    // first detached from it. Answers false (changing nothing) for an empty child, this node, or
    // a node this node lies below (which would make a cycle).
    bool AppendChild(const SmartPtr<Node2D>& child);
    // Inserts child before position index (clamped to the child count), as AppendChild does.
    bool InsertChild(std::size_t index, const SmartPtr<Node2D>& child);
    // Makes room for that many more children, so that appending them allocates once.
    void ReserveChildren(std::size_t more) { m_children.reserve(m_children.size() + more); }
    // Detaches child and drops this node's reference; false when it is not a child of this node.
    bool RemoveChild(const SmartPtr<Node2D>& child);
    bool RemoveChild(Node2D* child);
    // Detaches and drops every child.
    void RemoveAllChildren();
    // Detaches every child and hands the list over (the references move to the caller).
    ChildList TakeChildren();

    std::span<const SmartPtr<Node2D>> GetChildren() const { return m_children; }
    ChildIterator BeginChild() const { return m_children.begin(); }
    ChildIterator EndChild() const { return m_children.end(); }
    std::size_t GetChildCount() const { return m_children.size(); }
    // The child at index, or empty past the end.
    SmartPtr<Node2D> GetChild(std::size_t index) const;
    // Position of child among the children, or GetChildCount() when it is not one.
    std::size_t IndexOfChild(const Node2D* child) const;
    // Whether this node lies (strictly) below ancestor.
    bool IsDescendantOf(const Node2D* ancestor) const;

    // Whether the node is hidden; a plain node never is (elements: Element2D::HiddenClassName).
    virtual bool IsHidden() const { return false; }
    // This node as an element, or null for a node that is not one.
    virtual Element2D* AsElement() { return nullptr; }
    virtual const Element2D* AsElement() const { return nullptr; }

    // Nodes alive in the process (to check that dropped trees are freed).
    static std::size_t GetLiveCount() { return static_cast<std::size_t>(s_live.Read()); }

    // While one lives, the references that nodes drop to their children on this thread (a child
    // removed, the children taken, a node freed) are kept, and dropped when the last scope of the
    // thread ends. A walk runs in one: so a node it is in stays alive whatever its visitor changes
    // in the tree, without the walk counting a reference to every node it goes through.
    class ZEL_EXPORT WalkScope {
    public:
        WalkScope();
        WalkScope(const WalkScope&) = delete;
        WalkScope& operator=(const WalkScope&) = delete;
        ~WalkScope();
    };

protected:
    // Detaches the children and frees those only this node held, without recursing.
    ~Node2D() override;

    WalkChild _NextNodeWalkChild(std::size_t& cursor, const BaseNodeVisitor& visitor) const override;
    WalkChild _NextElementWalkChild(std::size_t& cursor, const BaseElementVisitor& visitor) const override;
    bool _SkippedBy(const BaseNodeVisitor& visitor) const override;

    // Counts structural changes of any tree; nodes use it to know when cached answers about
    // their ancestors are stale.
    static std::uint64_t _StructureGeneration() { return s_generation.load(std::memory_order_relaxed); }
    static void _BumpStructureGeneration() { s_generation.fetch_add(1, std::memory_order_relaxed); }

private:
    bool Attach(std::size_t index, const SmartPtr<Node2D>& child);
    // Both walks' next child: every child, in order.
    WalkChild NextWalkChild(std::size_t& cursor) const;
    // Asks the processor for what a walk reads of the children it comes to after cursor.
    void PrefetchChildren(std::size_t cursor) const;
    // Keeps the references until the thread's walks end (WalkScope), when one runs; answers
    // whether it kept them (otherwise the caller drops them).
    static bool KeepWhileWalking(SmartPtr<Node2D>& child);
    static bool KeepWhileWalking(ChildList& children);
    // Keeps a second reference to each while a walk runs (the caller may drop its own).
    static void AlsoKeepWhileWalking(const ChildList& children);

    Node2D* m_parent = nullptr;
    ChildList m_children;

    static constexpr ThreadCount s_live{ThreadCountSlot::Nodes};
    static inline std::atomic<std::uint64_t> s_generation{1};
};

} // namespace zelk::illustration2d
