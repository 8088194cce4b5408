#include <zelservices/platform/illustration2d/Node2D.h>

#include <zelservices/platform/illustration2d/Element2D.h>

#include <zelservices/platform/services/ThreadLocal.h>
#include <zelservices/platform/illustration2d/NodeFetch.h>
#include <zelservices/platform/services/ReferenceList.h>

#include <algorithm>

namespace zelk::illustration2d {

namespace {

// The walks running on this thread. Apart from the list, and of a type without a destructor: the
// nodes of static objects are freed after the thread's own objects at exit, and ask for it then.
thread_local unsigned t_walks = 0;
// The references kept for them; only touched while a walk runs.
thread_local std::vector<SmartPtr<Node2D>> t_kept;

bool Walking() { return t_walks != 0; }

} // namespace

Node2D::WalkScope::WalkScope() { ++t_walks; }

Node2D::WalkScope::~WalkScope()
{
    if (--t_walks != 0)
        return;
    // Dropping a kept node may free others, which are not kept: no walk runs any more.
    ReferenceList<Node2D> kept(std::move(t_kept));
    t_kept.clear();
}

bool Node2D::KeepWhileWalking(SmartPtr<Node2D>& child)
{
    if (!Walking())
        return false;
    t_kept.push_back(std::move(child));
    return true;
}

bool Node2D::KeepWhileWalking(ChildList& children)
{
    if (!Walking())
        return false;
    std::vector<SmartPtr<Node2D>>& kept = KeptAddress(t_kept);
    kept.insert(kept.end(), std::make_move_iterator(children.begin()), std::make_move_iterator(children.end()));
    children.clear();
    return true;
}

void Node2D::AlsoKeepWhileWalking(const ChildList& children)
{
    if (!Walking())
        return;
    std::vector<SmartPtr<Node2D>>& kept = KeptAddress(t_kept);
    kept.insert(kept.end(), children.begin(), children.end());
}

Node2D::Node2D() { s_live.Add(1); }

Node2D::~Node2D()
{
    s_live.Add(-1);
    if (m_children.empty())
        return;
    _BumpStructureGeneration();
    // A child only this tree holds hands its own children to the pending list before it goes,
    // so that no destructor frees a subtree below it.
    ChildList pending = std::move(m_children);
    m_children.clear();
    for (auto& child : pending)
        child->m_parent = nullptr;
    if (KeepWhileWalking(pending))
        return;
    while (!pending.empty()) {
        SmartPtr<Node2D> node = std::move(pending.back());
        pending.pop_back();
        if (node->GetReferenceCount() == 1 && !node->m_children.empty()) {
            for (auto& child : node->m_children) {
                child->m_parent = nullptr;
                pending.push_back(std::move(child));
            }
            node->m_children.clear();
        }
    }
}

bool Node2D::IsDescendantOf(const Node2D* ancestor) const
{
    if (!ancestor)
        return false;
    for (const Node2D* n = m_parent; n; n = n->m_parent)
        if (n == ancestor)
            return true;
    return false;
}

bool Node2D::Attach(std::size_t index, const SmartPtr<Node2D>& child)
{
    if (!child || child.get() == this)
        return false;
    // Only a node with children can hold this node; a leaf needs no walk up.
    if (!child->m_children.empty() && IsDescendantOf(child.get()))
        return false;
    SmartPtr<Node2D> held = child; // keeps the child alive while it moves
    if (Node2D* old = held->m_parent) {
        std::size_t at = old->IndexOfChild(held.get());
        if (old == this && at < index)
            --index;
        old->m_children.erase(old->m_children.begin() + static_cast<std::ptrdiff_t>(at));
    }
    index = std::min(index, m_children.size());
    held->m_parent = this;
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), std::move(held));
    _BumpStructureGeneration();
    return true;
}

bool Node2D::AppendChild(const SmartPtr<Node2D>& child) { return Attach(m_children.size(), child); }

