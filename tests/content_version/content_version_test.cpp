// The content version of written trees over a process's life; a program of its own, so that
// no other test has constructed a writer before it.
#include <zelservices/content/Serialize2DContent.h>

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <gtest/gtest.h>

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::XMLDefinitions;
using zelservices::illustration2d::Serialize2DContent;

namespace {

// The "content_version" of a tree written now with the switch as given; -1 when it is missing.
int WrittenVersion(bool x30)
{
    SetX30Annotations(x30);
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(true);
    scene->Accept(*writer);
    SmartPtr<SerializedContentElement> top = writer->TakeContent();
    SetX30Annotations(false);
    if (!top || top->GetEntryCount() == 0 || top->GetEntry(0).GetName() != XMLDefinitions::s_content_version ||
        top->GetEntry(0).GetType() != ContentValueType::Int32)
        return -1;
    return top->GetEntry(0).Get<std::int32_t>();
}

} // namespace

// One test: the steps depend on the order in which writers are constructed in this process.
TEST(ContentVersion, GoesFromLegacyToCurrentOnceAndStays)
{
    ASSERT_FALSE(X30Annotations());
    EXPECT_EQ(Serialize2DContent::GetCurrentContentVersion(), Figure2DContentVersion::X29);
    EXPECT_EQ(WrittenVersion(false), 0);
    EXPECT_EQ(WrittenVersion(false), 0);
    EXPECT_EQ(Serialize2DContent::GetCurrentContentVersion(), Figure2DContentVersion::X29);

    EXPECT_EQ(WrittenVersion(true), 1);
    EXPECT_EQ(Serialize2DContent::GetCurrentContentVersion(), Figure2DContentVersion::X30);

    // The switch turned off again does not bring the legacy layout back.
    EXPECT_EQ(WrittenVersion(false), 1);
    EXPECT_EQ(Serialize2DContent::GetCurrentContentVersion(), Figure2DContentVersion::X30);
}
