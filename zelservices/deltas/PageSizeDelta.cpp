/*
 * Applies page settings to the document's root and registers the delta with the document as its
 * page size delta. The base constructor without elements makes the root the sole target, and a
 * reset leaves that target alone, so the delta can be applied again after its settings are
 * replaced. Applying and verifying both need a root that still leads to a document.
 */
#include <zelservices/deltas/PageSizeDelta.h>

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/content/ElementIdentity.h>
#include <zelservices/platform/services/SerializedContent.h>

namespace zelservices {

PageSizeDelta::PageSizeDelta(const zelk::SmartPtr<Document2D>& document, const SettingList& settings,
                             unsigned char eventType)
    : SettingsDelta(document, settings, eventType)
{
}

PageSizeDelta::PageSizeDelta(const PageSizeDelta& other) = default;
PageSizeDelta& PageSizeDelta::operator=(const PageSizeDelta& other) = default;
PageSizeDelta::~PageSizeDelta() = default;

zelk::Symbol PageSizeDelta::GetType() const { return XMLDefinitions::s_page_size_delta; }

SettingsDelta::Document2D* PageSizeDelta::GetDocument() const
{
    zelk::SmartPtr<zelk::illustration2d::Root2D> root = _GetRoot();
    return root ? root->GetDocument() : nullptr;
}

void PageSizeDelta::ModifySettings(const SettingList& settings)
{
    // The new list must be in place before Apply, because _Apply reads m_settings. Settings that
    // an earlier run added to the root are not taken off here.
    m_settings = settings;
    SetState(ModifiedState);
    Apply(nullptr);
}

bool PageSizeDelta::_Apply()
{
    Document2D* document = GetDocument();
    if (!document)
        return false;
    // The document is given a counted pointer to this object, so the delta has to live on the
    // heap; the protected destructor rules out a local variable.
    document->SetPageSizeDelta(zelk::SmartPtr<Delta2D>(this));
    return SettingsDelta::_Apply();
}

bool PageSizeDelta::_Verify() { return GetDocument() && SettingsDelta::_Verify(); }

void PageSizeDelta::_Reset() {}

void PageSizeDelta::_Serialize(zelk::SerializedContentElement* parent)
{
    zelk::SerializedContentElement* delta = parent->StartContent(XMLDefinitions::s_delta);
    delta->AddProperty(XMLDefinitions::s_delta2d_type, XMLDefinitions::s_page_size_delta);
    if (zelk::SmartPtr<zelk::illustration2d::Root2D> root = _GetRoot()) {
        // The root's identity is written directly instead of through _SerializeTargets. Without a
        // root the record holds just its type and settings.
        ElementIdentity identity;
        root->FillIdentity(identity);
        identity.Serialize(delta);
    }
    _SerializeSettings(delta);
    delta->EndContent();
}

} // namespace zelservices
