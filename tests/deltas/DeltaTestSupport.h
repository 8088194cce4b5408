// What the delta tests share: a small figure of polylines, a reader of the records the setting,
// deletion and hiding deltas write (standing in for the library's delta reader), and a short
// outline of a stored record.
#pragma once

#include <zelservices/content/ElementIdentity.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/deltas/BackgroundColorDelta.h>
#include <zelservices/deltas/CaptionDelta.h>
#include <zelservices/deltas/DeleteElementsDelta.h>
#include <zelservices/deltas/HideElementsDelta.h>
#include <zelservices/deltas/PageBorderDelta.h>
#include <zelservices/deltas/PageSizeDelta.h>
#include <zelservices/deltas/SettingsDelta.h>
#include <zelservices/platform/illustration2d/CaptionSettings.h>
#include <zelservices/platform/illustration2d/DeserializerInterface.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/illustration2d/SettingXMLDefinitions.h>
#include <zelservices/platform/services/SerializedContent.h>

#include <string>
#include <vector>

namespace zeltest {

using zelk::MakeSmart;
using zelk::SmartPtr;
using zelk::illustration2d::BaseSettingValue2D;
using zelk::illustration2d::Delta2D;
using zelk::illustration2d::Document2D;
using zelk::illustration2d::Element2D;
using zelk::illustration2d::Identity2D;
using zelk::illustration2d::Polyline2D;
using zelk::illustration2d::Scene2D;
using zelk::illustration2d::Setting2D;
using zelk::illustration2d::SettingValue2D;

using Elements = std::vector<SmartPtr<Element2D>>;
using Identities = std::vector<SmartPtr<Identity2D>>;
using Settings = std::vector<SmartPtr<Setting2D>>;

// A polyline under parent with the points and one source record per segment, "<source>.<i>".
inline SmartPtr<Polyline2D> AddLine(const SmartPtr<zelk::illustration2d::Node2D>& parent,
                                    const std::vector<zelk::DPoint2D>& points, const std::string& source)
{
    auto line = MakeSmart<Polyline2D>();
    line->SetPoints(points);
    // The test is i + 1 < size because size - 1 would wrap around for an empty list. Three points
    // give two records, "<source>.0" and "<source>.1"; one point or none gives no record.
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        line->AppendGeomSourceData(zelhlr::GeomSourceData(1, zelk::Symbol(source + "." + std::to_string(i))));
    parent->AppendChild(line);
    return line;
}

// A scene whose root holds lines 0 to count - 1, line i from (i, 0) to (i, 10), source "L<i>".
struct LineFigure {
    // The body can use document() because scene has its own initializer, which runs before the
    // body. A count of 0 leaves the root without lines, for a test that fills lines itself.
    explicit LineFigure(int count)
    {
        for (int i = 0; i < count; ++i)
            lines.push_back(AddLine(document()->GetTree(), {{double(i), 0}, {double(i), 10}}, "L" + std::to_string(i)));
    }
    const SmartPtr<Document2D>& document() const { return scene->GetDocument2D(); }
    // The elements come in the order of the indices, and an index given twice gives the line
    // twice. Each index has to be below lines.size(); nothing here checks it.
    Elements Pick(std::initializer_list<int> which) const
    {
        Elements elements;
        for (int i : which)
            elements.emplace_back(lines[std::size_t(i)]);
        return elements;
    }
    // Each line fills a new identity with what it holds at this moment. The identities can
    // therefore be taken from one figure and used to look for the same lines in another one, which
    // was built separately.
    Identities IdentitiesOf(std::initializer_list<int> which) const
    {
        Identities identities;
        for (int i : which) {
            auto identity = MakeSmart<zelservices::ElementIdentity>();
            lines[std::size_t(i)]->FillIdentity(*identity);
            identities.emplace_back(identity);
        }
        return identities;
    }
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    // The position is the line's number, and Pick and IdentitiesOf index by it. A test that leaves
    // a line out of the tree still has to put an entry here, or the later numbers shift.
    std::vector<SmartPtr<Polyline2D>> lines;
};

// The last argument makes this setting inheritable, while DoubleSetting makes one that is not, so
// the two helpers differ in more than the value type.
inline SmartPtr<Setting2D> IntSetting(unsigned key, int value, unsigned level = 3)
{
    return Setting2D::CreateSetting2D(key, MakeSmart<SettingValue2D<std::int32_t>>(value), level, true);
}
inline SmartPtr<Setting2D> DoubleSetting(unsigned key, double value, unsigned level = 3)
{
    return Setting2D::CreateSetting2D(key, MakeSmart<SettingValue2D<double>>(value), level, false);
}

// The names of a node's entries, child nodes in brackets: "delta2d_type|[identity]|hide".
inline std::string Outline(const zelk::SerializedContentElement& node)
{
    // Goes one level deep: a child node adds its name in brackets and nothing of its content. The
    // order is the stored order, so a comparison with the text also checks the order of writing.
    std::string text;
    for (std::size_t i = 0; i < node.GetEntryCount(); ++i) {
        const zelk::ContentEntry& entry = node.GetEntry(i);
        if (!text.empty())
            text += "|";
        text += entry.IsNode() ? "[" + entry.GetName().str() + "]" : entry.GetName().str();
    }
    return text;
}

// The one "delta" record the delta writes.
inline SmartPtr<zelk::SerializedContentElement> RecordOf(Delta2D& delta)
{
    // The result is the node named "parent" with the record inside it, not the record itself.
    // RecordReader::Deserialize expects this shape, since it walks the children of the node it
    // gets.
    auto parent = zelk::SerializedContentElement::CreateTopElement("parent");
    delta.Serialize(parent.get());
    return parent;
}

// Rebuilds the setting, deletion and hiding deltas from their records with their
// identity-list constructors; a record of another type, or one it cannot use, is kept.
class RecordReader : public zelk::illustration2d::DeserializerInterface {
public:
    void Deserialize(const SmartPtr<Document2D>& document, const zelk::SerializedContentElement* element,
                     zelk::AsyncEvent* event) override
    {
        std::vector<SmartPtr<Delta2D>> deltas;
        // A null element ends the loop before its first step and leaves the list empty. Entries
        // without a node are passed over; each child node is taken for a record, whatever its
        // name.
        for (std::size_t i = 0; element && i < element->GetEntryCount(); ++i)
            if (const zelk::SerializedContentElement* record = element->GetEntry(i).GetNode())
                deltas.push_back(Read(document, *record));
        // The whole list goes over in one call, an empty one too, so the event reaches the
        // document even when there was nothing to read.
        document->AddAndApplyDeltas(deltas, event, false);
    }

