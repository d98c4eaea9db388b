#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Tells every client thread to stop, waking those that wait for their next turn.
class StopSignal {
public:
    void stop();
    bool stopped() const;
    // Waits until the time or the stop; true when the time came first.
    bool waitUntil(std::chrono::steady_clock::time_point when);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stopped = false;
};
