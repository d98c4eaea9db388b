#pragma once

#include <string>
#include <string_view>

// Tokens of the operators' sign-in sessions. The token travels only in the sign-in cookie; the
// database keeps its hash, so a copy of the database signs nobody in.
class SignIns {
public:
    // 32 bytes from the system's random source, as 64 lower-case hex digits.
    static std::string newToken();
    static bool isTokenShaped(std::string_view value);
    // BLAKE2b-256 of the token, in hex.
    static std::string hashOf(const std::string& token);
};
