#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "LatencyBook.h"
#include "LoadSettings.h"
#include "MessageLedger.h"

// The traffic itself: one thread per operator and per visitor against a running service.
class LoadRun {
public:
    LoadRun(const LoadSettings& settings, int port, MessageLedger& ledger);

    // Lets the traffic flow for the settings' duration, then calls halt (the kill) while it
    // still flows, stops every client and waits for them. Figures count replies before halt.
    void run(const std::function<void()>& halt);

    const LatencyBook& book() const { return m_book; }
    std::chrono::duration<double> measured() const { return m_measured; }

private:
    const LoadSettings& m_settings;
    int m_port;
    MessageLedger& m_ledger;
    std::atomic<bool> m_measuring = false;
    LatencyBook m_book;
    std::chrono::duration<double> m_measured{0};
};
