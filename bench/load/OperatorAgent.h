#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "LoadClient.h"
#include "MessageLedger.h"
#include "StopSignal.h"

// An operator's console: once a tick it asks for the next visitor and the waiting list, reads
// the conversation and state of one of its sessions, writes in it (or closes it after a
// while), and answers the next visitor while it has room.
class OperatorAgent {
public:
    OperatorAgent(int index, int port, const LoadSettings& settings, MessageLedger& ledger,
                  StopSignal& stop, const std::atomic<LoadPhase>& phase);

    void run();
    const LatencyBook& book() const { return m_client.book(); }
    const LatencyBook& afterFaultBook() const { return m_client.afterFaultBook(); }

    static std::string id(int index);
    static std::string password(int index);
    static std::string name(int index);

private:
    struct Served {
        std::string sessionId;
        int sent = 0;
    };

    void tick();
    void answer(const std::string& sessionId);
    void attend(Served& session);
    void write(Served& session);
    void close(Served& session);
    std::string nextText(const char* words);

    int m_index;
    const LoadSettings& m_settings;
    MessageLedger& m_ledger;
    StopSignal& m_stop;
    LoadClient m_client;
    std::vector<Served> m_served;
    size_t m_turn = 0;
    int m_sequence = 0;
};
