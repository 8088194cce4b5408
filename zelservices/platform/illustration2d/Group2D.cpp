#include <zelservices/platform/illustration2d/Group2D.h>

#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/services/FetchAhead.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace zelk::illustration2d {

// ---------------------------------------------------------------------------------------------
// Owner lists

namespace {
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
}

// Two owners and more: the slots in joining order, with an index of them once there are many.
// Taken from the pool, as its members are, so that a dropped figure's owner lists cost no work in
// the system allocator.
struct GroupOwnerList::Spill : MemoryPoolAllocated {
    // Lists this long and longer keep an index of the owners' slots.
    static constexpr std::size_t kIndexedFrom = 16;

    std::vector<Group2D*, PoolAllocator<Group2D*>> slots; // in joining order; null where a group left
    std::size_t count = 0;       // the owners, without the gaps
    // The owners' places in slots, plus one (0 marks a free entry), found from the owner's
    // address: linear probing over a power-of-two number of entries. One array of small
    // numbers, so that a member of very many groups neither allocates per owner nor spreads its
    // index over the heap. None while the list is short, and held apart, so that the short
    // lists most members have (two owners) stay one small block.
    //
    // A group that leaves keeps its entry: an entry only tells where to look, and a lookup
    // checks the slot it names (which may be a gap by then, past the end, or hold a group that
    // came later). So leaving costs no work in the index, however many groups leave (a freed
    // container lets go of each of its groups); the stale entries count towards the index's
    // fill and go when it is built again.
    struct Index {
        std::vector<std::uint32_t> entries;
        std::size_t stale = 0; // entries of groups that left
        unsigned shift = 64;
    };
    std::unique_ptr<Index> index;
    bool Indexed() const { return index != nullptr; }

    std::size_t Home(const Group2D* group) const
    {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(group)) *
                                         0x9E3779B97F4A7C15ull) >>
                                        index->shift);
    }
    std::size_t Next(std::size_t at) const { return (at + 1) & (index->entries.size() - 1); }

    std::size_t Find(const Group2D* group) const
    {
        if (!Indexed()) {
            auto found = std::find(slots.begin(), slots.end(), group);
            return found == slots.end() ? kNotFound : static_cast<std::size_t>(found - slots.begin());
        }
        for (std::size_t at = Home(group);; at = Next(at)) {
            const std::uint32_t entry = index->entries[at];
            if (entry == 0)
                return kNotFound;
            if (entry - 1 < slots.size() && slots[entry - 1] == group)
                return entry - 1;
        }
    }

    void Add(Group2D* group)
    {
        slots.push_back(group);
        ++count;
        if (!Indexed() ? count >= kIndexedFrom : 2 * (count + index->stale) > index->entries.size())
            Reindex();
        else if (Indexed())
            Insert(slots.size() - 1);
    }

    bool Remove(const Group2D* group)
    {
        // Groups mostly leave last first (a group container is freed from its end).
        const std::size_t slot = !slots.empty() && slots.back() == group ? slots.size() - 1 : Find(group);
        if (slot == kNotFound)
            return false;
        slots[slot] = nullptr;
        --count;
        if (Indexed())
            ++index->stale;
        // Gaps at the end cost nothing to drop; others are closed once they outnumber the owners.
        while (!slots.empty() && !slots.back())
            slots.pop_back();
        if (slots.size() > 2 * count + 8)
            Compact();
        else if (Indexed() && (count < kIndexedFrom / 2 || 64 * count < index->entries.size()))
            Reindex(); // much smaller now: the index shrinks with the list
        return true;
    }

    void Insert(std::size_t slot)
    {
        std::size_t at = Home(slots[slot]);
        while (index->entries[at] != 0)
            at = Next(at);
        index->entries[at] = static_cast<std::uint32_t>(slot + 1);
    }

    // Builds the index again for the owners as they stand now (at most a quarter full).
    void Reindex()
    {
        if (count < kIndexedFrom / 2) {
            index.reset();
            return;
        }
        if (!index)
            index = std::make_unique<Index>();
        index->stale = 0;
        std::size_t size = 4 * kIndexedFrom;
        while (size < 4 * count)
            size *= 2;
        index->entries.assign(size, 0);
        index->shift = 64;
        for (std::size_t s = size; s > 1; s /= 2)
            --index->shift;
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (slots[i])
                Insert(i);
    }

    // Closes the gaps left by groups that left and renumbers the index.
    void Compact()
    {
        slots.erase(std::remove(slots.begin(), slots.end(), nullptr), slots.end());
        if (Indexed())
            Reindex();
    }
};

GroupOwnerList::~GroupOwnerList()
{
    if (IsSpilt())
        delete GetSpill();
}

GroupOwnerList::Range GroupOwnerList::Slots() const
{
    if (IsSpilt()) {
        const Spill* spill = GetSpill();
        return {spill->slots.data(), spill->slots.data() + spill->slots.size()};
    }
    return {&m_head, m_head ? &m_head + 1 : &m_head};
}

