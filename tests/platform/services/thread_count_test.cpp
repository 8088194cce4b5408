// Counts kept per thread: what every thread added, running or ended, wherever the objects
// counted go back.
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/services/ThreadCount.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

using namespace zelk;
using zelk::illustration2d::Node2D;
using zelk::illustration2d::Polyline2D;

TEST(ThreadCount, SumsTheChangesOfRunningAndEndedThreads)
{
    const std::size_t live = Node2D::GetLiveCount();
    // Made in a thread that ends before they are counted, and dropped in another.
    std::vector<SmartPtr<Polyline2D>> made;
    std::thread maker([&made] {
        for (int i = 0; i < 500; ++i)
            made.push_back(MakeSmart<Polyline2D>());
    });
    maker.join();
    EXPECT_EQ(Node2D::GetLiveCount(), live + 500);

    // That other thread is still running, holding nodes of its own, when the count is read.
    std::promise<void> holding;
    std::promise<void> counted;
    std::thread worker([&] {
        made.clear();
        std::vector<SmartPtr<Polyline2D>> its(200);
        for (auto& node : its)
            node = MakeSmart<Polyline2D>();
        holding.set_value();
        counted.get_future().wait();
    });
    holding.get_future().wait();
    EXPECT_EQ(Node2D::GetLiveCount(), live + 200);
    counted.set_value();
    worker.join();
    EXPECT_EQ(Node2D::GetLiveCount(), live);
}

TEST(ThreadCount, EachSlotCountsApart)
{
    const ThreadCount nodes(ThreadCountSlot::Nodes);
    const ThreadCount groups(ThreadCountSlot::Groups);
    const std::ptrdiff_t nodesBefore = nodes.Read();
    const std::ptrdiff_t groupsBefore = groups.Read();
    groups.Add(3);
    EXPECT_EQ(groups.Read(), groupsBefore + 3);
    EXPECT_EQ(nodes.Read(), nodesBefore);
    groups.Add(-3);
    EXPECT_EQ(groups.Read(), groupsBefore);
}
