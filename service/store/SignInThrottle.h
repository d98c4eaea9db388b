#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SqlConnection;

// Counts failed password checks per operator, per address, and per operator from one address
// in the database, so every instance of the service on one database sees the same counts, and a
// restart forgets none. It works on the connection the store hands it for one sign-in; the
// tables are the store's.
//
// A check is counted as failed before its password is verified (reserve), and the failure is
// taken back once the password proved right (settle): checks made at the same moment each see
// the others, so no number of simultaneous guesses gets more verifications than the limits.
class SignInThrottle {
public:
    // A counting window starts at the first failure and lasts this long; while a count is over
    // its limit every check is refused unseen until the window ends.
    static constexpr std::int64_t WindowSeconds = 15 * 60;
    // An operator mistypes a few times; five wrong passwords in a quarter of an hour is someone
    // guessing. At that pace an ID withstands 480 guesses a day from anywhere but its own
    // addresses, and as many from each of those.
    static constexpr std::int64_t OperatorLimit = 5;
    // One address may serve a whole office of operators behind one router, so it gets more
    // room than one operator; it still stops one address from trying many IDs.
    static constexpr std::int64_t AddressLimit = 20;
    // An address that signed in as an operator this recently is one of the operator's own: the
    // failures from elsewhere do not hold it, only its own failures for that operator do.
    static constexpr std::int64_t OwnAddressSeconds = 12 * 60 * 60;

    // What a check reserved: the counts it added, to be taken back when its password is right.
    struct Reservation {
        bool held = false;
        std::vector<std::pair<const char*, std::string>> counted;
    };

    explicit SignInThrottle(SqlConnection& db) : m_db(db) {}

    // Whether a check would be held now, without counting it: enough for a password this
    // process already verified, whose check cannot be a guess.
    bool holds(const std::string& operatorId, bool operatorKnown, const std::string& address,
               std::int64_t now);

    // Counts the check as a failure, in one transaction, unless a count is already at its limit:
    // then the check is held and nothing is counted. operatorKnown: only IDs that exist get
    // counts of their own; a guessed ID has no one to protect, and counting every one would let
    // a spray of IDs fill the table. vouched: the request carries a live sign-in of this
    // operator, which only a correct password could have opened; it is counted, never held.
    Reservation reserve(const std::string& operatorId, bool operatorKnown,
                        const std::string& address, bool vouched, std::int64_t now);
    // The password was right: its reserved failure is taken back (failures of other checks stay
    // counted), and the address becomes one of the operator's own.
    void settleSuccess(const Reservation& reservation, const std::string& operatorId,
                       const std::string& address, std::int64_t now);
    // A right password: the address is one of the operator's own from now on.
    void rememberOwnAddress(const std::string& operatorId, const std::string& address,
                            std::int64_t now);

    // The key an address is counted under: an IPv4 address itself; for IPv6 its /64 network,
    // since one subscriber commonly holds a whole /64 and could otherwise draw a fresh address
    // for every guess.
    static std::string addressKey(const std::string& address);

private:
    // The failures counted against one check, this check's own included.
    struct Counts {
        std::int64_t address = 0;
        std::int64_t operatorWide = 0;
        std::int64_t operatorAtAddress = 0;
    };
    // The rule, in one place: any count over its limit holds the check, but the operator's
    // count only holds addresses that are not the operator's own.
    bool over(const Counts& counts, const std::string& operatorId, const std::string& addressKey,
              std::int64_t now);
    std::int64_t failures(const char* kind, const std::string& key, std::int64_t now);
    std::int64_t countFailure(const char* kind, const std::string& key, std::int64_t now);
    bool ownAddress(const std::string& operatorId, const std::string& addressKey, std::int64_t now);

    SqlConnection& m_db;
};
