/*
 * Keeps process-wide request counts, latency histograms and sign-in counters behind one mutex, and
 * renders them as Prometheus text. Before counting, kindOf reduces each path to one of a few
 * kinds, so the number of series stays bounded whatever paths arrive. render takes the two
 * database gauges from its caller and holds the lock while it writes.
 */
#include "ServiceMetrics.h"

#include <sstream>

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

ServiceMetrics& ServiceMetrics::process() {
    // A function-local static, built on first use and shared by every caller.
    static ServiceMetrics metrics;
    return metrics;
}

const char* ServiceMetrics::kindOf(std::string_view path) {
    // The exact base path and everything under it count as operator; "/tellumo/v2x" counts as
    // other.
    if (startsWith(path, "/tellumo/v2/") || path == "/tellumo/v2")
        return "operator";
    if (startsWith(path, "/tellumo/visitante/"))
        return "visitor";
    if (startsWith(path, "/tellumo/adm/"))
        return "history";
    if (path == "/tellumo/saude")
        return "health";
    if (path == "/tellumo/metricas")
        return "metrics";
    if (path == "/")
        return "page";
    return "other";
}

void ServiceMetrics::countRequest(std::string_view path, int status, double seconds) {
    const std::string kind = kindOf(path);
    std::lock_guard guard(m_lock);
    // Every request is counted by kind and status, even one whose time is unknown.
    ++m_requests[{kind, status}];
    if (seconds < 0)
        return;
    Latency& latency = m_latency[kind];
    // Buckets are cumulative: a 0.03 s request increments the seven buckets from 0.05 to 5, and
    // one over 5 s increments none and shows only in count, which is the +Inf bucket.
    for (size_t i = 0; i < Bounds.size(); ++i) {
        if (seconds <= Bounds[i])
            ++latency.buckets[i];
    }
    ++latency.count;
    latency.sum += seconds;
}

void ServiceMetrics::countSignIn(SignIn verdict) {
    std::lock_guard guard(m_lock);
    // Accepted verdicts are not counted.
    if (verdict == SignIn::Refused)
        ++m_signInFailures;
    else if (verdict == SignIn::Throttled)
        ++m_signInThrottles;
}

std::string ServiceMetrics::render(std::int64_t waitingVisitors,
                                   std::int64_t openConversations) const {
    std::ostringstream out;
    std::lock_guard guard(m_lock);
    out << "# HELP tellumo_requests_total HTTP requests answered, by kind and status.\n"
        << "# TYPE tellumo_requests_total counter\n";
    // std::map keeps the series in the same order from one scrape to the next.
    for (const auto& [key, count] : m_requests) {
        out << "tellumo_requests_total{kind=\"" << key.first << "\",status=\"" << key.second
            << "\"} " << count << "\n";
    }
    out << "# HELP tellumo_request_duration_seconds Time from routing to the reply, by kind.\n"
        << "# TYPE tellumo_request_duration_seconds histogram\n";
    for (const auto& [kind, latency] : m_latency) {
        const std::string series = "tellumo_request_duration_seconds";
        for (size_t i = 0; i < Bounds.size(); ++i) {
            out << series << "_bucket{kind=\"" << kind << "\",le=\"" << Bounds[i] << "\"} "
                << latency.buckets[i] << "\n";
        }
        // The +Inf bucket is the count, since every timed request falls in it.
        out << series << "_bucket{kind=\"" << kind << "\",le=\"+Inf\"} " << latency.count << "\n"
            << series << "_sum{kind=\"" << kind << "\"} " << latency.sum << "\n"
            << series << "_count{kind=\"" << kind << "\"} " << latency.count << "\n";
    }
    out << "# HELP tellumo_signin_failures_total Password checks refused (wrong password or "
           "unknown or disabled operator).\n"
        << "# TYPE tellumo_signin_failures_total counter\n"
        << "tellumo_signin_failures_total " << m_signInFailures << "\n"
        << "# HELP tellumo_signin_throttled_total Password checks held by the sign-in limits.\n"
        << "# TYPE tellumo_signin_throttled_total counter\n"
        << "tellumo_signin_throttled_total " << m_signInThrottles << "\n"
        << "# HELP tellumo_waiting_visitors Visitors waiting for an operator.\n"
        << "# TYPE tellumo_waiting_visitors gauge\n"
        << "tellumo_waiting_visitors " << waitingVisitors << "\n"
        << "# HELP tellumo_open_conversations Conversations being served or on hold.\n"
        << "# TYPE tellumo_open_conversations gauge\n"
        << "tellumo_open_conversations " << openConversations << "\n";
    return out.str();
}
