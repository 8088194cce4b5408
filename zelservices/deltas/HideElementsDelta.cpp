/*
 * Hides or shows elements by adding or removing one class name, and moves the delta's targets
 * between held elements and identities. Verification fills the element list from the identities,
 * after rewriting legacy annotation identities into those of the elements found for them. Applying
 * then works on the held elements, and reset turns them back into identities for the next
 * verification. Annotations not found wait in a separate pending list, which verification, target
 * reports and the stored record all take into account. A delta that shows everything names no
 * targets and looks for hidden elements only when applied.
 */
#include <zelservices/deltas/HideElementsDelta.h>

#include <zelservices/content/RecordOut.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/deltas/DeltaTargets.h>
#include <zelservices/identity/ElementLookup.h>
#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/services/ReferenceLists.h>

#include <set>

namespace zelservices {

using zelk::SmartPtr;
using zelk::illustration2d::Figure2DContentVersion;

namespace {

// Same annotation id path; the types are not compared.
class IdentityAnnotationEqualityPredicate : public BaseFindIdentityPredicate {
public:
    bool operator()(const zelk::ConstSmartPtr<Identity2D>& candidate) const override
    {
        // The null tests come first, so an empty candidate or identity matches nothing and is not
        // dereferenced.
        return candidate && m_identity && candidate->GetAnnoIDPath() == m_identity->GetAnnoIDPath();
    }
};

} // namespace

// The copied list is a temporary, so this call picks the overload that takes a list over, not this
// one again.
HideElementsDelta::HideElementsDelta(const SmartPtr<Document2D>& document, const ElementList& elements, bool hide)
    : HideElementsDelta(document, zelk::CopyReferenceList(elements), hide)
{
}

// m_show_all tests the member because the parameter has been moved from by then; this relies on
// m_elements being declared before it. An empty list with hide true is not a show-all and fails
// verification.
HideElementsDelta::HideElementsDelta(const SmartPtr<Document2D>& document, ElementList&& elements, bool hide)
    : Delta2D(ElementAction, deltas::RootNodeOf(document)), m_elements(std::move(elements)), m_hide(hide),
      m_show_all(m_elements.empty() && !hide)
{
}

HideElementsDelta::HideElementsDelta(const SmartPtr<Document2D>& document, const IdentityList& identities, bool hide)
    : Delta2D(ElementAction, deltas::RootNodeOf(document)), m_identities(identities), m_hide(hide),
      m_show_all(identities.empty() && !hide)
{
}

HideElementsDelta::HideElementsDelta(const HideElementsDelta& other) = default;
HideElementsDelta& HideElementsDelta::operator=(const HideElementsDelta& other) = default;
HideElementsDelta::~HideElementsDelta() = default;

zelk::Symbol HideElementsDelta::GetType() const { return XMLDefinitions::s_hide_elements; }

bool HideElementsDelta::GetPostCompletionEventType(unsigned char& eventType) const
{
    eventType = zelk::illustration2d::Scene2D::ILLUSTRATION2D_VIEW_VISIBILITY_CHANGED_EVENT;
    return true;
}

zelk::illustration2d::Delta2DTargets HideElementsDelta::GetTargets() const
{
    zelk::illustration2d::Delta2DTargets targets = deltas::ReportTargets(m_elements, m_identities, m_record);
    // An annotation not found yet is a target not found.
    for (const auto& annotation : m_pending_annotations) {
        // Identity, pass and count grow together, so the passes stay in step with the identities.
        targets.identities.push_back(annotation);
        targets.passes.push_back(zelk::illustration2d::IdentityMatchPass::None);
        ++targets.named;
    }
    return targets;
}

bool HideElementsDelta::_Apply()
{
    if (!m_show_all) {
        deltas::RememberTargets(m_elements, m_record, [hide = m_hide](Element2D& element) {
            if (hide)
                element.AddClassName(Element2D::HiddenClassName);
            else
                element.RemoveClassName(Element2D::HiddenClassName);
        });
        return true;
    }
    deltas::RememberTargets(m_elements, m_record);
    // Hidden elements are looked up now, not held, so whatever is hidden at this moment is shown.
    // A node that is not a Root2D changes nothing, and the answer is still true.
    SmartPtr<zelk::illustration2d::Root2D> root = zelk::DynamicPointerCast<zelk::illustration2d::Root2D>(GetNode());
    if (root)
        for (const auto& element : root->GetElementsByClassName(Element2D::HiddenClassName))
            if (!element->HasFunction(zelk::illustration2d::Annotation2D::Function::Shadow))
                element->RemoveClassName(Element2D::HiddenClassName);
    return true;
}

bool HideElementsDelta::_Verify()
{
    // MatchTargets appends to the list, so returning here keeps a repeated verification from
    // adding held elements twice.
    if (!m_elements.empty())
        return true;
    // Naming nothing is valid only for a show-all; an empty hide is refused.
    if (m_identities.empty() && m_pending_annotations.empty())
        return m_show_all;
    // The legacy rewrite expands the pending annotations itself and raises the version to X30, so
    // later verifications take the second branch and retry only what is still pending.
    if (GetContentVersion() == Figure2DContentVersion::X29)
        FixX29AnnotationIdentities();
    else if (!m_pending_annotations.empty())
        ExpandPendingAnnotations();
    SmartPtr<zelk::illustration2d::Root2D> root = zelk::DynamicPointerCast<zelk::illustration2d::Root2D>(GetNode());
    if (!root)
        return false;
    // A legacy annotation that is not there is a target not found, even when it was the only one.
    if (m_identities.empty())
        return false;
    // Finding every identity is not enough: with three found and one annotation still pending the
    // answer is false, although the three elements are now held.
    const bool all = deltas::MatchTargets(m_identities, root, m_elements, m_record);
    return all && m_pending_annotations.empty();
}

// Refuses while annotations are pending too, since expanding them can still add identities to the
// list a batched lookup would have been given.
bool HideElementsDelta::GetPendingLookup(zelk::illustration2d::Delta2DPendingLookup& lookup)
{
    // A legacy record rewrites its identities when it is verified.
    if (!m_pending_annotations.empty() || GetContentVersion() != Figure2DContentVersion::X30)
        return false;
    return deltas::PendingLookupOf(m_elements, m_identities, m_record, lookup);
}

// Pending annotations and the raised content version are left alone, so the next verification
// looks for those annotations again without a second rewrite.
void HideElementsDelta::_Reset() { deltas::ResetTargets(m_elements, m_identities, m_record); }

void HideElementsDelta::FixX29AnnotationIdentities()
{
    IdentityList kept;
    // Sorts three ways: an identity without an annotation path is kept, one with a path and the
    // annotation type becomes pending, and one with a path but another type is dropped.
    for (const auto& identity : m_identities) {
        if (!identity)
            continue;
        if (identity->GetAnnoIDPath().empty())
            kept.push_back(identity);
        else if (identity->GetType() == Element2D::AnnotationTypeBit)
            m_pending_annotations.push_back(identity);
    }
    // Must come before the expansion, which appends to m_identities; the other way round this
    // assignment would overwrite the new identities.
    m_identities = std::move(kept);
    // The rewritten identities are current ones: rewriting them again would drop the elements
    // of the annotations, which carry the annotation's id path.
    SetContentVersion(Figure2DContentVersion::X30);
    ExpandPendingAnnotations();
}

void HideElementsDelta::ExpandPendingAnnotations()
{
    SmartPtr<zelk::illustration2d::Root2D> root = zelk::DynamicPointerCast<zelk::illustration2d::Root2D>(GetNode());
    // Without a root nothing leaves the pending list, so a later verification can try again.
    if (m_pending_annotations.empty() || !root)
        return;
    IdentityList stillPending;
    ElementList collected;
    zelk::illustration2d::GatherElementsVisitor gather(collected, 0);
    for (const auto& annotation : m_pending_annotations) {
        IdentityAnnotationEqualityPredicate predicate;
        // Annotation elements stand in the annotation set, so the walk goes below it too.
        FindElementsFromIds finder(annotation, predicate,
                                   Element2D::SymbolTypeBit | Element2D::InsetTypeBit | Element2D::CalloutTypeBit |
                                       Element2D::RootTypeBit | Element2D::AnnoSetTypeBit);
        root->Accept(finder);
        ElementList found;
        finder.TakeElements(found);
        // One match is enough to take an annotation off the pending list; without a match it is
        // carried over unchanged.
        if (found.empty()) {
            stillPending.push_back(annotation);
            continue;
        }
        for (const auto& element : found)
            element->Accept(gather);
    }
    // An element below two annotation elements found (an annotation and its own parts carry the
    // same path) is named once.
    std::set<const Element2D*> named;
    // If A, B, A were collected, identities for A and B are added, in the order first met. The raw
    // pointers in the set stay valid because collected still holds the elements.
    for (const auto& element : collected) {
        if (!named.insert(element.get()).second)
            continue;
        auto identity = zelk::MakeSmart<Identity2D>();
        element->FillIdentity(*identity);
        m_identities.emplace_back(identity);
    }
    m_pending_annotations = std::move(stillPending);
}

void HideElementsDelta::AddPendingAnnotations(const IdentityList& annotations)
{
    // Nulls are left out here, as in the legacy rewrite, because WriteRecord dereferences each
    // pending annotation without a test.
    for (const auto& annotation : annotations)
        if (annotation)
            m_pending_annotations.push_back(annotation);
    // A delta built with no identities and hide false starts as a show-all; left so, _Apply would
    // show every hidden element instead of the annotation's.
    if (!m_pending_annotations.empty())
        m_show_all = false;
}

template <class Record> void HideElementsDelta::WriteRecord(Record parent)
{
    // Held elements are named as they are now, whatever content the delta was made for.
    const bool legacy = GetContentVersion() == Figure2DContentVersion::X29 && m_elements.empty();
    Record delta = parent.Start(XMLDefinitions::s_delta);
    // An X29 delta still holding only identities writes 0. Once verification has rewritten them,
    // or when it was built on elements, it writes 1, so the rewrite is not run on current
    // identities.
    delta.Add(XMLDefinitions::s_content_version, std::int32_t(legacy ? 0 : 1));
    delta.Add(XMLDefinitions::s_delta2d_type, XMLDefinitions::s_hide_elements);
    deltas::SerializeTargets(m_elements, m_identities, m_record, delta.Target());
    if (!m_pending_annotations.empty()) {
        Record pending = delta.Start(XMLDefinitions::s_pending_annotations);
        for (const auto& annotation : m_pending_annotations)
            deltas::SerializeIdentity(*annotation, pending.Target());
        pending.End();
    }
    delta.Add(XMLDefinitions::s_hide, m_hide);
    delta.End();
}

void HideElementsDelta::_Serialize(zelk::SerializedContentElement* parent) { WriteRecord(TreeRecord(parent)); }

void HideElementsDelta::_Write(zelk::ContentStreamWriter& out) { WriteRecord(StreamRecord(out)); }

} // namespace zelservices
