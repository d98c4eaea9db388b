#pragma once

#include <httplib.h>

#include <string>

// The address a request came from. Behind the proxy every connection comes from the proxy,
// which names the client in X-Real-IP; without a proxy that header is whatever the client
// wrote, so it is ignored.
class ClientAddress {
public:
    static constexpr const char* Header = "X-Real-IP";

    // The client's address in its canonical text form. Behind the proxy: the one X-Real-IP
    // header when it holds an IPv4 or IPv6 address; the socket's address otherwise.
    static std::string of(const httplib::Request& req, bool behindProxy);

    // The address in canonical form (so "::0:1" and "::1" are one client), or empty when the
    // text is not an address.
    static std::string canonical(const std::string& text);
};
