#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LatencyBook.h"
#include "LoadPhase.h"
#include "LoadSettings.h"

namespace httplib {
class Client;
}

using FormValues = std::vector<std::pair<std::string, std::string>>;

struct LoadReply {
    int status = 0;  // 0: no reply
    std::string body;

    bool contains(const std::string& text) const { return body.find(text) != std::string::npos; }
};

// One client's connection to the service. Times every request into its own book of the phase
// in which the reply came (none outside the measured phases). Keeps the sign-in cookie the service
// sets and sends it back, as the console's web views do.
class LoadClient {
public:
    LoadClient(int port, const LoadSettings& settings, const std::atomic<LoadPhase>& phase);
    ~LoadClient();

    // GET /tellumo/v2/<page>?<values>
    LoadReply page(RequestKind kind, const std::string& name, const FormValues& values);
    LoadReply get(RequestKind kind, const std::string& target);
    LoadReply post(RequestKind kind, const std::string& path, const FormValues& values);

    const LatencyBook& book() const { return m_book; }
    const LatencyBook& afterFaultBook() const { return m_afterFault; }

    // UTF-8 bytes percent-encoded, everything but unreserved characters.
    static std::string query(const FormValues& values);

private:
    template <typename Call>
    LoadReply timed(RequestKind kind, Call call);

    std::unique_ptr<httplib::Client> m_client;
    std::string m_cookie;
    const std::atomic<LoadPhase>& m_phase;
    LatencyBook m_book;
    LatencyBook m_afterFault;
};
