// The targets of the deltas that name elements: finding them by identity, bringing them back to
// identities, writing them and reporting them. Internal to the deltas.
#pragma once

#include <zelservices/deltas/DeltaTargetRecord.h>
#include <zelservices/platform/illustration2d/Delta2D.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/illustration2d/Identity2D.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <functional>
#include <vector>

namespace zelservices::deltas {

using ElementList = std::vector<zelk::SmartPtr<zelk::illustration2d::Element2D>>;
using IdentityList = std::vector<zelk::SmartPtr<zelk::illustration2d::Identity2D>>;
using PassList = std::vector<zelk::illustration2d::IdentityMatchPass>;

using TargetRecord = DeltaTargetRecord;

// The document's root as the node of a delta, or empty for an empty document.
zelk::SmartPtr<zelk::illustration2d::Node2D>
RootNodeOf(const zelk::SmartPtr<zelk::illustration2d::Document2D> &document);

// New ElementIdentity objects filled from the elements, in order.
IdentityList IdentitiesOf(const ElementList &elements);

// Looks the identities up below root; appends what it finds to elements and records what it did
// not find and the passes. Answers whether every identity was found.
bool MatchTargets(const IdentityList &identities, const zelk::SmartPtr<zelk::illustration2d::Element2D> &root,
                  ElementList &elements, TargetRecord &record);

// The pending lookup of a delta with these targets: its identities while it holds no elements,
// with the record's room for what a batched lookup finds. False when there is nothing to find.
bool PendingLookupOf(const ElementList &elements, const IdentityList &identities, TargetRecord &record,
                     zelk::illustration2d::Delta2DPendingLookup &lookup);

// Remembers the identities of the held elements while they are in the figure (called when the
// delta applies), so that reset and writing still name an element a later delta takes out of it.
// apply, when given, is then called for each element in order: the delta's own change made in
// the same pass, while the element is at hand.
void RememberTargets(const ElementList &elements, TargetRecord &record,
                     const std::function<void(zelk::illustration2d::Element2D &)> &apply = {});

// Back to identities only: when elements are held, identities become theirs (as remembered for
// an element no longer in the figure) followed by those the last lookup did not find, and
// elements are cleared. The record is forgotten in any case.
void ResetTargets(ElementList &elements, IdentityList &identities, TargetRecord &record);

// One "identity" child per target: of each held element and each identity not found, or, when
// no element is held, of each identity (a plain Identity2D is written as an ElementIdentity).
void SerializeTargets(const ElementList &elements, const IdentityList &identities, const TargetRecord &record,
                      zelk::SerializedContentElement *delta);
// The same children written as the writer's next entries.
void SerializeTargets(const ElementList &elements, const IdentityList &identities, const TargetRecord &record,
                      zelk::ContentStreamWriter &out);

// Writes one identity as an "identity" child.
void SerializeIdentity(const zelk::illustration2d::Identity2D &identity, zelk::SerializedContentElement *delta);
void SerializeIdentity(const zelk::illustration2d::Identity2D &identity, zelk::ContentStreamWriter &out);

// What the targets name and how much of it the last lookup found.
zelk::illustration2d::Delta2DTargets ReportTargets(const ElementList &elements, const IdentityList &identities,
                                                   const TargetRecord &record);

} // namespace zelservices::deltas
