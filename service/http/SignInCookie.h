#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

// The cookie that binds the operator's web views to one accepted sign-in. HttpOnly keeps it
// out of the pages' scripts (visitor texts are shown in them); SameSite=Strict keeps other
// sites from acting as the operator through a link or a form.
class SignInCookie {
public:
    static constexpr std::string_view Name = "tellumo_sessao";
    // The sign-in page is under the service's base path and the history page under the
    // administration pages: both are under this path.
    static constexpr std::string_view Path = "/tellumo";

    // The Set-Cookie value for a token; Secure when the request came through TLS (nginx says
    // so in X-Forwarded-Proto).
    static std::string header(const std::string& token, bool secure);
    // The token of the request's Cookie headers, when it has one of the right shape.
    static std::optional<std::string> token(const httplib::Request& req);
    // Parses one Cookie header value.
    static std::optional<std::string> tokenIn(std::string_view cookieHeader);
    static bool cameThroughTls(const httplib::Request& req);
};
