// PageSizeDelta: a settings delta whose only target is the document's root; applying it makes
// it the document's page size delta.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/deltas/SettingsDelta.h>

namespace zelservices {

// A settings delta on the root that becomes the document's page size delta when applied.
class ZEL_EXPORT PageSizeDelta : public SettingsDelta {
public:
    PageSizeDelta(const zelk::SmartPtr<Document2D>& document, const SettingList& settings, unsigned char eventType);
    PageSizeDelta(const PageSizeDelta& other);
    PageSizeDelta& operator=(const PageSizeDelta& other);

    // Replaces the settings with a copy of the list and applies the delta again at once.
    void ModifySettings(const SettingList& settings);

    zelk::Symbol GetType() const override;

protected:
    ~PageSizeDelta() override;
    // Becomes the document's page size delta, then adds the settings to the root; false,
    // changing nothing, without a document.
    bool _Apply() override;
    bool _Verify() override;
    // The root is its target by construction and stays held: nothing to reset.
    void _Reset() override;
    void _Serialize(zelk::SerializedContentElement* parent) override;

private:
    Document2D* GetDocument() const;
};

} // namespace zelservices
