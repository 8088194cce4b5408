/*
 * Puts a background colour setting on the root node of a document and writes the colour out as a
 * delta record. The setting is either made in the constructor or handed in later through
 * SetSetting2D, and applying and serializing both read that one shared pointer. An empty pointer
 * therefore leaves nothing to add and nothing to write.
 */
#include <zelservices/deltas/BackgroundColorDelta.h>

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/deltas/DeltaTargets.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/SerializedContent.h>

namespace zelservices {

using zelk::SmartPtr;
using zelk::illustration2d::BaseSettingValue2D;
using zelk::illustration2d::Root2D;

BackgroundColorDelta::BackgroundColorDelta(const SmartPtr<Document2D>& document, const zelk::Color& color,
                                           bool createSetting, BaseSettingValue2D::Level level)
    : Delta2D(ElementAction, deltas::RootNodeOf(document))
{
    // Without createSetting the colour and the level are not used at all, and the setting stays
    // empty until SetSetting2D.
    if (createSetting)
        m_setting = zelk::illustration2d::Kernel2D::GetSingleton()->GetKernelFactory()->CreateColorSetting(
            BaseSettingValue2D::BackgroundColorKey, color, static_cast<unsigned>(level), true);
}

BackgroundColorDelta::BackgroundColorDelta(const BackgroundColorDelta& other) = default;
BackgroundColorDelta& BackgroundColorDelta::operator=(const BackgroundColorDelta& other) = default;
BackgroundColorDelta::~BackgroundColorDelta() = default;

void BackgroundColorDelta::GetSetting2D(SmartPtr<Setting2D>& setting) const { setting = m_setting; }

void BackgroundColorDelta::SetSetting2D(SmartPtr<Setting2D>& setting) { m_setting = setting; }

zelk::Symbol BackgroundColorDelta::GetType() const { return XMLDefinitions::s_background_color; }

bool BackgroundColorDelta::GetPostCompletionEventType(unsigned char& eventType) const
{
    eventType = zelk::illustration2d::Scene2D::ILLUSTRATION2D_VIEW_BACKGROUND_COLOR_CHANGED_EVENT;
    return true;
}

bool BackgroundColorDelta::_Apply()
{
    // A missing node, or one that is not a root, counts as success with nothing changed.
    SmartPtr<Root2D> root = zelk::DynamicPointerCast<Root2D>(GetNode());
    if (!root)
        return true;
    // The levels decide whether the old setting goes first. A new level 5 against an existing 3
    // removes the old one; a new 3 against an existing 5 leaves it on the root, and the new one is
    // added all the same.
    SmartPtr<Setting2D> existing = root->FindSetting(BaseSettingValue2D::BackgroundColorKey);
    if (existing && m_setting &&
        static_cast<int>(m_setting->GetLevel()) >= static_cast<int>(existing->GetLevel()))
        root->RemoveSetting(existing);
    if (m_setting)
        root->AddSetting(m_setting);
    return true;
}

void BackgroundColorDelta::_Serialize(zelk::SerializedContentElement* parent)
{
    if (!m_setting)
        return;
    // This colour is written when the setting held is not of a colour key or has no colour value.
    // The level is not part of the record; the delta reader passes level 5 when it makes the delta
    // again.
    zelk::Color color(0, 0, 0, 1);
    if (BaseSettingValue2D::GetKeyType(m_setting->GetKey()) == BaseSettingValue2D::ColorKeyType)
        if (const zelk::Color* held = m_setting->GetValueAs<zelk::Color>())
            color = *held;
    zelk::SerializedContentElement* delta = parent->StartContent(XMLDefinitions::s_delta);
    delta->AddProperty(XMLDefinitions::s_delta2d_type, XMLDefinitions::s_background_color);
    delta->AddProperty(XMLDefinitions::s_background_color, color);
    delta->EndContent();
}

} // namespace zelservices
