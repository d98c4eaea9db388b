#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Session states as stored; the session-state document shows "ATENDIDO" for
// an ended session and the state itself otherwise.
namespace SessionState {
inline constexpr const char* Waiting = "AGUARDANDO";
inline constexpr const char* Served = "EMATENDIMENTO";
inline constexpr const char* OnHold = "ESPERA";
inline constexpr const char* Ended = "ENCERRADO";
}  // namespace SessionState

// Why an ended session ended.
namespace EndReason {
inline constexpr const char* Closed = "FECHADO";
inline constexpr const char* TurnedAway = "NAOATENDIDO";
inline constexpr const char* ClosedWithAll = "FECHADO_TODAS";
inline constexpr const char* VisitorLeft = "SAIU";
// Waiting, and the visitor's page stopped asking (ChatStore::VisitorGoneSeconds).
inline constexpr const char* VisitorGone = "EXPIRADO";
}  // namespace EndReason

// Who wrote a message and what kind of message it is.
namespace Author {
inline constexpr const char* Operator = "ATENDENTE";
inline constexpr const char* Visitor = "INTERNAUTA";
}  // namespace Author

namespace MessageKind {
inline constexpr const char* Chat = "MENSAGEM";
inline constexpr const char* Welcome = "BOASVINDAS";
inline constexpr const char* Hold = "ESPERA";
inline constexpr const char* Closing = "ENCERRAMENTO";
inline constexpr const char* TurnAway = "NAOATENDIDO";
}  // namespace MessageKind

// The stored password hash stays inside the store.
struct OperatorRecord {
    std::string id;
    std::string name;
};

struct SessionRecord {
    std::string id;
    std::string visitorName;
    std::string email;
    std::string ip;
    std::int64_t startedAt = 0;  // seconds since the epoch
    std::string state;
    std::string endReason;
    std::string operatorId;
    std::string workstation;
    std::int64_t endedAt = 0;

    bool ended() const { return state == SessionState::Ended; }
    std::string sitSessao() const { return ended() ? "ATENDIDO" : state; }
};

struct MessageRecord {
    std::int64_t id = 0;
    std::string sessionId;
    std::string author;
    std::string talker;
    std::string kind;
    std::string text;
    std::int64_t sentAt = 0;
};

// The end of a conversation: its last messages, oldest first, and how many came before them.
struct RecentMessages {
    std::vector<MessageRecord> messages;
    std::int64_t earlier = 0;
};

// One line of a visitor's history: a message with its session, or a session without messages.
struct HistoryEntry {
    SessionRecord session;
    std::optional<MessageRecord> message;
};

// The head of the waiting queue: its first visitors in arrival order, and how many wait in all.
struct WaitingQueue {
    std::vector<SessionRecord> first;
    std::int64_t total = 0;
};

// Result of an action on a session.
enum class Outcome {
    Done,
    UnknownOperator,
    UnknownSession,
    SessionEnded,
    TakenByOther,
    NotServedByOperator,
    AlreadyYours,
    EmptyText,
    // The visitor wrote more messages in a short time than anyone types.
    TooManyMessages,
};

// Result of a password check.
enum class SignIn {
    Accepted,
    Refused,
    // Too many failures for the operator or the address: refused without a look at the password.
    Throttled,
};

// A password check and, when accepted, the stored hash the password was verified against: a
// sign-in is opened only while that hash is still the operator's.
struct PasswordCheck {
    SignIn verdict = SignIn::Refused;
    std::string verifiedHash;
};
