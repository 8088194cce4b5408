#include <zelservices/platform/services/ThreadCount.h>

#include <zelservices/platform/services/ThreadLocal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace zelk {
namespace {

constexpr std::size_t kSlots = static_cast<std::size_t>(ThreadCountSlot::Annotations) + 1;

// One thread's parts of every count. Plain data, so that it stays usable after the thread's
// guard has handed the parts over (destructors that run later count into the ended parts).
struct Parts {
    std::array<std::atomic<std::ptrdiff_t>, kSlots> counts{};
    bool registered = false;
    bool ended = false;
};

struct Registry {
    std::mutex mutex;
    std::vector<const Parts*> running;
    std::array<std::ptrdiff_t, kSlots> ended{}; // the parts of threads that ended
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry; // outlives every static object that counts into it
    return *registry;
}

thread_local Parts t_parts;

struct Guard {
    ~Guard()
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        registry.running.erase(std::find(registry.running.begin(), registry.running.end(), &t_parts));
        for (std::size_t slot = 0; slot < kSlots; ++slot)
            registry.ended[slot] += t_parts.counts[slot].load(std::memory_order_relaxed);
        t_parts.ended = true;
    }
};
thread_local Guard t_guard;

// The thread's parts, looked up once by each caller.
Parts& ThisThread() { return KeptAddress(t_parts); }

} // namespace

void ThreadCount::Add(std::ptrdiff_t change) const
{
    Parts& parts = ThisThread();
    if (parts.ended) [[unlikely]] {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        registry.ended[m_slot] += change;
        return;
    }
    if (!parts.registered) [[unlikely]] {
        (void)&t_guard; // the guard hands the parts over when the thread ends
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        registry.running.push_back(&parts);
        parts.registered = true;
    }
    std::atomic<std::ptrdiff_t>& count = parts.counts[m_slot];
    count.store(count.load(std::memory_order_relaxed) + change, std::memory_order_relaxed);
}

std::ptrdiff_t ThreadCount::Read() const
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    std::ptrdiff_t sum = registry.ended[m_slot];
    for (const Parts* parts : registry.running)
        sum += parts->counts[m_slot].load(std::memory_order_relaxed);
    return sum;
}

} // namespace zelk
