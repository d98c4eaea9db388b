#include "WorkerProbe.h"

#include <condition_variable>
#include <memory>

namespace {

struct Answer {
    std::mutex lock;
    std::condition_variable ran;
    bool done = false;
};

}  // namespace

WorkerProbe::Queue::Queue(WorkerProbe& probe, size_t workers) : m_probe(probe), m_pool(workers) {
    std::lock_guard guard(m_probe.m_lock);
    m_probe.m_queue = this;
}

void WorkerProbe::Queue::enqueue(std::function<void()> fn) {
    m_pool.enqueue(std::move(fn));
}

// Once shut down, the queue takes nothing more, probes included.
void WorkerProbe::Queue::shutdown() {
    {
        std::lock_guard guard(m_probe.m_lock);
        m_probe.m_queue = nullptr;
    }
    m_pool.shutdown();
}

bool WorkerProbe::workersAnswer(std::chrono::milliseconds wait) {
    // Shared with the queued task, which may run after this call gave up waiting.
    auto answer = std::make_shared<Answer>();
    {
        std::lock_guard guard(m_lock);
        if (!m_queue)
            return false;
        m_queue->enqueue([answer] {
            std::lock_guard done(answer->lock);
            answer->done = true;
            answer->ran.notify_all();
        });
    }
    std::unique_lock guard(answer->lock);
    return answer->ran.wait_for(guard, wait, [&] { return answer->done; });
}
