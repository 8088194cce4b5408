#include <zelservices/platform/illustration2d/Node2D.h>

#include <zelservices/platform/illustration2d/Element2D.h>

#include <algorithm>

namespace zelk::illustration2d {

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
            __builtin_prefetch(taken[i + kAhead].get(), 1);
        taken[i]->m_parent = nullptr;
    }
    _BumpStructureGeneration();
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

SmartPtr<NodeVisitable> Node2D::_NextNodeWalkChild(std::size_t& cursor, const BaseNodeVisitor&) const
{
    if (cursor >= m_children.size())
        return {};
    return m_children[cursor++];
}

SmartPtr<NodeVisitable> Node2D::_NextElementWalkChild(std::size_t& cursor, const BaseElementVisitor&) const
{
    if (cursor >= m_children.size())
        return {};
    return m_children[cursor++];
}

bool Node2D::_SkippedBy(const BaseNodeVisitor& visitor) const
{
    if (!visitor.VisitsHidden() && IsHidden())
        return true;
    const Element2D* element = AsElement();
    return !visitor.VisitsTemporary() && element && element->IsTemporary();
}

} // namespace zelk::illustration2d
