#pragma once

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "RequestKind.h"

// Latencies and outcomes of requests, by kind. Each client keeps its own book; the run adds
// them up at the end, so recording takes no lock.
class LatencyBook {
public:
    struct Summary {
        size_t answered = 0;
        size_t unanswered = 0;
        size_t refused = 0;  // answered with a status other than 200
        double p50Ms = 0;
        double p99Ms = 0;
        double maxMs = 0;
    };

    // status 0: no reply at all.
    void record(RequestKind kind, int status, std::chrono::steady_clock::duration took);
    void add(const LatencyBook& other);

    Summary summary(RequestKind kind) const;
    Summary summary(const std::vector<RequestKind>& kinds) const;
    Summary total() const;
    // One line per kind and a total: count, requests per second over the given time, p50, p99.
    std::string report(std::chrono::duration<double> over) const;

private:
    struct Entry {
        std::vector<double> milliseconds;
        size_t unanswered = 0;
        size_t refused = 0;
    };

    static Summary summarize(std::vector<double> samples, size_t unanswered, size_t refused);

    std::array<Entry, AllRequestKinds.size()> m_entries;
};