    // Gathers the values of the whole record first and picks the delta afterwards, so the type may
    // stand anywhere among the entries.
    static SmartPtr<Delta2D> Read(const SmartPtr<Document2D>& document, const zelk::SerializedContentElement& record)
    {
        using X = zelservices::XMLDefinitions;
        using S = zelk::illustration2d::SettingXMLDefinitions;
        // These locals start anew for each record, so nothing carries over from the one before. An
        // absent entry leaves its default: active and hide are true, the event type is 0 and the
        // colour is white.
        zelk::Symbol type;
        Identities identities;
        Settings settings;
        unsigned char eventType = 0;
        bool active = true, hide = true, hasVersion = false;
        int version = 0;
        zelk::Color color = zelk::Color::WHITE;
        for (std::size_t i = 0; i < record.GetEntryCount(); ++i) {
            const zelk::ContentEntry& entry = record.GetEntry(i);
            const zelk::Symbol& name = entry.GetName();
            if (const zelk::SerializedContentElement* child = entry.GetNode()) {
                if (name == X::s_identity) {
                    auto identity = MakeSmart<zelservices::ElementIdentity>();
                    identity->Deserialize(child);
                    identities.emplace_back(identity);
                } else if (name == S::s_setting2d) {
                    settings.push_back(ReadSetting(*child));
                }
                continue;
            }
            // A value is taken only when both name and stored type fit; otherwise the default
            // stays. A "content_version" stored as anything but Int32, for example, leaves version
            // at 0.
            if (name == X::s_delta2d_type && entry.GetType() == zelk::ContentValueType::Symbol)
                type = entry.Get<zelk::Symbol>();
            else if (name == X::s_delta_event_type && entry.GetType() == zelk::ContentValueType::UInt8)
                eventType = entry.Get<std::uint8_t>();
            else if ((name == X::s_caption_active || name == X::s_page_border_active) &&
                     entry.GetType() == zelk::ContentValueType::Bool)
                active = entry.Get<bool>();
            else if (name == X::s_hide && entry.GetType() == zelk::ContentValueType::Bool)
                hide = entry.Get<bool>();
            else if (name == X::s_content_version && entry.GetType() == zelk::ContentValueType::Int32)
                version = entry.Get<std::int32_t>(), hasVersion = true;
            else if (name == X::s_background_color && entry.GetType() == zelk::ContentValueType::Color)
                color = entry.Get<zelk::Color>();
        }
        (void)hasVersion;
        // Identities go only to the types whose constructor takes them: those read for a page size
        // or background record are dropped. The background delta takes just the colour from the
        // record; its create flag and level 5 are fixed here.
        SmartPtr<Delta2D> delta;
        if (type == X::s_settings_delta)
            delta = MakeSmart<zelservices::SettingsDelta>(document, identities, settings, eventType);
        else if (type == X::s_caption_delta)
            delta = MakeSmart<zelservices::CaptionDelta>(document, active, identities, settings, eventType);
        else if (type == X::s_page_border_delta)
            delta = MakeSmart<zelservices::PageBorderDelta>(document, active, identities, settings, eventType);
        else if (type == X::s_page_size_delta)
            delta = MakeSmart<zelservices::PageSizeDelta>(document, settings, eventType);
        else if (type == X::s_background_color)
            delta = MakeSmart<zelservices::BackgroundColorDelta>(document, color, true, BaseSettingValue2D::Level(5));
        else if (type == X::s_delete_elements)
            delta = MakeSmart<zelservices::DeleteElementsDelta>(document, identities);
        else if (type == X::s_hide_elements) {
            // The constructor takes no content version, so it is set afterwards. A record without
            // one gets the value 0.
            delta = MakeSmart<zelservices::HideElementsDelta>(document, identities, hide);
            delta->SetContentVersion(static_cast<zelk::illustration2d::Figure2DContentVersion>(version));
        }
        // The delta is still empty here when the record has no type or one that matches no branch
        // above.
        if (!delta)
            delta = MakeSmart<zelk::illustration2d::KeptRecordDelta2D>(&record);
        return delta;
    }

