#pragma once

#include <QString>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "LatencyBook.h"
#include "LoadSettings.h"
#include "MessageLedger.h"
#include "Topology.h"

namespace httplib {
class Client;
}

// A whole trial on a fresh database. One instance: the load runs against it, SIGKILL while it
// flows, a restart on the same database. Two instances: nginx in front of both, SIGKILL of one
// at half time, the load going on through the other. Either way every text the load sent is
// counted in what a live instance holds at the end.
class LoadTrial {
public:
    struct Outcome {
        std::string topology;
        std::string failure;  // empty when every step could be taken
        LatencyBook book;     // before the kill
        std::chrono::duration<double> measured{0};
        LatencyBook afterFault;  // after the kill of one of two instances
        std::chrono::duration<double> measuredAfterFault{0};
        size_t sessions = 0;
        MessageLedger::Verdict verdict;
        std::string machineLoad;  // /proc/loadavg at the kill
        bool counted = true;      // false for the floor, which stores nothing to count

        // Of the operators' requests after the kill, the share answered 200 (1 when none).
        double operatorsAnsweredAfterFault() const;
        std::string report() const;
        static std::string tableHeader();
        std::string tableLine() const;
    };

    // database: a SQLite file's path or a postgresql:// URI, empty of data.
    LoadTrial(const LoadSettings& settings, const QString& directory, const Topology& topology,
              const QString& database);

    Outcome run();

    // One session's texts in order, or nothing when the conversation could not be read.
    static std::optional<std::vector<std::string>> readConversation(httplib::Client& client,
                                                                    const std::string& session);
    // Each session's texts, oldest first; sessions that cannot be read are left out.
    static std::map<std::string, std::vector<std::string>> readConversations(
        int port, const std::vector<std::string>& sessions);

private:
    void runOne(Outcome& outcome);
    void runFloor(Outcome& outcome);
    void runTwoBehindNginx(Outcome& outcome);

    LoadSettings m_settings;
    QString m_directory;
    Topology m_topology;
    QString m_database;
};
