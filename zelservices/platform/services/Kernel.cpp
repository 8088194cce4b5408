#include <zelservices/platform/services/Kernel.h>

#include <zelservices/platform/services/Operation.h>

#include <atomic>
#include <utility>

namespace zelk {
namespace {

std::atomic<Kernel*> g_kernel{nullptr};

} // namespace

Kernel::Kernel() : m_history(std::make_unique<UndoHistory>()) {}

Kernel::~Kernel()
{
    Kernel* self = this;
    g_kernel.compare_exchange_strong(self, nullptr);
    // Tasks hold references to events and sets; they are freed outside the lock, once no
    // longer installed, so that nothing they free posts back into this queue.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_queueMutex);
        dropped.swap(m_queue);
    }
    dropped.clear();
    m_history.reset();
}

Kernel* Kernel::GetKernel() { return g_kernel.load(std::memory_order_acquire); }

Kernel* Kernel::Install(Kernel* kernel) { return g_kernel.exchange(kernel, std::memory_order_acq_rel); }

void Kernel::Post(std::function<void()> task)
{
    if (!task)
        return;
    std::lock_guard lock(m_queueMutex);
    m_queue.push_back(std::move(task));
}

std::size_t Kernel::RunPending()
{
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_queueMutex);
            if (m_queue.empty())
                return ran;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
        ++ran;
    }
}

std::size_t Kernel::GetPendingCount() const
{
    std::lock_guard lock(m_queueMutex);
    return m_queue.size();
}

} // namespace zelk
