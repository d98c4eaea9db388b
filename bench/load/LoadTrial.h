#pragma once

#include <QString>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "LatencyBook.h"
#include "LoadSettings.h"
#include "MessageLedger.h"

// A whole trial: the service started on a fresh database, the load run against it, SIGKILL
// while it flows, a restart on the same database, and every text the load sent counted in what
// the restarted service holds.
class LoadTrial {
public:
    struct Outcome {
        std::string failure;  // empty when every step could be taken
        LatencyBook book;
        std::chrono::duration<double> measured{0};
        size_t sessions = 0;
        MessageLedger::Verdict verdict;
        std::string machineLoad;  // /proc/loadavg when the traffic stopped

        std::string report() const;
    };

    LoadTrial(const LoadSettings& settings, const QString& directory);

    Outcome run();

    // Each session's texts, oldest first; sessions that cannot be read are left out.
    static std::map<std::string, std::vector<std::string>> readConversations(
        int port, const std::vector<std::string>& sessions);

private:
    LoadSettings m_settings;
    QString m_directory;
};
