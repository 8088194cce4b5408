// SettingsDelta: the delta that adds settings to chosen elements of a document, named by the
// elements themselves or by their identities.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/deltas/DeltaTargetRecord.h>
#include <zelservices/platform/illustration2d/Delta2D.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/illustration2d/Identity2D.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/illustration2d/Settings2D.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <vector>

namespace zelservices {

// Adds settings to chosen elements, named by the elements themselves or by their identities.
class ZEL_EXPORT SettingsDelta : public zelk::illustration2d::Delta2D {
public:
    using Document2D = zelk::illustration2d::Document2D;
    using Element2D = zelk::illustration2d::Element2D;
    using Identity2D = zelk::illustration2d::Identity2D;
    using Setting2D = zelk::illustration2d::Setting2D;
    using ElementList = std::vector<zelk::SmartPtr<Element2D>>;
    using IdentityList = std::vector<zelk::SmartPtr<Identity2D>>;
    using SettingList = std::vector<zelk::SmartPtr<Setting2D>>;

    // Targets given as elements (shared); no identities. The node is the document's root (empty
    // for an empty document).
    SettingsDelta(const zelk::SmartPtr<Document2D>& document, const ElementList& elements,
                  const SettingList& settings, unsigned char eventType);
    // Targets given as identities (shared), found by verification.
    SettingsDelta(const zelk::SmartPtr<Document2D>& document, const IdentityList& identities,
                  const SettingList& settings, unsigned char eventType);
    // The single target is the document's root.
    SettingsDelta(const zelk::SmartPtr<Document2D>& document, const SettingList& settings, unsigned char eventType);
    // Copies share the elements, identities and settings.
    SettingsDelta(const SettingsDelta& other);
    SettingsDelta& operator=(const SettingsDelta& other);

    // The settings added to every target, in order (shared).
    const SettingList& GetSettings() const { return m_settings; }
    // The targets held, and those named by identity.
    const ElementList& GetElements() const { return m_elements; }
    const IdentityList& GetIdentities() const { return m_identities; }
    // The identities the last verification did not find.
    const IdentityList& GetUnfoundIdentities() const { return m_record.unfound; }
    unsigned char GetEventType() const { return m_event_type; }

    zelk::Symbol GetType() const override;
    // The event type given at construction; true exactly when it is not 0.
    bool GetPostCompletionEventType(unsigned char& eventType) const override;
    zelk::illustration2d::Delta2DTargets GetTargets() const override;
    // Settings, visibility and deletion keep the identities of the elements left.
    bool KeepsIdentities() const override { return true; }
    // Its identities while it holds no elements.
    bool GetPendingLookup(zelk::illustration2d::Delta2DPendingLookup& lookup) override;

protected:
    ~SettingsDelta() override;

    // Adds every setting, in order, to every element held; answers true.
    bool _Apply() override;
    // False without settings; true when elements are held; otherwise looks the identities up
    // (what it finds is held even when some are missing) and answers whether it found them all.
    bool _Verify() override;
    // Back to identities only: those of the held elements, then those the last verification did
    // not find.
    void _Reset() override;
    void _Serialize(zelk::SerializedContentElement* parent) override;

    // The document's root (the delta's node), or empty.
    zelk::SmartPtr<zelk::illustration2d::Root2D> _GetRoot() const;
    // The "identity" children (see deltas::SerializeTargets) and the setting children.
    void _SerializeTargets(zelk::SerializedContentElement* delta) const;
    void _SerializeSettings(zelk::SerializedContentElement* delta) const;

    ElementList m_elements;
    IdentityList m_identities;
    SettingList m_settings;
    unsigned char m_event_type = 0;
    DeltaTargetRecord m_record;
};

} // namespace zelservices
