#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "ChatRecords.h"

// The service's figures since it started, in the Prometheus text format. Request kinds are a
// fixed few, read from the path, so a stranger's paths cannot grow the set of series.
class ServiceMetrics {
public:
    // The process's figures: requests are counted by the server, sign-ins where they are
    // checked.
    static ServiceMetrics& process();

    // "operator", "visitor", "history", "page", "health", "metrics" or "other".
    static const char* kindOf(std::string_view path);

    // seconds < 0: the time is unknown (a request refused before it was routed).
    void countRequest(std::string_view path, int status, double seconds);
    void countSignIn(SignIn verdict);

    // The figures, with the database's two gauges read by the caller.
    std::string render(std::int64_t waitingVisitors, std::int64_t openConversations) const;

private:
    static constexpr std::array<double, 10> Bounds{0.005, 0.01, 0.025, 0.05, 0.1,
                                                   0.25,  0.5,  1,     2.5,  5};
    struct Latency {
        std::array<std::uint64_t, Bounds.size()> buckets{};
        std::uint64_t count = 0;
        double sum = 0;
    };

    mutable std::mutex m_lock;
    std::map<std::pair<std::string, int>, std::uint64_t> m_requests;
    std::map<std::string, Latency> m_latency;
    std::uint64_t m_signInFailures = 0;
    std::uint64_t m_signInThrottles = 0;
};
