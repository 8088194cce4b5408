// The scene's view events reach the host's listeners: added, removed, and changed while an
// event is being delivered.
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <gtest/gtest.h>

#include <string>

using namespace zelk;
using namespace zelk::illustration2d;

TEST(SceneEvents, ListenersSeeEveryEventInOrder)
{
    auto scene = MakeSmart<Scene2D>();
    std::string trace;
    unsigned first = scene->AddEventListener([&](Scene2D& s, unsigned char e) {
        EXPECT_EQ(&s, scene.get());
        trace += "a" + std::to_string(e);
    });
    unsigned second = scene->AddEventListener([&](Scene2D&, unsigned char e) { trace += "b" + std::to_string(e); });
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(scene->AddEventListener(nullptr), 0u);
    scene->PostEventType(Scene2D::ILLUSTRATION2D_VIEW_CONTENT_CHANGED_EVENT);
    scene->PostEventType(Scene2D::ILLUSTRATION2D_VIEW_BACKGROUND_COLOR_CHANGED_EVENT);
    EXPECT_EQ(trace, "a1b1a3b3");
    EXPECT_TRUE(scene->RemoveEventListener(first));
    EXPECT_FALSE(scene->RemoveEventListener(first));
    scene->PostEventType(Scene2D::ILLUSTRATION2D_VIEW_VISIBILITY_CHANGED_EVENT);
    EXPECT_EQ(trace, "a1b1a3b3b2");
}

TEST(SceneEvents, ChangesDuringDelivery)
{
    auto scene = MakeSmart<Scene2D>();
    std::string trace;
    unsigned later = 0;
    unsigned self = 0;
    self = scene->AddEventListener([&](Scene2D& s, unsigned char e) {
        trace += "self" + std::to_string(e) + " ";
        s.RemoveEventListener(self);  // removes itself: not called again
        s.RemoveEventListener(later); // removes one not yet called: it is skipped
        s.AddEventListener([&](Scene2D&, unsigned char x) { trace += "new" + std::to_string(x) + " "; });
        if (e == 1)
            s.PostEventType(2); // an event posted from a listener is delivered too
    });
    later = scene->AddEventListener([&](Scene2D&, unsigned char e) { trace += "later" + std::to_string(e) + " "; });
    scene->PostEventType(1);
    EXPECT_EQ(trace, "self1 new2 ");
    scene->PostEventType(3);
    EXPECT_EQ(trace, "self1 new2 new3 ");
    EXPECT_EQ(scene->GetPostedEvents(), (std::vector<unsigned char>{1, 2, 3}));
}

// A scene kept for a whole session keeps the latest events, not one entry per edit for ever.
TEST(SceneEvents, ThePostedEventLogKeepsTheLatestEventsOnly)
{
    auto scene = MakeSmart<Scene2D>();
    const std::size_t kept = Scene2D::kPostedEventsKept;
    const std::size_t posted = 5 * kept + 7;
    for (std::size_t i = 0; i < posted; ++i)
        scene->PostEventType(static_cast<unsigned char>(i % 251));
    const std::vector<unsigned char>& log = scene->GetPostedEvents();
    ASSERT_GE(log.size(), kept);
    ASSERT_LE(log.size(), 2 * kept);
    for (std::size_t back = 1; back <= log.size(); ++back)
        ASSERT_EQ(log[log.size() - back], static_cast<unsigned char>((posted - back) % 251)) << back;
}
