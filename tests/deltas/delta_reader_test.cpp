// The delta reader: what each record type hands the factory, the values that persist from
// record to record and those that must not, and the document's one hand-over.
#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/deltas/AnnotationDeltas.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/platform/illustration2d/CaptionSettings.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/storage/ContentFile.h>

#include "tests/support/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::illustration2d::Delta2DSerializedContentVisitor;
using zeltest::CountingEvent;

namespace {

// What one creation call received.
struct Call {
    // All but the name have defaults, so a factory method can either pass everything at once or
    // start from the name and fill in the fields it has.
    explicit Call(std::string op_, std::size_t identities_ = 0, std::vector<SmartPtr<Setting2D>> settings_ = {},
                  bool flag_ = false, unsigned char eventType_ = 0)
        : op(std::move(op_)), identities(identities_), settings(std::move(settings_)), flag(flag_),
          event_type(eventType_)
    {
    }
    std::string op;
    std::size_t identities = 0;
    std::vector<SmartPtr<Setting2D>> settings;
    bool flag = false; // hide, active, use current view, create setting
    unsigned char event_type = 0;
    Color color;
    // Only the background call sets a level, so -1 marks a call that received none.
    int level = -1;
    Symbol step_type;
    // A flag and not the pointer, because the stored tree is released when Reading::Read returns,
    // before the test looks at the calls.
    bool content = false; // a populated or step content element was given
    // Held by smart pointer, so the test can still examine the settings after the reader has let
    // go of them.
    SmartPtr<SaveIlluSettings> save;
};

// A delta that changes nothing, made by the recording factory.
class MadeDelta : public Delta2D {
public:
    // The type is the name of the recorded call, such as "hide", and not the stored
    // "HideElementsDelta". This tells a delta made by this factory from one that keeps its record,
    // which reports the stored type.
    explicit MadeDelta(std::string op) : Delta2D(ElementAction, nullptr), m_op(std::move(op)) {}
    Symbol GetType() const override { return Symbol(m_op); }
    std::string m_op;

protected:
    bool _Apply() override { return true; }
    bool _Verify() override { return true; }
    void _Reset() override {}
    // Writes nothing, so the tests that save and load again use the real factory instead.
    void _Serialize(SerializedContentElement*) override {}
};

// Records every call; makes a delta for each unless told to make none.
class RecordingFactory : public BaseDeltaFactory {
public:
    // In the order of creation, so an index here is the number of the factory call. It equals the
    // record's number only as long as each earlier record led to exactly one call.
    std::vector<Call> calls;
    bool make = true;

