// DeleteElementsDelta: the delta that takes elements out of a document's element tree, naming
// them by identity in its stored form.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/deltas/DeltaTargetRecord.h>
#include <zelservices/platform/illustration2d/Delta2D.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/illustration2d/Identity2D.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <cstddef>
#include <vector>

namespace zelservices {

// Takes elements out of the element tree; holds them, and names them by identity when stored.
class ZEL_EXPORT DeleteElementsDelta : public zelk::illustration2d::Delta2D {
public:
    using Document2D = zelk::illustration2d::Document2D;
    using Element2D = zelk::illustration2d::Element2D;
    using Identity2D = zelk::illustration2d::Identity2D;
    using ElementList = std::vector<zelk::SmartPtr<Element2D>>;
    using IdentityList = std::vector<zelk::SmartPtr<Identity2D>>;

    // The elements (shared) and, made from them, their identities.
    DeleteElementsDelta(const zelk::SmartPtr<Document2D>& document, const ElementList& elements);
    // The identities (shared); the elements are found by verification.
    DeleteElementsDelta(const zelk::SmartPtr<Document2D>& document, const IdentityList& identities);
    DeleteElementsDelta(const DeleteElementsDelta& other);
    DeleteElementsDelta& operator=(const DeleteElementsDelta& other);

    const ElementList& GetElements() const { return m_elements; }
    const IdentityList& GetIdentities() const { return m_identities; }

    zelk::Symbol GetType() const override;
    // The visibility event; true.
    bool GetPostCompletionEventType(unsigned char& eventType) const override;
    zelk::illustration2d::Delta2DTargets GetTargets() const override;
    // Settings, visibility and deletion keep the identities of the elements left.
    bool KeepsIdentities() const override { return true; }
    // Its identities while it holds no elements.
    bool GetPendingLookup(zelk::illustration2d::Delta2DPendingLookup& lookup) override;

    // Puts every element that applying took out of its groups back into them, each at its former
    // place among the members and with its groups in their former order; called on undo, once
    // the elements are back in the tree (an element that is not stays out of its groups).
    void RejoinGroups();

protected:
    ~DeleteElementsDelta() override;

    // Identities rebuilt from the elements, in order.
    void FindIdsForElements();

    // Removes every element held from its parent (an element without one is passed over); the
    // element and every element below it leave their groups while they are out of the tree.
    bool _Apply() override;
    // True when elements are held; otherwise looks the identities up (what it finds is held even
    // when some are missing) and, when all were found, describes them anew from the elements.
    bool _Verify() override;
    // Drops the elements and what their groups were; the identities stay.
    void _Reset() override;
    // One "identity" child per identity.
    void _Serialize(zelk::SerializedContentElement* parent) override;

private:
    // A place a member left: the group, the member and its index among the members then.
    struct LeftGroup {
        zelk::SmartPtr<zelk::illustration2d::Group2D> group;
        zelk::SmartPtr<zelk::illustration2d::GroupMember2D> member;
        std::size_t place;
    };

    // Takes the element and every element below it out of all their groups, recording each place.
    void LeaveGroups(Element2D& element);

    ElementList m_elements;
    IdentityList m_identities;
    DeltaTargetRecord m_record;
    std::vector<LeftGroup> m_left_groups; // in the order left; rejoined last first
};

} // namespace zelservices
