// The undo steps of annotations: hiding or showing an annotation, and moving one of its markups.
#pragma once

#include <zelservices/platform/services/Annotation.h>
#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/Geometry.h>
#include <zelservices/platform/services/Operation.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

namespace zelk {

// Hides or shows an annotation when made; Undo gives it back the visibility it had before, Redo
// does the change again. Holds a reference to the annotation.
class ZEL_EXPORT HideShowOperationStep : public OperationStep {
public:
    // The type of every hide/show step.
    static inline const Symbol type{"hide_show_annotation"};

    // hiding: hide (true) or show (false) the annotation, which may be empty (the step then does
    // nothing). quiet: the annotation's scene is not told of a hide.
    HideShowOperationStep(const SmartPtr<Annotation>& annotation, bool hiding, bool quiet = false);

    Symbol Type() const override { return type; }
    void Undo() override;
    void Redo() override;

    // Whether the step hides (true) or shows (false) its annotation.
    virtual bool IsHiding() const { return m_hiding; }
    // The annotation (shared), or empty.
    const SmartPtr<Annotation>& GetAnnotation() const { return m_annotation; }

protected:
    ~HideShowOperationStep() override = default;

private:
    void SetHidden(bool hide);

    SmartPtr<Annotation> m_annotation;
    bool m_hiding;
    bool m_quiet;
    bool m_was_hidden = false;
};

} // namespace zelk

namespace zelannotations {

// Moves one markup of an annotation when made; Undo puts it back, Redo moves it again. Holds a
// reference to the annotation.
class ZEL_EXPORT MoveOperationStep : public zelk::OperationStep {
public:
    // The type of every markup move step.
    static inline const zelk::Symbol type{"move_annotation_markup"};

    // Moves the markup of that id to newLocation. An empty annotation, or one without that
    // markup, makes a step that does nothing.
    MoveOperationStep(const zelk::SmartPtr<Annotation>& annotation, unsigned markupId,
                      const zelk::Location& newLocation);

    zelk::Symbol Type() const override { return type; }
    void Undo() override;
    void Redo() override;

    // The id of the markup the step moves.
    virtual unsigned GetMarkupId() const { return m_markup_id; }
    // Where the step puts the markup, and where it was before.
    const zelk::Location& GetNewLocation() const { return m_new_location; }
    const zelk::Location& GetOldLocation() const { return m_old_location; }
    // The annotation (shared), or empty.
    zelk::SmartPtr<zelk::Annotation> GetAnnotation() const { return m_annotation; }
    // Whether the step found its markup (and so moves it).
    bool Moves() const { return m_moves; }

protected:
    ~MoveOperationStep() override = default;

private:
    zelk::SmartPtr<Annotation> m_annotation;
    unsigned m_markup_id;
    zelk::Location m_new_location;
    zelk::Location m_old_location;
    bool m_moves = false;
};

} // namespace zelannotations
