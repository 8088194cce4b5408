/*
 * Deletes elements from a document's tree and takes them, with everything below them, out of their
 * groups in a way that can be reversed. A delta starts either from elements, whose identities it
 * derives at once, or from identities alone, which _Verify has to resolve to elements under the
 * root before _Apply has anything to detach. _Apply logs each membership it ends in m_left_groups,
 * and RejoinGroups plays that log backwards once the elements are in the tree again. Records are
 * written from the identities, so they do not need the elements to be found.
 */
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

// Null elements and elements without a parent are skipped, and the answer is true even then.
// m_elements still refers to a detached element, which LeaveGroups needs after the parent has let
// go of it.
bool DeleteElementsDelta::_Apply()
{
    for (const auto& element : m_elements)
        if (zelk::illustration2d::Node2D* parent = element ? element->GetParent() : nullptr) {
            parent->RemoveChild(element.get());
            LeaveGroups(*element);
        }
    return true;
}

void DeleteElementsDelta::LeaveGroups(Element2D& element)
{
    using zelk::illustration2d::Group2D;
    using zelk::illustration2d::GroupMember2D;
    using zelk::illustration2d::Node2D;
    // An explicit stack walks the whole subtree, because descendants leave the tree along with the
    // element and may belong to groups of their own.
    std::vector<Node2D*> pending{&element};
    std::vector<Group2D*> owners;
    while (!pending.empty()) {
        Node2D* node = pending.back();
        pending.pop_back();
        for (const SmartPtr<Node2D>& child : node->GetChildren())
            pending.push_back(child.get());
        auto* member = dynamic_cast<GroupMember2D*>(node);
        if (!member)
            continue;
        // Last owner first: each leaves from the end of the owner list, and coming back in the
        // reverse order appends the owners in the order the member had joined them.
        owners.assign(member->BeginOwner(), member->EndOwner());
        for (auto it = owners.rbegin(); it != owners.rend(); ++it) {
            // The index has to be read before the removal. If members at 2 and 3 leave in that
            // order, both are logged with place 2, since the second has moved down; going
            // backwards, the second returns to 2 and the first is then inserted at 2, which pushes
            // the second back to 3.
            const std::size_t place = (*it)->IndexOfMember(member);
            m_left_groups.push_back({SmartPtr<Group2D>(*it), SmartPtr<GroupMember2D>(member), place});
            (*it)->RemoveMember(member);
        }
    }
}

void DeleteElementsDelta::RejoinGroups()
{
    // Only members back in the document's tree rejoin (those of a figure regenerated since the
    // delete, which undo does not put back, stay out).
    auto inTree = [root = GetNode().get()](const zelk::illustration2d::GroupMember2D& member) {
        const auto* node = dynamic_cast<const zelk::illustration2d::Node2D*>(&member);
        // Climbs until it meets the root or runs out of parents. A member that is not a node, or a
        // delta without a root, ends with null and counts as outside the tree.
        while (node && node != root)
            node = node->GetParent();
        return node != nullptr;
    };
    // The reverse of leaving, so that every member goes back to the index it left from.
    for (auto it = m_left_groups.rbegin(); it != m_left_groups.rend(); ++it)
        if (inTree(*it->member))
            it->group->InsertMember(it->place, it->member);
    // With the log emptied, a second call inserts nothing twice.
    m_left_groups.clear();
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
    // Identities are derived afresh only after a full match; otherwise the ones given stay, so
    // that unmatched targets are not lost.
    if (all)
        FindIdsForElements();
    return all;
}

bool DeleteElementsDelta::GetPendingLookup(zelk::illustration2d::Delta2DPendingLookup& lookup)
{
    return deltas::PendingLookupOf(m_elements, m_identities, m_record, lookup);
}

// Keeps m_identities, from which the next _Verify can find the elements again. Dropping the group
// log means that RejoinGroups has nothing to restore after a reset.
void DeleteElementsDelta::_Reset()
{
    m_elements.clear();
    m_record = DeltaTargetRecord();
    m_left_groups.clear();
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
