#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ChatRecords.h"
#include "Database.h"
#include "SignInThrottle.h"
#include "VerifiedPasswords.h"

// Operators, sessions and messages in one SQLite file. Every call takes the
// store's lock, so requests on many threads see and make whole changes only.
class ChatStore {
public:
    // A waiting session whose visitor has asked nothing for this long ends by itself
    // (EndReason::VisitorGone): its page polls every 2 s while open, so two minutes of silence
    // means the visitor has gone, and a gone visitor must not hold the queue for the others.
    static constexpr std::int64_t VisitorGoneSeconds = 120;
    // A sign-in unused for this long ends. The console polls every six seconds, so only a
    // console that stopped (or a copied cookie left lying) meets it.
    static constexpr std::int64_t SignInIdleSeconds = 12 * 60 * 60;

    explicit ChatStore(const std::string& path);

    // Adds the operator, or changes the password (and the name when one is given); true when
    // the operator is new. The password is stored as its hash.
    bool saveOperator(const std::string& id, const std::string& password,
                      const std::optional<std::string>& name);
    std::optional<OperatorRecord> findOperator(const std::string& id);
    // Whether the password is the operator's, without counting anything.
    bool checkPassword(const std::string& id, const std::string& password);
    // A sign-in from outside: the password is checked unless the operator or the address has
    // failed too often lately (SignInThrottle), and the outcome is counted.
    SignIn signIn(const std::string& id, const std::string& password, const std::string& address);

    // Sign-in sessions of the operators' web views: an accepted sign-in opens one and answers
    // its token; the token answers its operator while the sign-in is alive. Kept in the
    // database, so a restart of the service keeps operators signed in.
    std::string openSignIn(const std::string& operatorId);
    std::optional<std::string> signedInOperator(const std::string& token);

    // Session IDs are upper case letters and digits; lookups fold case.
    std::string openSession(const std::string& visitorName, const std::string& email,
                            const std::string& ip);
    std::optional<SessionRecord> findSession(const std::string& id);
    // The session as its visitor asks about it: the visit keeps a waiting session alive.
    std::optional<SessionRecord> visitSession(const std::string& id);
    std::optional<SessionRecord> longestWaiting();
    // The first `count` waiting sessions, oldest first, and the number of all.
    WaitingQueue waitingQueue(int count);
    std::vector<MessageRecord> messages(const std::string& sessionId, std::int64_t afterId = 0);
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

private:
    void createSchema();
    void addVisitorSeenColumn();
    void endIdleSignIns();
    void hashPlainPasswords();
    std::optional<std::string> storedPassword(const std::string& id);
    // Argon2 is slow on purpose; a password already verified against the same stored hash is
    // recognised by its digest instead.
    bool passwordMatches(const std::string& id, const std::string& stored,
                         const std::string& password);
    // Ends the waiting sessions whose visitor has gone. Run before every look at sessions, so
    // none is ever seen waiting after its time.
    void endAbandonedWaits();
    void recordVisit(const std::string& sessionId);
    bool operatorExists(const std::string& id);
    std::optional<SessionRecord> loadSession(const std::string& id);
    std::int64_t insertMessage(const std::string& sessionId, const char* author,
                               const std::string& talker, const char* kind,
                               const std::string& text);
    Outcome checkServedBy(const std::optional<SessionRecord>& session,
                          const std::string& operatorId);
    Outcome endSession(const std::string& operatorId, const std::string& sessionId,
                       const std::string& talker, const std::string& workstation,
                       const std::string& text, const char* reason, const char* kind);
    void markEnded(const std::string& sessionId, const char* reason);
    // One transaction: the session's new state and, when `text` is not empty, the operator's
    // message of that kind.
    void setStateAndSay(const std::string& sessionId, const char* state, const std::string& talker,
                        const char* kind, const std::string& text);

    std::mutex m_lock;
    Database m_db;
    SignInThrottle m_throttle;
    VerifiedPasswords m_verified;
};