bool Node2D::InsertChild(std::size_t index, const SmartPtr<Node2D>& child) { return Attach(index, child); }

bool Node2D::RemoveChild(const SmartPtr<Node2D>& child) { return RemoveChild(child.get()); }

bool Node2D::RemoveChild(Node2D* child)
{
    if (!child || child->m_parent != this)
        return false;
    const std::size_t at = IndexOfChild(child);
    if (at == m_children.size())
        return false;
    SmartPtr<Node2D> held = std::move(m_children[at]);
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(at));
    held->m_parent = nullptr;
    _BumpStructureGeneration();
    KeepWhileWalking(held);
    return true;
}

void Node2D::RemoveAllChildren()
{
    // Each child's own destructor frees its subtree without recursing.
    TakeChildren();
}

Node2D::ChildList Node2D::TakeChildren()
{
    ChildList taken = std::move(m_children);
    m_children.clear();
    if (taken.empty())
        return taken;
    // A long list's children are fetched a few ahead: they may lie anywhere in memory.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (i + kAhead < taken.size())
            fetch::Line(taken[i + kAhead].get(), fetch::Use::Write);
        taken[i]->m_parent = nullptr;
    }
    _BumpStructureGeneration();
    AlsoKeepWhileWalking(taken);
    return taken;
}

SmartPtr<Node2D> Node2D::GetChild(std::size_t index) const
{
    return index < m_children.size() ? m_children[index] : SmartPtr<Node2D>();
}

std::size_t Node2D::IndexOfChild(const Node2D* child) const
{
    for (std::size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i].get() == child)
            return i;
    return m_children.size();
}

// A walk reads the first bytes of each node (its class, its children, whether it is hidden:
// FetchNode), and in a large figure those are out of the cache; one node's are needed before the
// walk knows where the next is. So the first children are fetched together when the walk comes
// to their parent, and in a long list each child some places ahead. The children of a child in
// a long list would then still be fetched only when the walk comes down to them, so they are
// fetched in steps some places ahead too: the child's list once the child is in, then the
// children the list names once the list is.
void Node2D::PrefetchChildren(std::size_t cursor) const
{
    constexpr std::size_t kAhead = 8;
    constexpr std::size_t kListAhead = 4;
    constexpr std::size_t kGrandchildrenAhead = 2;
    const std::size_t count = m_children.size();
    if (cursor == 0)
        for (std::size_t i = 0; i < count && i < kAhead; ++i)
            FetchNode(m_children[i].get());
    if (cursor + kAhead < count)
        FetchNode(m_children[cursor + kAhead].get());
    if (cursor + kListAhead < count)
        fetch::Line(m_children[cursor + kListAhead]->m_children.data());
    if (cursor + kGrandchildrenAhead < count) {
        const ChildList& grandchildren = m_children[cursor + kGrandchildrenAhead]->m_children;
        for (std::size_t i = 0; i < grandchildren.size() && i < kAhead; ++i)
            FetchNode(grandchildren[i].get());
    }
}

// The child's reference stays with this node, or is kept while the walk runs (WalkScope).
WalkChild Node2D::NextWalkChild(std::size_t& cursor) const
{
    if (cursor >= m_children.size())
        return {};
    PrefetchChildren(cursor);
    return {m_children[cursor++].get(), {}};
}

WalkChild Node2D::_NextNodeWalkChild(std::size_t& cursor, const BaseNodeVisitor&) const { return NextWalkChild(cursor); }

WalkChild Node2D::_NextElementWalkChild(std::size_t& cursor, const BaseElementVisitor&) const
{
    return NextWalkChild(cursor);
}

bool Node2D::_SkippedBy(const BaseNodeVisitor& visitor) const
{
    if (!visitor.VisitsHidden() && IsHidden())
        return true;
    const Element2D* element = AsElement();
    return !visitor.VisitsTemporary() && element && element->IsTemporary();
}

} // namespace zelk::illustration2d
