#include <zelservices/platform/services/ReferenceList.h>

#include <zelservices/platform/services/RefCounted.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zelk::MakeSmart;
using zelk::ReferenceList;
using zelk::SmartPtr;

// Counts the live objects and writes its number into a trace when it goes.
struct Traced : zelk::RefCounted {
    Traced(int number, std::string& trace) : number(number), trace(trace) { ++s_live; }
    ~Traced() override
    {
        --s_live;
        trace += std::to_string(number) + ";";
    }
    int number;
    std::string& trace;
    static inline int s_live = 0;
};

std::vector<SmartPtr<Traced>> MakeList(int count, std::string& trace)
{
    std::vector<SmartPtr<Traced>> list;
    for (int i = 0; i < count; ++i)
        list.push_back(MakeSmart<Traced>(i, trace));
    return list;
}

// The list drops its references first to last when it goes, for lists shorter and longer than
// the distance it fetches ahead, and lets go of objects others still hold.
TEST(ReferenceList, DropsFirstToLastWhenItGoes)
{
    for (const int count : {0, 3, 100}) {
        SCOPED_TRACE(count);
        std::string trace, expected;
        for (int i = 0; i < count; ++i)
            expected += std::to_string(i) + ";";
        SmartPtr<Traced> kept;
        {
            ReferenceList<Traced> list(MakeList(count, trace));
            EXPECT_EQ(static_cast<int>(list.size()), count);
            EXPECT_EQ(Traced::s_live, count);
            if (count > 0)
                kept = list[0];
        }
        if (count > 0) {
            EXPECT_EQ(Traced::s_live, 1);
            EXPECT_EQ(kept->GetReferenceCount(), 1);
            EXPECT_EQ(trace, expected.substr(expected.find(';') + 1));
            kept.reset();
        }
        EXPECT_EQ(Traced::s_live, 0);
        EXPECT_EQ(trace, count > 0 ? expected.substr(expected.find(';') + 1) + "0;" : "");
    }
}

// A copy holds references of its own; DropAll empties one list and leaves the other whole.
TEST(ReferenceList, CopiesHoldTheirOwnReferences)
{
    std::string trace;
    ReferenceList<Traced> list(MakeList(40, trace));
    ReferenceList<Traced> copy = list;
    EXPECT_EQ(list[7]->GetReferenceCount(), 2);
    list.DropAll();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(Traced::s_live, 40);
    EXPECT_EQ(copy[7]->GetReferenceCount(), 1);
    copy.DropAll();
    EXPECT_EQ(Traced::s_live, 0);
}

} // namespace
