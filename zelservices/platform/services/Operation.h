// Undo: operation steps, named operations made of steps, and the undo history that
// undoes and redoes recorded operations.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/MemoryPool.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelk {

class Scene;

// One undoable piece of an operation. A step has done its work when it is made; the
// history then calls Undo and Redo alternately.
class ZEL_EXPORT OperationStep : public RefCounted, public MemoryPoolAllocated {
public:
    OperationStep() = default;
    ~OperationStep() override = default;

    // The step's type name.
    virtual Symbol Type() const = 0;
    virtual void Undo() = 0;
    virtual void Redo() = 0;
};

// A named user action on a scene: the steps that carry it out, in the order they were done.
class ZEL_EXPORT Operation : public RefCounted, public MemoryPoolAllocated {
public:
    // undoable false: the operation cannot be taken back, and recording it clears the history.
    // Holds a reference to the scene, which may be empty. A template so that the scene's
    // class (derived once from RefCounted) needs to be complete only where an operation on a
    // scene is made.
    template <class S, class = std::enable_if_t<std::is_convertible_v<S*, Scene*>>>
    Operation(std::string name, const SmartPtr<S>& scene, bool undoable)
        : Operation(std::move(name), nullptr, undoable)
    {
        m_scene = scene.get();
        m_sceneReference = SmartPtr<RefCounted>(scene);
    }
    // An operation on no scene.
    Operation(std::string name, std::nullptr_t, bool undoable);
    ~Operation() override;

    // Appends a step and holds a reference to it; answers false for an empty step.
    bool AddStep(const SmartPtr<OperationStep>& step);
    const std::vector<SmartPtr<OperationStep>>& GetSteps() const { return m_steps; }
    const std::string& GetName() const { return m_name; }
    // The scene, or null; no reference is added.
    Scene* GetScene() const { return m_scene; }
    bool IsUndoable() const { return m_undoable; }

    // Undoes the steps, last first.
    void Undo();
    // Redoes the steps, first first.
    void Redo();

private:
    std::string m_name;
    Scene* m_scene = nullptr;
    SmartPtr<RefCounted> m_sceneReference;
    bool m_undoable;
    std::vector<SmartPtr<OperationStep>> m_steps;
};

// Recorded operations: a list to undo and a list to redo.
class ZEL_EXPORT UndoHistory {
public:
    UndoHistory() = default;
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    // Holds a reference to an operation that has been done, and drops the redo list.
    // An operation that is not undoable clears both lists instead, since nothing before it
    // can be undone any more. Answers false for an empty operation, for one that is not
    // undoable, and while an undo or redo is running (steps replay, they do not record).
    bool Record(const SmartPtr<Operation>& operation);
    // Undoes the last operation done and moves it to the redo list; false when none.
    bool Undo();
    // Redoes the last operation undone and moves it back; false when none.
    bool Redo();

    bool CanUndo() const { return !m_busy && !m_undo.empty(); }
    bool CanRedo() const { return !m_busy && !m_redo.empty(); }
    std::size_t GetUndoCount() const { return m_undo.size(); }
    std::size_t GetRedoCount() const { return m_redo.size(); }
    // The operation that Undo (Redo) would act on, or empty.
    SmartPtr<Operation> GetUndoOperation() const;
    SmartPtr<Operation> GetRedoOperation() const;
    // Drops every recorded operation.
    void Clear();

private:
    std::vector<SmartPtr<Operation>> m_undo;
    std::vector<SmartPtr<Operation>> m_redo;
    bool m_busy = false;
};

// Records an operation in the undo history of the installed kernel. Answers false when no
// kernel is installed, and otherwise what UndoHistory::Record answers.
ZEL_EXPORT bool RecordOperation(const SmartPtr<Operation>& operation);

} // namespace zelk
