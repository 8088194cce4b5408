// Delta2D: the base of every change record of a 2D document, with the public drivers through
// which the document verifies, applies, resets and writes it; and what a delta reports about
// the elements it names.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Figure2DContentVersion.h>
#include <zelservices/platform/illustration2d/Identity2D.h>
#include <zelservices/platform/illustration2d/Node2D.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelk {
class AsyncEvent;
class SerializedContentElement;
class ContentStreamWriter;
} // namespace zelk

namespace zelk::illustration2d {

// What a delta names and how much of it its last verification found.
struct ZEL_EXPORT Delta2DTargets {
    // The identities the delta names, in its order (empty for a delta that names only elements
    // it was given, or nothing at all).
    std::vector<SmartPtr<Identity2D>> identities;
    // Per identity, the pass that found it; parallel to identities.
    std::vector<IdentityMatchPass> passes;
    std::size_t named = 0; // targets named
    std::size_t found = 0; // of them, held or found
};

// What a delta that names elements by identity still has to find, so that one walk of the figure
// can look for the targets of many deltas at once (a batched lookup): the identities, and where
// the walk leaves, per identity, the elements it found, with the document's identity epoch it
// was made in (what it found holds only while the epoch stays). The pointers are the delta's own.
struct ZEL_EXPORT Delta2DPendingLookup {
    const std::vector<SmartPtr<Identity2D>>* identities = nullptr;
    std::vector<std::vector<SmartPtr<Element2D>>>* found = nullptr;
    std::uint64_t* epoch = nullptr;
};

// The base of every change record: public drivers (verify, apply, reset, serialize) over protected hooks.
class ZEL_EXPORT Delta2D : public RefCounted {
public:
    // What the delta acts on: elements below the document's root, or the whole document.
    enum ActionType : int { ElementAction = 0, DocumentAction = 1 };

    // The state word: where the delta stands with the document's drivers.
    enum State : unsigned {
        NewState = 0,      // not applied yet
        AppliedState = 1,  // the last Apply succeeded
        FailedState = 2,   // the last Apply failed
        ModifiedState = 3, // changed since it was applied; the next Apply brings it in again
    };

    // What VerifyForApply makes of a delta that found only some of its targets.
    enum class PartlyFound : unsigned char {
        NotApplied, // it does not verify
        Applied,    // it verifies and applies to the targets it found
    };

    // How the last verification went.
    enum class Resolution : unsigned char {
        NotVerified = 0, // never verified (or reset since)
        Resolved = 1,    // every target found
        Partly = 2,      // some targets found; the delta applies to those
        Unresolved = 3,  // nothing it needs was found; not applied
    };

    // Keeps the node (shared; may be empty).
    Delta2D(ActionType actionType, const SmartPtr<Node2D>& node);
    // A copy shares the node; the state, content version and verification record are copied.
    Delta2D(const Delta2D& other);
    Delta2D& operator=(const Delta2D& other);

    ActionType GetActionType() const { return m_action_type; }
    // The node the delta was given (shared), or empty.
    const SmartPtr<Node2D>& GetNode() const { return m_node; }
    // Replaces the node (shared; may be empty).
    void SetNode(const SmartPtr<Node2D>& node) { m_node = node; }

    Figure2DContentVersion GetContentVersion() const { return m_content_version; }
    // The layout of the content the delta was stored from; deltas start with the current one.
    void SetContentVersion(Figure2DContentVersion version) { m_content_version = version; }

    unsigned GetState() const { return m_state; }
    void SetState(unsigned state) { m_state = state; }

    Resolution GetResolution() const { return m_resolution; }

