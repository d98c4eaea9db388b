/*
 * Drives the cycle from its own periodic timer while a 1 ms precise heartbeat on the same thread
 * records the largest gap beyond 1 ms between beats. Each schedule tick first closes the previous
 * cycle's window, then either stops both timers and emits finished, or times one call of the
 * cycle.
 */
#include "CycleMeter.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int HeartbeatMs = 1;

}  // namespace

CycleMeter::CycleMeter(std::function<void()> cycle, int cycles, int periodMs, int warmupCycles)
    : m_cycle(std::move(cycle)), m_cycles(cycles), m_warmupCycles(warmupCycles) {
    m_heartbeat.setTimerType(Qt::PreciseTimer);
    m_heartbeat.setInterval(HeartbeatMs);
    connect(&m_heartbeat, &QTimer::timeout, this, &CycleMeter::beat);
    m_schedule.setTimerType(Qt::PreciseTimer);
    m_schedule.setInterval(periodMs);
    connect(&m_schedule, &QTimer::timeout, this, &CycleMeter::cycle);
}

void CycleMeter::start() {
    m_clock.start();
    m_heartbeat.start();
    m_schedule.start();
}

void CycleMeter::beat() {
    const qint64 now = m_clock.nsecsElapsed();
    if (m_lastBeatNs >= 0) {
        const double lateness = (now - m_lastBeatNs) / 1e6 - HeartbeatMs;
        m_worstLatenessMs = std::max(m_worstLatenessMs, lateness);
    }
    m_lastBeatNs = now;
}

// The window of a cycle runs from its start to the start of the next one.
void CycleMeter::closeWindow() {
    if (m_cyclesRun > m_warmupCycles)
        m_latenessMs.append(m_worstLatenessMs);
    m_worstLatenessMs = 0;
}

void CycleMeter::cycle() {
    closeWindow();
    // Example with 2 warm-up and 20 cycles: ticks 1 to 22 run cycles and tick 23 closes the last
    // window and stops, giving 20 handler times and 20 latenesses; the window closed at tick 1
    // held no cycle and is dropped.
    if (m_cyclesRun == m_warmupCycles + m_cycles) {
        m_schedule.stop();
        m_heartbeat.stop();
        emit finished();
        return;
    }
    QElapsedTimer handler;
    handler.start();
    m_cycle();
    const double elapsedMs = handler.nsecsElapsed() / 1e6;
    if (m_cyclesRun >= m_warmupCycles)
        m_handlerMs.append(elapsedMs);
    ++m_cyclesRun;
}
