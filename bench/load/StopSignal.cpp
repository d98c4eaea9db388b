/*
 * Holds one stop flag under a mutex; waiters sleep on a condition variable, and stop() wakes them
 * all.
 */
#include "StopSignal.h"

void StopSignal::stop() {
    {
        std::lock_guard guard(m_lock);
        m_stopped = true;
    }
    m_changed.notify_all();
}

bool StopSignal::stopped() const {
    std::lock_guard guard(m_lock);
    return m_stopped;
}

bool StopSignal::waitUntil(std::chrono::steady_clock::time_point when) {
    std::unique_lock guard(m_lock);
    return !m_changed.wait_until(guard, when, [this] { return m_stopped; });
}
