// Groups: member order, owner lists on the member side, refused cycles, and destruction that
// clears owner lists and frees nested groups without recursion.
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/Group2D.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

using namespace zelk;
using namespace zelk::illustration2d;

// Exercises the link between groups and members, which is kept on both sides: a group holds its
// members in order by smart pointer, and a member lists the groups that own it by raw pointer.
// Adding, inserting, removing, taking and destroying a group must change both sides together, or a
// member would be left pointing at a group that is gone. The larger tests push the owner list
// through growth, gaps and reuse, and compare it after the changes with a plain vector kept in
// step.
TEST(Group2D, MembersAndOwners)
{
    auto g1 = MakeSmart<Group2D>(), g2 = MakeSmart<Group2D>();
    auto a = MakeSmart<Polyline2D>();
    auto b = MakeSmart<Text2D>();
    EXPECT_TRUE(g1->AddMember(a));
    EXPECT_TRUE(g1->AddMember(b));
    EXPECT_FALSE(g1->AddMember(a)); // once only
    EXPECT_TRUE(g2->AddMember(a));
    ASSERT_EQ(g1->GetMemberCount(), 2u);
    EXPECT_EQ(g1->GetMembers()[0], a);
    EXPECT_EQ(g1->GetMembers()[1], b);
    ASSERT_EQ(a->GetOwners().size(), 2u);
    // Owners are listed in the order in which the groups took the member, so g1 comes before g2.
    EXPECT_EQ(*a->BeginOwner(), g1.get());
    EXPECT_EQ(*std::next(a->BeginOwner()), g2.get());

    EXPECT_TRUE(g1->RemoveMember(a));
    EXPECT_FALSE(g1->RemoveMember(a));
    ASSERT_EQ(a->GetOwners().size(), 1u);
    EXPECT_EQ(*a->GetOwners().begin(), g2.get());

    // This drops the last reference to g2. Its destruction has to take it out of a's owners, since
    // the raw pointer there does not keep it alive.
    g2.reset();
    EXPECT_TRUE(a->GetOwners().empty());
    EXPECT_EQ(b->GetOwners().size(), 1u);
}

// A member or a list of settings held on its own counts as a reference to the element or group
// it is part of: one count for the object, however it is held.
TEST(Group2D, PartsHeldOnTheirOwnShareTheObjectsCount)
{
    const std::size_t live = Node2D::GetLiveCount();
    SmartPtr<GroupMember2D> member;
    SmartPtr<Settings2D> settings;
    {
        auto element = MakeSmart<Polyline2D>();
        member = element;
        settings = element;
        EXPECT_EQ(element->GetReferenceCount(), 3);
        EXPECT_EQ(member->GetReferenceCount(), 3);
        EXPECT_EQ(settings->GetReferenceCount(), 3);
    }
    EXPECT_EQ(Node2D::GetLiveCount(), live + 1);
    member.reset();
    EXPECT_EQ(settings->GetReferenceCount(), 1);
    EXPECT_EQ(Node2D::GetLiveCount(), live + 1);
    settings.reset();
    EXPECT_EQ(Node2D::GetLiveCount(), live);

    // A group, held through its settings part and an owner's member list: it goes with the last.
    auto owner = MakeSmart<Group2D>();
    const std::size_t groups = Group2D::GetLiveCount();
    {
        auto group = MakeSmart<Group2D>();
        settings = group;
        EXPECT_TRUE(owner->AddMember(group));
        EXPECT_EQ(group->GetReferenceCount(), 3);
    }
    EXPECT_EQ(settings->GetReferenceCount(), 2);
    owner->RemoveAllMembers();
    EXPECT_EQ(settings->GetReferenceCount(), 1);
    EXPECT_EQ(Group2D::GetLiveCount(), groups + 1);
    settings.reset();
    EXPECT_EQ(Group2D::GetLiveCount(), groups);
}

