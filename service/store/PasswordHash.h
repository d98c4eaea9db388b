#pragma once

#include <string>
#include <string_view>

// Operators' passwords as stored: Argon2id strings from libsodium, so a copy of the database
// does not give the passwords away, and guessing them from it costs memory as well as time.
class PasswordHash {
public:
    // The stored form of a password. Throws when libsodium cannot work (no memory).
    static std::string hash(const std::string& password);
    // Whether the password gives the stored hash; false for anything that is not one.
    static bool verify(const std::string& stored, const std::string& password);
    // Whether a stored value is a hash, or a password of a database written before hashing.
    static bool isHash(std::string_view stored);

    // Starts libsodium, once per process; the calls above do it themselves.
    static void initialize();
};
