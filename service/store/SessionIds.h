#pragma once

#include <string>
#include <string_view>

// Visitor session IDs. The ID is the visitor's only credential, so every
// character comes from the operating system's random source (getrandom), and
// 20 characters of 34 symbols carry about 101 bits.
class SessionIds {
public:
    // Digits and upper-case letters without I and O, which read as 1 and 0.
    static constexpr std::string_view Alphabet = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    static constexpr size_t Length = 20;

    // Throws std::runtime_error when the random source fails.
    static std::string generate();
};
