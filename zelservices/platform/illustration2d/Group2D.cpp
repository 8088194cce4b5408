#include <zelservices/platform/illustration2d/Group2D.h>

#include <zelservices/platform/illustration2d/Element2D.h>

#include <algorithm>
#include <unordered_set>

namespace zelk::illustration2d {

// ---------------------------------------------------------------------------------------------
// Owner lists

namespace {
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
}

std::size_t GroupOwnerList::Find(const Group2D* group) const
{
    if (!group)
        return kNotFound;
    if (m_index) {
        auto found = m_index->find(group);
        return found == m_index->end() ? kNotFound : found->second;
    }
    auto found = std::find(m_slots.begin(), m_slots.end(), group);
    return found == m_slots.end() ? kNotFound : static_cast<std::size_t>(found - m_slots.begin());
}

bool GroupOwnerList::Contains(const Group2D* group) const { return Find(group) != kNotFound; }

void GroupOwnerList::Add(Group2D* group)
{
    m_slots.push_back(group);
    ++m_count;
    if (m_index) {
        m_index->emplace(group, m_slots.size() - 1);
    } else if (m_slots.size() >= kIndexedFrom) {
        m_index = std::make_unique<std::unordered_map<const Group2D*, std::size_t>>();
        Compact();
    }
}

bool GroupOwnerList::Remove(const Group2D* group)
{
    const std::size_t slot = Find(group);
    if (slot == kNotFound)
        return false;
    m_slots[slot] = nullptr;
    --m_count;
    if (m_index)
        m_index->erase(group);
    // Gaps at the end cost nothing to drop; others are closed once they outnumber the owners.
    while (!m_slots.empty() && !m_slots.back())
        m_slots.pop_back();
    if (m_slots.size() > 2 * m_count + 8)
        Compact();
    return true;
}

void GroupOwnerList::Compact()
{
    m_slots.erase(std::remove(m_slots.begin(), m_slots.end(), nullptr), m_slots.end());
    if (m_index && m_slots.size() < kIndexedFrom / 2) {
        m_index.reset();
    } else if (m_index) {
        m_index->clear();
        m_index->reserve(m_slots.size());
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            m_index->emplace(m_slots[i], i);
    }
}

// ---------------------------------------------------------------------------------------------
// Groups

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
        member->m_owners.Remove(this);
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

bool Group2D::HasMember(const GroupMember2D* member) const
{
    if (!member)
        return false;
    // Whichever list is shorter tells: a group of few members that many groups hold one member.
    if (m_members.size() < member->m_owners.size())
        return std::any_of(m_members.begin(), m_members.end(),
                           [member](const SmartPtr<GroupMember2D>& m) { return m.get() == member; });
    return member->m_owners.Contains(this);
}

bool Group2D::AddMember(const SmartPtr<GroupMember2D>& member) { return InsertMember(m_members.size(), member); }

bool Group2D::InsertMember(std::size_t place, const SmartPtr<GroupMember2D>& member)
{
    if (!member || HasMember(member.get()))
        return false;
    // Only a group with members can hold this group; an empty one needs no walk up.
    if (auto* group = dynamic_cast<Group2D*>(member.get());
        group && (group == this || (!group->m_members.empty() && IsWithin(group))))
        return false;
    m_members.insert(m_members.begin() + static_cast<std::ptrdiff_t>(std::min(place, m_members.size())), member);
    member->m_owners.Add(this);
    return true;
}

bool Group2D::RemoveMember(const SmartPtr<GroupMember2D>& member) { return RemoveMember(member.get()); }

bool Group2D::RemoveMember(GroupMember2D* member)
{
    const std::size_t place = IndexOfMember(member);
    if (place == m_members.size())
        return false;
    SmartPtr<GroupMember2D> held = std::move(m_members[place]);
    m_members.erase(m_members.begin() + static_cast<std::ptrdiff_t>(place));
    held->m_owners.Remove(this);
    return true;
}

void Group2D::RemoveAllMembers()
{
    std::vector<SmartPtr<GroupMember2D>> released;
    DetachMembers(released);
}

std::size_t Group2D::IndexOfMember(const GroupMember2D* member) const
{
    // A member of fewer groups than this one has members tells at once that it is not here.
    if (!member || (member->m_owners.size() < m_members.size() && !member->m_owners.Contains(this)))
        return m_members.size();
    auto it = std::find_if(m_members.begin(), m_members.end(),
                           [member](const SmartPtr<GroupMember2D>& m) { return m.get() == member; });
    return static_cast<std::size_t>(it - m_members.begin());
}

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
