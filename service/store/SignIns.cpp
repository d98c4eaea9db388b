/*
 * Makes sign-in tokens from system random bytes as lower-case hex, checks that a cookie value has
 * that shape, and hashes a token for storage with unkeyed BLAKE2b.
 */
#include "SignIns.h"

#include <sodium.h>

#include <stdexcept>

#include "SystemRandom.h"

namespace {

constexpr std::size_t TokenBytes = 32;

std::string hex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first: byte 0xA5 becomes "a5".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

}  // namespace

std::string SignIns::newToken() {
    unsigned char bytes[TokenBytes];
    fillSystemRandom(bytes, sizeof bytes);
    return hex(bytes, sizeof bytes);
}

bool SignIns::isTokenShaped(std::string_view value) {
    if (value.size() != TokenBytes * 2)
        return false;
    for (const char c : value) {
        // Only exactly 64 lower-case hex digits pass; upper-case digits are refused.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string SignIns::hashOf(const std::string& token) {
    // sodium_init may be called repeatedly; once libsodium is started it answers 1, which passes
    // this check.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    return hex(hash, sizeof hash);
}
