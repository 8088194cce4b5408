/*
 * Switches a document's page border on or off and adds a list of settings to the delta's targets
 * in the same step. Applying and verifying both look the border up afresh through the root that
 * the base delta holds, so a missing root, document or border stops the work before anything
 * changes. The constructor that takes elements also walks the settings once and takes a use of the
 * named line style they point to. Finding targets, adding settings and writing both out is left to
 * SettingsDelta.
 */
#include <zelservices/deltas/PageBorderDelta.h>

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/SerializedContent.h>

namespace zelservices {

using zelk::illustration2d::BaseSettingValue2D;

PageBorderDelta::PageBorderDelta(const zelk::SmartPtr<Document2D>& document, bool active,
                                 const ElementList& elements, const SettingList& settings, unsigned char eventType)
    : SettingsDelta(document, elements, settings, eventType), m_active(active)
{
    // In test mode the world and its line style collection are not touched, and m_line_style stays
    // empty.
    if (!zelk::illustration2d::Kernel2D::s_testing)
        HoldLineStyleReference(settings);
}

PageBorderDelta::PageBorderDelta(const zelk::SmartPtr<Document2D>& document, bool active,
                                 const IdentityList& identities, const SettingList& settings, unsigned char eventType)
    : SettingsDelta(document, identities, settings, eventType), m_active(active)
{
}

PageBorderDelta::PageBorderDelta(const PageBorderDelta& other) = default;
PageBorderDelta& PageBorderDelta::operator=(const PageBorderDelta& other) = default;
PageBorderDelta::~PageBorderDelta() = default;

zelk::Symbol PageBorderDelta::GetType() const { return XMLDefinitions::s_page_border_delta; }

void PageBorderDelta::HoldLineStyleReference(const SettingList& settings)
{
    // Null settings, other keys and values that are not 32-bit integers are passed over. Each
    // style found overwrites m_line_style, so with two line-style settings that both resolve, the
    // second one is held; an index without a style leaves the earlier hold in place.
    for (const auto& setting : settings) {
        if (!setting || setting->GetKey() != BaseSettingValue2D::LineStyleKey)
            continue;
        const std::int32_t* index = setting->GetValueAs<std::int32_t>();
        if (!index)
            continue;
        zelk::SmartPtr<zelk::NamedLineStyleCollection> collection =
            zelk::World::GetWorld()->GetLineStyleCollection(false);
        if (zelk::SmartPtr<zelk::NamedLineStyle> style = collection->GetStyle(*index))
            m_line_style = collection->UseStyle(style);
    }
}

zelk::SmartPtr<zelk::illustration2d::PageBorder2D> PageBorderDelta::GetPageBorder() const
{
    zelk::SmartPtr<zelk::illustration2d::Root2D> root = _GetRoot();
    Document2D* document = root ? root->GetDocument() : nullptr;
    return document ? document->GetPageBorder() : zelk::SmartPtr<zelk::illustration2d::PageBorder2D>();
}

bool PageBorderDelta::_Apply()
{
    zelk::SmartPtr<zelk::illustration2d::PageBorder2D> border = GetPageBorder();
    if (!border)
        return false;
    // The base step adds the settings to the listed elements, so the border itself gets them only
    // if it is one of those.
    border->SetActive(m_active);
    return SettingsDelta::_Apply();
}

// The border is tested first, so without one the base check does not go on to match identities.
bool PageBorderDelta::_Verify() { return GetPageBorder() && SettingsDelta::_Verify(); }

void PageBorderDelta::_Serialize(zelk::SerializedContentElement* parent)
{
    // This record carries the active flag and, unlike the base record, no event type.
    zelk::SerializedContentElement* delta = parent->StartContent(XMLDefinitions::s_delta);
    delta->AddProperty(XMLDefinitions::s_delta2d_type, XMLDefinitions::s_page_border_delta);
    delta->AddProperty(XMLDefinitions::s_page_border_active, m_active);
    _SerializeTargets(delta);
    _SerializeSettings(delta);
    delta->EndContent();
}

} // namespace zelservices