void GroupOwnerList::FetchSpill() const
{
    if (IsSpilt())
        fetch::Line(GetSpill(), fetch::Use::Write);
}

void GroupOwnerList::FetchSlots() const
{
    if (IsSpilt())
        fetch::Line(GetSpill()->slots.data(), fetch::Use::Write);
}

std::size_t GroupOwnerList::size() const
{
    if (IsSpilt())
        return GetSpill()->count;
    return m_head ? 1 : 0;
}

bool GroupOwnerList::Contains(const Group2D* group) const
{
    if (!group)
        return false;
    if (IsSpilt())
        return GetSpill()->Find(group) != kNotFound;
    return m_head == group;
}

void GroupOwnerList::Add(Group2D* group)
{
    if (!m_head) {
        m_head = group;
        return;
    }
    if (!IsSpilt()) {
        auto spill = std::make_unique<Spill>();
        spill->slots.reserve(2);
        spill->Add(m_head);
        spill->Add(group);
        m_head = reinterpret_cast<Group2D*>(reinterpret_cast<std::uintptr_t>(spill.release()) | 1u);
        return;
    }
    GetSpill()->Add(group);
}

bool GroupOwnerList::Remove(const Group2D* group)
{
    if (!group)
        return false;
    if (!IsSpilt()) {
        if (m_head != group)
            return false;
        m_head = nullptr;
        return true;
    }
    Spill* spill = GetSpill();
    if (!spill->Remove(group))
        return false;
    // Back to one word when one owner is left; the slots are few by then (gaps are bounded).
    if (spill->count <= 1) {
        Group2D* last = nullptr;
        for (Group2D* slot : spill->slots)
            if (slot)
                last = slot;
        delete spill;
        m_head = last;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Groups

Group2D::Group2D() { s_live.Add(1); }

Group2D::~Group2D()
{
    s_live.Add(-1);
    std::vector<SmartPtr<Group2D>> pending;
    ReleaseMembers(pending);
    while (!pending.empty()) {
        SmartPtr<Group2D> group = std::move(pending.back());
        pending.pop_back();
        group->ReleaseMembers(pending);
    }
}

void Group2D::ReleaseMembers(std::vector<SmartPtr<Group2D>>& pending)
{
    // The list leaves the group before any member goes, so that nothing a member's destructor
    // does can find it half emptied; each member is met once, and let go of at once.
    MemberList members = std::move(m_members);
    m_members.clear();
    const std::size_t count = members.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The members of a dropped figure lie long out of the cache: what each one's turn touches
        // is fetched some turns ahead, in stages (the member; then its count and its owner list
        // when kept apart; then that list's slots).
        if (i + kFetchMember < count) {
            // Its table pointer, and its owner word after it, which may start the next line.
            fetch::Object<2 * sizeof(void*)>(members[i + kFetchMember].get(), fetch::Use::Write);
        }
        if (i + kFetchOwners < count) {
            const GroupMember2D& ahead = *members[i + kFetchOwners];
            // The count lies in the object's first line (the member part may start later).
            fetch::WholeObject(ahead, fetch::Use::Write);
            ahead.m_owners.FetchSpill();
        }
        if (i + kFetchSlots < count)
            members[i + kFetchSlots]->m_owners.FetchSlots();
        SmartPtr<GroupMember2D> member = std::move(members[i]);
        member->m_owners.Remove(this);
        if (Group2D* group = member->AsGroup(); group && member->GetReferenceCount() == 1)
            pending.emplace_back(group);
    }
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
    if (Group2D* group = member->AsGroup();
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
    // Member groups that only this group held are freed here, each emptying its own nesting.
    std::vector<SmartPtr<Group2D>> released;
    ReleaseMembers(released);
}

Group2D::MemberList Group2D::TakeMembers()
{
    MemberList taken = std::move(m_members);
    m_members.clear();
    for (const auto& member : taken)
        member->m_owners.Remove(this);
    return taken;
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

WalkChild Group2D::_NextNodeWalkChild(std::size_t& cursor, const BaseNodeVisitor&) const
{
    while (cursor < m_members.size()) {
        if (Group2D* group = m_members[cursor++]->AsGroup())
            return HeldChild(SmartPtr<NodeVisitable>(group));
    }
    return {};
}

// The walk keeps the node alive while it is visited (see NodeVisitor.cpp).
bool Group2D::_AcceptElementVisit(BaseElementVisitor& visitor)
{
    return visitor.Visit(BorrowedPtr<Group2D>(this).get());
}

WalkChild Group2D::_NextElementWalkChild(std::size_t& cursor, const BaseElementVisitor&) const
{
    while (cursor < m_members.size()) {
        if (auto* walkable = dynamic_cast<NodeVisitable*>(m_members[cursor++].get()))
            return HeldChild(SmartPtr<NodeVisitable>(walkable));
    }
    return {};
}

} // namespace zelk::illustration2d