    // The stored type of the value entry decides the type of the setting's value; the key is not
    // consulted. An Int32 under a key meant for doubles therefore goes on as an int value.
    static SmartPtr<Setting2D> ReadSetting(const zelk::SerializedContentElement& node)
    {
        using S = zelk::illustration2d::SettingXMLDefinitions;
        unsigned key = BaseSettingValue2D::NoKey, level = 0;
        bool inheritable = true;
        SmartPtr<BaseSettingValue2D> value;
        for (std::size_t i = 0; i < node.GetEntryCount(); ++i) {
            const zelk::ContentEntry& entry = node.GetEntry(i);
            if (entry.GetName() == S::s_setting2d_key && entry.GetType() == zelk::ContentValueType::UInt32)
                key = entry.Get<std::uint32_t>();
            else if (entry.GetName() == S::s_setting2d_level && entry.GetType() == zelk::ContentValueType::UInt32)
                level = entry.Get<std::uint32_t>();
            else if (entry.GetName() == S::s_setting2d_inheritable && entry.GetType() == zelk::ContentValueType::Bool)
                inheritable = entry.Get<bool>();
            else if (entry.GetName() == S::s_setting2d_value && entry.GetType() == zelk::ContentValueType::Int32)
                value = MakeSmart<SettingValue2D<std::int32_t>>(entry.Get<std::int32_t>());
            else if (entry.GetName() == S::s_setting2d_value && entry.GetType() == zelk::ContentValueType::Double)
                value = MakeSmart<SettingValue2D<double>>(entry.Get<double>());
            else if (entry.GetName() == S::s_setting2d_value && entry.GetType() == zelk::ContentValueType::Color)
                value = MakeSmart<SettingValue2D<zelk::Color>>(entry.Get<zelk::Color>());
            else if (const zelk::SerializedContentElement* caption = entry.GetNode();
                     caption && entry.GetName() == S::s_caption_settings)
                value = ReadCaptionSettings(*caption);
        }
        // Key and value are passed on as found: without a key entry the key is NoKey, and without
        // a readable value the pointer is empty.
        return Setting2D::CreateSetting2D(key, value, level, inheritable);
    }

    static SmartPtr<BaseSettingValue2D> ReadCaptionSettings(const zelk::SerializedContentElement& node)
    {
        using S = zelk::illustration2d::SettingXMLDefinitions;
        const zelk::ContentEntry* identification = node.FindProperty(S::s_caption_figure_identification);
        const zelk::ContentEntry* alignment = node.FindProperty(S::s_caption_alignment);
        const zelk::ContentEntry* margin = node.FindProperty(S::s_margin);
        const zelk::ContentEntry* offset = node.FindProperty(S::s_offset_percentage);
        // The settings are built from all four entries or not at all. In ReadSetting the empty
        // result also replaces a value read earlier from the same node.
        if (!identification || !alignment || !margin || !offset)
            return {};
        return MakeSmart<SettingValue2D<zelk::illustration2d::CaptionSettings>>(zelk::illustration2d::CaptionSettings(
            zelk::illustration::FigureIdentification(identification->Get<std::uint32_t>()),
            zelk::illustration::Alignment(alignment->Get<std::uint32_t>()), margin->Get<float>(),
            offset->Get<std::int32_t>()));
    }
};

} // namespace zeltest
