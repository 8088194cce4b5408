#include <zelservices/deltas/DeleteElementsDelta.h>

#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/deltas/DeltaTargets.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/SerializedContent.h>

namespace zelservices {

using zelk::SmartPtr;

DeleteElementsDelta::DeleteElementsDelta(const SmartPtr<Document2D>& document, const ElementList& elements)
    : Delta2D(ElementAction, deltas::RootNodeOf(document)), m_elements(elements)
{
    FindIdsForElements();
}

DeleteElementsDelta::DeleteElementsDelta(const SmartPtr<Document2D>& document, const IdentityList& identities)
    : Delta2D(ElementAction, deltas::RootNodeOf(document)), m_identities(identities)
{
}

DeleteElementsDelta::DeleteElementsDelta(const DeleteElementsDelta& other) = default;
DeleteElementsDelta& DeleteElementsDelta::operator=(const DeleteElementsDelta& other) = default;
DeleteElementsDelta::~DeleteElementsDelta() = default;

zelk::Symbol DeleteElementsDelta::GetType() const { return XMLDefinitions::s_delete_elements; }

bool DeleteElementsDelta::GetPostCompletionEventType(unsigned char& eventType) const
{
    eventType = zelk::illustration2d::Scene2D::ILLUSTRATION2D_VIEW_VISIBILITY_CHANGED_EVENT;
    return true;
}

zelk::illustration2d::Delta2DTargets DeleteElementsDelta::GetTargets() const
{
    return deltas::ReportTargets(m_elements, m_identities, m_record);
}

void DeleteElementsDelta::FindIdsForElements() { m_identities = deltas::IdentitiesOf(m_elements); }

bool DeleteElementsDelta::_Apply()
{
    for (const auto& element : m_elements)
        if (zelk::illustration2d::Node2D* parent = element ? element->GetParent() : nullptr)
            parent->RemoveChild(element.get());
    return true;
}

bool DeleteElementsDelta::_Verify()
{
    if (!m_elements.empty())
        return true;
    if (m_identities.empty())
        return false;
    SmartPtr<zelk::illustration2d::Root2D> root = zelk::DynamicPointerCast<zelk::illustration2d::Root2D>(GetNode());
    if (!root)
        return false;
    const bool all = deltas::MatchTargets(m_identities, root, m_elements, m_record);
    if (all)
        FindIdsForElements();
    return all;
}

void DeleteElementsDelta::_Reset()
{
    m_elements.clear();
    m_record = DeltaTargetRecord();
}

void DeleteElementsDelta::_Serialize(zelk::SerializedContentElement* parent)
{
    zelk::SerializedContentElement* delta = parent->StartContent(XMLDefinitions::s_delta);
    delta->AddProperty(XMLDefinitions::s_delta2d_type, XMLDefinitions::s_delete_elements);
    for (const auto& identity : m_identities)
        if (identity)
            deltas::SerializeIdentity(*identity, delta);
    delta->EndContent();
}

} // namespace zelservices
