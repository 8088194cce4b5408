// Kernel: the services object the host installs: it keeps managed events until they
// complete, queues work for later, and owns the undo history.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/Events.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zelk {

class UndoHistory;

// The services the host installs: managed events, the work queue and the undo history.
class ZEL_EXPORT Kernel : public ManagedObject {
public:
    Kernel();
    // Uninstalls itself when installed, drops queued tasks without running them, then the
    // managed events and the undo history.
    ~Kernel() override;

    // The installed kernel; null when the host installed none.
    static Kernel* GetKernel();
    // Installs a kernel (null uninstalls); the caller keeps ownership. Answers the kernel
    // installed before.
    static Kernel* Install(Kernel* kernel);

    // Queues a task that runs when the host drains the queue; an empty task is ignored.
    // May be called from any thread.
    void Post(std::function<void()> task);
    // Runs queued tasks in order, including those that they post, until the queue is empty.
    // Answers how many ran.
    std::size_t RunPending();
    std::size_t GetPendingCount() const;

    // The undo history of operations recorded while this kernel is installed.
    UndoHistory& GetUndoHistory() { return *m_history; }

private:
    mutable std::mutex m_queueMutex;
    std::deque<std::function<void()>> m_queue;
    std::unique_ptr<UndoHistory> m_history;
};

// A kernel installed for the life of the object; the kernel installed before comes back
// at its end. Meant for tests and for hosts with one scope of work.
class ZEL_EXPORT ScopedKernel {
public:
    ScopedKernel() : m_previous(Kernel::Install(&m_kernel)) {}
    ~ScopedKernel() { Kernel::Install(m_previous); }
    ScopedKernel(const ScopedKernel&) = delete;
    ScopedKernel& operator=(const ScopedKernel&) = delete;

    Kernel& Get() { return m_kernel; }
    Kernel* operator->() { return &m_kernel; }

private:
    Kernel m_kernel;
    Kernel* m_previous;
};

} // namespace zelk
