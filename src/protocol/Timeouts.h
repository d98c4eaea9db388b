#pragma once

// Bounds on waiting for the service. The console sets no time-outs of its own; a service that
// accepts a connection and never answers must still not hold the console for good.
namespace Timeouts {

// Whole XML load: connect, request and the full reply.
inline constexpr int XmlLoadMs = 5000;
// A page navigation that has not finished this long after it was issued is stopped and counts
// as arrived (failed).
inline constexpr int PageLoadMs = 10000;
// A navigation whose turn comes with less of its PageLoadMs left is given up without being
// sent: its page could hardly arrive in time, and its request might still reach the service
// after the operator was told it failed.
inline constexpr int PageStartMinMs = 1000;
// Handing over a loaded page's markup.
inline constexpr int MarkupWaitMs = 5000;
// Largest XML reply read; a longer one counts as no reply.
inline constexpr qint64 XmlReplyMaxBytes = 8 * 1024 * 1024;

}  // namespace Timeouts
