/*
 * Canonicalises textual IP addresses and picks a request's client address, preferring a valid
 * proxy header only when the caller says a proxy is in front.
 */
#include "ClientAddress.h"

#include <arpa/inet.h>

std::string ClientAddress::canonical(const std::string& text) {
    if (text.find('\0') != std::string::npos)
        return {};
    unsigned char bytes[16];
    char out[INET6_ADDRSTRLEN];
    for (const int family : {AF_INET, AF_INET6}) {
        if (inet_pton(family, text.c_str(), bytes) == 1 &&
            inet_ntop(family, bytes, out, sizeof out) != nullptr)
            return out;
    }
    return {};
}

std::string ClientAddress::of(const httplib::Request& req, bool behindProxy) {
    // The header's whole value: the library's get_header_value() would end it at a NUL.
    if (behindProxy && req.headers.count(Header) == 1) {
        const std::string forwarded = canonical(req.headers.find(Header)->second);
        if (!forwarded.empty())
            return forwarded;
    }
    return req.remote_addr;
}