TEST(Group2D, InsertMemberAtAPlace)
{
    auto g = MakeSmart<Group2D>();
    auto a = MakeSmart<Polyline2D>(), b = MakeSmart<Polyline2D>(), c = MakeSmart<Polyline2D>();
    auto outsider = MakeSmart<Polyline2D>();
    // The list goes from {a} to {b, a} to {b, c, a}: an insert pushes the member at that index,
    // and those after it, back by one.
    EXPECT_TRUE(g->InsertMember(5, a)); // past the end: appended
    EXPECT_TRUE(g->InsertMember(0, b));
    EXPECT_TRUE(g->InsertMember(1, c));
    // A refused insert leaves the order alone: a stays last and is not moved to the front, unlike
    // a child inserted again into its parent node.
    EXPECT_FALSE(g->InsertMember(0, a)); // once only
    EXPECT_FALSE(g->InsertMember(0, g));
    EXPECT_EQ(g->GetMembers(), (Group2D::MemberList{b, c, a}));
    EXPECT_TRUE(a->IsOwnedBy(g.get()));
    EXPECT_EQ(g->IndexOfMember(b.get()), 0u);
    EXPECT_EQ(g->IndexOfMember(a.get()), 2u);
    // The member count stands for "not found", one past the last valid index, so callers have to
    // compare with it before they use the result.
    EXPECT_EQ(g->IndexOfMember(outsider.get()), g->GetMemberCount());
    EXPECT_EQ(g->IndexOfMember(nullptr), g->GetMemberCount());
}

TEST(Group2D, RefusesCycles)
{
    auto factory = Kernel2D::GetSingleton()->GetKernelFactory();
    auto top = MakeSmart<Group2D>();
    // CreateGroup2D makes the new group a member of the one passed in, so these calls build the
    // chain top, mid, low.
    auto mid = factory->CreateGroup2D(top);
    auto low = factory->CreateGroup2D(mid);
    EXPECT_TRUE(top->HasMember(mid.get()));
    // The check has to look through all levels: top owns low only by way of mid, yet adding it
    // would close a circle.
    EXPECT_FALSE(low->AddMember(top));
    EXPECT_FALSE(low->AddMember(mid));
    EXPECT_FALSE(low->AddMember(low));
    // Reaching low by two paths is no cycle, as both lead downwards.
    EXPECT_TRUE(top->AddMember(low)); // a group may have several owners
    EXPECT_EQ(low->GetOwners().size(), 2u);
}

TEST(Group2D, DeepNestingFreedWithoutRecursion)
{
    // Groups and nodes made elsewhere may still be alive, so the counts are compared with their
    // values at the start, not with zero.
    const std::size_t before = Group2D::GetLiveCount();
    const std::size_t nodesBefore = Node2D::GetLiveCount();
    SmartPtr<Polyline2D> shared = MakeSmart<Polyline2D>();
    {
        auto top = MakeSmart<Group2D>();
        SmartPtr<Group2D> g = top;
        for (int i = 0; i < 1000000; ++i) {
            auto next = MakeSmart<Group2D>();
            // Each new group is linked in before g moves on to it; from then on the group above is
            // what keeps the earlier ones alive.
            g->AddMember(next);
            g = next;
        }
        g->AddMember(shared);
        // The member at the bottom outlives the whole chain, so its owner entry must be cleared by
        // the very last group freed.
        EXPECT_EQ(shared->GetOwners().size(), 1u);
    }
    // Leaving the block released top, and with it a million nested groups. If each destructor
    // called the next one, the call stack would overflow before this line.
    EXPECT_EQ(Group2D::GetLiveCount(), before);
    EXPECT_TRUE(shared->GetOwners().empty());
    shared.reset();
    // The node count can match only now, because shared is itself a node and was held until the
    // reset.
    EXPECT_EQ(Node2D::GetLiveCount(), nodesBefore);
}

