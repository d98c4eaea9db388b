/*
 * Holds one keyed digest per operator in a map behind a mutex. remember replaces the digest,
 * contains compares a fresh one with it, and forget drops it. The key lives only in this object's
 * memory and is zeroed when the object goes.
 */
#include "VerifiedPasswords.h"

#include "PasswordHash.h"

VerifiedPasswords::VerifiedPasswords() {
    // libsodium must be started before randombytes_buf draws the key.
    PasswordHash::initialize();
    randombytes_buf(m_key.data(), m_key.size());
}

VerifiedPasswords::~VerifiedPasswords() {
    sodium_memzero(m_key.data(), m_key.size());
}

VerifiedPasswords::Digest VerifiedPasswords::digest(const std::string& stored,
                                                    const std::string& password) const {
    // The stored hash holds no NUL, so the one between the parts keeps them apart.
    crypto_generichash_state state;
    crypto_generichash_init(&state, m_key.data(), m_key.size(), crypto_generichash_BYTES);
    // Example: without the extra byte, stored "ab" with password "c" and stored "a" with password
    // "bc" would feed the same bytes.
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(stored.c_str()),
                              stored.size() + 1);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.data()),
                              password.size());
    Digest out;
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
}

bool VerifiedPasswords::contains(const std::string& operatorId, const std::string& stored,
                                 const std::string& password) {
    // The digest is computed before the lock is taken, so concurrent checks do not queue on the
    // hashing. sodium_memcmp compares in constant time.
    const Digest wanted = digest(stored, password);
    std::lock_guard guard(m_lock);
    const auto found = m_digests.find(operatorId);
    return found != m_digests.end() &&
           sodium_memcmp(found->second.data(), wanted.data(), wanted.size()) == 0;
}

void VerifiedPasswords::remember(const std::string& operatorId, const std::string& stored,
                                 const std::string& password) {
    const Digest value = digest(stored, password);
    std::lock_guard guard(m_lock);
    m_digests[operatorId] = value;
}

void VerifiedPasswords::forget(const std::string& operatorId) {
    std::lock_guard guard(m_lock);
    m_digests.erase(operatorId);
}
