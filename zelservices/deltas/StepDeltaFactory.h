// StepDeltaFactory: the factory of the deltas that record one type of operation step; each
// factory object enters itself into the delta factory's table under its step type.
#pragma once

#include <zelservices/platform/illustration2d/Delta2D.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/Operation.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

namespace zelservices {

// Makes the deltas of one type of operation step; enters itself in the delta factory's table.
class ZEL_EXPORT StepDeltaFactory {
public:
    // Enters this factory into the DeltaFactory singleton's table under stepType (created when
    // needed), replacing the factory entered there before.
    explicit StepDeltaFactory(const zelk::Symbol& stepType);
    // Each factory object stands in the table for itself: assignment changes no entry.
    StepDeltaFactory& operator=(const StepDeltaFactory&) { return *this; }
    // Leaves the table when it is still the factory entered under its type, so that nothing
    // calls it afterwards.
    virtual ~StepDeltaFactory();

    // The delta rebuilt from the "step_delta_content" element of a stored record (null: none),
    // or empty when it holds nothing the factory can use.
    virtual zelk::SmartPtr<zelk::illustration2d::Delta2D>
    CreateDeltaForStep(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                       const zelk::SerializedContentElement* content) = 0;
    // The delta recording the step for the document, or empty when the step is not of the class
    // the factory serves.
    virtual zelk::SmartPtr<zelk::illustration2d::Delta2D>
    CreateDeltaForStep(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                       zelk::SmartPtr<zelk::OperationStep> step) = 0;

    const zelk::Symbol& GetStepType() const { return m_step_type; }

protected:
    StepDeltaFactory(const StepDeltaFactory& other) = delete;

private:
    zelk::Symbol m_step_type;
};

} // namespace zelservices
