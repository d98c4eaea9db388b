#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ChatRecords.h"
#include "ConnectionPool.h"
#include "VerifiedPasswords.h"

// Operators, sessions and messages, in a SQLite file or a PostgreSQL database (the SQL of each
// in its connection, the rules here once). Every call takes a connection of its own and makes
// whole changes only; nothing another instance on the same database needs stays in this process,
// and every change that races with another (two operators answering one visitor) is decided by
// one conditional statement in the database.
class ChatStore {
public:
    // A waiting session whose visitor has asked nothing for this long ends by itself
    // (EndReason::VisitorGone): its page polls every 2 s while open, so two minutes of silence
    // means the visitor has gone, and a gone visitor must not hold the queue for the others.
    static constexpr std::int64_t VisitorGoneSeconds = 120;
    // A sign-in unused for this long ends. The console polls every six seconds, so only a
    // console that stopped (or a copied cookie left lying) meets it.
    static constexpr std::int64_t SignInIdleSeconds = 12 * 60 * 60;
    // Waiting visitors from one address (an IPv6 /64): an office or a family behind one router
    // seldom has more waiting at once, and one address can no longer fill the twenty places of
    // the operator's list, so a visitor from elsewhere is always among those shown. Loopback
    // (this machine) is not capped.
    static constexpr std::int64_t WaitingPerAddress = 5;
    // A visitor's messages within VisitorBurstSeconds: more than anyone types, yet a page that
    // floods the conversation stores at most this many a minute. Loopback is not limited.
    static constexpr std::int64_t VisitorBurstMessages = 20;
    static constexpr std::int64_t VisitorBurstSeconds = 60;

    // A file path for SQLite, a postgresql:// (or postgres://) URI for PostgreSQL.
    explicit ChatStore(const std::string& database);

    // Adds the operator, or changes the password (and the name when one is given); true when
    // the operator is new. The password is stored as its hash.
    bool saveOperator(const std::string& id, const std::string& password,
                      const std::optional<std::string>& name);
    std::optional<OperatorRecord> findOperator(const std::string& id);
    // Whether the password is the operator's, without counting anything.
    bool checkPassword(const std::string& id, const std::string& password);
    // A sign-in from outside: the password is checked unless the operator or the address has
    // failed too often lately (SignInThrottle), and the outcome is counted. vouched: the request
    // carries a live sign-in of this operator (never held, still counted). An unknown ID costs
    // the same hash as a wrong password, so the time of the answer does not tell IDs apart.
    PasswordCheck signIn(const std::string& id, const std::string& password,
                         const std::string& address, bool vouched);

    // Sign-in sessions of the operators' web views: an accepted sign-in opens one and answers
    // its token; the token answers its operator while the sign-in is alive. Kept in the
    // database, so a restart of the service keeps operators signed in. None is opened when the
    // operator's password changed since it was verified against `verifiedHash`.
    std::optional<std::string> openSignIn(const std::string& operatorId,
                                          const std::string& verifiedHash);
    std::optional<std::string> signedInOperator(const std::string& token);
    // A sign-in that sent a wrong password is no longer trusted to be its operator's.
    void endSignIn(const std::string& token);

    // Session IDs are upper case letters and digits; lookups fold case.
    // Nothing when WaitingPerAddress visitors from the same address already wait.
    std::optional<std::string> openSession(const std::string& visitorName, const std::string& email,
                                           const std::string& ip);
    std::optional<SessionRecord> findSession(const std::string& id);
    // The session as its visitor asks about it: the visit keeps a waiting session alive.
    std::optional<SessionRecord> visitSession(const std::string& id);
    std::optional<SessionRecord> longestWaiting();
    // The first `count` waiting sessions, oldest first, and the number of all.
    WaitingQueue waitingQueue(int count);
    // At most `count` messages after `afterId`, oldest first.
    std::vector<MessageRecord> messages(const std::string& sessionId, std::int64_t afterId,
                                        int count);
    RecentMessages recentMessages(const std::string& sessionId, int count);
    // The visitor's conversations, newest first, each with its messages oldest first, as one
    // list of entries; `count` entries from `offset`.
    std::vector<HistoryEntry> history(const std::string& email, std::int64_t offset, int count);

    Outcome answer(const std::string& operatorId, const std::string& sessionId,
                   const std::string& talker, const std::string& workstation,
                   const std::string& welcome);
    Outcome postOperatorMessage(const std::string& operatorId, const std::string& sessionId,
                                const std::string& talker, const std::string& text);
    Outcome hold(const std::string& operatorId, const std::string& sessionId,
                 const std::string& talker, const std::string& text);
    Outcome close(const std::string& operatorId, const std::string& sessionId,
                  const std::string& talker, const std::string& workstation,
                  const std::string& text);
    Outcome turnAway(const std::string& operatorId, const std::string& sessionId,
                     const std::string& talker, const std::string& workstation,
                     const std::string& text);
    // Ends every session the operator serves or holds; answers how many.
    std::optional<int> closeAll(const std::string& operatorId);

    // Visitor side.
    std::optional<std::int64_t> postVisitorMessage(const std::string& sessionId,
                                                   const std::string& text, Outcome& outcome);
    Outcome leave(const std::string& sessionId);

    // The store's connections, for the concerns kept in files of their own (health, figures).
    ConnectionPool& pool() { return m_pool; }

private:
    using Connection = ConnectionPool::Lease;

    void createSchema();
    void addVisitorSeenColumn(SqlConnection& db);
    void addArrivalColumn(SqlConnection& db);
    void addAddressKeyColumn(SqlConnection& db);
    void hashPlainPasswords();
    static void endIdleSignIns(SqlConnection& db);
    std::optional<std::string> storedPassword(const std::string& id);
    // Argon2 is slow on purpose; a password already verified against the same stored hash is
    // recognised by its digest instead.
    bool passwordMatches(const std::string& id, const std::string& stored,
                         const std::string& password);
    // The full verification, against a stand-in hash when the ID is unknown.
    static bool verifyOrPretend(const std::optional<std::string>& stored,
                                const std::string& password);
    // Ends the waiting sessions whose visitor has gone. Run before every look at sessions, so
    // none is ever seen waiting after its time.
    static void endAbandonedWaits(SqlConnection& db);
    static void recordVisit(SqlConnection& db, const std::string& sessionId);
    static bool tooManyVisitorMessages(SqlConnection& db, const std::string& sessionId);
    // Whether WaitingPerAddress visitors from this address already wait.
    static bool addressFull(SqlConnection& db, const std::string& addressKey);
    static bool operatorExists(SqlConnection& db, const std::string& id);
    static std::optional<SessionRecord> loadSession(SqlConnection& db, const std::string& id);
    static std::int64_t insertMessage(SqlConnection& db, const std::string& sessionId,
                                      const char* author, const std::string& talker,
                                      const char* kind, const std::string& text);
    static Outcome checkServedBy(SqlConnection& db, const std::optional<SessionRecord>& session,
                                 const std::string& operatorId);
    Outcome endSession(const std::string& operatorId, const std::string& sessionId,
                       const std::string& talker, const std::string& workstation,
                       const std::string& text, const char* reason, const char* kind);
    // One transaction: the session's new state and, when `text` is not empty, the operator's
    // message of that kind; only while the operator still serves it.
    Outcome setStateAndSay(const std::string& operatorId, const std::string& sessionId,
                           const char* state, const std::string& talker, const char* kind,
                           const std::string& text);

    ConnectionPool m_pool;
    VerifiedPasswords m_verified;
};
