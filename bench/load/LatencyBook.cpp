/*
 * Keeps, for each request kind, the answered latencies in milliseconds and the counts of non-200
 * answers and of missing replies, in an array indexed by the kind's value. Books merge by
 * appending samples; each summary copies the chosen samples, sorts them and takes nearest-rank
 * percentiles, so the book itself never changes. report prints a fixed-width row per kind in
 * AllRequestKinds order, then the total.
 */
#include "LatencyBook.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

double percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty())
        return 0;
    // Nearest rank: the smallest sample with at least this fraction of samples at or below it.
    const auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    // Example: 10 samples at 0.50 give rank 5, the fifth smallest; 3 samples give ceil(1.5) = 2; a
    // rank of 0 is clamped to the first.
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

std::string line(std::string_view name, const LatencyBook::Summary& s, double seconds) {
    char text[200];
    // The name is cut or padded to 20 characters; req/s divides the answered count, refused
    // answers included, by the seconds given.
    std::snprintf(text, sizeof text, "%-20.*s %8zu %9.1f %9.1f %9.1f %9.1f %7zu %7zu\n",
                  static_cast<int>(name.size()), name.data(), s.answered,
                  static_cast<double>(s.answered) / seconds, s.p50Ms, s.p99Ms, s.maxMs, s.refused,
                  s.unanswered);
    return text;
}

}  // namespace

void LatencyBook::record(RequestKind kind, int status, std::chrono::steady_clock::duration took) {
    Entry& entry = m_entries[static_cast<size_t>(kind)];
    // No reply stores no latency, so unanswered requests never enter the percentiles; a non-200
    // answer counts as refused and still adds its latency.
    if (status == 0) {
        ++entry.unanswered;
        return;
    }
    if (status != 200)
        ++entry.refused;
    entry.milliseconds.push_back(std::chrono::duration<double, std::milli>(took).count());
}

void LatencyBook::add(const LatencyBook& other) {
    // Both arrays have the same fixed size, so entries pair up by kind.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& mine = m_entries[i];
        const Entry& theirs = other.m_entries[i];
        mine.milliseconds.insert(mine.milliseconds.end(), theirs.milliseconds.begin(),
                                 theirs.milliseconds.end());
        mine.unanswered += theirs.unanswered;
        mine.refused += theirs.refused;
    }
}

LatencyBook::Summary LatencyBook::summarize(std::vector<double> samples, size_t unanswered,
                                            size_t refused) {
    std::sort(samples.begin(), samples.end());
    Summary s;
    s.answered = samples.size();
    s.unanswered = unanswered;
    s.refused = refused;
    s.p50Ms = percentile(samples, 0.50);
    s.p99Ms = percentile(samples, 0.99);
    s.maxMs = samples.empty() ? 0 : samples.back();
    return s;
}

LatencyBook::Summary LatencyBook::summary(RequestKind kind) const {
    const Entry& entry = m_entries[static_cast<size_t>(kind)];
    return summarize(entry.milliseconds, entry.unanswered, entry.refused);
}

LatencyBook::Summary LatencyBook::total() const {
    return summary(std::vector<RequestKind>(AllRequestKinds.begin(), AllRequestKinds.end()));
}

LatencyBook::Summary LatencyBook::summary(const std::vector<RequestKind>& kinds) const {
    std::vector<double> all;
    size_t unanswered = 0;
    size_t refused = 0;
    for (const RequestKind kind : kinds) {
        const Entry& entry = m_entries[static_cast<size_t>(kind)];
        all.insert(all.end(), entry.milliseconds.begin(), entry.milliseconds.end());
        unanswered += entry.unanswered;
        refused += entry.refused;
    }
    return summarize(std::move(all), unanswered, refused);
}

std::string LatencyBook::report(std::chrono::duration<double> over) const {
    // Clamped so that a zero-length run divides by a tiny number instead of zero, showing huge
    // rates.
    const double seconds = std::max(over.count(), 1e-9);
    char header[200];
    std::snprintf(header, sizeof header, "%-20s %8s %9s %9s %9s %9s %7s %7s\n", "request",
                  "answered", "req/s", "p50 ms", "p99 ms", "max ms", "not-200", "no-reply");
    std::string text = header;
    for (const RequestKind kind : AllRequestKinds)
        text += line(requestKindName(kind), summary(kind), seconds);
    text += line("all", total(), seconds);
    return text;
}
