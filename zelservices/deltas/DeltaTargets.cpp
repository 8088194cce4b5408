#include <zelservices/deltas/DeltaTargets.h>

#include <zelservices/content/ElementIdentity.h>
#include <zelservices/identity/ElementLookup.h>

#include <algorithm>

namespace zelservices::deltas {

using zelk::SmartPtr;
using zelk::illustration2d::Delta2DTargets;
using zelk::illustration2d::IdentityMatchPass;

IdentityList IdentitiesOf(const ElementList& elements)
{
    IdentityList identities;
    identities.reserve(elements.size());
    for (const auto& element : elements) {
        auto identity = zelk::MakeSmart<ElementIdentity>();
        element->FillIdentity(*identity);
        identities.emplace_back(identity);
    }
    return identities;
}

bool MatchTargets(const IdentityList& identities, const SmartPtr<Element2D>& root, ElementList& elements,
                  TargetRecord& record)
{
    record.unfound.clear();
    record.looked_up = identities;
    MatchElementsToIds match;
    return match.Match(identities, root, elements, record.unfound, record.passes);
}

void ResetTargets(ElementList& elements, IdentityList& identities, TargetRecord& record)
{
    if (!elements.empty()) {
        identities = IdentitiesOf(elements);
        identities.insert(identities.end(), record.unfound.begin(), record.unfound.end());
        elements.clear();
    }
    record = TargetRecord();
}

void SerializeIdentity(const Identity2D& identity, zelk::SerializedContentElement* delta)
{
    if (auto* stored = dynamic_cast<const ElementIdentity*>(&identity)) {
        stored->Serialize(delta);
        return;
    }
    ElementIdentity copy;
    static_cast<Identity2D&>(copy) = identity;
    copy.Serialize(delta);
}

void SerializeTargets(const ElementList& elements, const IdentityList& identities, const TargetRecord& record,
                      zelk::SerializedContentElement* delta)
{
    if (elements.empty()) {
        for (const auto& identity : identities)
            if (identity)
                SerializeIdentity(*identity, delta);
        return;
    }
    ElementIdentity identity;
    for (const auto& element : elements) {
        identity = ElementIdentity();
        element->FillIdentity(identity);
        identity.Serialize(delta);
    }
    for (const auto& unfound : record.unfound)
        if (unfound)
            SerializeIdentity(*unfound, delta);
}

Delta2DTargets ReportTargets(const ElementList& elements, const IdentityList& identities, const TargetRecord& record)
{
    Delta2DTargets targets;
    if (!record.looked_up.empty()) {
        targets.identities = record.looked_up;
        targets.passes = record.passes;
        targets.named = record.looked_up.size();
        targets.found = static_cast<std::size_t>(std::count_if(
            record.passes.begin(), record.passes.end(), [](IdentityMatchPass pass) { return pass != IdentityMatchPass::None; }));
    } else if (!elements.empty()) {
        targets.named = targets.found = elements.size();
    } else {
        targets.identities = identities;
        targets.passes.assign(identities.size(), IdentityMatchPass::None);
        targets.named = identities.size();
    }
    return targets;
}

} // namespace zelservices::deltas
