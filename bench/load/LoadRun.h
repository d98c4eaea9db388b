#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "LatencyBook.h"
#include "LoadPhase.h"
#include "LoadSettings.h"
#include "MessageLedger.h"

// The traffic itself: one thread per operator and per visitor against a running service.
class LoadRun {
public:
    LoadRun(const LoadSettings& settings, int port, MessageLedger& ledger);

    // Lets the traffic flow for the settings' duration. atMiddle, when given, is called halfway
    // between the end of the warm-up and the end (one instance killed) and the traffic goes on;
    // atEnd is called while it still flows, then every client stops and is waited for. The
    // steady book counts the replies from the end of the warm-up to the middle (or the end,
    // without a middle), the after-fault book those after the middle.
    void run(const std::function<void()>& atMiddle, const std::function<void()>& atEnd);

    const LatencyBook& book() const { return m_book; }
    const LatencyBook& afterFaultBook() const { return m_afterFault; }
    std::chrono::duration<double> measured() const { return m_measured; }
    std::chrono::duration<double> measuredAfterFault() const { return m_measuredAfterFault; }

private:
    const LoadSettings& m_settings;
    int m_port;
    MessageLedger& m_ledger;
    std::atomic<LoadPhase> m_phase = LoadPhase::Unmeasured;
    LatencyBook m_book;
    LatencyBook m_afterFault;
    std::chrono::duration<double> m_measured{0};
    std::chrono::duration<double> m_measuredAfterFault{0};
};