    // The call is recorded before make is consulted, so a refused creation is listed too. The
    // argument has been moved away by the time the delta is made, hence the name is taken from
    // calls.back().
    SmartPtr<Delta2D> Made(Call call)
    {
        calls.push_back(std::move(call));
        return make ? SmartPtr<Delta2D>(MakeSmart<MadeDelta>(calls.back().op)) : SmartPtr<Delta2D>();
    }
    SmartPtr<Delta2D> CreatePopulateDocumentDelta(const SmartPtr<Document2D>&, const SerializedContentElement* content,
                                                  const SmartPtr<SaveIlluSettings>& save, bool flag) override
    {
        Call c("populate");
        c.content = content != nullptr;
        c.save = save;
        c.flag = flag;
        return Made(c);
    }
    SmartPtr<Delta2D> CreateHideElementsDelta(const SmartPtr<Document2D>&, const std::vector<SmartPtr<Identity2D>>& ids,
                                              bool hide) override
    {
        Call c("hide");
        c.identities = ids.size();
        c.flag = hide;
        return Made(c);
    }
    SmartPtr<Delta2D> CreateDeleteElementsDelta(const SmartPtr<Document2D>&,
                                                const std::vector<SmartPtr<Identity2D>>& ids) override
    {
        Call c("delete");
        c.identities = ids.size();
        return Made(c);
    }
    SmartPtr<Delta2D> CreateBackgroundColorDelta(const SmartPtr<Document2D>&, const Color& color, bool create,
                                                 BaseSettingValue2D::Level level) override
    {
        Call c("background");
        c.color = color;
        c.flag = create;
        c.level = level;
        return Made(c);
    }
    SmartPtr<Delta2D> CreateCaptionDelta(const SmartPtr<Document2D>&, bool active,
                                         const std::vector<SmartPtr<Identity2D>>& ids,
                                         const std::vector<SmartPtr<Setting2D>>& settings, unsigned char type) override
    {
        return Made(Call("caption", ids.size(), settings, active, type));
    }
    SmartPtr<Delta2D> CreatePageBorderDelta(const SmartPtr<Document2D>&, bool active,
                                            const std::vector<SmartPtr<Identity2D>>& ids,
                                            const std::vector<SmartPtr<Setting2D>>& settings,
                                            unsigned char type) override
    {
        return Made(Call("border", ids.size(), settings, active, type));
    }
    SmartPtr<Delta2D> CreatePageSizeDelta(const SmartPtr<Document2D>&, const std::vector<SmartPtr<Setting2D>>& settings,
                                          unsigned char type) override
    {
        // This creation method has no parameter for identities or an active flag, so 0 and false
        // are fixed values and not something the reader passed.
        return Made(Call("page_size", 0, settings, false, type));
    }
    SmartPtr<Delta2D> CreateSettingsDelta(const SmartPtr<Document2D>&, const std::vector<SmartPtr<Identity2D>>& ids,
                                          const std::vector<SmartPtr<Setting2D>>& settings, unsigned char type) override
    {
        return Made(Call("settings", ids.size(), settings, false, type));
    }
    SmartPtr<Delta2D> CreateDeltaForStep(const SmartPtr<Document2D>&, const SmartPtr<OperationStep>&) override
    {
        // Named differently from the overload below, so that a test expecting "step" also proves
        // that the reader passed the stored step type and content.
        return Made(Call("step from step"));
    }
    SmartPtr<Delta2D> CreateDeltaForStep(const SmartPtr<Document2D>&, const Symbol& stepType,
                                         const SerializedContentElement* content) override
    {
        Call c("step");
        c.step_type = stepType;
        c.content = content != nullptr;
        return Made(c);
    }
};

// The records as stored text, inside a "figure_document" node.
SmartPtr<SerializedContentElement> Records(const std::string& records)
{
    SmartPtr<SerializedContentElement> top;
    const std::string text = "<content version=\"1\"><n k=\"figure_document\">" + records + "</n></content>";
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. After a failed load the function goes on and returns top as it is, with the text in
    // the failure message.
    EXPECT_TRUE(LoadContentText(text, top)) << text;
    return top;
}

// The recording factory notes how many identities it gets and not what they hold, so this one text
// can be repeated: two copies count as two.
const std::string kIdentity =
    "<n k=\"identity\"><u32 k=\"type_bit\" v=\"1\"/><s k=\"sbom_id_path\" v=\"\"/><s k=\"anno_id_path\" v=\"\"/>"
    "<p2 k=\"point_list_entry\" v=\"0 0\"/></n>";

// The type comes before the body. A test that needs a value ahead of the type, or a record without
// a type, writes its own node.
std::string Record(const std::string& type, const std::string& body = "")
{
    return "<n k=\"delta\"><s k=\"delta2d_type\" v=\"" + type + "\"/>" + body + "</n>";
}

// The value is inserted as ready text between level and inheritable flag, so it can also be empty
// or bring further entries, such as a second key. The level is always 3.
std::string Setting(unsigned key, const std::string& value)
{
    return "<n k=\"setting2d\"><u32 k=\"key\" v=\"" + std::to_string(key) + "\"/><u32 k=\"level\" v=\"3\"/>" + value +
           "<b k=\"inheritable\" v=\"1\"/></n>";
}

struct Reading {
    SmartPtr<RecordingFactory> factory = MakeSmart<RecordingFactory>();
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    // Built from factory, which therefore has to stay declared above it: members are initialised
    // in the order of their declaration.
    SmartPtr<Delta2DSerializedContentVisitor> reader = MakeSmart<Delta2DSerializedContentVisitor>(factory);
    SmartPtr<CountingEvent> done = MakeSmart<CountingEvent>();

    // The tree is released at the end of this call, so what a test checks afterwards has to be
    // held by the calls, the scene or the event. A second Read would go through the same reader
    // and document.
    void Read(const std::string& records)
    {
        SmartPtr<SerializedContentElement> top = Records(records);
        reader->Deserialize(scene->GetDocument2D(), top.get(), done.get());
    }
    const std::vector<Call>& calls() const { return factory->calls; }
};

} // namespace

