#include "SessionIds.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// The largest multiple of the alphabet's size that fits a byte: bytes at or above it are
// dropped, so that every symbol is equally likely.
constexpr unsigned Cutoff = 256 / SessionIds::Alphabet.size() * SessionIds::Alphabet.size();

void fillRandom(unsigned char* buffer, size_t size) {
    size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::getrandom(buffer + filled, size - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error(std::string("getrandom: ") + std::strerror(errno));
        filled += static_cast<size_t>(got);
    }
}

}  // namespace

std::string SessionIds::generate() {
    std::string id;
    unsigned char bytes[32];
    while (id.size() < Length) {
        fillRandom(bytes, sizeof bytes);
        for (const unsigned char b : bytes) {
            if (b < Cutoff && id.size() < Length)
                id += Alphabet[b % Alphabet.size()];
        }
    }
    return id;
}
