#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "LoadClient.h"
#include "MessageLedger.h"
#include "StopSignal.h"

// A visitor's page: enters, reads the conversation at its own pace, writes at a steady pace,
// leaves after a number of messages (or when the operator closed the session), sends one late
// message from the page it left, and comes back as a new visitor.
class VisitorAgent {
public:
    VisitorAgent(int index, int port, const LoadSettings& settings, MessageLedger& ledger,
                 StopSignal& stop, const std::atomic<LoadPhase>& phase);

    void run();
    const LatencyBook& book() const { return m_client.book(); }
    const LatencyBook& afterFaultBook() const { return m_client.afterFaultBook(); }

private:
    using Clock = std::chrono::steady_clock;

    void enter();
    void poll();
    void write();
    void leave();
    LoadReply say(RequestKind kind);

    int m_index;
    const LoadSettings& m_settings;
    MessageLedger& m_ledger;
    StopSignal& m_stop;
    LoadClient m_client;
    std::string m_session;
    std::string m_lastSeen = "0";
    int m_sent = 0;
    int m_sequence = 0;
    Clock::time_point m_nextMessage;
    Clock::time_point m_nextPoll;
};
