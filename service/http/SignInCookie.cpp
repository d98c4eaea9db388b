/*
 * Writes and reads the sign-in cookie. header builds the Set-Cookie value. tokenIn scans one
 * Cookie header for the first token-shaped value under Name, and token tries every Cookie header
 * of a request in turn.
 */
#include "SignInCookie.h"

#include "SignIns.h"

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::string SignInCookie::header(const std::string& token, bool secure) {
    std::string value = std::string(Name) + "=" + token + "; Path=" + std::string(Path) +
                        "; HttpOnly; SameSite=Strict";
    // Secure is added only when the caller says the request came through TLS; HttpOnly and
    // SameSite=Strict are always set.
    if (secure)
        value += "; Secure";
    return value;
}

std::optional<std::string> SignInCookie::tokenIn(std::string_view cookieHeader) {
    while (!cookieHeader.empty()) {
        const size_t end = cookieHeader.find(';');
        const std::string_view pair = trimmed(cookieHeader.substr(0, end));
        // The remainder moves past the separator before any check, so a skipped pair never ends
        // the scan.
        cookieHeader = end == std::string_view::npos ? std::string_view() : cookieHeader.substr(end + 1);
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos || trimmed(pair.substr(0, equals)) != Name)
            continue;
        const std::string_view value = trimmed(pair.substr(equals + 1));
        // A value under the right name but with the wrong shape is passed over, and later pairs
        // are still searched, so a second cookie of the same name can still supply the token.
        if (SignIns::isTokenShaped(value))
            return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> SignInCookie::token(const httplib::Request& req) {
    const size_t count = req.get_header_value_count("Cookie");
    for (size_t i = 0; i < count; ++i) {
        if (auto found = tokenIn(req.get_header_value("Cookie", i)))
            return found;
    }
    return std::nullopt;
}

bool SignInCookie::cameThroughTls(const httplib::Request& req) {
    // Only an exact "https" from the proxy's header counts as TLS.
    return req.get_header_value("X-Forwarded-Proto") == "https";
}
