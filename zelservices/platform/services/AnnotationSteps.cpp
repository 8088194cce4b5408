// The undo steps of annotations.
#include <zelservices/platform/services/AnnotationSteps.h>

namespace zelk {

HideShowOperationStep::HideShowOperationStep(const SmartPtr<Annotation>& annotation, bool hiding, bool quiet)
    : m_annotation(annotation), m_hiding(hiding), m_quiet(quiet)
{
    // An empty annotation leaves m_was_hidden false, and SetHidden makes the same check, so Undo
    // and Redo also do nothing.
    if (!m_annotation)
        return;
    // Read before the change: hiding an annotation that is already hidden stores true, so Undo
    // leaves it hidden.
    m_was_hidden = m_annotation->IsHidden();
    SetHidden(m_hiding);
}

void HideShowOperationStep::SetHidden(bool hide)
{
    if (!m_annotation)
        return;
    // Both calls pass false for recordStep, so undoing or redoing appends no further step. Show
    // with arguments has no quiet form, so a quiet show uses the plain flag setter.
    if (hide)
        m_annotation->Hide(false, nullptr, m_quiet);
    else if (m_quiet)
        m_annotation->Show();
    else
        m_annotation->Show(false, nullptr);
}

void HideShowOperationStep::Undo() { SetHidden(m_was_hidden); }

void HideShowOperationStep::Redo() { SetHidden(m_hiding); }

} // namespace zelk

namespace zelannotations {

MoveOperationStep::MoveOperationStep(const zelk::SmartPtr<Annotation>& annotation, unsigned markupId,
                                     const zelk::Location& newLocation)
    : m_annotation(annotation), m_markup_id(markupId), m_new_location(newLocation)
{
    const zelk::Markup* markup = m_annotation ? m_annotation->FindMarkup(markupId) : nullptr;
    if (!markup)
        return;
    // Copied before the move, because markup points at the annotation's own object, which the move
    // may change.
    m_old_location = markup->location;
    m_moves = m_annotation->MoveMarkup(m_markup_id, m_new_location);
}

void MoveOperationStep::Undo()
{
    if (m_moves)
        m_annotation->MoveMarkup(m_markup_id, m_old_location);
}

void MoveOperationStep::Redo()
{
    if (m_moves)
        m_annotation->MoveMarkup(m_markup_id, m_new_location);
}

} // namespace zelannotations
