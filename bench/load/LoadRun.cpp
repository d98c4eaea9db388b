/*
 * Runs the whole traffic: one agent per operator and per visitor, each on its own thread, all
 * reading the shared phase that picks the book for a reply. The calling thread only sleeps to the
 * warm-up's end, the middle and the end, stepping the phase and calling the callbacks there. After
 * stopping and joining every thread, it sums the agents' books into the run's.
 */
#include "LoadRun.h"

#include <list>
#include <thread>
#include <vector>

#include "OperatorAgent.h"
#include "StopSignal.h"
#include "VisitorAgent.h"

LoadRun::LoadRun(const LoadSettings& settings, int port, MessageLedger& ledger)
    : m_settings(settings), m_port(port), m_ledger(ledger) {}

void LoadRun::run(const std::function<void()>& atMiddle, const std::function<void()>& atEnd) {
    StopSignal stop;
    // A list keeps each agent at one address while later ones are added, and each thread holds a
    // reference to its agent.
    std::list<OperatorAgent> operators;
    std::list<VisitorAgent> visitors;
    for (int i = 0; i < m_settings.operators; ++i)
        operators.emplace_back(i, m_port, m_settings, m_ledger, stop, m_phase);
    for (int i = 0; i < m_settings.visitors; ++i)
        visitors.emplace_back(i, m_port, m_settings, m_ledger, stop, m_phase);

    // Without a warm-up, the very first replies count too.
    if (m_settings.warmUp.count() == 0)
        m_phase = LoadPhase::Steady;
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (OperatorAgent& agent : operators)
        threads.emplace_back([&agent] { agent.run(); });
    for (VisitorAgent& agent : visitors)
        threads.emplace_back([&agent] { agent.run(); });

    const auto end = begin + m_settings.duration;
    std::this_thread::sleep_until(begin + m_settings.warmUp);
    m_phase = LoadPhase::Steady;
    const auto start = std::chrono::steady_clock::now();
    if (atMiddle) {
        // Example: duration 60 s and warm-up 10 s give Steady from 10 s and the middle at 10 + 50
        // / 2 = 35 s, so measured and measuredAfterFault are each about 25 s.
        std::this_thread::sleep_until(start + (end - start) / 2);
        m_phase = LoadPhase::AfterFault;
        const auto middle = std::chrono::steady_clock::now();
        m_measured = middle - start;
        atMiddle();
        std::this_thread::sleep_until(end);
        m_phase = LoadPhase::Unmeasured;
        m_measuredAfterFault = std::chrono::steady_clock::now() - middle;
    } else {
        std::this_thread::sleep_until(end);
        m_phase = LoadPhase::Unmeasured;
        m_measured = std::chrono::steady_clock::now() - start;
    }
    // atEnd runs with the phase already Unmeasured, so replies cut short by what it does are not
    // booked.
    atEnd();
    stop.stop();
    for (std::thread& thread : threads)
        thread.join();

    // The books are read only after every join, so no agent is still writing to them.
    for (const OperatorAgent& agent : operators) {
        m_book.add(agent.book());
        m_afterFault.add(agent.afterFaultBook());
    }
    for (const VisitorAgent& agent : visitors) {
        m_book.add(agent.book());
        m_afterFault.add(agent.afterFaultBook());
    }
}