// An element in many groups: owners stay in joining order through removals in any order,
// and a group that left and joins again comes last.
TEST(Group2D, ManyOwnersKeepTheirOrderThroughRemovals)
{
    constexpr int kGroups = 1000;
    SmartPtr<Polyline2D> member = MakeSmart<Polyline2D>();
    std::vector<SmartPtr<Group2D>> groups;
    for (int i = 0; i < kGroups; ++i) {
        groups.push_back(MakeSmart<Group2D>());
        ASSERT_TRUE(groups.back()->AddMember(member));
        EXPECT_FALSE(groups.back()->AddMember(member)) << "joined twice";
    }
    std::vector<Group2D*> expected;
    std::vector<int> leaving;
    for (int i = 0; i < kGroups; ++i) {
        // The groups that leave are every third one and nearly the whole block from 501 to 899, so
        // the list gets both scattered gaps and one long gap. That is 599 leaving and 401 staying.
        if (i % 3 == 1 || (i > 500 && i < 900))
            leaving.push_back(i);
        else
            expected.push_back(groups[i].get());
    }
    // The fixed seed gives the same order on each run, so a failure can be repeated.
    std::mt19937 random(11);
    std::shuffle(leaving.begin(), leaving.end(), random);
    for (int i : leaving)
        EXPECT_TRUE(groups[i]->RemoveMember(member));
    for (int i : {leaving.front(), leaving.back()}) {
        EXPECT_FALSE(member->IsOwnedBy(groups[i].get()));
        EXPECT_FALSE(groups[i]->RemoveMember(member));
    }
    EXPECT_TRUE(member->IsOwnedBy(groups[0].get()));
    // A group that comes back gets no claim to its old place; it is expected behind all those that
    // stayed.
    ASSERT_TRUE(groups[leaving.front()]->AddMember(member));
    expected.push_back(groups[leaving.front()].get());
    EXPECT_EQ(std::vector<Group2D*>(member->BeginOwner(), member->EndOwner()), expected);
    EXPECT_EQ(member->GetOwners().size(), expected.size());
    // The vector holds the last references, so all the groups die here and each must take itself
    // out of the member's owners.
    groups.clear();
    EXPECT_TRUE(member->GetOwners().empty());
    EXPECT_EQ(member->BeginOwner(), member->EndOwner());
}

// The owner list is one word with one owner and grows past it: each step of joins and leaves
// (by group number, '-' for a leave) must answer the same owners, in order, as a plain list.
TEST(Group2D, OwnersStayRightWhileTheListGrowsAndShrinks)
{
    struct Case {
        const char* name;
        // The shift by one is what lets group 0 leave, since -0 could not be told from a join: -1
        // is group 0 and -3 is group 2.
        std::vector<int> steps; // g joins; -(g + 1) leaves
    };
    // In the first long case the even groups leave and then the odd ones up to 15, so 17 remains.
    // In the second they leave from 17 down to 1, so 0 remains and the later joins give 0, 3, 1,
    // 17.
    const std::vector<Case> cases = {
        {"one joins and leaves", {0, -1}},
        {"second joins, first leaves", {0, 1, -1}},
        {"second joins, second leaves", {0, 1, -2}},
        {"both leave, one comes back", {0, 1, -1, -2, 1}},
        {"a stranger leaves", {0, -3, 1, -4}},
        {"many, then down to one", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, -1, -3, -5, -7, -9,
                                    -11, -13, -15, -17, -2, -4, -6, -8, -10, -12, -14, -16}},
        {"many, down to one, up again", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, -18, -17, -16,
                                         -15, -14, -13, -12, -11, -10, -9, -8, -7, -6, -5, -4, -3, -2, 3, 1, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<Polyline2D> member = MakeSmart<Polyline2D>();
        std::vector<SmartPtr<Group2D>> groups;
        // The steps use groups 0 to 17, so the last two never join and must be reported as
        // strangers throughout.
        for (int i = 0; i < 20; ++i)
            groups.push_back(MakeSmart<Group2D>());
        std::vector<Group2D*> expected;
        for (int step : c.steps) {
            if (step >= 0) {
                ASSERT_TRUE(groups[step]->AddMember(member));
                expected.push_back(groups[step].get());
            } else {
                Group2D* group = groups[-step - 1].get();
                // This has to be worked out before the expected list is changed, as it tells
                // whether the removal should succeed.
                const bool owner = std::find(expected.begin(), expected.end(), group) != expected.end();
                EXPECT_EQ(group->RemoveMember(member.get()), owner);
                // For a stranger nothing matches and the list stays as it is, so this line serves
                // both outcomes.
                expected.erase(std::remove(expected.begin(), expected.end(), group), expected.end());
            }
            ASSERT_EQ(std::vector<Group2D*>(member->BeginOwner(), member->EndOwner()), expected);
            EXPECT_EQ(member->GetOwners().size(), expected.size());
            EXPECT_EQ(member->GetOwners().empty(), expected.empty());
            for (const SmartPtr<Group2D>& group : groups)
                EXPECT_EQ(member->IsOwnedBy(group.get()),
                          std::find(expected.begin(), expected.end(), group.get()) != expected.end());
        }
        EXPECT_FALSE(member->IsOwnedBy(nullptr));
        groups.clear();
        EXPECT_TRUE(member->GetOwners().empty());
    }
}