TEST(DeltaReader, ThreeRecordsInOneHandOverInOrder)
{
    zeltest::AnnotationModel model(true);
    // The real factory: a settings record, a step record of a type that has a factory, a hide record.
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    SmartPtr<Delta2DSerializedContentVisitor> reader =
        MakeSmart<Delta2DSerializedContentVisitor>(zelservices::DeltaFactory::GetSingleton());
    // The middle record names its kind twice: the delta type says that it is a step, and the step
    // type inside says which. The check on deltas[1] expects the concrete delta for that step
    // type.
    SmartPtr<SerializedContentElement> top =
        Records(Record("settings_delta", kIdentity + Setting(3, "<d k=\"value\" v=\"2\"/>")) +
                Record("OperationStepDelta", "<s k=\"step_type\" v=\"hide_show_annotation\"/>"
                                             "<n k=\"step_delta_content\"><s k=\"anno_path\" v=\"/a\"/></n>") +
                Record("HideElementsDelta", kIdentity));
    SmartPtr<CountingEvent> done = MakeSmart<CountingEvent>();
    reader->Deserialize(scene->GetDocument2D(), top.get(), done.get());
    const auto& deltas = scene->GetDocument2D()->GetDeltas();
    ASSERT_EQ(deltas.size(), 3u);
    EXPECT_EQ(deltas[0]->GetType(), Symbol("settings_delta"));
    EXPECT_NE(dynamic_cast<zelservices::HideShowAnnotationDelta*>(deltas[1].get()), nullptr);
    EXPECT_EQ(deltas[2]->GetType(), Symbol("HideElementsDelta"));
    // One completion for three records: the event belongs to the hand-over of the list, not to the
    // single delta.
    EXPECT_EQ(done->completions, 1);
}

TEST(DeltaReader, WhatEachRecordHandsTheFactory)
{
    Reading r;
    // Neighbouring records are chosen so that a leftover value shows. The page size record has an
    // identity, and the settings record after it must report 1 and not 2; its event type 3 must
    // not reach the caption record.
    r.Read(Record("page_size_delta", kIdentity + Setting(17, "<d k=\"value\" v=\"210\"/>")) +
           Record("settings_delta", kIdentity + "<u8 k=\"delta_event_type\" v=\"3\"/>") +
           Record("caption_delta", "<b k=\"caption_active\" v=\"0\"/>") +
           Record("HideElementsDelta", "<b k=\"hide\" v=\"0\"/>") + Record("HideElementsDelta") +
           Record("background_color") + Record("background_color", "<c k=\"background_color\" v=\"1 0 0 1\"/>") +
           Record("background_color") + Record("DeleteElementsDelta", kIdentity + kIdentity));
    const std::vector<Call>& c = r.calls();
    // Fatal, because the checks below index up to c[8].
    ASSERT_EQ(c.size(), 9u);
    EXPECT_EQ(c[0].op, "page_size");
    EXPECT_EQ(c[0].settings.size(), 1u);
    EXPECT_EQ(c[1].identities, 1u) << "the page size record's identity is not handed on";
    EXPECT_EQ(c[1].settings.size(), 0u);
    EXPECT_EQ(c[1].event_type, 3);
    EXPECT_EQ(c[2].event_type, 0) << "a caption record carries no event type";
    EXPECT_FALSE(c[2].flag);
    EXPECT_FALSE(c[3].flag);
    EXPECT_TRUE(c[4].flag) << "hide comes back true after a record that said false";
    // The three background records store no colour, red and no colour. The first gives white, the
    // second red, and the third red again, unlike the hide flag above, which returns to its
    // default with each record.
    EXPECT_EQ(c[5].color, Color::WHITE);
    EXPECT_TRUE(c[5].flag);
    EXPECT_EQ(c[5].level, 5);
    EXPECT_EQ(c[6].color, Color(1, 0, 0, 1));
    EXPECT_EQ(c[7].color, Color(1, 0, 0, 1)) << "the last colour read persists";
    EXPECT_EQ(c[8].identities, 2u);
    EXPECT_EQ(r.done->completions, 1);
    // Each of the nine calls returned a delta, so the document holds the same number; a record
    // dropped or kept twice would change it.
    EXPECT_EQ(r.scene->GetDocument2D()->GetDeltas().size(), 9u);
}

TEST(DeltaReader, HideContentVersion)
{
    Reading r;
    // The second record is written out by hand to place the version before the type, which
    // Record() cannot do. The first and third carry no version and differ only in what was read
    // before them.
    r.Read(Record("HideElementsDelta") + "<n k=\"delta\"><i32 k=\"content_version\" v=\"1\"/>"
                                         "<s k=\"delta2d_type\" v=\"HideElementsDelta\"/></n>" +
           Record("HideElementsDelta"));
    // The factory's hide call has no parameter for a version, so the test looks at the deltas in
    // the document and not at the recorded calls.
    const auto& deltas = r.scene->GetDocument2D()->GetDeltas();
    ASSERT_EQ(deltas.size(), 3u);
    EXPECT_EQ(deltas[0]->GetContentVersion(), Figure2DContentVersion::X29) << "no earlier record carried one";
    EXPECT_EQ(deltas[1]->GetContentVersion(), Figure2DContentVersion::X30);
    EXPECT_EQ(deltas[2]->GetContentVersion(), Figure2DContentVersion::X30) << "the last value read";
}

