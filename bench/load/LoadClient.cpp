/*
 * Sends one client's HTTP requests to the service on loopback and times each one. page and get
 * build a target and send a GET with the kept cookie, while post sends the values as a urlencoded
 * body. Each request goes through timed, which measures the call and keeps the cookie from
 * Set-Cookie. It then files the latency in the book of the phase read after the reply. query
 * builds the percent-encoded form text that both use.
 */
#include "LoadClient.h"

#include <httplib.h>

#include <cctype>

namespace {

std::string encoded(const std::string& text) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The byte < 0x80 test stops a locale's letters above ASCII from passing unencoded; every
        // byte outside the unreserved set becomes %XY, so a UTF-8 "é" gives "%C3%A9" and a space
        // "%20".
        if (std::isalnum(byte) && byte < 0x80) {
            out += c;
        } else if (c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 0xF];
        }
    }
    return out;
}

}  // namespace

LoadClient::LoadClient(int port, const LoadSettings& settings, const std::atomic<LoadPhase>& phase)
    : m_client(std::make_unique<httplib::Client>("127.0.0.1", port)), m_phase(phase) {
    // query already percent-encodes, so httplib's own encoding is off to keep each "%" from being
    // encoded a second time.
    m_client->set_url_encode(false);
    m_client->set_keep_alive(settings.keepAlive);
    // As browsers do: a form's headers and body leave in two writes, and with Nagle's delay
    // the body would wait for the peer's delayed ACK, 40 ms a request through nginx.
    m_client->set_tcp_nodelay(true);
    // Generous: a slow answer is a figure to report, not a failure.
    m_client->set_connection_timeout(30, 0);
    m_client->set_read_timeout(30, 0);
    m_client->set_write_timeout(30, 0);
}

LoadClient::~LoadClient() = default;

std::string LoadClient::query(const FormValues& values) {
    std::string text;
    for (const auto& [key, value] : values) {
        if (!text.empty())
            text += '&';
        text += encoded(key) + '=' + encoded(value);
    }
    return text;
}

template <typename Call>
LoadReply LoadClient::timed(RequestKind kind, Call call) {
    const auto start = std::chrono::steady_clock::now();
    const httplib::Result result = call();
    const auto took = std::chrono::steady_clock::now() - start;
    LoadReply reply;
    if (result) {
        reply.status = result->status;
        reply.body = result->body;
        // Only the name=value part before the first ';' is kept; a reply without Set-Cookie leaves
        // the earlier cookie in place.
        const std::string cookie = result->get_header_value("Set-Cookie");
        if (!cookie.empty())
            m_cookie = cookie.substr(0, cookie.find(';'));
    }
    // The phase is read after the reply, so a request sent in the warm-up and answered in Steady
    // counts as Steady; a request with no result is booked with status 0.
    const LoadPhase phase = m_phase;
    if (phase == LoadPhase::Steady)
        m_book.record(kind, reply.status, took);
    else if (phase == LoadPhase::AfterFault)
        m_afterFault.record(kind, reply.status, took);
    return reply;
}

LoadReply LoadClient::page(RequestKind kind, const std::string& name, const FormValues& values) {
    return get(kind, "/tellumo/v2/" + name + "?" + query(values));
}

LoadReply LoadClient::get(RequestKind kind, const std::string& target) {
    return timed(kind, [&] {
        return m_cookie.empty() ? m_client->Get(target)
                                : m_client->Get(target, {{"Cookie", m_cookie}});
    });
}

LoadReply LoadClient::post(RequestKind kind, const std::string& path, const FormValues& values) {
    return timed(kind, [&] {
        return m_client->Post(path, query(values), "application/x-www-form-urlencoded");
    });
}
