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
    EXPECT_EQ(*a->BeginOwner(), g1.get());
    EXPECT_EQ(*std::next(a->BeginOwner()), g2.get());

    EXPECT_TRUE(g1->RemoveMember(a));
    EXPECT_FALSE(g1->RemoveMember(a));
    ASSERT_EQ(a->GetOwners().size(), 1u);
    EXPECT_EQ(*a->GetOwners().begin(), g2.get());

    g2.reset();
    EXPECT_TRUE(a->GetOwners().empty());
    EXPECT_EQ(b->GetOwners().size(), 1u);
}

TEST(Group2D, InsertMemberAtAPlace)
{
    auto g = MakeSmart<Group2D>();
    auto a = MakeSmart<Polyline2D>(), b = MakeSmart<Polyline2D>(), c = MakeSmart<Polyline2D>();
    auto outsider = MakeSmart<Polyline2D>();
    EXPECT_TRUE(g->InsertMember(5, a)); // past the end: appended
    EXPECT_TRUE(g->InsertMember(0, b));
    EXPECT_TRUE(g->InsertMember(1, c));
    EXPECT_FALSE(g->InsertMember(0, a)); // once only
    EXPECT_FALSE(g->InsertMember(0, g));
    EXPECT_EQ(g->GetMembers(), (Group2D::MemberList{b, c, a}));
    EXPECT_TRUE(a->IsOwnedBy(g.get()));
    EXPECT_EQ(g->IndexOfMember(b.get()), 0u);
    EXPECT_EQ(g->IndexOfMember(a.get()), 2u);
    EXPECT_EQ(g->IndexOfMember(outsider.get()), g->GetMemberCount());
    EXPECT_EQ(g->IndexOfMember(nullptr), g->GetMemberCount());
}

TEST(Group2D, RefusesCycles)
{
    auto factory = Kernel2D::GetSingleton()->GetKernelFactory();
    auto top = MakeSmart<Group2D>();
    auto mid = factory->CreateGroup2D(top);
    auto low = factory->CreateGroup2D(mid);
    EXPECT_TRUE(top->HasMember(mid.get()));
    EXPECT_FALSE(low->AddMember(top));
    EXPECT_FALSE(low->AddMember(mid));
    EXPECT_FALSE(low->AddMember(low));
    EXPECT_TRUE(top->AddMember(low)); // a group may have several owners
    EXPECT_EQ(low->GetOwners().size(), 2u);
}

TEST(Group2D, DeepNestingFreedWithoutRecursion)
{
    const std::size_t before = Group2D::GetLiveCount();
    const std::size_t nodesBefore = Node2D::GetLiveCount();
    SmartPtr<Polyline2D> shared = MakeSmart<Polyline2D>();
    {
        auto top = MakeSmart<Group2D>();
        SmartPtr<Group2D> g = top;
        for (int i = 0; i < 1000000; ++i) {
            auto next = MakeSmart<Group2D>();
            g->AddMember(next);
            g = next;
        }
        g->AddMember(shared);
        EXPECT_EQ(shared->GetOwners().size(), 1u);
    }
    EXPECT_EQ(Group2D::GetLiveCount(), before);
    EXPECT_TRUE(shared->GetOwners().empty());
    shared.reset();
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
        if (i % 3 == 1 || (i > 500 && i < 900))
            leaving.push_back(i);
        else
            expected.push_back(groups[i].get());
    }
    std::mt19937 random(11);
    std::shuffle(leaving.begin(), leaving.end(), random);
    for (int i : leaving)
        EXPECT_TRUE(groups[i]->RemoveMember(member));
    for (int i : {leaving.front(), leaving.back()}) {
        EXPECT_FALSE(member->IsOwnedBy(groups[i].get()));
        EXPECT_FALSE(groups[i]->RemoveMember(member));
    }
    EXPECT_TRUE(member->IsOwnedBy(groups[0].get()));
    ASSERT_TRUE(groups[leaving.front()]->AddMember(member));
    expected.push_back(groups[leaving.front()].get());
    EXPECT_EQ(std::vector<Group2D*>(member->BeginOwner(), member->EndOwner()), expected);
    EXPECT_EQ(member->GetOwners().size(), expected.size());
    groups.clear();
    EXPECT_TRUE(member->GetOwners().empty());
    EXPECT_EQ(member->BeginOwner(), member->EndOwner());
}
