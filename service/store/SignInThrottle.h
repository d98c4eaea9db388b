#pragma once

#include <cstdint>
#include <string>

class SqlConnection;

// Counts failed password checks per operator and per address in the database, so every
// instance of the service on one database sees the same counts, and a restart forgets none.
// It works on the connection the store hands it for one sign-in; the tables are the store's.
class SignInThrottle {
public:
    // A counting window starts at the first failure and lasts this long; while a count is over
    // its limit every check is refused unseen until the window ends.
    static constexpr std::int64_t WindowSeconds = 15 * 60;
    // An operator mistypes a few times; five wrong passwords in a quarter of an hour is someone
    // guessing. At that pace an ID withstands 480 guesses a day.
    static constexpr std::int64_t OperatorLimit = 5;
    // One address may serve a whole office of operators behind one router, so it gets more
    // room than one operator; it still stops one address from trying many IDs.
    static constexpr std::int64_t AddressLimit = 20;
    // An address that signed in as an operator this recently is the operator's own: a guesser
    // elsewhere must not lock the operator out by failing on purpose.
    static constexpr std::int64_t TrustedSeconds = 12 * 60 * 60;

    explicit SignInThrottle(SqlConnection& db) : m_db(db) {}

    // Whether a check must be refused without looking at the password.
    bool holds(const std::string& operatorId, const std::string& address, std::int64_t now);
    // operatorKnown: only IDs that exist are counted; a guessed ID has no one to protect, and
    // counting every one would let a spray of IDs fill the table.
    void failed(const std::string& operatorId, bool operatorKnown, const std::string& address,
                std::int64_t now);
    void succeeded(const std::string& operatorId, const std::string& address, std::int64_t now);

    // The key an address is counted under: an IPv4 address itself; for IPv6 its /64 network,
    // since one subscriber commonly holds a whole /64 and could otherwise draw a fresh address
    // for every guess.
    static std::string addressKey(const std::string& address);

private:
    std::int64_t failures(const char* kind, const std::string& key, std::int64_t now);
    void countFailure(const char* kind, const std::string& key, std::int64_t now);
    bool trusted(const std::string& operatorId, const std::string& addressKey, std::int64_t now);

    SqlConnection& m_db;
};
