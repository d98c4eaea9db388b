#pragma once

#include <sodium.h>

#include <array>
#include <map>
#include <mutex>
#include <string>

// Remembers, per operator, that a password was verified against the stored hash, so the
// console's polls every few seconds do not each pay a full Argon2 verification. It keeps a
// keyed BLAKE2b digest of the stored hash and the password under a key drawn at start, never
// the password: a digest of this process cannot be checked without its key. The stored hash
// is part of the digest, so a password changed by another process (add-operator, another
// instance) no longer matches.
class VerifiedPasswords {
public:
    VerifiedPasswords();
    ~VerifiedPasswords();
    VerifiedPasswords(const VerifiedPasswords&) = delete;
    VerifiedPasswords& operator=(const VerifiedPasswords&) = delete;

    bool contains(const std::string& operatorId, const std::string& stored,
                  const std::string& password);
    void remember(const std::string& operatorId, const std::string& stored,
                  const std::string& password);
    void forget(const std::string& operatorId);

private:
    using Digest = std::array<unsigned char, crypto_generichash_BYTES>;
    Digest digest(const std::string& stored, const std::string& password) const;

    std::array<unsigned char, crypto_generichash_KEYBYTES> m_key{};
    std::mutex m_lock;
    std::map<std::string, Digest> m_digests;
};
