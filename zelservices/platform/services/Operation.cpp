/*
 * Replays an operation's steps backwards or forwards and keeps recorded operations on two stacks,
 * one to undo and one to redo. Record pushes onto the undo stack, and Undo and Redo move the top
 * operation from one stack to the other. While steps replay, m_busy makes Record, Undo and Redo
 * answer false.
 */
#include <zelservices/platform/services/Operation.h>

#include <zelservices/platform/services/Kernel.h>

#include <utility>

namespace zelk {

Operation::Operation(std::string name, std::nullptr_t, bool undoable) : m_name(std::move(name)), m_undoable(undoable)
{
}

Operation::~Operation() = default;

bool Operation::AddStep(const SmartPtr<OperationStep>& step)
{
    if (!step)
        return false;
    m_steps.push_back(step);
    return true;
}

void Operation::Undo()
{
    // A later step may rest on the result of an earlier one, so the last goes back first.
    for (auto step = m_steps.rbegin(); step != m_steps.rend(); ++step)
        (*step)->Undo();
}

void Operation::Redo()
{
    for (const SmartPtr<OperationStep>& step : m_steps)
        step->Redo();
}

bool UndoHistory::Record(const SmartPtr<Operation>& operation)
{
    if (!operation || m_busy)
        return false;
    if (!operation->IsUndoable()) {
        Clear();
        return false;
    }
    // After A and B are recorded and B is undone, recording C leaves A, C to undo and nothing to
    // redo.
    m_redo.clear();
    m_undo.push_back(operation);
    return true;
}

bool UndoHistory::Undo()
{
    if (!CanUndo())
        return false;
    // This local reference keeps the operation alive during the replay, even if a step clears the
    // history.
    SmartPtr<Operation> operation = std::move(m_undo.back());
    m_undo.pop_back();
    m_busy = true;
    operation->Undo();
    m_busy = false;
    m_redo.push_back(std::move(operation));
    return true;
}

bool UndoHistory::Redo()
{
    if (!CanRedo())
        return false;
    SmartPtr<Operation> operation = std::move(m_redo.back());
    m_redo.pop_back();
    m_busy = true;
    operation->Redo();
    m_busy = false;
    m_undo.push_back(std::move(operation));
    return true;
}

SmartPtr<Operation> UndoHistory::GetUndoOperation() const { return m_undo.empty() ? nullptr : m_undo.back(); }

SmartPtr<Operation> UndoHistory::GetRedoOperation() const { return m_redo.empty() ? nullptr : m_redo.back(); }

void UndoHistory::Clear()
{
    // Moved out first: a step freed here may look at the history.
    std::vector<SmartPtr<Operation>> undo = std::move(m_undo);
    std::vector<SmartPtr<Operation>> redo = std::move(m_redo);
    m_undo.clear();
    m_redo.clear();
}

bool RecordOperation(const SmartPtr<Operation>& operation)
{
    Kernel* kernel = Kernel::GetKernel();
    return kernel && kernel->GetUndoHistory().Record(operation);
}

} // namespace zelk