// A member of many groups whose groups leave in a given order: after each leave the owners are
// the ones left, in joining order, and each group is found or not as it should be.
TEST(Group2D, OwnersLeaveInAnyOrder)
{
    constexpr int kGroups = 300;
    std::vector<int> lastFirst(kGroups);
    for (int i = 0; i < kGroups; ++i)
        lastFirst[i] = kGroups - 1 - i;
    // Read backwards, the list gives 0, 1, 2 and so on up to 299.
    std::vector<int> firstFirst(lastFirst.rbegin(), lastFirst.rend());
    std::vector<int> middleOut;
    // The pairs run 150, 149, 151, 148 and so on to 299, 0. Each group comes up once only because
    // kGroups is even; with an odd number the last group would be left out.
    for (int d = 0; d < kGroups / 2; ++d) {
        middleOut.push_back(kGroups / 2 + d);
        middleOut.push_back(kGroups / 2 - 1 - d);
    }
    std::vector<int> shuffled = firstFirst;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    const std::vector<std::pair<const char*, std::vector<int>>> orders = {
        {"last first", lastFirst}, {"first first", firstFirst}, {"middle out", middleOut}, {"shuffled", shuffled}};
    for (const auto& [name, order] : orders) {
        SCOPED_TRACE(name);
        SmartPtr<Polyline2D> member = MakeSmart<Polyline2D>();
        std::vector<SmartPtr<Group2D>> groups;
        for (int i = 0; i < kGroups; ++i) {
            groups.push_back(MakeSmart<Group2D>());
            ASSERT_TRUE(groups.back()->AddMember(member));
        }
        std::vector<bool> left(kGroups, false);
        for (int i : order) {
            ASSERT_TRUE(groups[i]->RemoveMember(member.get()));
            left[i] = true;
            std::vector<Group2D*> expected;
            // The groups joined in the order of their numbers, so going through the numbers gives
            // the expected owners in joining order.
            for (int g = 0; g < kGroups; ++g)
                if (!left[g])
                    expected.push_back(groups[g].get());
            ASSERT_EQ(std::vector<Group2D*>(member->BeginOwner(), member->EndOwner()), expected);
            ASSERT_EQ(member->GetOwners().size(), expected.size());
            // A sample of four is looked up after each leave: the group just gone, the first to
            // go, the last to go, which is an owner until the final step, and the one in the
            // middle.
            for (int g : {i, order.front(), order.back(), kGroups / 2})
                ASSERT_EQ(member->IsOwnedBy(groups[g].get()), !left[g]) << "group " << g;
        }
        EXPECT_TRUE(member->GetOwners().empty());
    }
}