    // Drivers. Verify: runs _Verify and records the resolution (Partly when it answered false
    // but GetTargets reports some found). Apply: runs _Apply(event) for a delta that uses an
    // event (which then completes the event), else _Apply() and completes a given event at once
    // (EVENT_FAILED when it answered false); sets the state word. Reset: runs _Reset and forgets
    // the resolution. Serialize: runs _Serialize(parent); nothing for a null parent.
    bool Verify();
    // Verify, then, for a delta found in part and with Applied, _Verify once more: a delta keeps
    // the targets a partial lookup found, so that the next _Verify answers true and the delta
    // applies to them. The resolution stays Partly.
    bool VerifyForApply(PartlyFound partly);
    bool Apply(AsyncEvent* event);
    void Reset();
    void Serialize(SerializedContentElement* parent);
    // Writes the record Serialize adds to a parent, as the parent's next entries.
    void Serialize(ContentStreamWriter& out);

    // The delta's type name (its "delta2d_type").
    virtual Symbol GetType() const = 0;
    // Whether _Apply(event) completes the event itself, later; false by default.
    virtual bool UseAnEvent() const;
    // The scene event to post once the delta is applied; false (none) by default.
    virtual bool GetPostCompletionEventType(unsigned char& eventType) const;
    // Whether the document cannot stand without this delta; false by default.
    virtual bool IsCriticalDelta() const;
    // A line for people; by default the type name.
    virtual std::string Debug();
    // What the delta names and what its last verification found; nothing by default.
    virtual Delta2DTargets GetTargets() const;
    // Whether applying the delta leaves the identity of every element that stays in the tree as
    // it was (it changes settings, visibility or structure only); false by default.
    virtual bool KeepsIdentities() const;
    // What the delta still has to find by identity, for a batched lookup; false, by default, for
    // a delta that holds its targets or finds them some other way.
    virtual bool GetPendingLookup(Delta2DPendingLookup& lookup);

protected:
    ~Delta2D() override = default;

    // The default runs _Apply().
    virtual bool _Apply(AsyncEvent* event);
    // The default changes nothing and answers false.
    virtual bool _Apply();
    virtual bool _Verify() = 0;
    virtual void _Reset() = 0;
    virtual void _Serialize(SerializedContentElement* parent) = 0;
    // The default writes what _Serialize adds to a scratch parent; a delta whose record can be
    // large writes it as it goes.
    virtual void _Write(ContentStreamWriter& out);

private:
    ActionType m_action_type;
    SmartPtr<Node2D> m_node;
    Figure2DContentVersion m_content_version = Figure2DContentVersion::X30;
    unsigned m_state = NewState;
    Resolution m_resolution = Resolution::NotVerified;
};

// One line of a document's delta list for the host.
struct ZEL_EXPORT Delta2DReport {
    SmartPtr<Delta2D> delta;    // the delta (shared)
    Symbol type;                // its GetType
    Delta2D::Resolution resolution = Delta2D::Resolution::NotVerified;
    bool kept = false;          // a stored record kept as it was read (KeptRecordDelta2D)
    Delta2DTargets targets;     // what it names and how much of it was found
};

// A stored "delta" record that no delta was made for (a type this version does not know, or
// one whose delta could not be made). It keeps a copy of the record and writes it back, so a
// document read and saved again loses nothing. Verifying and applying it change nothing.
class ZEL_EXPORT KeptRecordDelta2D final : public Delta2D {
public:
    // Keeps a deep copy of the record; a null record is kept as an empty "delta" record.
    explicit KeptRecordDelta2D(const SerializedContentElement* record);
    KeptRecordDelta2D(const KeptRecordDelta2D& other) = default;

    // The record's "delta2d_type" when it has a Symbol one, else "delta".
    Symbol GetType() const override;
    // The kept record (shared).
    const SmartPtr<SerializedContentElement>& GetRecord() const { return m_record; }

protected:
    ~KeptRecordDelta2D() override;
    bool _Apply() override { return true; }
    bool _Verify() override { return true; }
    void _Reset() override {}
    // Appends a copy of the kept record to parent.
    void _Serialize(SerializedContentElement* parent) override;

private:
    SmartPtr<SerializedContentElement> m_record;
};

} // namespace zelk::illustration2d
