// PageBorderDelta: a settings delta that also turns the document's page border on or off, and
// keeps the border's named line style in use while it lives.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/deltas/SettingsDelta.h>
#include <zelservices/platform/services/LineStyles.h>

namespace zelservices {

// A settings delta on the page border that also turns the border on or off.
class ZEL_EXPORT PageBorderDelta : public SettingsDelta {
public:
    // Holds the line style that a line-style setting names (unless the kernel is in test mode).
    PageBorderDelta(const zelk::SmartPtr<Document2D>& document, bool active, const ElementList& elements,
                    const SettingList& settings, unsigned char eventType);
    // Holds no line style.
    PageBorderDelta(const zelk::SmartPtr<Document2D>& document, bool active, const IdentityList& identities,
                    const SettingList& settings, unsigned char eventType);
    // A copy shares the held line style.
    PageBorderDelta(const PageBorderDelta& other);
    PageBorderDelta& operator=(const PageBorderDelta& other);

    bool IsActive() const { return m_active; }
    // The line style held in use (shared), or empty.
    const zelk::ConstSmartPtr<zelk::NamedLineStyleIndex>& GetHeldLineStyle() const { return m_line_style; }

    zelk::Symbol GetType() const override;

protected:
    ~PageBorderDelta() override;
    // Sets the page border's state, then adds the settings; false, changing nothing, without a
    // document page border.
    bool _Apply() override;
    bool _Verify() override;
    void _Serialize(zelk::SerializedContentElement* parent) override;

private:
    void HoldLineStyleReference(const SettingList& settings);
    zelk::SmartPtr<zelk::illustration2d::PageBorder2D> GetPageBorder() const;

    bool m_active;
    zelk::ConstSmartPtr<zelk::NamedLineStyleIndex> m_line_style;
};

} // namespace zelservices
