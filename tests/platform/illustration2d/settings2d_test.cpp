// Settings: key types, the setting in force for a key, and the stored form of a setting.
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/illustration2d/SettingXMLDefinitions.h>
#include <zelservices/platform/illustration2d/Settings2D.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace zelk;
using namespace zelk::illustration2d;

namespace {

// "name:type=value" items of a node's entries, in order.
std::string Describe(const SerializedContentElement& node)
{
    // Overriding some of the Visit overloads would hide the others by name, hence the using
    // declaration. Each override appends one item to s, with a tag for the C++ type it was called
    // with, so a property stored under another integer type changes the text and not just the
    // number.
    struct V : SerializedContentVisitor {
        using SerializedContentVisitor::Visit;
        std::string s;
        void Visit(const Symbol& n, const std::uint32_t& v) override { s += n.str() + ":u=" + std::to_string(v) + "|"; }
        void Visit(const Symbol& n, const bool& v) override { s += n.str() + ":b=" + (v ? "1" : "0") + "|"; }
        void Visit(const Symbol& n, const std::int32_t& v) override { s += n.str() + ":i=" + std::to_string(v) + "|"; }
        // Only the green channel goes into the text, so a change in red or blue would not show.
        // std::to_string prints six decimals: 0.5f becomes "0.500000".
        void Visit(const Symbol& n, const Color& v) override { s += n.str() + ":c=" + std::to_string(v.g) + "|"; }
        void Visit(const Symbol& n, const std::uint64_t& v) override { s += n.str() + ":u64=" + std::to_string(v) + "|"; }
    } v;
    node.Visit(v);
    return v.s;
}

} // namespace

TEST(Settings2D, KeyTypes)
{
    using K = BaseSettingValue2D;
    EXPECT_EQ(K::GetKeyType(0), 2u);
    EXPECT_EQ(K::GetKeyType(1), 2u);
    EXPECT_EQ(K::GetKeyType(32), 2u);
    EXPECT_EQ(K::GetKeyType(2), 10u);
    EXPECT_EQ(K::GetKeyType(13), 11u);
    EXPECT_EQ(K::GetKeyType(5), 2u);
    // 44 is the number that is no setting key; the caption settings have a key of their own.
    EXPECT_EQ(unsigned(K::NoKey), 44u);
    // A key without a type answers 0: the reserved number 44 here, and below KeyCount, which is
    // one past the last key, and 1000 far beyond it.
    EXPECT_EQ(K::GetKeyType(44), 0u);
    EXPECT_NE(unsigned(K::CaptionSettingsKey), 44u);
    EXPECT_EQ(K::GetKeyType(K::CaptionSettingsKey), 7u);
    EXPECT_EQ(K::GetKeyType(K::KeyCount), 0u);
    EXPECT_EQ(K::GetKeyType(1000), 0u);
    // Every value type is the type of some key.
    std::set<unsigned> types;
    // NoKey lies inside the range and has type 0, so it is skipped to keep 0 out of the set.
    for (unsigned key = 0; key < K::KeyCount; ++key)
        if (key != K::NoKey)
            types.insert(K::GetKeyType(key));
    // Comparing whole sets catches a type that no key has any more as well as a new one. No key
    // has type 4.
    EXPECT_EQ(types, (std::set<unsigned>{1, 2, 3, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(SettingValue2D<std::uint8_t>().GetValueKeyType(), 9u);
    EXPECT_EQ(SettingValue2D<std::uint64_t>().GetValueKeyType(), 11u);
    EXPECT_EQ(SettingValue2D<Symbol>().GetValueKeyType(), 6u);
}

TEST(Settings2D, SerializeWritesKeyLevelValueInheritable)
{
    auto top = SerializedContentElement::CreateTopElement("top");
    // This setting is made by the kernel's factory and the others by CreateSetting2D; both must
    // write the same form.
    auto colour = Kernel2D::GetSingleton()->GetKernelFactory()->CreateColorSetting(0, Color(0, 0.5f, 0), 2, true);
    colour->Serialize(top.get());
    Setting2D::CreateSetting2D(2, MakeSmart<SettingValue2D<std::int32_t>>(-3), 1, false)->Serialize(top.get());
    Setting2D::CreateSetting2D(13, nullptr, 3, true)->Serialize(top.get());
    Setting2D::CreateSetting2D(13, nullptr, 0, true)->Serialize(nullptr); // nothing, no crash
    // Four settings were serialized, but the one given a null parent must not add an entry here.
    ASSERT_EQ(top->GetEntryCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(top->GetEntry(i).GetNode()->GetName(), SettingXMLDefinitions::s_setting2d);
    EXPECT_EQ(Describe(*top->GetEntry(0).GetNode()), "key:u=0|level:u=2|value:c=0.500000|inheritable:b=1|");
    EXPECT_EQ(Describe(*top->GetEntry(1).GetNode()), "key:u=2|level:u=1|value:i=-3|inheritable:b=0|");
    // An empty value writes no value property.
    EXPECT_EQ(Describe(*top->GetEntry(2).GetNode()), "key:u=13|level:u=3|inheritable:b=1|");
}

TEST(Settings2D, FindSettingPrefersHighestLevelThenLatest)
{
    auto holder = MakeSmart<Group2D>();
    auto value = MakeSmart<SettingValue2D<double>>(1.0);
    // The settings for key 3 share one value object, and high and highLater also agree in level
    // and flag, so the checks below can tell those two apart only as objects.
    auto low = Setting2D::CreateSetting2D(3, value, 1, true);
    auto high = Setting2D::CreateSetting2D(3, value, 2, true);
    auto highLater = Setting2D::CreateSetting2D(3, value, 2, true);
    auto other = Setting2D::CreateSetting2D(4, MakeSmart<SettingValue2D<bool>>(true), 0, true);
    EXPECT_FALSE(holder->FindSetting(3));
    // The higher level goes in first: if the latest setting simply won, the lookup would answer
    // low.
    holder->AddSetting(high);
    holder->AddSetting(low);
    holder->AddSetting(other);
    EXPECT_EQ(holder->FindSetting(3), high);
    // With both at level 2 the level no longer decides, and the one added last wins. Removing it
    // brings high back into force.
    holder->AddSetting(highLater);
    EXPECT_EQ(holder->FindSetting(3), highLater);
    EXPECT_TRUE(holder->RemoveSetting(highLater));
    EXPECT_FALSE(holder->RemoveSetting(highLater));
    EXPECT_EQ(holder->FindSetting(3), high);
    // Takes out high and low together and reports how many went; the setting for key 4 stays.
    EXPECT_EQ(holder->RemoveSettings(3), 2u);
    ASSERT_EQ(holder->GetSettingCount(), 1u);
    EXPECT_EQ(*holder->BeginSetting(), other);
    ASSERT_NE(other->GetValueAs<bool>(), nullptr);
    EXPECT_TRUE(*other->GetValueAs<bool>());
    // Asking for a type other than the stored one gives null, not a converted value.
    EXPECT_EQ(other->GetValueAs<double>(), nullptr);
}
