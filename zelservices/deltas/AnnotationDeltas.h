// The deltas that record operation steps on annotations: the abstract step delta, the abstract
// annotation delta that names one annotation by its path, and the hide/show and markup move
// deltas with their step delta factories.
#pragma once

#include <zelservices/deltas/StepDeltaFactory.h>
#include <zelservices/platform/illustration2d/Delta2D.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/services/Annotation.h>
#include <zelservices/platform/services/AnnotationSteps.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstdint>

namespace zelservices {

// A delta that stands for an operation step; its record holds the step type and the step's
// own content.
class ZEL_EXPORT OperationStepDelta : public zelk::illustration2d::Delta2D {
public:
    OperationStepDelta(const OperationStepDelta&) = default;
    OperationStepDelta(OperationStepDelta&&) = default;

    // "OperationStepDelta", whatever the step.
    zelk::Symbol GetType() const override;

protected:
    // Hands the action type and the document's root (shared) to the base.
    OperationStepDelta(ActionType actionType, const zelk::SmartPtr<zelk::illustration2d::Document2D>& document);
    ~OperationStepDelta() override = default;

    // The "delta" record: "delta2d_type", "step_type", then the step's content.
    void _Serialize(zelk::SerializedContentElement* parent) override;

private:
    virtual const zelk::Symbol& GetStepType() const = 0;
    virtual void SerializeContent(zelk::SerializedContentElement* record) const = 0;
};

// A step delta that names one annotation of the document's scene by its path.
class ZEL_EXPORT AnnotationDelta : public OperationStepDelta {
public:
    AnnotationDelta(const AnnotationDelta&) = default;
    AnnotationDelta(AnnotationDelta&&) = default;

    // The annotation's path; empty when no annotation is named.
    const zelk::Symbol& GetPath() const { return m_path; }
    // Names the one annotation (found or not).
    zelk::illustration2d::Delta2DTargets GetTargets() const override;

protected:
    AnnotationDelta(ActionType actionType, const zelk::SmartPtr<zelk::illustration2d::Document2D>& document);
    AnnotationDelta(ActionType actionType, const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                    const zelk::Symbol& path);
    ~AnnotationDelta() override = default;

    // The annotation of that path in the annotation set of the scene of the document whose root
    // the delta holds, looked up now; empty when any of them is missing or the path is empty.
    zelk::SmartPtr<zelk::Annotation> GetAnnotation() const;
    // Names that annotation (its path); an empty one names none.
    void SetAnnotation(const zelk::SmartPtr<zelk::Annotation>& annotation);

    // Whether the annotation is found.
    bool _Verify() override;

private:
    // A "step_delta_content" child: "anno_path", then the class's own properties.
    void SerializeContent(zelk::SerializedContentElement* record) const override;
    virtual void SerializeProperties(zelk::SerializedContentElement* content) const = 0;

    zelk::Symbol m_path;
};

// Hides or shows an annotation.
class ZEL_EXPORT HideShowAnnotationDelta : public AnnotationDelta {
public:
    // The factory of hide/show deltas, entered under zelk::HideShowOperationStep::type.
    class ZEL_EXPORT Factory : public StepDeltaFactory {
    public:
        Factory();
        zelk::SmartPtr<zelk::illustration2d::Delta2D>
        CreateDeltaForStep(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                           const zelk::SerializedContentElement* content) override;
        zelk::SmartPtr<zelk::illustration2d::Delta2D>
        CreateDeltaForStep(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                           zelk::SmartPtr<zelk::OperationStep> step) override;
    };

    HideShowAnnotationDelta(const HideShowAnnotationDelta&) = default;
    HideShowAnnotationDelta(HideShowAnnotationDelta&&) = default;

    // zelk::HideShowOperationStep::type.
    static const zelk::Symbol& GetStepTypeStatic();
    // Whether the delta hides (true) or shows the annotation.
    bool GetHide() const { return m_hide; }

protected:
    ~HideShowAnnotationDelta() override = default;

    // Hides or shows the annotation; false, changing nothing, when it is not found.
    bool _Apply() override;
    // Nothing to reset: the annotation is looked up by its path every time.
    void _Reset() override;

private:
    HideShowAnnotationDelta(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                            const zelk::ConstSmartPtr<zelk::HideShowOperationStep>& step);
    HideShowAnnotationDelta(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                            const zelk::Symbol& path, bool hide);

    const zelk::Symbol& GetStepType() const override;
    void SerializeProperties(zelk::SerializedContentElement* content) const override;

    bool m_hide = false;
};

// Moves one markup of an annotation to a location.
class ZEL_EXPORT MoveAnnotationDelta : public AnnotationDelta {
public:
    // The factory of markup move deltas, entered under zelannotations::MoveOperationStep::type.
    class ZEL_EXPORT Factory : public StepDeltaFactory {
    public:
        Factory();
        zelk::SmartPtr<zelk::illustration2d::Delta2D>
        CreateDeltaForStep(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                           const zelk::SerializedContentElement* content) override;
        zelk::SmartPtr<zelk::illustration2d::Delta2D>
        CreateDeltaForStep(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                           zelk::SmartPtr<zelk::OperationStep> step) override;
    };

    MoveAnnotationDelta(const MoveAnnotationDelta&) = default;
    MoveAnnotationDelta(MoveAnnotationDelta&&) = default;

    // zelannotations::MoveOperationStep::type.
    static const zelk::Symbol& GetStepTypeStatic();
    // The markup moved (0xFFFFFFFF when a stored record named none) and where it goes.
    std::uint32_t GetMarkupId() const { return m_markup_id; }
    const zelk::Location& GetLocation() const { return m_location; }

protected:
    ~MoveAnnotationDelta() override = default;

    // Moves the markup; false, changing nothing, when the annotation is not found or is not one
    // of the annotation library.
    bool _Apply() override;
    // Nothing to reset: the annotation is looked up by its path every time.
    void _Reset() override;

private:
    MoveAnnotationDelta(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                        const zelk::ConstSmartPtr<zelannotations::MoveOperationStep>& step);
    MoveAnnotationDelta(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document,
                        const zelk::Symbol& path, std::uint32_t markupId, const zelk::Location& location);

    const zelk::Symbol& GetStepType() const override;
    void SerializeProperties(zelk::SerializedContentElement* content) const override;

    std::uint32_t m_markup_id = 0xFFFFFFFFu;
    zelk::Location m_location;
};

} // namespace zelservices
