#include <zelservices/deltas/DeltaTargets.h>

#include <zelservices/content/ElementIdentity.h>
#include <zelservices/content/RecordOut.h>
#include <zelservices/identity/ElementLookup.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>
#include <zelservices/platform/illustration2d/NodeFetch.h>

#include <algorithm>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>

namespace zelservices {

const zelk::Symbol &DeltaTargetRecord::AppliedInstancePath(std::size_t i) const
{
    // The last run that starts at or before i.
    auto run = std::upper_bound(applied_instance_paths.begin(), applied_instance_paths.end(), i,
                                [](std::size_t index, const InstancePathRun &r) { return index < r.first; });
    static const zelk::Symbol none;
    return run == applied_instance_paths.begin() ? none : std::prev(run)->path;
}

} // namespace zelservices

namespace zelservices::deltas {

using zelk::SmartPtr;
using zelk::illustration2d::Delta2DTargets;
using zelk::illustration2d::IdentityMatchPass;

SmartPtr<zelk::illustration2d::Node2D> RootNodeOf(const SmartPtr<zelk::illustration2d::Document2D> &document)
{
    return document ? SmartPtr<zelk::illustration2d::Node2D>(document->GetTree()) : nullptr;
}

namespace {

// Whether the top of a tree is a document's root.
bool IsDocumentRoot(const zelk::illustration2d::Node2D &top)
{
    const Element2D *element = top.AsElement();
    return element && element->GetTypeBit() == Element2D::RootTypeBit &&
           static_cast<const zelk::illustration2d::Root2D *>(element)->GetDocument();
}

// Whether the element hangs in a document's figure: one taken out of it has no path to name.
bool InFigure(const Element2D &element)
{
    const zelk::illustration2d::Node2D *top = &element;
    while (top->GetParent())
        top = top->GetParent();
    return IsDocumentRoot(*top);
}

// The instance path of the i-th held element's identity, whose own is given: the one remembered
// when the delta applied, for an element no longer in the figure.
zelk::Symbol HeldInstancePath(const ElementList &elements, std::size_t i, const TargetRecord &record,
                              const zelk::Symbol &own)
{
    if (record.applied_count != elements.size() || !own.empty())
        return own;
    const zelk::Symbol &remembered = record.AppliedInstancePath(i);
    return !remembered.empty() && !InFigure(*elements[i]) ? remembered : own;
}

// The identity of the i-th held element: its own, with the held instance path.
SmartPtr<Identity2D> HeldIdentity(const ElementList &elements, std::size_t i, const TargetRecord &record)
{
    auto identity = zelk::MakeSmart<ElementIdentity>();
    elements[i]->FillIdentity(*identity);
    identity->SetSbomIDPath(HeldInstancePath(elements, i, record, identity->GetSbomIDPath()));
    return identity;
}

// Writes the identity of the i-th held element from the element itself when it is a line or a
// path (of those classes, not derived ones), whose identity is its points and sources as
// Polyline2D::FillIdentity and BezierPath2D::FillIdentity make it: a filled identity would hold a
// copy of a long line's points, and one source reference per segment. Answers whether it did.
bool WriteHeldLine(const ElementList &elements, std::size_t i, const TargetRecord &record,
                   zelk::ContentStreamWriter &out)
{
    using zelk::illustration2d::BezierPath2D;
    using zelk::illustration2d::Polyline2D;
    const Element2D &element = *elements[i];
    IdentityParts parts;
    if (typeid(element) == typeid(Polyline2D)) {
        const auto &line = static_cast<const Polyline2D &>(element);
        parts.points = line.GetPoints();
        parts.repeat = line.IdentitySourceRepeat();
    } else if (typeid(element) == typeid(BezierPath2D)) {
        parts.points = static_cast<const BezierPath2D &>(element).GetPoints();
    } else {
        return false;
    }
    parts.type = static_cast<std::uint32_t>(element.GetTypeBit());
    parts.sbom_id_path = HeldInstancePath(elements, i, record, element.GetEnclosingSbomIDPath());
    parts.anno_id_path = element.GetAnnotationIDPath();
    parts.sources = element.GetGeomSourceData();
    WriteIdentityRecord(parts, out);
    return true;
}

} // namespace

void RememberTargets(const ElementList &elements, TargetRecord &record,
                     const std::function<void(Element2D &)> &apply)
{
    // Only the instance path depends on where an element stands; the rest of its identity is
    // its own and is taken when it is needed. An element out of the figure keeps what was
    // remembered while it was there.
    const bool hadPaths = record.applied_count == elements.size();
    std::vector<TargetRecord::InstancePathRun> before = std::move(record.applied_instance_paths);
    std::size_t beforeRun = 0;
    std::vector<TargetRecord::InstancePathRun> &runs = record.applied_instance_paths;
    runs.clear();
    record.applied_count = elements.size();
    auto remember = [&runs](std::size_t i, const zelk::Symbol &path) {
        if (runs.empty() || runs.back().path != path)
            runs.push_back({i, path});
    };
    // Elements come mostly in walk order, so siblings follow each other: the walk up is made
    // once per parent, not once per element.
    const zelk::illustration2d::Node2D *lastParent = nullptr;
    zelk::Symbol lastPath;
    bool lastInFigure = false;
    // A long list leaves the cache: the elements a few steps ahead are asked for early.
    std::size_t i = 0;
    zelk::illustration2d::ForEachFetchingAhead(elements, [&](Element2D &element) {
        if (apply)
            apply(element);
        const zelk::illustration2d::Node2D *parent = element.GetParent();
        // An instance is its own nearest instance, so it always walks.
        if (!parent || parent != lastParent || element.GetTypeBit() == Element2D::SbomInstanceTypeBit) {
            lastInFigure = InFigure(element);
            const zelk::illustration2d::SbomInstance2D *instance = element.GetEnclosingSbomInstance();
            // A sibling of an instance is not inside it.
            lastParent = instance == &element ? nullptr : parent;
            lastPath = instance ? instance->GetIDPath() : zelk::Symbol();
        }
        if (lastInFigure) {
            remember(i, lastPath);
        } else if (hadPaths && !before.empty()) {
            while (beforeRun + 1 < before.size() && before[beforeRun + 1].first <= i)
                ++beforeRun;
            remember(i, before[beforeRun].path);
        } else {
            remember(i, zelk::Symbol());
        }
        ++i;
    });
}

IdentityList IdentitiesOf(const ElementList &elements)
{
    IdentityList identities;
    identities.reserve(elements.size());
    for (const auto &element : elements) {
        auto identity = zelk::MakeSmart<ElementIdentity>();
        element->FillIdentity(*identity);
        identities.emplace_back(identity);
    }
    return identities;
}

// Looks up, in one walk, the identities of every delta of the document that still has to find
// its targets, so that a long list costs one walk of the figure for its first pass instead of one
// per delta.
struct BatchedLookup {
    static void Run(const zelk::illustration2d::Document2D &document, const SmartPtr<Element2D> &root)
    {
        const std::uint64_t epoch = document.GetIdentityEpoch();
        std::vector<zelk::illustration2d::Delta2DPendingLookup> clients;
        std::vector<IdentityList> sets;
        for (const auto &delta : document.GetDeltas()) {
            zelk::illustration2d::Delta2DPendingLookup client;
            if (!delta->GetPendingLookup(client) || *client.epoch == epoch)
                continue;
            clients.push_back(client);
            for (const auto &identity : *client.identities)
                sets.push_back(IdentityList{identity});
        }
        if (clients.empty())
            return;
        Identity2DPointsPredicate points;
        auto finder = zelk::MakeSmart<FindElementsFromIdSets>(sets, points, Element2D::AllTypes);
        // Only the elements at the places the identities name fill theirs.
        finder->Walk(root);
        std::size_t set = 0;
        for (const auto &client : clients) {
            client.found->assign(client.identities->size(), ElementList());
            for (auto &found : *client.found)
                finder->TakeElements(set++, found);
            *client.epoch = epoch;
        }
    }

