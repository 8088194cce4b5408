// Undo: operations undo their steps last first and redo them first first; the history moves
// operations between its lists and drops the redo list when something new is recorded.
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/services/MemoryPool.h>
#include <zelservices/platform/services/Operation.h>

#include <gtest/gtest.h>

#include <string>

using namespace zelk;

namespace {

// Writes "u<name>" and "r<name>" into a shared trace and counts live instances.
class TraceStep : public OperationStep {
public:
    // The trace is borrowed and must outlive any Undo or Redo of the step.
    TraceStep(std::string* trace, std::string name) : m_trace(trace), m_name(std::move(name)) { ++s_live; }
    // Must not write to the trace: several tests declare the kernel before the string, so steps
    // left in the history may be destroyed after it.
    ~TraceStep() override { --s_live; }
    Symbol Type() const override { return "TraceStep"; }
    void Undo() override { *m_trace += "u" + m_name + "|"; }
    void Redo() override { *m_trace += "r" + m_name + "|"; }
    // Shared by the tests of the process, so compare it with a value read at the start of the test
    // and not with 0.
    static inline int s_live = 0;

private:
    std::string* m_trace;
    std::string m_name;
};

// Steps are numbered from 1 in the order they are added: "a" with 3 steps gives a1, a2 and a3. The
// operation is returned unrecorded.
SmartPtr<Operation> MakeOperation(std::string* trace, const std::string& name, int steps, bool undoable = true)
{
    SmartPtr<Operation> operation(new Operation(name, nullptr, undoable));
    for (int i = 1; i <= steps; ++i)
        operation->AddStep(SmartPtr<OperationStep>(new TraceStep(trace, name + std::to_string(i))));
    return operation;
}

} // namespace

TEST(OperationTest, UndoesStepsLastFirstAndRedoesThemFirstFirst)
{
    std::string trace;
    SmartPtr<Operation> operation = MakeOperation(&trace, "a", 3);
    EXPECT_EQ(operation->GetName(), "a");
    EXPECT_EQ(operation->GetScene(), nullptr);
    // A null step is refused and leaves the list as it was, hence the size of 3 below.
    EXPECT_FALSE(operation->AddStep(SmartPtr<OperationStep>()));
    ASSERT_EQ(operation->GetSteps().size(), 3u);
    EXPECT_EQ(operation->GetSteps()[0]->Type(), Symbol("TraceStep"));
    operation->Undo();
    operation->Redo();
    EXPECT_EQ(trace, "ua3|ua2|ua1|ra1|ra2|ra3|");
}

TEST(UndoHistoryTest, UndoAndRedoWalkTheRecordedOperations)
{
    ScopedKernel kernel;
    UndoHistory& history = kernel->GetUndoHistory();
    std::string trace;
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.Undo());
    EXPECT_FALSE(history.Redo());
    EXPECT_TRUE(RecordOperation(MakeOperation(&trace, "a", 2)));
    EXPECT_TRUE(RecordOperation(MakeOperation(&trace, "b", 1)));
    EXPECT_EQ(history.GetUndoOperation()->GetName(), "b");

    EXPECT_TRUE(history.Undo());
    EXPECT_TRUE(history.Undo());
    // Two operations were recorded, so the third undo finds nothing and reports false without
    // touching the trace.
    EXPECT_FALSE(history.Undo());
    EXPECT_FALSE(history.CanUndo());
    EXPECT_TRUE(history.CanRedo());
    // Undoing moved b and then a to the redo list; the one undone last is the next to redo.
    EXPECT_EQ(history.GetRedoOperation()->GetName(), "a");
    EXPECT_TRUE(history.Redo());
    // One redo brings back a whole, both its steps, while b stays undone. That leaves one
    // operation in each list.
    EXPECT_EQ(trace, "ub1|ua2|ua1|ra1|ra2|");
    EXPECT_EQ(history.GetUndoCount(), 1u);
    EXPECT_EQ(history.GetRedoCount(), 1u);
}

TEST(UndoHistoryTest, RecordingDropsTheRedoListAndFreesItsSteps)
{
    ScopedKernel kernel;
    UndoHistory& history = kernel->GetUndoHistory();
    std::string trace;
    const int before = TraceStep::s_live;
    // Read once the kernel and its history exist, so that blocks they took on the way up are not
    // counted against the operations.
    const std::size_t blocks = MemoryPool::LiveBlocks();
    RecordOperation(MakeOperation(&trace, "a", 1));
    RecordOperation(MakeOperation(&trace, "b", 2));
    history.Undo();
    // Undo moves b to the redo list and destroys nothing: a1, b1 and b2 are still alive.
    EXPECT_EQ(TraceStep::s_live, before + 3);
    RecordOperation(MakeOperation(&trace, "c", 1));
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(TraceStep::s_live, before + 2); // b's steps went with the redo list
    EXPECT_FALSE(history.Redo());
    history.Undo();
    history.Undo();
    EXPECT_EQ(trace, "ub2|ub1|uc1|ua1|");
    // After the two undos a and c are both on the redo list, so this shows that Clear empties that
    // list too.
    history.Clear();
    EXPECT_EQ(TraceStep::s_live, before);
    EXPECT_EQ(MemoryPool::LiveBlocks(), blocks); // operations and steps went back to the pool
}

TEST(UndoHistoryTest, AnOperationThatCannotBeUndoneClearsTheHistory)
{
    ScopedKernel kernel;
    UndoHistory& history = kernel->GetUndoHistory();
    std::string trace;
    RecordOperation(MakeOperation(&trace, "a", 1));
    RecordOperation(MakeOperation(&trace, "b", 1));
    // Leaves a on the undo list and b on the redo list, so that both have something to lose when c
    // arrives.
    history.Undo();
    EXPECT_FALSE(RecordOperation(MakeOperation(&trace, "c", 1, false)));
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.CanRedo());
}

TEST(UndoHistoryTest, NothingIsRecordedWithoutAKernelOrWhileUndoing)
{
    std::string trace;
    // Has to come before the ScopedKernel below, since it checks the case with no kernel to record
    // into.
    EXPECT_FALSE(RecordOperation(MakeOperation(&trace, "a", 1)));
    ScopedKernel kernel;
    EXPECT_FALSE(RecordOperation(SmartPtr<Operation>()));

    // A step that tries to record while it is undone.
    struct RecordingStep : OperationStep {
        Symbol Type() const override { return "RecordingStep"; }
        void Undo() override { recorded = RecordOperation(SmartPtr<Operation>(new Operation("x", nullptr, true))); }
        void Redo() override {}
        // Starts as true, so the false expected below can come only from Undo having run and been
        // refused.
        bool recorded = true;
    };
    // The raw pointer is for reading the flag afterwards; the operation owns the step, and the
    // local pointer to the operation keeps both alive to the end of the test.
    auto* step = new RecordingStep;
    SmartPtr<Operation> operation(new Operation("r", nullptr, true));
    operation->AddStep(SmartPtr<OperationStep>(step));
    RecordOperation(operation);
    EXPECT_TRUE(kernel->GetUndoHistory().Undo());
    EXPECT_FALSE(step->recorded);
    // The refused recording does not disturb the undo in progress: "r" reaches the redo list as
    // usual and "x" is in neither list.
    EXPECT_EQ(kernel->GetUndoHistory().GetRedoCount(), 1u);
    EXPECT_EQ(kernel->GetUndoHistory().GetUndoCount(), 0u);
}
