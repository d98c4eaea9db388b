#include "SignInThrottle.h"

#include <arpa/inet.h>

#include <cstring>

#include "SqlConnection.h"
#include "Transaction.h"

namespace {

const char* const OperatorKind = "operator";
const char* const AddressKind = "address";

}  // namespace

std::string SignInThrottle::addressKey(const std::string& address) {
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1)
        return address;
    std::memset(bytes + 8, 0, 8);
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, bytes, text, sizeof text);
    return std::string(text) + "/64";
}

std::int64_t SignInThrottle::failures(const char* kind, const std::string& key, std::int64_t now) {
    auto query = m_db.prepare(
        "SELECT failures FROM signin_failures WHERE kind = ?1 AND key = ?2 AND window_start > ?3");
    query.bind(1, kind).bind(2, key).bind(3, now - WindowSeconds);
    return query.step() ? query.integer(0) : 0;
}

bool SignInThrottle::trusted(const std::string& operatorId, const std::string& addressKey,
                             std::int64_t now) {
    auto query = m_db.prepare(
        "SELECT 1 FROM signin_successes WHERE operator_id = ?1 AND address = ?2 "
        "AND last_success > ?3");
    query.bind(1, operatorId).bind(2, addressKey).bind(3, now - TrustedSeconds);
    return query.step();
}

bool SignInThrottle::holds(const std::string& operatorId, const std::string& address,
                           std::int64_t now) {
    const std::string key = addressKey(address);
    if (failures(AddressKind, key, now) >= AddressLimit)
        return true;
    return failures(OperatorKind, operatorId, now) >= OperatorLimit &&
           !trusted(operatorId, key, now);
}

// A window that has ended starts again at this failure.
void SignInThrottle::countFailure(const char* kind, const std::string& key, std::int64_t now) {
    auto upsert = m_db.prepare(
        "INSERT INTO signin_failures(kind, key, failures, window_start) VALUES (?1, ?2, 1, ?3) "
        "ON CONFLICT(kind, key) DO UPDATE SET "
        "failures = CASE WHEN signin_failures.window_start > ?4 "
        "THEN signin_failures.failures + 1 ELSE 1 END, "
        "window_start = CASE WHEN signin_failures.window_start > ?4 "
        "THEN signin_failures.window_start ELSE ?3 END");
    upsert.bind(1, kind).bind(2, key).bind(3, now).bind(4, now - WindowSeconds).run();
}

// Failures are the only rows a stranger can add, so ended windows go whenever one is added.
void SignInThrottle::failed(const std::string& operatorId, bool operatorKnown,
                            const std::string& address, std::int64_t now) {
    Transaction tx(m_db);
    auto prune = m_db.prepare("DELETE FROM signin_failures WHERE window_start <= ?1");
    prune.bind(1, now - WindowSeconds).run();
    countFailure(AddressKind, addressKey(address), now);
    if (operatorKnown)
        countFailure(OperatorKind, operatorId, now);
    tx.commit();
}

// At most one write a second for an operator who polls from the same address.
void SignInThrottle::succeeded(const std::string& operatorId, const std::string& address,
                               std::int64_t now) {
    const std::string key = addressKey(address);
    Transaction tx(m_db);
    auto clear = m_db.prepare("DELETE FROM signin_failures WHERE kind = ?1 AND key = ?2");
    clear.bind(1, AddressKind).bind(2, key).run();
    auto prune = m_db.prepare("DELETE FROM signin_successes WHERE last_success <= ?1");
    prune.bind(1, now - TrustedSeconds).run();
    auto upsert = m_db.prepare(
        "INSERT INTO signin_successes(operator_id, address, last_success) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(operator_id, address) DO UPDATE SET last_success = ?3 "
        "WHERE signin_successes.last_success < ?3");
    upsert.bind(1, operatorId).bind(2, key).bind(3, now).run();
    tx.commit();
}
