#include <zelservices/platform/illustration2d/Settings2D.h>

#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/illustration2d/SettingXMLDefinitions.h>

#include <algorithm>
#include <array>

namespace zelk::illustration2d {

namespace {

using K = BaseSettingValue2D;

// Key type number of each key, indexed by key.
constexpr std::array<unsigned, K::KeyCount> kKeyTypes = {
    K::ColorKeyType,        // 0 stroke colour
    K::ColorKeyType,        // 1 fill colour
    K::IntKeyType,          // 2 line style
    K::DoubleKeyType,       // 3 line width
    K::BoolKeyType,         // 4 visible
    K::ColorKeyType,        // 5 background colour
    K::SymbolKeyType,       // 6 font name
    K::FloatKeyType,        // 7 font size
    K::ColorKeyType,        // 8 text colour
    K::UnsignedCharKeyType, // 9 opacity
    K::UnsignedKeyType,     // 10 line cap
    K::UnsignedKeyType,     // 11 line join
    K::FloatKeyType,        // 12 dash scale
    K::UInt64KeyType,       // 13 annotation id
    K::BoolKeyType,         // 14 show caption
    K::SymbolKeyType,       // 15 caption text
    K::UnsignedKeyType,     // 16 caption position
    K::DoubleKeyType,       // 17 page width
    K::DoubleKeyType,       // 18 page height
    K::DoubleKeyType,       // 19 page border margin
    K::DoubleKeyType,       // 20 thick line width
    K::DoubleKeyType,       // 21 thin line width
    K::BoolKeyType,         // 22 phantom
    K::IntKeyType,          // 23 hidden line style
    K::BoolKeyType,         // 24 smooth edges
    K::BoolKeyType,         // 25 silhouette
    K::DoubleKeyType,       // 26 text height
    K::BoolKeyType,         // 27 text frame
    K::ColorKeyType,        // 28 leader colour
    K::IntKeyType,          // 29 leader style
    K::UnsignedKeyType,     // 30 arrow head
    K::DoubleKeyType,       // 31 arrow size
    K::ColorKeyType,        // 32 annotation background
    K::UnsignedKeyType,     // 33 layer
    K::IntKeyType,          // 34 priority
    K::SymbolKeyType,       // 35 symbol name
    K::UnsignedCharKeyType, // 36 stamp opacity
    K::UInt64KeyType,       // 37 user data
    K::DoubleKeyType,       // 38 callout size
    K::SymbolKeyType,       // 39 callout font
    K::DoubleKeyType,       // 40 inset scale
    K::BoolKeyType,         // 41 inset frame
    K::FloatKeyType,        // 42 glow
    K::BoolKeyType,         // 43 snap
    K::NoKeyType,           // 44 no key
    K::CaptionSettingsKeyType, // 45 caption settings
};

} // namespace

unsigned BaseSettingValue2D::GetKeyType(unsigned key) { return key < kKeyTypes.size() ? kKeyTypes[key] : NoKeyType; }

template <class T> void SettingValue2D<T>::AddToContent(SerializedContentElement& node, const Symbol& name) const
{
    node.AddProperty(name, m_value);
}

template class SettingValue2D<bool>;
template class SettingValue2D<Color>;
template class SettingValue2D<double>;
template class SettingValue2D<float>;
template class SettingValue2D<Symbol>;
template class SettingValue2D<std::uint32_t>;
template class SettingValue2D<std::uint8_t>;
template class SettingValue2D<std::int32_t>;
template class SettingValue2D<std::uint64_t>;

SmartPtr<Setting2D> Setting2D::CreateSetting2D(unsigned key, const SmartPtr<BaseSettingValue2D>& value, unsigned level,
                                               bool inheritable)
{
    return MakeSmart<Setting2D>(key, value, level, inheritable);
}

Setting2D::Setting2D(unsigned key, const SmartPtr<BaseSettingValue2D>& value, unsigned level, bool inheritable)
    : m_key(key), m_level(level), m_value(value), m_inheritable(inheritable)
{
}

void Setting2D::Serialize(SerializedContentElement* parent) const
{
    if (!parent)
        return;
    SerializedContentElement* node = parent->StartContent(SettingXMLDefinitions::s_setting2d);
    node->AddProperty(SettingXMLDefinitions::s_setting2d_key, std::uint32_t(m_key));
    node->AddProperty(SettingXMLDefinitions::s_setting2d_level, std::uint32_t(m_level));
    if (m_value)
        m_value->AddToContent(*node, SettingXMLDefinitions::s_setting2d_value);
    node->AddProperty(SettingXMLDefinitions::s_setting2d_inheritable, m_inheritable);
    node->EndContent();
}

const Settings2D::SettingList& Settings2D::GetSettings() const
{
    static const SettingList none;
    return m_settings ? *m_settings : none;
}

bool Settings2D::AddSetting(const SmartPtr<Setting2D>& setting)
{
    if (!setting)
        return false;
    if (!m_settings)
        m_settings = std::make_unique<SettingList>();
    m_settings->push_back(setting);
    return true;
}

bool Settings2D::RemoveSetting(const SmartPtr<Setting2D>& setting)
{
    if (!setting || !m_settings)
        return false;
    auto it = std::find(m_settings->begin(), m_settings->end(), setting);
    if (it == m_settings->end())
        return false;
    m_settings->erase(it);
    if (m_settings->empty())
        m_settings.reset();
    return true;
}

std::size_t Settings2D::RemoveSettings(unsigned key)
{
    if (!m_settings)
        return 0;
    const std::size_t removed =
        std::erase_if(*m_settings, [key](const SmartPtr<Setting2D>& s) { return s->GetKey() == key; });
    if (m_settings->empty())
        m_settings.reset();
    return removed;
}

SmartPtr<Setting2D> Settings2D::FindSetting(unsigned key) const
{
    SmartPtr<Setting2D> found;
    for (const auto& setting : GetSettings())
        if (setting->GetKey() == key && (!found || setting->GetLevel() >= found->GetLevel()))
            found = setting;
    return found;
}

} // namespace zelk::illustration2d
