/*
 * Writes each internal error as one line to standard error, with control bytes replaced, under a
 * process-wide mutex.
 */
#include "ServiceLog.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex& errorLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::string ServiceLog::printable(const std::string& text) {
    if (text.empty())
        return "-";
    std::string out;
    for (const char c : text)
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return out;
}

void ServiceLog::internalError(const httplib::Request& req, const std::string& what) {
    const std::string line = "tellumo-service: internal error in " + printable(req.method) + " " +
                             printable(req.path) + ": " + printable(what) + "\n";
    // The lock and the flush keep the lines of concurrent requests from interleaving.
    std::lock_guard guard(errorLock());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void ServiceLog::internalError(const httplib::Request& req, std::exception_ptr error) {
    // Rethrowing is the way to reach the message; anything not derived from std::exception is
    // logged as "unknown exception".
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        internalError(req, e.what());
    } catch (...) {
        internalError(req, "unknown exception");
    }
}