// Taking the members empties the group, hands them over in order, and takes the group out of
// each member's owners.
TEST(Group2D, TakeMembersHandsThemOverInOrder)
{
    SmartPtr<Group2D> group = MakeSmart<Group2D>();
    SmartPtr<Group2D> other = MakeSmart<Group2D>();
    SmartPtr<Polyline2D> a = MakeSmart<Polyline2D>();
    SmartPtr<Group2D> inner = MakeSmart<Group2D>();
    ASSERT_TRUE(group->AddMember(a));
    ASSERT_TRUE(group->AddMember(inner));
    ASSERT_TRUE(other->AddMember(a));
    // The returned list holds smart pointers, so the members are kept alive after the group has
    // let them go.
    const Group2D::MemberList taken = group->TakeMembers();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].get(), a.get());
    EXPECT_EQ(taken[1].get(), inner.get());
    EXPECT_EQ(group->GetMemberCount(), 0u);
    EXPECT_FALSE(a->IsOwnedBy(group.get()));
    // Only the emptied group is taken out of the owners; a's link to the other group must survive.
    EXPECT_TRUE(a->IsOwnedBy(other.get()));
    EXPECT_TRUE(inner->GetOwners().empty());
    // AsGroup answers with the object itself for a group and with null for other elements.
    EXPECT_EQ(inner->AsGroup(), inner.get());
    EXPECT_EQ(a->AsGroup(), nullptr);
}

// Places at the end of a long owner list are given again to groups that join later, also to
// groups that had left: every group is found exactly while it is an owner, in joining order.
TEST(Group2D, OwnersFoundAfterTheirPlacesAreGivenAgain)
{
    SmartPtr<Polyline2D> member = MakeSmart<Polyline2D>();
    std::vector<SmartPtr<Group2D>> groups;
    for (int i = 0; i < 80; ++i)
        groups.push_back(MakeSmart<Group2D>());
    std::vector<Group2D*> expected;
    auto join = [&](int g) {
        // A failed ASSERT returns from the lambda only, not from the test. It still keeps the
        // expected list from being changed for a join that did not happen.
        ASSERT_TRUE(groups[g]->AddMember(member));
        expected.push_back(groups[g].get());
    };
    auto leave = [&](int g) {
        ASSERT_TRUE(groups[g]->RemoveMember(member.get()));
        // The group must be in the expected list, because erasing at end() is not allowed; the
        // calls below let only current owners leave.
        expected.erase(std::find(expected.begin(), expected.end(), groups[g].get()));
    };
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(std::vector<Group2D*>(member->BeginOwner(), member->EndOwner()), expected);
        for (const SmartPtr<Group2D>& group : groups)
            ASSERT_EQ(member->IsOwnedBy(group.get()),
                      std::find(expected.begin(), expected.end(), group.get()) != expected.end());
    };
    for (int g = 0; g < 40; ++g)
        join(g);
    // Leaving from the back, 39 down to 30, frees the places at the very end of the list, and the
    // next ten joins can then fill them.
    for (int g = 39; g >= 30; --g)
        leave(g);
    check("the last ten left");
    for (int g = 40; g < 50; ++g)
        join(g);
    check("ten newcomers in their places");
    for (int g = 49; g >= 45; --g)
        leave(g);
    // The order is now 0 to 29, 40 to 44, then 35, 31, 39, 45. Old numbers follow newer ones, so a
    // lookup that relied on a former place would fail.
    for (int g : {35, 31, 39, 45})
        join(g);
    check("groups that had left come back");
    // These fifteen leave from the front part instead of the end, which leaves gaps between
    // owners. 24 remain, and the thirty joins below bring them to 54.
    for (int g = 0; g < 30; g += 2)
        leave(g);
    check("every other one of the first thirty left");
    for (int g = 50; g < 80; ++g)
        join(g);
    check("thirty more");
}
