// BackgroundColorDelta: the delta that installs a background colour setting on the document's
// root.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Delta2D.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Settings2D.h>
#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/SmartPtr.h>

namespace zelservices {

// Installs a background colour setting on the document's root; reset takes it away again.
class ZEL_EXPORT BackgroundColorDelta : public zelk::illustration2d::Delta2D {
public:
    using Document2D = zelk::illustration2d::Document2D;
    using Setting2D = zelk::illustration2d::Setting2D;

    // createSetting true: the kernel factory makes the colour setting (key 5, the level,
    // inheritable); false: no setting until SetSetting2D.
    BackgroundColorDelta(const zelk::SmartPtr<Document2D>& document, const zelk::Color& color, bool createSetting,
                         zelk::illustration2d::BaseSettingValue2D::Level level);
    BackgroundColorDelta(const BackgroundColorDelta& other);
    BackgroundColorDelta& operator=(const BackgroundColorDelta& other);

    // Stores the delta's setting (shared, possibly empty) into setting.
    void GetSetting2D(zelk::SmartPtr<Setting2D>& setting) const;
    // Replaces the delta's setting (shared).
    void SetSetting2D(zelk::SmartPtr<Setting2D>& setting);

    zelk::Symbol GetType() const override;
    // The background colour event; true.
    bool GetPostCompletionEventType(unsigned char& eventType) const override;
    bool KeepsIdentities() const override { return true; }

protected:
    ~BackgroundColorDelta() override;
    // Puts the setting on the root, first taking off the one in force when it is of a lower or
    // equal level; answers true (also when there is no setting to put).
    bool _Apply() override;
    bool _Verify() override { return true; }
    void _Reset() override {}
    // Nothing at all without a setting.
    void _Serialize(zelk::SerializedContentElement* parent) override;

private:
    zelk::SmartPtr<Setting2D> m_setting;
};

} // namespace zelservices
