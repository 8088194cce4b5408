// LineStyleIndicesVisitor: which values of a tree count as line style indices.
#include <zelservices/content/LineStyleIndicesVisitor.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/illustration2d/SettingXMLDefinitions.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace zelk;
using zelk::illustration2d::SettingXMLDefinitions;
using zelservices::XMLDefinitions;
using zelservices::illustration2d::LineStyleIndicesVisitor;

namespace {

// Adds a settings node with an optional key and an int value.
void AddSetting(SerializedContentElement* parent, int key, std::int32_t value)
{
    SerializedContentElement* setting = parent->StartContent(SettingXMLDefinitions::s_setting2d);
    // A negative key leaves the key property out altogether, which is how a case builds a settings
    // node that has a value but no key.
    if (key >= 0)
        setting->AddProperty(SettingXMLDefinitions::s_setting2d_key, static_cast<std::uint32_t>(key));
    setting->AddProperty(SettingXMLDefinitions::s_setting2d_level, 1u);
    // The value follows the key because the visitor remembers the last key it saw and judges a
    // value by it when the value arrives. The parameter is a signed 32-bit int, so the value is
    // stored with the one type that counts as an index.
    setting->AddProperty(SettingXMLDefinitions::s_setting2d_value, value);
    setting->EndContent();
}

} // namespace

TEST(LineStyleIndices, CollectsLineStyleSettingsAndPhantomStyles)
{
    struct Case {
        const char* name;
        std::function<void(SerializedContentElement*)> build;
        // Holds the whole set after the walk, including the 100 that is put in beforehand, so a
        // case that collects nothing expects {100}. Elements are unsigned, so a collected -1
        // appears as 0xFFFFFFFF.
        std::set<unsigned> expected;
    };
    const Case cases[] = {
        {"nothing to collect",
         [](SerializedContentElement* top) { top->StartContent("polyline")->AddProperty("element_id", 3u); },
         {100}},
        {"line style key", [](SerializedContentElement* top) { AddSetting(top->StartContent("polyline"), 2, 7); },
         {100, 7}},
        {"other key", [](SerializedContentElement* top) { AddSetting(top, 3, 7); }, {100}},
        // phantom styles count inside or outside any settings node
        {"phantom line style",
         [](SerializedContentElement* top) {
             top->StartContent("delta")->StartContent("save_illu_settings")->AddProperty(
                 XMLDefinitions::s_settings_PhantomLineStyle, 5);
             top->AddProperty(XMLDefinitions::s_settings_PhantomLineStyle, 6);
         },
         {100, 5, 6}},
        {"same index twice",
         [](SerializedContentElement* top) {
             AddSetting(top, 2, 4);
             AddSetting(top->StartContent("root"), 2, 4);
         },
         {100, 4}},
        // the end of a settings node forgets its key
        {"later settings node without key",
         [](SerializedContentElement* top) {
             AddSetting(top, 2, 4);
             // If key 2 from the node before were still in force, 9 would be collected too and the
             // set would be {4, 9, 100}.
             AddSetting(top, -1, 9);
         },
         {100, 4}},
        {"value outside a settings node after one",
         [](SerializedContentElement* top) {
             AddSetting(top, 2, 4);
             top->AddProperty(SettingXMLDefinitions::s_setting2d_value, 8);
         },
         {100, 4}},
        // only int values are indices
        {"unsigned value under key 2",
         [](SerializedContentElement* top) {
             // Built by hand because AddSetting can only write a signed value. Both 8u and the
             // phantom style 9u must be ignored for their type, even though key 2 is in force.
             SerializedContentElement* s = top->StartContent(SettingXMLDefinitions::s_setting2d);
             s->AddProperty(SettingXMLDefinitions::s_setting2d_key, 2u);
             s->AddProperty(SettingXMLDefinitions::s_setting2d_value, 8u);
             s->AddProperty(XMLDefinitions::s_settings_PhantomLineStyle, 9u);
         },
         {100}},
        {"negative index keeps its bits", [](SerializedContentElement* top) { AddSetting(top, 2, -1); },
         {100, 0xFFFFFFFFu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto top = SerializedContentElement::CreateTopElement("populated_content");
        c.build(top.get());
        std::set<unsigned> indices{100}; // what the caller already held stays
        LineStyleIndicesVisitor visitor(indices);
        top->Visit(visitor);
        EXPECT_EQ(indices, c.expected);
        // The walk must leave no key behind, whether the tree set key 2, key 3 or none.
        EXPECT_EQ(visitor.GetCurrentKey(), LineStyleIndicesVisitor::kNoKey);
    }
}

TEST(LineStyleIndices, ACopyCollectsIntoTheSameSetFromTheCopiedKey)
{
    std::set<unsigned> indices;
    LineStyleIndicesVisitor visitor(indices);
    // Calling the visitor directly, with no end of element after it, keeps key 2 pending so that
    // the copy has state to take over.
    visitor.Visit(SettingXMLDefinitions::s_setting2d_key, std::uint32_t(2));
    LineStyleIndicesVisitor copy(visitor);
    EXPECT_EQ(copy.GetCurrentKey(), 2u);
    // 11 is accepted only because the copy took over key 2, and it lands in the set that was
    // handed to the first visitor.
    copy.Visit(SettingXMLDefinitions::s_setting2d_value, std::int32_t(11));
    EXPECT_EQ(indices, std::set<unsigned>{11});
    // Ending the settings element returns true and clears the copied key, just as it does during a
    // tree walk.
    EXPECT_TRUE(copy.EndElement(SettingXMLDefinitions::s_setting2d));
    EXPECT_EQ(copy.GetCurrentKey(), LineStyleIndicesVisitor::kNoKey);
}
