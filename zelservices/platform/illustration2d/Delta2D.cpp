/*
 * Drives a change record through verifying, applying, resetting and writing, and leaves the
 * type-specific work to protected hooks. Verification combines the hook's answer with the target
 * counts to set the resolution, while applying sets the separate state word. A record can be
 * written into a parent element or to a stream, and both routes end in the same serialize hook by
 * default. Records without a delta of their own are held as copies and written back through that
 * hook.
 */
#include <zelservices/platform/illustration2d/Delta2D.h>

#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/storage/ContentFile.h>

namespace zelk::illustration2d {

Delta2D::Delta2D(ActionType actionType, const SmartPtr<Node2D>& node) : m_action_type(actionType), m_node(node) {}

Delta2D::Delta2D(const Delta2D& other)
    : RefCounted(other), m_action_type(other.m_action_type), m_node(other.m_node),
      m_content_version(other.m_content_version), m_state(other.m_state), m_resolution(other.m_resolution)
{
}

// Leaves the RefCounted base unassigned, since the count belongs to the object and its holders. A
// new field must be added both here and in the copy constructor.
Delta2D& Delta2D::operator=(const Delta2D& other)
{
    m_action_type = other.m_action_type;
    m_node = other.m_node;
    m_content_version = other.m_content_version;
    m_state = other.m_state;
    m_resolution = other.m_resolution;
    return *this;
}

bool Delta2D::Verify()
{
    const bool verified = _Verify();
    // Read after _Verify, because the counts describe what that run found. With 2 of 3 targets
    // found and a false answer the result is Partly; with 3 of 3 and false it is Unresolved.
    const Delta2DTargets targets = GetTargets();
    const bool someMissing = targets.found < targets.named;
    if (verified)
        m_resolution = someMissing ? Resolution::Partly : Resolution::Resolved;
    else
        // Partly only when the missing targets are the reason; a delta that found all it names
        // and still does not verify lacks something else.
        m_resolution = targets.found > 0 && someMissing ? Resolution::Partly : Resolution::Unresolved;
    return verified;
}

bool Delta2D::VerifyForApply(PartlyFound partly)
{
    if (Verify())
        return true;
    return partly == PartlyFound::Applied && m_resolution == Resolution::Partly && Verify();
}

bool Delta2D::Apply(AsyncEvent* event)
{
    // Keeps a delta alive that a handler of its own event might release.
    const SmartPtr<Delta2D> self(this);
    bool applied;
    if (UseAnEvent()) {
        applied = _Apply(event);
    } else {
        // An _Apply override must not complete the event when UseAnEvent is false, because the
        // lines below do so.
        applied = _Apply(event);
        if (event) {
            if (applied)
                event->Complete();
            else
                event->CompleteWithError(BaseAsyncEvent::EVENT_FAILED);
        }
    }
    // Set after the event is completed, so code running inside that completion still sees the
    // previous state.
    m_state = applied ? AppliedState : FailedState;
    return applied;
}

void Delta2D::Reset()
{
    // The state word is not touched, so an applied delta still reads AppliedState after a reset.
    _Reset();
    m_resolution = Resolution::NotVerified;
}

void Delta2D::Serialize(SerializedContentElement* parent)
{
    if (parent)
        _Serialize(parent);
}

void Delta2D::Serialize(ContentStreamWriter& out) { _Write(out); }

void Delta2D::_Write(ContentStreamWriter& out)
{
    // Only the scratch element's entries are written, so its empty name never reaches the stream.
    const SmartPtr<SerializedContentElement> scratch = SerializedContentElement::CreateTopElement(Symbol());
    _Serialize(scratch.get());
    for (std::size_t i = 0; i < scratch->GetEntryCount(); ++i)
        out.WriteEntry(scratch->GetEntry(i));
}

bool Delta2D::UseAnEvent() const { return false; }

bool Delta2D::GetPostCompletionEventType(unsigned char&) const { return false; }

bool Delta2D::IsCriticalDelta() const { return false; }

std::string Delta2D::Debug() { return GetType().str(); }

// Zero named and zero found means nothing is missing, so Verify never answers Partly for such a
// delta.
Delta2DTargets Delta2D::GetTargets() const { return {}; }

bool Delta2D::KeepsIdentities() const { return false; }

bool Delta2D::GetPendingLookup(Delta2DPendingLookup&) { return false; }

bool Delta2D::_Apply(AsyncEvent*) { return _Apply(); }

bool Delta2D::_Apply() { return false; }

namespace {
const Symbol kDeltaName{"delta"};
const Symbol kDeltaTypeName{"delta2d_type"};
} // namespace

KeptRecordDelta2D::KeptRecordDelta2D(const SerializedContentElement* record)
    : Delta2D(DocumentAction, SmartPtr<Node2D>()),
      m_record(record ? record->Copy() : SerializedContentElement::CreateTopElement(kDeltaName))
{
    m_record->EndContent();
}

KeptRecordDelta2D::~KeptRecordDelta2D() = default;

Symbol KeptRecordDelta2D::GetType() const
{
    const ContentEntry* type = m_record->FindProperty(kDeltaTypeName);
    if (type && type->GetType() == ContentValueType::Symbol)
        return type->Get<Symbol>();
    return kDeltaName;
}

void KeptRecordDelta2D::_Serialize(SerializedContentElement* parent) { parent->AddChild(m_record->Copy()); }

} // namespace zelk::illustration2d
