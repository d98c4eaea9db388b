#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

// Runs a polling cycle (the console's, or the bare work of one) on a schedule of its own and
// measures, per cycle, how long the cycle handler held the user-interface thread and how late a 1
// ms heartbeat timer came at worst between the start of that cycle and the start of the next (which
// also catches work the cycle leaves to the event loop, such as the pages it navigated to).
class CycleMeter : public QObject {
    Q_OBJECT

public:
    CycleMeter(std::function<void()> cycle, int cycles, int periodMs, int warmupCycles);

    void start();

    // One entry per measured cycle, in milliseconds; warm-up cycles are left out.
    QList<double> handlerMs() const { return m_handlerMs; }
    QList<double> heartbeatLatenessMs() const { return m_latenessMs; }

signals:
    void finished();

private:
    void beat();
    void cycle();
    void closeWindow();

    std::function<void()> m_cycle;
    const int m_cycles;
    const int m_warmupCycles;
    int m_cyclesRun = 0;
    QTimer m_heartbeat;
    QTimer m_schedule;
    QElapsedTimer m_clock;
    qint64 m_lastBeatNs = -1;
    double m_worstLatenessMs = 0;
    QList<double> m_handlerMs;
    QList<double> m_latenessMs;
};
