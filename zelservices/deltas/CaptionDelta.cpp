/*
 * Switches a document's caption on or off and, in the same step, applies a list of settings
 * through the SettingsDelta base. The caption is not held but looked up from the root on each
 * call, so verifying and applying both see the document as it is at that moment.
 */
#include <zelservices/deltas/CaptionDelta.h>

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/services/SerializedContent.h>

namespace zelservices {

CaptionDelta::CaptionDelta(const zelk::SmartPtr<Document2D>& document, bool active, const ElementList& elements,
                           const SettingList& settings, unsigned char eventType)
    : SettingsDelta(document, elements, settings, eventType), m_active(active)
{
}

CaptionDelta::CaptionDelta(const zelk::SmartPtr<Document2D>& document, bool active, const IdentityList& identities,
                           const SettingList& settings, unsigned char eventType)
    : SettingsDelta(document, identities, settings, eventType), m_active(active)
{
}

CaptionDelta::CaptionDelta(const CaptionDelta& other) = default;
CaptionDelta& CaptionDelta::operator=(const CaptionDelta& other) = default;
CaptionDelta::~CaptionDelta() = default;

zelk::Symbol CaptionDelta::GetType() const { return XMLDefinitions::s_caption_delta; }

zelk::SmartPtr<zelk::illustration2d::Caption2D> CaptionDelta::GetCaption() const
{
    // Either link of the chain from root to document may be missing; the result is then an empty
    // pointer, which the callers take as failure.
    zelk::SmartPtr<zelk::illustration2d::Root2D> root = _GetRoot();
    Document2D* document = root ? root->GetDocument() : nullptr;
    return document ? document->GetCaption() : zelk::SmartPtr<zelk::illustration2d::Caption2D>();
}

bool CaptionDelta::_Apply()
{
    // The caption is tested before anything is touched, so a missing one leaves the settings
    // unapplied as well. After that the answer is the base's.
    zelk::SmartPtr<zelk::illustration2d::Caption2D> caption = GetCaption();
    if (!caption)
        return false;
    caption->SetActive(m_active);
    return SettingsDelta::_Apply();
}

bool CaptionDelta::_Verify() { return GetCaption() && SettingsDelta::_Verify(); }

void CaptionDelta::_Serialize(zelk::SerializedContentElement* parent)
{
    zelk::SerializedContentElement* delta = parent->StartContent(XMLDefinitions::s_delta);
    // The reader chooses the caption delta by this type name and takes the active flag, the
    // identities and the settings from the same record.
    delta->AddProperty(XMLDefinitions::s_delta2d_type, XMLDefinitions::s_caption_delta);
    delta->AddProperty(XMLDefinitions::s_caption_active, m_active);
    _SerializeTargets(delta);
    _SerializeSettings(delta);
    delta->EndContent();
}

} // namespace zelservices
