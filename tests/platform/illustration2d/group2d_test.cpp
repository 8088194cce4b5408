// Groups: member order, owner lists on the member side, refused cycles, and destruction that
// clears owner lists and frees nested groups without recursion.
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/Group2D.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>

#include <gtest/gtest.h>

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
    EXPECT_EQ(*(a->BeginOwner() + 1), g2.get());

    EXPECT_TRUE(g1->RemoveMember(a));
    EXPECT_FALSE(g1->RemoveMember(a));
    ASSERT_EQ(a->GetOwners().size(), 1u);
    EXPECT_EQ(a->GetOwners()[0], g2.get());

    g2.reset();
    EXPECT_TRUE(a->GetOwners().empty());
    EXPECT_EQ(b->GetOwners().size(), 1u);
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