TEST(DeltaReader, SettingValues)
{
    // The switch is static and shared by the whole process. Each case sets it for itself, and the
    // value found here is put back after the last case.
    const bool testing = Kernel2D::s_testing;
    struct Case {
        const char* name;
        std::string setting;
        bool testingMode;
        bool made; // false: no setting, and the record is kept as stored
        // Looks at the one setting made; left empty in the cases that make none.
        std::function<bool(const Setting2D&)> check;
    };
    // The cases pair a key with a stored value type, and the key decides which type is accepted:
    // key 3 takes a double, key 9 an unsigned char, and key 10 refuses an int.
    const Case cases[] = {
        {"unsigned key with an int value: no setting", Setting(10, "<i32 k=\"value\" v=\"4\"/>"), false, false, {}},
        {"double key, double value", Setting(3, "<d k=\"value\" v=\"0.5\"/>"), false, true,
         [](const Setting2D& s) { return *s.GetValueAs<double>() == 0.5; }},
        {"unsigned char key, unsigned char value", Setting(9, "<u8 k=\"value\" v=\"200\"/>"), false, true,
         [](const Setting2D& s) { return *s.GetValueAs<std::uint8_t>() == 200; }},
        {"line style kept in test mode", Setting(2, "<i32 k=\"value\" v=\"4\"/>"), true, true,
         [](const Setting2D& s) { return *s.GetValueAs<std::int32_t>() == 4; }},
        {"line style through the holder", Setting(2, "<i32 k=\"value\" v=\"4\"/>"), false, true,
         [](const Setting2D& s) {
             // The expected number is asked of a fresh holder and not written down, so the case
             // does not depend on how the holder maps style 4. In test mode, the case before, 4
             // has to stay 4.
             NamedLineStyleHolder holder;
             return *s.GetValueAs<std::int32_t>() == holder.UpdateLineStyle(nullptr, 4);
         }},
        {"line style without a value: no setting", Setting(2, ""), false, false, {}},
        {"caption settings, offset 300 taken as 44",
         Setting(BaseSettingValue2D::CaptionSettingsKey,
                 "<n k=\"caption_settings\"><u32 k=\"figure_identification\" v=\"2\"/>"
                 "<u32 k=\"alignment\" v=\"1\"/><f k=\"margin\" v=\"1.5\"/><i32 k=\"offset_percentage\" v=\"300\"/></n>"),
         false, true,
         [](const Setting2D& s) {
             // 300 does not fit into eight bits, and 300 - 256 leaves 44. The margin 1.5 is exact
             // in a float, so it can be compared with ==.
             const CaptionSettings* caption = s.GetValueAs<CaptionSettings>();
             return caption && caption->GetOffsetPercentage() == 44 && caption->GetMargin() == 1.5f &&
                    caption->GetAlignment() == zelk::illustration::AlignCenter;
         }},
        {"caption settings under another key: no setting",
         Setting(3, "<n k=\"caption_settings\"><f k=\"margin\" v=\"1.5\"/></n>"), false, false, {}},
        // A colour taken for the colour key 0, then the key changed to the double key 3.
        {"a key after the value, of another type: no setting",
         Setting(0, "<c k=\"value\" v=\"0.8 0.2 0.1 1\"/><u32 k=\"key\" v=\"3\"/>"), false, false, {}},
        {"the key that is no key: no setting", Setting(BaseSettingValue2D::NoKey, "<b k=\"value\" v=\"1\"/>"), false,
         false, {}},
        {"a key beyond every key: no setting", Setting(1000, "<b k=\"value\" v=\"1\"/>"), false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the reader of this case exists, so the mode holds for the whole reading.
        Kernel2D::s_testing = c.testingMode;
        // New for each case, since some values persist in a reader from record to record.
        Reading r;
        r.Read(Record("settings_delta", c.setting));
        const auto& deltas = r.scene->GetDocument2D()->GetDeltas();
        // One delta in both outcomes: a record whose only setting is refused still takes its place
        // in the list, as a kept record.
        ASSERT_EQ(deltas.size(), 1u);
        if (!c.made) {
            // The refusal comes before the factory: with no usable setting the creation method is
            // not even called.
            EXPECT_TRUE(r.calls().empty());
            EXPECT_NE(dynamic_cast<KeptRecordDelta2D*>(deltas[0].get()), nullptr);
            continue;
        }
        ASSERT_EQ(r.calls().size(), 1u);
        ASSERT_EQ(r.calls()[0].settings.size(), 1u);
        const Setting2D& setting = *r.calls()[0].settings[0];
        // Fatal, because the checks dereference the value without testing it first.
        ASSERT_TRUE(setting.GetValue());
        if (c.check) {
            EXPECT_TRUE(c.check(setting));
        }
    }
    Kernel2D::s_testing = testing;
}

// A settings node takes nothing from the one before it, in its record or an earlier one.
TEST(DeltaReader, EachSettingsNodeStartsFresh)
{
    Reading r;
    // Level 2 and inheritable false both differ from the defaults 0 and true, so whatever a later
    // node took over from this one would be noticed.
    const std::string first = "<n k=\"setting2d\"><u32 k=\"key\" v=\"3\"/><u32 k=\"level\" v=\"2\"/>"
                              "<d k=\"value\" v=\"1.5\"/><b k=\"inheritable\" v=\"0\"/></n>";
    // Six nodes stand in the first record and three make settings. The fourth has no key, the
    // fifth has no value, and the sixth holds its setting one level too deep. The last record has
    // key 3 but no value, and would become valid if it took the 1.5 from the caption record before
    // it.
    r.Read(Record("settings_delta",
                  first + "<n k=\"setting2d\"><u32 k=\"key\" v=\"4\"/><u32 k=\"level\" v=\"2\"/>"
                          "<b k=\"value\" v=\"1\"/></n>" +
                      "<n k=\"setting2d\"><u32 k=\"key\" v=\"4\"/><b k=\"value\" v=\"0\"/></n>" +
                      "<n k=\"setting2d\"><b k=\"value\" v=\"1\"/></n>" + // no key
                      "<n k=\"setting2d\"><u32 k=\"key\" v=\"4\"/></n>" + // no value
                      "<n k=\"setting2d\">" + first + "</n>") + // nested: not a setting of this record
           Record("caption_delta", first) +
           Record("settings_delta", "<n k=\"setting2d\"><u32 k=\"key\" v=\"3\"/></n>"));
    const std::vector<Call>& c = r.calls();
    ASSERT_EQ(c.size(), 2u) << "the last record made no setting";
    // A count of 4 or more would mean that the node without a key or value had borrowed one, or
    // that the nested node had been read.
    ASSERT_EQ(c[0].settings.size(), 3u);
    EXPECT_FALSE(c[0].settings[0]->IsInheritable());
    EXPECT_TRUE(c[0].settings[1]->IsInheritable()) << "an absent inheritable flag means true";
    // The level has to be checked on both: the second node stores 2 and the third none, so a level
    // carried over would give 2 in place of 0 below.
    EXPECT_EQ(c[0].settings[1]->GetLevel(), 2);
    EXPECT_EQ(c[0].settings[2]->GetLevel(), 0) << "an absent level is the default level";
    EXPECT_EQ(*c[0].settings[2]->GetValueAs<bool>(), false);
    ASSERT_EQ(c[1].op, "caption");
    ASSERT_EQ(c[1].settings.size(), 1u);
    EXPECT_EQ(*c[1].settings[0]->GetValueAs<double>(), 1.5);
    const auto& deltas = r.scene->GetDocument2D()->GetDeltas();
    ASSERT_EQ(deltas.size(), 3u);
    // The record that led to no call is not lost; it stands third in the document as stored.
    EXPECT_NE(dynamic_cast<KeptRecordDelta2D*>(deltas[2].get()), nullptr);
}

// Through the real factory and a save: a document of damaged settings nodes saves to what it
// loads, and a record none of whose settings nodes made a setting is written back as stored.
TEST(DeltaReader, DamagedSettingsSaveAsTheyLoad)
{
    zeltest::AnnotationModel model(true);
    // The first record mixes a usable setting with one that has no key. In the second the only
    // setting is an int under key 3, which takes doubles, so nothing in it can be used.
    const std::string records =
        Record("settings_delta", kIdentity + Setting(3, "<d k=\"value\" v=\"2\"/>") +
                                     "<n k=\"setting2d\"><b k=\"value\" v=\"1\"/></n>") +
        Record("settings_delta", kIdentity + "<n k=\"setting2d\"><u32 k=\"key\" v=\"3\"/>"
                                             "<i32 k=\"value\" v=\"2\"/></n>");
    // Each round gets its own scene and reader, so the second load knows nothing but the tree that
    // the first one saved.
    auto loadAndSave = [](const SerializedContentElement& stored) {
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        SmartPtr<Delta2DSerializedContentVisitor> reader =
            MakeSmart<Delta2DSerializedContentVisitor>(zelservices::DeltaFactory::GetSingleton());
        reader->Deserialize(scene->GetDocument2D(), &stored, nullptr);
        return scene->GetDocument2D()->SerializeDeltas();
    };
    // The tree made by Records is a temporary that lives until the end of this statement, which
    // covers the whole load and save.
    SmartPtr<SerializedContentElement> first = loadAndSave(*Records(records));
    ASSERT_TRUE(first);
    SmartPtr<SerializedContentElement> second = loadAndSave(*first);
    ASSERT_TRUE(second);
    const std::string text = WriteContentText(*first);
    // The two saves are compared with each other and not with the input, because the first load
    // may leave out a damaged node. From then on the text must stay the same.
    EXPECT_EQ(WriteContentText(*second), text);
    // The int value occurs only in the second record, so finding it shows that this record was
    // written back although no setting came of it.
    EXPECT_NE(text.find("<i32 k=\"value\" v=\"2\"/>"), std::string::npos) << "the unusable record is kept" << text;
}

// Settings nodes outside any record belong to none: not to the record after them, whose save
// would otherwise change with them.
TEST(DeltaReader, SettingsNodesOutsideRecordsAreNotRead)
{
    zeltest::AnnotationModel model(false);
    {
        Reading r;
        // The stray setting is a valid one, so a count of 1 would mean that the record after it
        // had picked it up. The record itself has no settings node and still gets its factory
        // call, unlike one whose nodes all failed.
        r.Read(Setting(3, "<d k=\"value\" v=\"2\"/>") + Record("settings_delta", kIdentity));
        ASSERT_EQ(r.calls().size(), 1u);
        EXPECT_EQ(r.calls()[0].settings.size(), 0u);
    }
    // Here the stray node is empty and can make no setting. It must not count as a failed setting
    // of the record behind it either, or that record would be treated as unusable.
    const std::string records = "<n k=\"setting2d\"></n>" + Record("settings_delta");
    auto loadAndSave = [](const SerializedContentElement& stored) {
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        SmartPtr<Delta2DSerializedContentVisitor> reader =
            MakeSmart<Delta2DSerializedContentVisitor>(zelservices::DeltaFactory::GetSingleton());
        reader->Deserialize(scene->GetDocument2D(), &stored, nullptr);
        return scene->GetDocument2D()->SerializeDeltas();
    };
    SmartPtr<SerializedContentElement> first = loadAndSave(*Records(records));
    ASSERT_TRUE(first);
    SmartPtr<SerializedContentElement> second = loadAndSave(*first);
    ASSERT_TRUE(second);
    EXPECT_EQ(WriteContentText(*second), WriteContentText(*first));
}

TEST(DeltaReader, SaveSettingsFlagsAndCamera)
{
    Reading r;
    r.factory->make = true;
    // A few of the camera's values, one for each kind checked below or stored differently; the
    // entries left out must not keep the camera from being made.
    const std::string camera = "<n k=\"camera\"><u32 k=\"camera_width\" v=\"800\"/><d k=\"camera_left\" v=\"-3\"/>"
                               "<fv3 k=\"camera_location_matrix_row_0\" v=\"0 1 0\"/></n>";
    // The second record has save settings without a camera, and the third has none at all. The
    // loose flags entry after the last record must neither make a call nor give that record any
    // save settings.
    r.Read(Record("PopulateDocumentDelta", "<b k=\"use_current_view\" v=\"0\"/><n k=\"populated_content\"/>"
                                           "<n k=\"save_illu_settings\"><i16 k=\"flags\" v=\"3\"/>"
                                           "<b k=\"thick_thin_flag\" v=\"1\"/><f k=\"thick_line_width\" v=\"0.7\"/>" +
                                               camera + "</n>") +
           Record("PopulateDocumentDelta", "<n k=\"save_illu_settings\"><i16 k=\"flags\" v=\"16\"/>"
                                           "<b k=\"thick_thin_flag\" v=\"0\"/></n>") +
           Record("PopulateDocumentDelta") + "<i16 k=\"flags\" v=\"1\"/>");
    const std::vector<Call>& c = r.calls();
    ASSERT_EQ(c.size(), 3u);
    ASSERT_TRUE(c[0].save);
    EXPECT_TRUE(c[0].content);
    EXPECT_FALSE(c[0].flag);
    // The stored flags 3 joined with the bit 0x10 that a true thick_thin_flag sets: 0x03 | 0x10 =
    // 0x13.
    EXPECT_EQ(c[0].save->GetFlags(), 0x13);
    EXPECT_EQ(c[0].save->GetThickThinLinesSettings().thick_width, 0.7f);
    ASSERT_TRUE(c[0].save->HasCamera());
    EXPECT_EQ(c[0].save->GetCamera().GetWidth(), 800u);
    EXPECT_EQ(c[0].save->GetCamera().GetLocation().rotation.GetRow(0), FVec3(0, 1, 0));
    ASSERT_TRUE(c[1].save);
    // The stored 16 is 0x10, the same bit. The false flag comes after it and does not clear it, so
    // the two entries are joined and neither replaces the other.
    EXPECT_EQ(c[1].save->GetFlags(), 0x10) << "thick_thin_flag false leaves the bit as flags set it";
    EXPECT_FALSE(c[1].save->HasCamera()) << "no camera child, although an earlier record had one";
    EXPECT_FALSE(c[1].content);
    EXPECT_FALSE(c[1].flag) << "use_current_view persists from the record before";
    // Save settings belong to one record, unlike use_current_view just above: a record without the
    // node must get an empty pointer and not the object of the record before.
    EXPECT_FALSE(c[2].save) << "released after the record that took it";
}

TEST(DeltaReader, UnknownElementsAndPopulationContentAreNotWalked)
{
    Reading r;
    // Each node that must be skipped hides something that would show: event type 9 and an identity
    // in the unknown node, a version and a setting in the populated content, and an identity
    // between the two records.
    r.Read(Record("settings_delta",
                  "<n k=\"unknown\"><u8 k=\"delta_event_type\" v=\"9\"/>" + kIdentity + "</n>"
                  "<n k=\"populated_content\"><i32 k=\"content_version\" v=\"1\"/>" +
                      Setting(3, "<d k=\"value\" v=\"1\"/>") + "</n>") +
           "<n k=\"elsewhere\">" + kIdentity + "</n>" + Record("HideElementsDelta"));
    ASSERT_EQ(r.calls().size(), 2u);
    EXPECT_EQ(r.calls()[0].identities, 0u);
    EXPECT_EQ(r.calls()[0].settings.size(), 0u);
    EXPECT_EQ(r.calls()[0].event_type, 0);
    EXPECT_EQ(r.calls()[1].identities, 0u);
    // A content version, once read, stays for later hide records. X29 here therefore shows that
    // the 1 inside the populated content was not read.
    EXPECT_EQ(r.scene->GetDocument2D()->GetDeltas()[1]->GetContentVersion(), Figure2DContentVersion::X29);
}

// Each would hand one record's values to another, or make a delta nobody stored.
TEST(DeltaReader, RecordsKeepToThemselves)
{
    Reading r;
    // Six records: an unknown type, settings, one without a type, a step without a step type, a
    // deletion, and one whose type stands in a nested record. The ones with an identity or a
    // setting are followed by one without, which must report 0.
    r.Read(Record("future_delta", kIdentity + Setting(3, "<d k=\"value\" v=\"1\"/>")) + Record("settings_delta") +
           "<n k=\"delta\">" + kIdentity + "</n>" + Record("OperationStepDelta", kIdentity) + Record("DeleteElementsDelta") +
           "<n k=\"delta\"><n k=\"delta\"><s k=\"delta2d_type\" v=\"DeleteElementsDelta\"/></n></n>");
    const std::vector<Call>& c = r.calls();
    // Calls and deltas are numbered differently here: c[0], c[1] and c[2] belong to deltas 1, 3
    // and 4, because the other three records made no call.
    ASSERT_EQ(c.size(), 3u) << "neither the unknown record nor the untyped ones make a delta";
    EXPECT_EQ(c[0].op, "settings");
    EXPECT_EQ(c[0].identities, 0u);
    EXPECT_EQ(c[0].settings.size(), 0u);
    EXPECT_EQ(c[1].op, "step");
    EXPECT_EQ(c[2].op, "delete");
    EXPECT_EQ(c[2].identities, 0u) << "the step record's identity stays with it";
    const auto& deltas = r.scene->GetDocument2D()->GetDeltas();
    // Every record has its place in the document, in stored order: 0, 2 and 5 are kept records,
    // the rest were made by the factory.
    ASSERT_EQ(deltas.size(), 6u);
    EXPECT_NE(dynamic_cast<KeptRecordDelta2D*>(deltas[0].get()), nullptr);
    // A kept record reports the type it was stored with, although nothing here knows that type.
    EXPECT_EQ(deltas[0]->GetType(), Symbol("future_delta"));
    EXPECT_NE(dynamic_cast<KeptRecordDelta2D*>(deltas[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<KeptRecordDelta2D*>(deltas[5].get()), nullptr) << "a record nested in one is not a record";
}

TEST(DeltaReader, ReadingTwiceStartsEmpty)
{
    Reading r;
    // The first reading has a different type from the second, so a delta left over in the reader
    // would be recognised by its type as well as by the count.
    SmartPtr<SerializedContentElement> top = Records(Record("settings_delta", "<u8 k=\"delta_event_type\" v=\"3\"/>"));
    r.reader->Deserialize(r.scene->GetDocument2D(), top.get(), nullptr);
    // A second scene, so that its document can hold only what the second reading handed over.
    SmartPtr<Scene2D> second = MakeSmart<Scene2D>();
    SmartPtr<SerializedContentElement> other = Records(Record("HideElementsDelta"));
    r.reader->Deserialize(second->GetDocument2D(), other.get(), nullptr);
    ASSERT_EQ(second->GetDocument2D()->GetDeltas().size(), 1u);
    // "hide" is the recording factory's name for the call; a record kept as stored would report
    // "HideElementsDelta".
    EXPECT_EQ(second->GetDocument2D()->GetDeltas()[0]->GetType(), Symbol("hide"));
    // The reader's own list is cleared too: it holds the one delta of the last reading, not two.
    EXPECT_EQ(r.reader->GetDeltas().size(), 1u);
}

TEST(DeltaReader, NothingToReadIntoOrWith)
{
    {
        Reading r;
        // Without a document the reading fails before the factory is asked, and the event must
        // still complete exactly once so that a waiting caller goes on.
        r.reader->Deserialize(nullptr, Records(Record("HideElementsDelta")).get(), r.done.get());
        EXPECT_EQ(r.done->completions, 1);
        EXPECT_EQ(r.done->last, BaseAsyncEvent::EVENT_FAILED);
        EXPECT_TRUE(r.calls().empty());
    }
    {
        Reading r;
        SmartPtr<Delta2DSerializedContentVisitor> noFactory = MakeSmart<Delta2DSerializedContentVisitor>(nullptr);
        // The element is null as well, but the last block shows that this alone completes
        // normally. The failure therefore comes from the missing factory.
        noFactory->Deserialize(r.scene->GetDocument2D(), nullptr, r.done.get());
        EXPECT_EQ(r.done->last, BaseAsyncEvent::EVENT_FAILED);
        EXPECT_TRUE(r.scene->GetDocument2D()->GetDeltas().empty());
    }
    {
        Reading r;
        // Nothing stored counts as success, in contrast to a missing document or factory.
        r.reader->Deserialize(r.scene->GetDocument2D(), nullptr, r.done.get());
        EXPECT_EQ(r.done->completions, 1);
        EXPECT_EQ(r.done->last, BaseAsyncEvent::EVENT_COMPLETED) << "no records: an empty list";
    }
}

TEST(DeltaReader, APopulationThatCannotBeMadeFailsTheCaller)
{
    Reading r;
    // Both creation calls now return nothing, so neither record gets a delta from the factory.
    r.factory->make = false;
    // The entry has to be in the scene before the next line, which gets it back from there to mark
    // it out of sync.
    r.scene->SetAnnotationSetTableEntry(MakeSmart<AnnoSetTableEntry>());
    r.scene->GetAnnotationSetTableEntry()->SetOutOfSync(true);
    r.Read(Record("PopulateDocumentDelta") + Record("HideElementsDelta"));
    EXPECT_EQ(r.done->completions, 1);
    // The caller learns of the failed population, but the reading does not stop at it: the hide
    // record behind it is still in the list checked below.
    EXPECT_EQ(r.done->last, BaseAsyncEvent::EVENT_FAILED);
    EXPECT_EQ(r.scene->GetDocument2D()->GetDeltas().size(), 2u) << "both records are kept";
    // Asked of the document, while the mark was set on the scene's table entry: it must still hold
    // after the failed reading.
    EXPECT_TRUE(r.scene->GetDocument2D()->IsOutOfSync());
}
