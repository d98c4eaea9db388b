#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>

// Tells whether the server's worker threads still take requests: a probe is queued behind the
// requests waiting for a worker and answers once a worker ran it. All workers stuck (a deadlock,
// a database that never answers) leave it unanswered.
class WorkerProbe {
public:
    // The server's queue of requests, as the server makes it; the probe reaches its workers
    // through it while it exists.
    class Queue : public httplib::TaskQueue {
    public:
        Queue(WorkerProbe& probe, size_t workers);
        void enqueue(std::function<void()> fn) override;
        void shutdown() override;

    private:
        WorkerProbe& m_probe;
        httplib::ThreadPool m_pool;
    };

    // Whether a worker ran the probe within `wait`; false while the server is not serving.
    bool workersAnswer(std::chrono::milliseconds wait);

private:
    std::mutex m_lock;
    Queue* m_queue = nullptr;
};
