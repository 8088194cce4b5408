// Groups of the 2D document: GroupMember2D (anything a group can hold, with its list of owning
// groups) and Group2D (an ordered, owning list of members, with settings of its own).
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/NodeVisitor.h>
#include <zelservices/platform/illustration2d/Settings2D.h>
#include <zelservices/platform/services/ThreadCount.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelk::illustration2d {

class Group2D;
class Node2D;

// The groups that own a member, in the order it joined them (links do not own). A member may
// belong to very many groups: finding, adding and removing an owner take constant time on
// average, so that joining or leaving n groups costs time in proportion to n.
class ZEL_EXPORT GroupOwnerList {
public:
    // Walks the owners in joining order, skipping the places of groups that left.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Group2D*;
        using difference_type = std::ptrdiff_t;
        using pointer = Group2D* const*;
        using reference = Group2D* const&;

        Iterator() = default;
        reference operator*() const { return *m_at; }
        Iterator& operator++()
        {
            ++m_at;
            Skip();
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_at == other.m_at; }
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

    private:
        friend class GroupOwnerList;
        Iterator(Group2D* const* at, Group2D* const* end) : m_at(at), m_end(end) { Skip(); }
        void Skip()
        {
            while (m_at != m_end && !*m_at)
                ++m_at;
        }
        Group2D* const* m_at = nullptr;
        Group2D* const* m_end = nullptr;
    };

    GroupOwnerList() = default;
    GroupOwnerList(const GroupOwnerList&) = delete;
    GroupOwnerList& operator=(const GroupOwnerList&) = delete;
    ~GroupOwnerList();

    Iterator begin() const
    {
        const Range all = Slots();
        return Iterator(all.first, all.second);
    }
    Iterator end() const
    {
        const Range all = Slots();
        return Iterator(all.second, all.second);
    }
    std::size_t size() const;
    bool empty() const { return m_head == nullptr; }
    bool Contains(const Group2D* group) const;

private:
    friend class Group2D;
    struct Spill;
    using Range = std::pair<Group2D* const*, Group2D* const*>;

    // Appends the group (not yet an owner).
    void Add(Group2D* group);
    // Takes the group out; false when it is no owner.
    bool Remove(const Group2D* group);
    // The stored owners with their gaps: the head word alone, or the spilt slots.
    Range Slots() const;
    // Start fetching what taking an owner out touches beyond the head word: the spilt list (the
    // head word in the cache), its slots (the list in the cache).
    void FetchSpill() const;
    void FetchSlots() const;

    bool IsSpilt() const { return (reinterpret_cast<std::uintptr_t>(m_head) & 1u) != 0; }
    Spill* GetSpill() const { return reinterpret_cast<Spill*>(reinterpret_cast<std::uintptr_t>(m_head) & ~std::uintptr_t(1)); }

    // Almost every member has at most one owner, so the list is one word: null, that owner, or
    // (low bit set) the list of two and more owners kept apart.
    Group2D* m_head = nullptr;
};

// Something a group can own: an element or a group. It knows its owning groups (not owned).
class ZEL_EXPORT GroupMember2D : public RefCountedPart {
public:
    using OwnerList = GroupOwnerList;
    using OwnerIterator = OwnerList::Iterator;

    GroupMember2D() = default;
    GroupMember2D(const GroupMember2D&) = delete;
    GroupMember2D& operator=(const GroupMember2D&) = delete;

    // The groups that own this member, in the order it joined them (links do not own).
    OwnerIterator BeginOwner() const { return m_owners.begin(); }
    OwnerIterator EndOwner() const { return m_owners.end(); }
    const OwnerList& GetOwners() const { return m_owners; }
    bool IsOwnedBy(const Group2D* group) const { return m_owners.Contains(group); }
    // This member as a group, or null for an element; cheaper than a cast across the virtual base.
    virtual Group2D* AsGroup() { return nullptr; }
    virtual const Group2D* AsGroup() const { return nullptr; }
    // This member as a tree node, or null for a group.
    virtual Node2D* AsNode() { return nullptr; }


protected:
    ~GroupMember2D() override = default;

private:
    friend class Group2D;
    OwnerList m_owners;
};

// A group: owns its members, in order. Groups nest (a member may be a group) but never in a
// cycle. A group's destruction removes it from its members' owner lists and does not recurse.
class ZEL_EXPORT Group2D : public GroupMember2D, public Settings2D, public NodeVisitable {
    ZEL_NODE_VISITOR_DISPATCH
    ZEL_REF_COUNTED_PARTS
public:
    using MemberList = std::vector<SmartPtr<GroupMember2D>>;
    using MemberIterator = MemberList::const_iterator;

    Group2D();

    Group2D* AsGroup() override { return this; }
    const Group2D* AsGroup() const override { return this; }

    // Appends member, takes a reference to it and records this group among its owners. False
    // (nothing changes) for an empty member, one already in this group, this group itself, or a
    // group that holds this group at any depth.
    bool AddMember(const SmartPtr<GroupMember2D>& member);
    // AddMember, with the member put at that place among the members (at the end when the place
    // is past it), as when a member that left comes back where it stood.
    bool InsertMember(std::size_t place, const SmartPtr<GroupMember2D>& member);
    // Removes member from this group and this group from its owners; false when not a member.
    bool RemoveMember(const SmartPtr<GroupMember2D>& member);
    bool RemoveMember(GroupMember2D* member);
    // Removes every member.
    void RemoveAllMembers();
    // Removes every member and hands them over, in member order.
    MemberList TakeMembers();
    bool HasMember(const GroupMember2D* member) const;
    // The member's place among the members, or GetMemberCount() when it is none.
    std::size_t IndexOfMember(const GroupMember2D* member) const;

    MemberIterator BeginMember() const { return m_members.begin(); }
    MemberIterator EndMember() const { return m_members.end(); }
    MemberIterator begin() const { return m_members.begin(); }
    MemberIterator end() const { return m_members.end(); }
    const MemberList& GetMembers() const { return m_members; }
    std::size_t GetMemberCount() const { return m_members.size(); }

    // Groups alive in the process (to check that dropped documents are freed).
    static std::size_t GetLiveCount() { return static_cast<std::size_t>(s_live.Read()); }

protected:
    ~Group2D() override;

    // Node walks reach the member groups; element walks reach every member.
    WalkChild _NextNodeWalkChild(std::size_t& cursor, const BaseNodeVisitor& visitor) const override;
    bool _AcceptElementVisit(BaseElementVisitor& visitor) override;
    WalkChild _NextElementWalkChild(std::size_t& cursor, const BaseElementVisitor& visitor) const override;

private:
    // Whether this group is member (at any depth) of group, or is group.
    bool IsWithin(const Group2D* group) const;
    // Takes this group out of its members' owner lists and drops the members; a member group
    // that only this group held is handed to pending instead, so that nested groups of any depth
    // are freed without recursion.
    void ReleaseMembers(std::vector<SmartPtr<Group2D>>& pending);

    // How many members ahead ReleaseMembers fetches each stage.
    static constexpr std::size_t kFetchMember = 16;
    static constexpr std::size_t kFetchOwners = 8;
    static constexpr std::size_t kFetchSlots = 3;

    MemberList m_members;

    static constexpr ThreadCount s_live{ThreadCountSlot::Groups};
};

} // namespace zelk::illustration2d
