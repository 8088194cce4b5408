// DeltaFactory: the process-wide factory of the library's deltas: one creation per delta type,
// the step deltas through the step delta factory entered for the step's type, and the host's
// populator that the population deltas use.
#pragma once

#include <zelservices/deltas/PopulatorInterface.h>
#include <zelservices/deltas/StepDeltaFactory.h>
#include <zelservices/platform/illustration2d/BaseDeltaFactory.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/SaveIlluSettings.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <map>
#include <vector>

namespace zelservices {

// The process-wide maker of the library's deltas, of the host's populator and of step deltas.
class ZEL_EXPORT DeltaFactory : public zelk::illustration2d::BaseDeltaFactory {
public:
    using Document2D = zelk::illustration2d::Document2D;
    using Delta2D = zelk::illustration2d::Delta2D;
    using IdentityList = std::vector<zelk::SmartPtr<zelk::illustration2d::Identity2D>>;
    using SettingList = std::vector<zelk::SmartPtr<zelk::illustration2d::Setting2D>>;

    // Copies share the populator and copy the table (whose factories neither owns).
    DeltaFactory(const DeltaFactory& other);
    DeltaFactory& operator=(const DeltaFactory& other);

    // The single instance (shared), made on the first call.
    static zelk::SmartPtr<DeltaFactory> GetSingleton();

    // A population delta holding the populator, a copy of the content (null: none) and the
    // settings' values; empty while no populator is set.
    zelk::SmartPtr<Delta2D> CreatePopulateDocumentDelta(const zelk::SmartPtr<Document2D>& document,
                                                        const zelk::SerializedContentElement* content,
                                                        const zelk::SmartPtr<zelk::SaveIlluSettings>& saveSettings,
                                                        bool flag) override;
    // The same keeping the content handed over itself, not a copy.
    zelk::SmartPtr<Delta2D> CreatePopulateDocumentDeltaTaking(const zelk::SmartPtr<Document2D>& document,
                                                              zelk::SmartPtr<zelk::SerializedContentElement>&& content,
                                                              const zelk::SmartPtr<zelk::SaveIlluSettings>& saveSettings,
                                                              bool flag) override;
    // The deltas of these types from identities, each with exactly these arguments.
    zelk::SmartPtr<Delta2D> CreateHideElementsDelta(const zelk::SmartPtr<Document2D>& document,
                                                    const IdentityList& identities, bool hide) override;
    zelk::SmartPtr<Delta2D> CreateDeleteElementsDelta(const zelk::SmartPtr<Document2D>& document,
                                                      const IdentityList& identities) override;
    zelk::SmartPtr<Delta2D> CreateBackgroundColorDelta(const zelk::SmartPtr<Document2D>& document,
                                                       const zelk::Color& color, bool createSetting,
                                                       zelk::illustration2d::BaseSettingValue2D::Level level) override;
    zelk::SmartPtr<Delta2D> CreateCaptionDelta(const zelk::SmartPtr<Document2D>& document, bool active,
                                               const IdentityList& identities, const SettingList& settings,
                                               unsigned char eventType) override;
    zelk::SmartPtr<Delta2D> CreatePageBorderDelta(const zelk::SmartPtr<Document2D>& document, bool active,
                                                  const IdentityList& identities, const SettingList& settings,
                                                  unsigned char eventType) override;
    zelk::SmartPtr<Delta2D> CreatePageSizeDelta(const zelk::SmartPtr<Document2D>& document,
                                                const SettingList& settings, unsigned char eventType) override;
    zelk::SmartPtr<Delta2D> CreateSettingsDelta(const zelk::SmartPtr<Document2D>& document,
                                                const IdentityList& identities, const SettingList& settings,
                                                unsigned char eventType) override;
    // What the factory entered under the step's Type() makes of it; empty without one.
    zelk::SmartPtr<Delta2D> CreateDeltaForStep(const zelk::SmartPtr<Document2D>& document,
                                               const zelk::SmartPtr<zelk::OperationStep>& step) override;
    // What the factory entered under stepType rebuilds from the content; empty without one.
    zelk::SmartPtr<Delta2D> CreateDeltaForStep(const zelk::SmartPtr<Document2D>& document,
                                               const zelk::Symbol& stepType,
                                               const zelk::SerializedContentElement* content) override;

    // Replaces the populator (shared); an empty pointer removes it.
    void SetPopulatorInterface(const zelk::SmartPtr<PopulatorInterface>& populator);
    const zelk::SmartPtr<PopulatorInterface>& GetPopulatorInterface() const { return m_populator; }
    // The factory entered under the type (not owned), or null.
    StepDeltaFactory* FindStepDeltaFactory(const zelk::Symbol& stepType) const;
    // The step types that have a factory, in order.
    std::vector<zelk::Symbol> GetStepTypes() const;

protected:
    ~DeltaFactory() override;

private:
    friend class StepDeltaFactory;
    DeltaFactory();

    // Enters the factory under the type, replacing an earlier one.
    void RegisterStepDeltaFactory(const zelk::Symbol& stepType, StepDeltaFactory* factory);
    // Takes the entry of the type out when it is that factory.
    void UnregisterStepDeltaFactory(const zelk::Symbol& stepType, const StepDeltaFactory* factory);
    // The singleton without making it (for factories that leave the table at exit).
    static DeltaFactory* PeekSingleton();

    zelk::SmartPtr<PopulatorInterface> m_populator;
    std::map<zelk::Symbol, StepDeltaFactory*> m_step_factories;
    static zelk::SmartPtr<DeltaFactory> s_delta_factory;
};

} // namespace zelservices
