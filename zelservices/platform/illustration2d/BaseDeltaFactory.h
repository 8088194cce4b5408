// BaseDeltaFactory: the kernel's interface of the factory that makes the deltas of a 2D
// document, one creation operation per delta type; the library's delta factory implements it.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Delta2D.h>
#include <zelservices/platform/illustration2d/Identity2D.h>
#include <zelservices/platform/illustration2d/Settings2D.h>
#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <vector>

namespace zelk {
class OperationStep;
class SaveIlluSettings;
class SerializedContentElement;
} // namespace zelk

namespace zelk::illustration2d {

class Document2D;

// Every operation answers a new delta, or an empty pointer when it cannot make one.
class ZEL_EXPORT BaseDeltaFactory : public RefCounted {
public:
    BaseDeltaFactory() = default;
    BaseDeltaFactory(const BaseDeltaFactory&) = default;
    BaseDeltaFactory& operator=(const BaseDeltaFactory&) = default;

    // The population of the document from stored content (null: none) and save settings.
    virtual SmartPtr<Delta2D> CreatePopulateDocumentDelta(const SmartPtr<Document2D>& document,
                                                          const SerializedContentElement* content,
                                                          const SmartPtr<SaveIlluSettings>& saveSettings,
                                                          bool flag) = 0;
    // The same with the content handed over (nobody else holds or changes it): the delta may keep
    // it without a copy. By default, the form above, which copies.
    virtual SmartPtr<Delta2D> CreatePopulateDocumentDeltaTaking(const SmartPtr<Document2D>& document,
                                                                SmartPtr<SerializedContentElement>&& content,
                                                                const SmartPtr<SaveIlluSettings>& saveSettings,
                                                                bool flag)
    {
        return CreatePopulateDocumentDelta(document, content.get(), saveSettings, flag);
    }
    virtual SmartPtr<Delta2D> CreateHideElementsDelta(const SmartPtr<Document2D>& document,
                                                      const std::vector<SmartPtr<Identity2D>>& identities,
                                                      bool hide) = 0;
    virtual SmartPtr<Delta2D> CreateDeleteElementsDelta(const SmartPtr<Document2D>& document,
                                                        const std::vector<SmartPtr<Identity2D>>& identities) = 0;
    virtual SmartPtr<Delta2D> CreateBackgroundColorDelta(const SmartPtr<Document2D>& document,
                                                         const Color& color, bool createSetting,
                                                         BaseSettingValue2D::Level level) = 0;
    virtual SmartPtr<Delta2D> CreateCaptionDelta(const SmartPtr<Document2D>& document, bool active,
                                                 const std::vector<SmartPtr<Identity2D>>& identities,
                                                 const std::vector<SmartPtr<Setting2D>>& settings,
                                                 unsigned char eventType) = 0;
    virtual SmartPtr<Delta2D> CreatePageBorderDelta(const SmartPtr<Document2D>& document, bool active,
                                                    const std::vector<SmartPtr<Identity2D>>& identities,
                                                    const std::vector<SmartPtr<Setting2D>>& settings,
                                                    unsigned char eventType) = 0;
    virtual SmartPtr<Delta2D> CreatePageSizeDelta(const SmartPtr<Document2D>& document,
                                                  const std::vector<SmartPtr<Setting2D>>& settings,
                                                  unsigned char eventType) = 0;
    virtual SmartPtr<Delta2D> CreateSettingsDelta(const SmartPtr<Document2D>& document,
                                                  const std::vector<SmartPtr<Identity2D>>& identities,
                                                  const std::vector<SmartPtr<Setting2D>>& settings,
                                                  unsigned char eventType) = 0;
    // The delta that records the step (shared), or empty when no factory serves its type.
    virtual SmartPtr<Delta2D> CreateDeltaForStep(const SmartPtr<Document2D>& document,
                                                 const SmartPtr<OperationStep>& step) = 0;
    // The step delta of that type rebuilt from its stored content (null: none), or empty.
    virtual SmartPtr<Delta2D> CreateDeltaForStep(const SmartPtr<Document2D>& document, const Symbol& stepType,
                                                 const SerializedContentElement* content) = 0;

protected:
    ~BaseDeltaFactory() override = default;
};

} // namespace zelk::illustration2d
