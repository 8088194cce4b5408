/*
 * Adds a list of settings to a list of target elements, where the targets may start out as
 * identities that must be looked up first. Verification turns identities into held elements,
 * applying works on the held elements alone, and a reset goes back to identities. A delta built
 * from identities therefore needs _Verify before _Apply. The elements, the identities and the
 * target record are the state these steps share, and the deltas helpers read and update them
 * together.
 */
#include <zelservices/deltas/SettingsDelta.h>

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/deltas/DeltaTargets.h>
#include <zelservices/platform/services/SerializedContent.h>

namespace zelservices {

using zelk::SmartPtr;
using zelk::illustration2d::Root2D;

SettingsDelta::SettingsDelta(const SmartPtr<Document2D> &document, const ElementList &elements,
                             const SettingList &settings, unsigned char eventType)
    : Delta2D(ElementAction, deltas::RootNodeOf(document)), m_elements(elements), m_settings(settings),
      m_event_type(eventType)
{
}

SettingsDelta::SettingsDelta(const SmartPtr<Document2D> &document, const IdentityList &identities,
                             const SettingList &settings, unsigned char eventType)
    : Delta2D(ElementAction, deltas::RootNodeOf(document)), m_identities(identities), m_settings(settings),
      m_event_type(eventType)
{
}

SettingsDelta::SettingsDelta(const SmartPtr<Document2D> &document, const SettingList &settings, unsigned char eventType)
    : Delta2D(ElementAction, deltas::RootNodeOf(document)), m_settings(settings), m_event_type(eventType)
{
    // An empty document gives no node, so the target list stays empty; with no identities either,
    // _Verify then answers false.
    if (Element2D *root = GetNode() ? GetNode()->AsElement() : nullptr)
        m_elements.emplace_back(root);
}

SettingsDelta::SettingsDelta(const SettingsDelta &other) = default;
SettingsDelta &SettingsDelta::operator=(const SettingsDelta &other) = default;
SettingsDelta::~SettingsDelta() = default;

zelk::Symbol SettingsDelta::GetType() const { return XMLDefinitions::s_settings_delta; }

bool SettingsDelta::GetPostCompletionEventType(unsigned char &eventType) const
{
    // Written even when it is 0: a type of 0 yields 0 and false, a type of 5 yields 5 and true.
    eventType = m_event_type;
    return m_event_type != 0;
}

zelk::illustration2d::Delta2DTargets SettingsDelta::GetTargets() const
{
    return deltas::ReportTargets(m_elements, m_identities, m_record);
}

SmartPtr<Root2D> SettingsDelta::_GetRoot() const { return zelk::DynamicPointerCast<Root2D>(GetNode()); }

bool SettingsDelta::_Apply()
{
    // Every target is handed the same setting objects, in list order.
    deltas::RememberTargets(m_elements, m_record, [this](Element2D &element) {
        for (const auto &setting : m_settings)
            element.AddSetting(setting);
    });
    return true;
}

bool SettingsDelta::_Verify()
{
    if (m_settings.empty())
        return false;
    // Elements given at construction or found by an earlier call end the check here, so no lookup
    // runs while any are held.
    if (!m_elements.empty())
        return true;
    if (m_identities.empty())
        return false;
    SmartPtr<Root2D> root = _GetRoot();
    if (!root)
        return false;
    return deltas::MatchTargets(m_identities, root, m_elements, m_record);
}

bool SettingsDelta::GetPendingLookup(zelk::illustration2d::Delta2DPendingLookup &lookup)
{
    return deltas::PendingLookupOf(m_elements, m_identities, m_record, lookup);
}

void SettingsDelta::_Reset() { deltas::ResetTargets(m_elements, m_identities, m_record); }

void SettingsDelta::_SerializeTargets(zelk::SerializedContentElement *delta) const
{
    deltas::SerializeTargets(m_elements, m_identities, m_record, delta);
}

void SettingsDelta::_SerializeSettings(zelk::SerializedContentElement *delta) const
{
    // Null entries are skipped, so the record may hold fewer settings than the list.
    for (const auto &setting : m_settings)
        if (setting)
            setting->Serialize(delta);
}

void SettingsDelta::_Serialize(zelk::SerializedContentElement *parent)
{
    // The record stays open until EndContent, so targets and settings must be written between the
    // two calls.
    zelk::SerializedContentElement *delta = parent->StartContent(XMLDefinitions::s_delta);
    delta->AddProperty(XMLDefinitions::s_delta2d_type, XMLDefinitions::s_settings_delta);
    _SerializeTargets(delta);
    _SerializeSettings(delta);
    delta->AddProperty(XMLDefinitions::s_delta_event_type, std::uint8_t(m_event_type));
    delta->EndContent();
}

} // namespace zelservices
