#include <zelservices/platform/illustration2d/Group2D.h>

#include <zelservices/platform/illustration2d/Element2D.h>

#include <algorithm>
#include <unordered_set>

namespace zelk::illustration2d {

bool GroupMember2D::IsOwnedBy(const Group2D* group) const
{
    return std::find(m_owners.begin(), m_owners.end(), group) != m_owners.end();
}

Group2D::Group2D() { s_live.fetch_add(1, std::memory_order_relaxed); }

Group2D::~Group2D()
{
    s_live.fetch_sub(1, std::memory_order_relaxed);
    // Member groups only this group held give up their members first, so that nested groups of
    // any depth are freed without recursion.
    std::vector<SmartPtr<GroupMember2D>> pending;
    DetachMembers(pending);
    while (!pending.empty()) {
        SmartPtr<GroupMember2D> member = std::move(pending.back());
        pending.pop_back();
        if (member->GetReferenceCount() == 1)
            if (auto* group = dynamic_cast<Group2D*>(member.get()))
                group->DetachMembers(pending);
    }
}

void Group2D::DetachMembers(std::vector<SmartPtr<GroupMember2D>>& released)
{
    for (auto& member : m_members) {
        auto& owners = member->m_owners;
        owners.erase(std::remove(owners.begin(), owners.end(), this), owners.end());
        released.push_back(std::move(member));
    }
    m_members.clear();
}

bool Group2D::IsWithin(const Group2D* group) const
{
    std::vector<const Group2D*> work{this};
    std::unordered_set<const Group2D*> seen{this};
    while (!work.empty()) {
        const Group2D* g = work.back();
        work.pop_back();
        if (g == group)
            return true;
        for (const Group2D* owner : g->GetOwners())
            if (seen.insert(owner).second)
                work.push_back(owner);
    }
    return false;
}

bool Group2D::AddMember(const SmartPtr<GroupMember2D>& member)
{
    if (!member || member->IsOwnedBy(this))
        return false;
    // Only a group with members can hold this group; an empty one needs no walk up.
    if (auto* group = dynamic_cast<Group2D*>(member.get());
        group && (group == this || (!group->m_members.empty() && IsWithin(group))))
        return false;
    m_members.push_back(member);
    member->m_owners.push_back(this);
    return true;
}

bool Group2D::RemoveMember(const SmartPtr<GroupMember2D>& member) { return RemoveMember(member.get()); }

bool Group2D::RemoveMember(GroupMember2D* member)
{
    auto it = std::find_if(m_members.begin(), m_members.end(),
                           [member](const SmartPtr<GroupMember2D>& m) { return m.get() == member; });
    if (!member || it == m_members.end())
        return false;
    SmartPtr<GroupMember2D> held = std::move(*it);
    m_members.erase(it);
    auto& owners = held->m_owners;
    owners.erase(std::remove(owners.begin(), owners.end(), this), owners.end());
    return true;
}

void Group2D::RemoveAllMembers()
{
    std::vector<SmartPtr<GroupMember2D>> released;
    DetachMembers(released);
}

bool Group2D::HasMember(const GroupMember2D* member) const { return member && member->IsOwnedBy(this); }

SmartPtr<NodeVisitable> Group2D::_NextNodeWalkChild(std::size_t& cursor, const BaseNodeVisitor&) const
{
    while (cursor < m_members.size()) {
        GroupMember2D* member = m_members[cursor++].get();
        if (auto* group = dynamic_cast<Group2D*>(member))
            return SmartPtr<NodeVisitable>(group);
    }
    return {};
}

bool Group2D::_AcceptElementVisit(BaseElementVisitor& visitor) { return visitor.Visit(SmartPtr<Group2D>(this)); }

SmartPtr<NodeVisitable> Group2D::_NextElementWalkChild(std::size_t& cursor, const BaseElementVisitor&) const
{
    while (cursor < m_members.size()) {
        if (auto* walkable = dynamic_cast<NodeVisitable*>(m_members[cursor++].get()))
            return SmartPtr<NodeVisitable>(walkable);
    }
    return {};
}

} // namespace zelk::illustration2d
