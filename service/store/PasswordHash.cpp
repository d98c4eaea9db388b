#include "PasswordHash.h"

#include <sodium.h>

#include <semaphore>
#include <stdexcept>

namespace {

// Each hash holds crypto_pwhash_MEMLIMIT_INTERACTIVE (64 MiB) while it runs. Sixteen workers
// checking wrong passwords at once would hold a gigabyte; four at a time keep the peak at
// 256 MiB, and more would not finish sooner on a machine of a few cores.
std::counting_semaphore<4> hashSlots(4);

// Holds one of the hash slots for its lifetime.
class HashSlot {
public:
    HashSlot() { hashSlots.acquire(); }
    ~HashSlot() { hashSlots.release(); }
    HashSlot(const HashSlot&) = delete;
    HashSlot& operator=(const HashSlot&) = delete;
};

}  // namespace

void PasswordHash::initialize() {
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium não pôde ser iniciada");
}

std::string PasswordHash::hash(const std::string& password) {
    initialize();
    char stored[crypto_pwhash_STRBYTES];
    const HashSlot slot;
    if (crypto_pwhash_str(stored, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("sem memória para calcular o hash da senha");
    return stored;
}

bool PasswordHash::verify(const std::string& stored, const std::string& password) {
    initialize();
    if (!isHash(stored))
        return false;
    const HashSlot slot;
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

bool PasswordHash::isHash(std::string_view stored) {
    return stored.rfind("$argon2", 0) == 0;
}
