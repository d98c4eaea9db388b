#include "SessionIds.h"

#include "SystemRandom.h"

namespace {

// The largest multiple of the alphabet's size that fits a byte: bytes at or above it are
// dropped, so that every symbol is equally likely.
constexpr unsigned Cutoff = 256 / SessionIds::Alphabet.size() * SessionIds::Alphabet.size();

}  // namespace

std::string SessionIds::generate() {
    std::string id;
    unsigned char bytes[32];
    while (id.size() < Length) {
        fillSystemRandom(bytes, sizeof bytes);
        for (const unsigned char b : bytes) {
            if (b < Cutoff && id.size() < Length)
                id += Alphabet[b % Alphabet.size()];
        }
    }
    return id;
}
