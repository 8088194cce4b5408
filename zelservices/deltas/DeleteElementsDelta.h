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

#include <vector>

namespace zelservices {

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

protected:
    friend struct deltas::Prefetch;
    ~DeleteElementsDelta() override;

    // Identities rebuilt from the elements, in order.
    void FindIdsForElements();

    // Removes every element held from its parent (an element without one is passed over).
    bool _Apply() override;
    // True when elements are held; otherwise looks the identities up (what it finds is held even
    // when some are missing) and, when all were found, describes them anew from the elements.
    bool _Verify() override;
    // Drops the elements; the identities stay.
    void _Reset() override;
    // One "identity" child per identity.
    void _Serialize(zelk::SerializedContentElement* parent) override;

private:
    ElementList m_elements;
    IdentityList m_identities;
    DeltaTargetRecord m_record;
};

} // namespace zelservices
