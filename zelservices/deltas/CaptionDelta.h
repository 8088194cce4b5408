// CaptionDelta: a settings delta that also turns the document's caption on or off.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/deltas/SettingsDelta.h>

namespace zelservices {

// A settings delta on the caption that also turns the document's caption on or off.
class ZEL_EXPORT CaptionDelta : public SettingsDelta {
public:
    CaptionDelta(const zelk::SmartPtr<Document2D>& document, bool active, const ElementList& elements,
                 const SettingList& settings, unsigned char eventType);
    CaptionDelta(const zelk::SmartPtr<Document2D>& document, bool active, const IdentityList& identities,
                 const SettingList& settings, unsigned char eventType);
    CaptionDelta(const CaptionDelta& other);
    CaptionDelta& operator=(const CaptionDelta& other);

    // The state the delta gives the caption.
    bool IsActive() const { return m_active; }

    zelk::Symbol GetType() const override;

protected:
    ~CaptionDelta() override;
    // Sets the caption's state, then adds the settings; false, changing nothing, without a
    // document caption.
    bool _Apply() override;
    // False without root, document or caption; then as SettingsDelta.
    bool _Verify() override;
    void _Serialize(zelk::SerializedContentElement* parent) override;

private:
    zelk::SmartPtr<zelk::illustration2d::Caption2D> GetCaption() const;
    bool m_active;
};

} // namespace zelservices