    // The lookup from what the batched walk found; identities it did not find go through every
    // pass. Answers whether every identity was found.
    static bool Serve(const IdentityList &identities, const SmartPtr<Element2D> &root, ElementList &elements,
                      TargetRecord &record)
    {
        // Served once; the epoch stays, so that later walks in it do not look for these again.
        std::vector<ElementList> batched = std::move(record.batched);
        record.batched.clear();
        record.passes.assign(identities.size(), IdentityMatchPass::None);
        std::unordered_set<const Element2D *> held(elements.size() * 2 + 1);
        for (const auto &element : elements)
            held.insert(element.get());
        IdentityList rest;
        std::vector<std::size_t> restAt;
        for (std::size_t i = 0; i < identities.size(); ++i) {
            bool found = false;
            for (const auto &element : batched[i]) {
                // An element deleted since the walk is not there to be found.
                if (element != root && !element->IsDescendantOf(root.get()))
                    continue;
                found = true;
                if (held.insert(element.get()).second)
                    elements.push_back(element);
            }
            if (found) {
                record.passes[i] = IdentityMatchPass::Exact;
            } else {
                rest.push_back(identities[i]);
                restAt.push_back(i);
            }
        }
        if (rest.empty())
            return true;
        ElementList more;
        PassList passes;
        MatchElementsToIds match;
        const bool all = match.Match(rest, root, more, record.unfound, passes);
        for (std::size_t j = 0; j < restAt.size(); ++j)
            record.passes[restAt[j]] = passes[j];
        for (const auto &element : more)
            if (held.insert(element.get()).second)
                elements.push_back(element);
        return all;
    }
};

bool MatchTargets(const IdentityList &identities, const SmartPtr<Element2D> &root, ElementList &elements,
                  TargetRecord &record)
{
    record.unfound.clear();
    record.looked_up = identities;
    auto *tree = dynamic_cast<zelk::illustration2d::Root2D *>(root.get());
    const zelk::illustration2d::Document2D *document = tree ? tree->GetDocument() : nullptr;
    // Only while a list is applied: between lists the host may change the figure directly.
    if (document && document->IsApplyingDeltas() && document->GetTree() == root) {
        if (record.batched_epoch != document->GetIdentityEpoch())
            BatchedLookup::Run(*document, root);
        if (record.batched_epoch == document->GetIdentityEpoch() && record.batched.size() == identities.size())
            return BatchedLookup::Serve(identities, root, elements, record);
    }
    MatchElementsToIds match;
    return match.Match(identities, root, elements, record.unfound, record.passes);
}

bool PendingLookupOf(const ElementList &elements, const IdentityList &identities, TargetRecord &record,
                     zelk::illustration2d::Delta2DPendingLookup &lookup)
{
    if (!elements.empty() || identities.empty())
        return false;
    lookup.identities = &identities;
    lookup.found = &record.batched;
    lookup.epoch = &record.batched_epoch;
    return true;
}

void ResetTargets(ElementList &elements, IdentityList &identities, TargetRecord &record)
{
    if (!elements.empty()) {
        identities.clear();
        identities.reserve(elements.size() + record.unfound.size());
        for (std::size_t i = 0; i < elements.size(); ++i)
            identities.push_back(HeldIdentity(elements, i, record));
        identities.insert(identities.end(), record.unfound.begin(), record.unfound.end());
        elements.clear();
    }
    record = TargetRecord();
}

namespace {

// Out is a tree node or a writer.
template <class Out> void WriteIdentity(const Identity2D &identity, Out &&out)
{
    if (auto *stored = dynamic_cast<const ElementIdentity *>(&identity)) {
        stored->Serialize(out);
        return;
    }
    ElementIdentity copy;
    static_cast<Identity2D &>(copy) = identity;
    copy.Serialize(out);
}

template <class Out>
void WriteTargets(const ElementList &elements, const IdentityList &identities, const TargetRecord &record, Out &&out)
{
    if (elements.empty()) {
        for (const auto &identity : identities)
            if (identity)
                WriteIdentity(*identity, out);
        return;
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if constexpr (std::is_same_v<std::decay_t<Out>, zelk::ContentStreamWriter>)
            if (WriteHeldLine(elements, i, record, out))
                continue;
        WriteIdentity(*HeldIdentity(elements, i, record), out);
    }
    for (const auto &unfound : record.unfound)
        if (unfound)
            WriteIdentity(*unfound, out);
}

} // namespace

void SerializeIdentity(const Identity2D &identity, zelk::SerializedContentElement *delta) { WriteIdentity(identity, delta); }

void SerializeIdentity(const Identity2D &identity, zelk::ContentStreamWriter &out) { WriteIdentity(identity, out); }

void SerializeTargets(const ElementList &elements, const IdentityList &identities, const TargetRecord &record,
                      zelk::SerializedContentElement *delta)
{
    WriteTargets(elements, identities, record, delta);
}

void SerializeTargets(const ElementList &elements, const IdentityList &identities, const TargetRecord &record,
                      zelk::ContentStreamWriter &out)
{
    WriteTargets(elements, identities, record, out);
}

Delta2DTargets ReportTargets(const ElementList &elements, const IdentityList &identities, const TargetRecord &record)
{
    Delta2DTargets targets;
    if (!record.looked_up.empty()) {
        targets.identities = record.looked_up;
        targets.passes = record.passes;
        targets.named = record.looked_up.size();
        targets.found = static_cast<std::size_t>(
            std::count_if(record.passes.begin(), record.passes.end(),
                          [](IdentityMatchPass pass) { return pass != IdentityMatchPass::None; }));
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
