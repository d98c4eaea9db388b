#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "WorkerProbe.h"

// What the service tells systemd through libsystemd (a Type=notify unit): that it listens, and,
// when the unit has a watchdog, that its workers still answer. Outside such a unit (no
// NOTIFY_SOCKET) every call does nothing.
namespace SystemdNotice {

void ready();
void stopping();

// While it lives and systemd asked for a watchdog (WATCHDOG_USEC), a thread sends WATCHDOG=1
// each time a worker ran a probe: a service whose workers hang stops sending, and systemd
// restarts it.
class Watchdog {
public:
    explicit Watchdog(WorkerProbe& probe);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void run(std::chrono::microseconds period);

    WorkerProbe& m_probe;
    std::mutex m_lock;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace SystemdNotice
