#include "SystemdNotice.h"

#include <systemd/sd-daemon.h>

namespace SystemdNotice {

void ready() {
    sd_notify(0, "READY=1");
}

void stopping() {
    sd_notify(0, "STOPPING=1");
}

// A third of the watchdog's time between probes and at most a third waiting for one: a ping
// reaches systemd well within its time while the workers answer.
Watchdog::Watchdog(WorkerProbe& probe) : m_probe(probe) {
    uint64_t microseconds = 0;
    if (sd_watchdog_enabled(0, &microseconds) > 0 && microseconds > 0)
        m_thread = std::thread(&Watchdog::run, this, std::chrono::microseconds(microseconds / 3));
}

Watchdog::~Watchdog() {
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_stop.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void Watchdog::run(std::chrono::microseconds period) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(period);
    std::unique_lock guard(m_lock);
    while (!m_stopping) {
        guard.unlock();
        if (m_probe.workersAnswer(wait))
            sd_notify(0, "WATCHDOG=1");
        guard.lock();
        m_stop.wait_for(guard, period, [this] { return m_stopping; });
    }
}

}  // namespace SystemdNotice
