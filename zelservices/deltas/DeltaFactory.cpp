// DeltaFactory, the step delta factory's entry into its table, and the library's two step delta
// factories: they are made here, beside the singleton they enter themselves into, so that every
// build that uses the factory (static builds included) has them from the start.
#include <zelservices/deltas/DeltaFactory.h>

#include <zelservices/deltas/AnnotationDeltas.h>
#include <zelservices/deltas/BackgroundColorDelta.h>
#include <zelservices/deltas/CaptionDelta.h>
#include <zelservices/deltas/DeleteElementsDelta.h>
#include <zelservices/deltas/HideElementsDelta.h>
#include <zelservices/deltas/PageBorderDelta.h>
#include <zelservices/deltas/PageSizeDelta.h>
#include <zelservices/deltas/PopulateDocumentDelta.h>
#include <zelservices/deltas/SettingsDelta.h>

namespace zelservices {

using namespace zelk;
using namespace zelk::illustration2d;

// Defined before the step factories below, so that it is ready when they enter themselves.
SmartPtr<DeltaFactory> DeltaFactory::s_delta_factory;

namespace {

// Statics of one source file are destroyed in reverse order of construction, so these two go
// before s_delta_factory and can still reach the table when they leave it. Moving them above its
// definition would break both ends of that order.
HideShowAnnotationDelta::Factory s_hide_show_annotation_factory;
MoveAnnotationDelta::Factory s_move_annotation_factory;

} // namespace

DeltaFactory::DeltaFactory() = default;

// The table is copied as raw pointers. A step factory's destructor takes its entry out of the
// singleton's table alone, so a copy may be asked for step deltas only while the factories it
// copied are alive.
DeltaFactory::DeltaFactory(const DeltaFactory& other)
    : BaseDeltaFactory(other), m_populator(other.m_populator), m_step_factories(other.m_step_factories)
{
}

DeltaFactory& DeltaFactory::operator=(const DeltaFactory& other)
{
    BaseDeltaFactory::operator=(other);
    m_populator = other.m_populator;
    // Replaces the whole table rather than merging: a type entered here but absent in other is
    // gone afterwards.
    m_step_factories = other.m_step_factories;
    return *this;
}

// Frees none of the step factories, since the map holds plain pointers to them.
DeltaFactory::~DeltaFactory() = default;

SmartPtr<DeltaFactory> DeltaFactory::GetSingleton()
{
    // Creation waits for the first caller, which may be a step factory's constructor running
    // during static initialisation.
    if (!s_delta_factory)
        s_delta_factory = SmartPtr<DeltaFactory>(new DeltaFactory());
    return s_delta_factory;
}

DeltaFactory* DeltaFactory::PeekSingleton() { return s_delta_factory.get(); }

SmartPtr<Delta2D> DeltaFactory::CreatePopulateDocumentDelta(const SmartPtr<Document2D>& document,
                                                            const SerializedContentElement* content,
                                                            const SmartPtr<SaveIlluSettings>& saveSettings, bool flag)
{
    // Callers must be ready for an empty result until SetPopulatorInterface has been given a
    // populator.
    if (!m_populator)
        return {};
    return MakeSmart<PopulateDocumentDelta>(document, m_populator, content, saveSettings, flag);
}

SmartPtr<Delta2D> DeltaFactory::CreatePopulateDocumentDeltaTaking(const SmartPtr<Document2D>& document,
                                                                  SmartPtr<SerializedContentElement>&& content,
                                                                  const SmartPtr<SaveIlluSettings>& saveSettings,
                                                                  bool flag)
{
    // Tested before the content is moved from, so when the result is empty the caller still has
    // its content.
    if (!m_populator)
        return {};
    return MakeSmart<PopulateDocumentDelta>(document, m_populator, std::move(content), saveSettings, flag);
}

SmartPtr<Delta2D> DeltaFactory::CreateHideElementsDelta(const SmartPtr<Document2D>& document,
                                                        const IdentityList& identities, bool hide)
{
    return MakeSmart<HideElementsDelta>(document, identities, hide);
}

SmartPtr<Delta2D> DeltaFactory::CreateDeleteElementsDelta(const SmartPtr<Document2D>& document,
                                                          const IdentityList& identities)
{
    return MakeSmart<DeleteElementsDelta>(document, identities);
}

SmartPtr<Delta2D> DeltaFactory::CreateBackgroundColorDelta(const SmartPtr<Document2D>& document, const Color& color,
                                                           bool createSetting, BaseSettingValue2D::Level level)
{
    return MakeSmart<BackgroundColorDelta>(document, color, createSetting, level);
}

SmartPtr<Delta2D> DeltaFactory::CreateCaptionDelta(const SmartPtr<Document2D>& document, bool active,
                                                   const IdentityList& identities, const SettingList& settings,
                                                   unsigned char eventType)
{
    // Each call makes a new delta and the factory keeps no reference to it.
    return MakeSmart<CaptionDelta>(document, active, identities, settings, eventType);
}

SmartPtr<Delta2D> DeltaFactory::CreatePageBorderDelta(const SmartPtr<Document2D>& document, bool active,
                                                      const IdentityList& identities, const SettingList& settings,
                                                      unsigned char eventType)
{
    // Takes the same argument list as the caption delta, so the compiler would not notice if the
    // two classes were swapped.
    return MakeSmart<PageBorderDelta>(document, active, identities, settings, eventType);
}

SmartPtr<Delta2D> DeltaFactory::CreatePageSizeDelta(const SmartPtr<Document2D>& document, const SettingList& settings,
                                                    unsigned char eventType)
{
    return MakeSmart<PageSizeDelta>(document, settings, eventType);
}

SmartPtr<Delta2D> DeltaFactory::CreateSettingsDelta(const SmartPtr<Document2D>& document,
                                                    const IdentityList& identities, const SettingList& settings,
                                                    unsigned char eventType)
{
    return MakeSmart<SettingsDelta>(document, identities, settings, eventType);
}

SmartPtr<Delta2D> DeltaFactory::CreateDeltaForStep(const SmartPtr<Document2D>& document,
                                                   const SmartPtr<OperationStep>& step)
{
    // The step's type is read next, so an empty step has to end here.
    if (!step)
        return {};
    StepDeltaFactory* factory = FindStepDeltaFactory(step->Type());
    // Both arms must name a pointer type, as a conditional expression cannot take {}.
    return factory ? factory->CreateDeltaForStep(document, step) : SmartPtr<Delta2D>();
}

SmartPtr<Delta2D> DeltaFactory::CreateDeltaForStep(const SmartPtr<Document2D>& document, const Symbol& stepType,
                                                   const SerializedContentElement* content)
{
    // No step object is needed here: the caller names the type, and the content, null included,
    // goes on unchanged to the factory found.
    StepDeltaFactory* factory = FindStepDeltaFactory(stepType);
    return factory ? factory->CreateDeltaForStep(document, content) : SmartPtr<Delta2D>();
}

void DeltaFactory::SetPopulatorInterface(const SmartPtr<PopulatorInterface>& populator) { m_populator = populator; }

StepDeltaFactory* DeltaFactory::FindStepDeltaFactory(const Symbol& stepType) const
{
    // Uses find because operator[] would enter a null factory for an unknown type, which
    // GetStepTypes would then list.
    auto it = m_step_factories.find(stepType);
    return it == m_step_factories.end() ? nullptr : it->second;
}

std::vector<Symbol> DeltaFactory::GetStepTypes() const
{
    std::vector<Symbol> types;
    // The map is walked in key order, so the result is sorted by Symbol's ordering and has no
    // duplicates.
    for (const auto& entry : m_step_factories)
        types.push_back(entry.first);
    return types;
}

void DeltaFactory::RegisterStepDeltaFactory(const Symbol& stepType, StepDeltaFactory* factory)
{
    // The last one entered wins. If A and then B enter under one type, the entry is B, and A does
    // not come back when B leaves.
    m_step_factories[stepType] = factory;
}

void DeltaFactory::UnregisterStepDeltaFactory(const Symbol& stepType, const StepDeltaFactory* factory)
{
    auto it = m_step_factories.find(stepType);
    // The pointer is compared because the entry may have been replaced: with A entered and then B,
    // destroying A finds B here and leaves it in place.
    if (it != m_step_factories.end() && it->second == factory)
        m_step_factories.erase(it);
}

StepDeltaFactory::StepDeltaFactory(const Symbol& stepType) : m_step_type(stepType)
{
    // The derived part of this object is not built yet, so registration may only store the pointer
    // and must not call through it.
    DeltaFactory::GetSingleton()->RegisterStepDeltaFactory(stepType, this);
}

StepDeltaFactory::~StepDeltaFactory()
{
    // Going through GetSingleton here could make a new factory during shutdown merely to remove an
    // entry it never had.
    if (DeltaFactory* factory = DeltaFactory::PeekSingleton())
        factory->UnregisterStepDeltaFactory(m_step_type, this);
}

} // namespace zelservices
