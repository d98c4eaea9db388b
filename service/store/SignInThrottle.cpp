/*
 * Keeps sign-in failure counts in signin_failures and operators' recent addresses in
 * signin_successes. reserve counts a check under up to three keys before its password is verified,
 * and settleSuccess takes those counts back once the password was right. holds reads the same
 * counts without writing. All three decide through over, so one rule applies everywhere. Each
 * count is a row per kind and key, and its window starts at its first failure.
 */
#include "SignInThrottle.h"

#include <arpa/inet.h>

#include <cstring>

#include "SqlConnection.h"
#include "Transaction.h"

namespace {

const char* const OperatorKind = "operator";
const char* const AddressKind = "address";
// One operator's failures from one address.
const char* const OperatorAtAddressKind = "operator-address";

std::string operatorAtAddressKey(const std::string& operatorId, const std::string& addressKey) {
    return operatorId + " " + addressKey;
}

}  // namespace

std::string SignInThrottle::addressKey(const std::string& address) {
    unsigned char bytes[16];
    // Anything that does not parse as IPv6, an IPv4 address included, is its own key unchanged.
    // Example: 2001:db8:1:2:3:4:5:6 keeps its first eight bytes and becomes 2001:db8:1:2::/64.
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1)
        return address;
    std::memset(bytes + 8, 0, 8);
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, bytes, text, sizeof text);
    return std::string(text) + "/64";
}

bool SignInThrottle::ownAddress(const std::string& operatorId, const std::string& addressKey,
                                std::int64_t now) {
    auto query = m_db.prepare(
        "SELECT 1 FROM signin_successes WHERE operator_id = ?1 AND address = ?2 "
        "AND last_success > ?3");
    query.bind(1, operatorId).bind(2, addressKey).bind(3, now - OwnAddressSeconds);
    return query.step();
}

// Only a window that started within the last WindowSeconds counts. An ended window reads as 0, as
// does a key never counted.
std::int64_t SignInThrottle::failures(const char* kind, const std::string& key, std::int64_t now) {
    auto query = m_db.prepare(
        "SELECT failures FROM signin_failures WHERE kind = ?1 AND key = ?2 AND window_start > ?3");
    query.bind(1, kind).bind(2, key).bind(3, now - WindowSeconds);
    return query.step() ? query.integer(0) : 0;
}

bool SignInThrottle::over(const Counts& counts, const std::string& operatorId,
                          const std::string& addressKey, std::int64_t now) {
    // Each count includes this check, so with OperatorLimit 5 the sixth check in a window (count
    // 6) is the first one held. ownAddress is queried only when the operator-wide count alone is
    // over.
    if (counts.address > AddressLimit || counts.operatorAtAddress > OperatorLimit)
        return true;
    return counts.operatorWide > OperatorLimit && !ownAddress(operatorId, addressKey, now);
}

bool SignInThrottle::holds(const std::string& operatorId, bool operatorKnown,
                           const std::string& address, std::int64_t now) {
    const std::string key = addressKey(address);
    Counts counts;
    // The +1 stands for this check, matching the count reserve would reach by adding it.
    counts.address = failures(AddressKind, key, now) + 1;
    if (operatorKnown) {
        counts.operatorWide = failures(OperatorKind, operatorId, now) + 1;
        counts.operatorAtAddress =
            failures(OperatorAtAddressKind, operatorAtAddressKey(operatorId, key), now) + 1;
    }
    return over(counts, operatorId, key, now);
}

// A window that has ended starts again at this failure. The upsert takes the row until the
// transaction ends, so checks counted at the same moment, on any instance, each get their own
// number.
std::int64_t SignInThrottle::countFailure(const char* kind, const std::string& key,
                                          std::int64_t now) {
    // Example with WindowSeconds 900: a row with window_start 1000 and failures 3, counted at now
    // 1500, becomes 4 and keeps 1000. Counted at now 2000 instead, 1000 is not above 1100, so it
    // restarts at 1 with window_start 2000.
    auto upsert = m_db.prepare(
        "INSERT INTO signin_failures(kind, key, failures, window_start) VALUES (?1, ?2, 1, ?3) "
        "ON CONFLICT(kind, key) DO UPDATE SET "
        "failures = CASE WHEN signin_failures.window_start > ?4 "
        "THEN signin_failures.failures + 1 ELSE 1 END, "
        "window_start = CASE WHEN signin_failures.window_start > ?4 "
        "THEN signin_failures.window_start ELSE ?3 END "
        "RETURNING failures");
    upsert.bind(1, kind).bind(2, key).bind(3, now).bind(4, now - WindowSeconds);
    upsert.step();
    const std::int64_t failures = upsert.integer(0);
    // The RETURNING row has been read. run() steps the statement to its end before the connection
    // is used for anything else.
    upsert.run();
    return failures;
}

// Failures are the only rows a stranger can add, so ended windows go whenever one is added.
// The counts are always taken in the same order, so two checks never wait for each other's rows
// crosswise.
SignInThrottle::Reservation SignInThrottle::reserve(const std::string& operatorId,
                                                    bool operatorKnown, const std::string& address,
                                                    bool vouched, std::int64_t now) {
    const std::string key = addressKey(address);
    Reservation reservation;
    Transaction tx(m_db);
    // The prune runs inside the transaction, so a held check's rollback undoes it together with
    // the counts.
    auto prune = m_db.prepare("DELETE FROM signin_failures WHERE window_start <= ?1");
    prune.bind(1, now - WindowSeconds).run();
    Counts counts;
    counts.address = countFailure(AddressKind, key, now);
    reservation.counted.emplace_back(AddressKind, key);
    if (operatorKnown) {
        const std::string atAddress = operatorAtAddressKey(operatorId, key);
        counts.operatorWide = countFailure(OperatorKind, operatorId, now);
        counts.operatorAtAddress = countFailure(OperatorAtAddressKind, atAddress, now);
        reservation.counted.emplace_back(OperatorKind, operatorId);
        reservation.counted.emplace_back(OperatorAtAddressKind, atAddress);
    }
    // A vouched check keeps its counts and is never held. An unvouched one over any limit returns
    // before commit, so the Transaction's destructor rolls back the prune and every increment made
    // above.
    if (!vouched && over(counts, operatorId, key, now)) {
        reservation.held = true;
        reservation.counted.clear();
        return reservation;  // rolled back: a held check counts nothing
    }
    tx.commit();
    return reservation;
}

void SignInThrottle::settleSuccess(const Reservation& reservation, const std::string& operatorId,
                                   const std::string& address, std::int64_t now) {
    Transaction tx(m_db);
    // Each reserved row loses one failure, never going below zero. A row already pruned is simply
    // not found.
    for (const auto& [kind, key] : reservation.counted) {
        auto takeBack = m_db.prepare(
            "UPDATE signin_failures SET failures = failures - 1 "
            "WHERE kind = ?1 AND key = ?2 AND failures > 0");
        takeBack.bind(1, kind).bind(2, key).run();
    }
    rememberOwnAddress(operatorId, address, now);
    tx.commit();
}

// At most one write a second for an operator who polls from the same address.
void SignInThrottle::rememberOwnAddress(const std::string& operatorId, const std::string& address,
                                        std::int64_t now) {
    auto prune = m_db.prepare("DELETE FROM signin_successes WHERE last_success <= ?1");
    prune.bind(1, now - OwnAddressSeconds).run();
    auto upsert = m_db.prepare(
        "INSERT INTO signin_successes(operator_id, address, last_success) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(operator_id, address) DO UPDATE SET last_success = ?3 "
        "WHERE signin_successes.last_success < ?3");
    // The address is stored under its addressKey, the form ownAddress looks it up by. The WHERE on
    // the update skips the write when last_success is not older than now.
    upsert.bind(1, operatorId).bind(2, addressKey(address)).bind(3, now).run();
}
