#include "ChatStore.h"

#include <ctime>

#include "PasswordHash.h"
#include "SessionIds.h"
#include "SignIns.h"
#include "Transaction.h"
#include "Utf8.h"

namespace {

const char* const SessionColumns =
    "id, visitor_name, email, ip, started_at, state, end_reason, operator_id, workstation, "
    "ended_at";

SessionRecord readSession(const Statement& row) {
    SessionRecord s;
    s.id = row.text(0);
    s.visitorName = row.text(1);
    s.email = row.text(2);
    s.ip = row.text(3);
    s.startedAt = row.integer(4);
    s.state = row.text(5);
    s.endReason = row.text(6);
    s.operatorId = row.text(7);
    s.workstation = row.text(8);
    s.endedAt = row.integer(9);
    return s;
}

const char* const MessageColumns = "id, session_id, author, talker, kind, body, sent_at";

std::vector<MessageRecord> readMessages(Statement& query) {
    std::vector<MessageRecord> list;
    while (query.step()) {
        list.push_back({query.integer(0), query.text(1), query.text(2), query.text(3),
                        query.text(4), query.text(5), query.integer(6)});
    }
    return list;
}

std::vector<SessionRecord> readSessions(Statement& query) {
    std::vector<SessionRecord> sessions;
    while (query.step())
        sessions.push_back(readSession(query));
    return sessions;
}

std::int64_t now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

ChatStore::ChatStore(const std::string& path) : m_db(path), m_throttle(m_db) {
    createSchema();
    hashPlainPasswords();
}

void ChatStore::createSchema() {
    m_db.exec(R"sql(
CREATE TABLE IF NOT EXISTS operators (
    id TEXT PRIMARY KEY,
    password TEXT NOT NULL,
    name TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS sessions (
    id TEXT PRIMARY KEY,
    visitor_name TEXT NOT NULL,
    email TEXT NOT NULL,
    email_key TEXT NOT NULL,
    ip TEXT NOT NULL,
    started_at INTEGER NOT NULL,
    state TEXT NOT NULL,
    end_reason TEXT NOT NULL DEFAULT '',
    operator_id TEXT NOT NULL DEFAULT '',
    workstation TEXT NOT NULL DEFAULT '',
    ended_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS sessions_by_state ON sessions(state);
CREATE INDEX IF NOT EXISTS sessions_by_email ON sessions(email_key);
CREATE INDEX IF NOT EXISTS sessions_by_operator ON sessions(operator_id, state);
CREATE TABLE IF NOT EXISTS messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL REFERENCES sessions(id),
    author TEXT NOT NULL,
    talker TEXT NOT NULL,
    kind TEXT NOT NULL,
    body TEXT NOT NULL,
    sent_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS messages_by_session ON messages(session_id, id);
CREATE TABLE IF NOT EXISTS signins (
    token_hash TEXT PRIMARY KEY,
    operator_id TEXT NOT NULL,
    started_at INTEGER NOT NULL,
    seen_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS signins_by_operator ON signins(operator_id);
)sql");
    addVisitorSeenColumn();
}

// Databases of earlier versions have no such column. Their sessions count as seen at the
// upgrade, so the visitors waiting then get their full time.
void ChatStore::addVisitorSeenColumn() {
    auto columns = m_db.prepare("SELECT 1 FROM pragma_table_info('sessions') WHERE name = ?1");
    columns.bind(1, "visitor_seen_at");
    if (columns.step())
        return;
    Transaction tx(m_db);
    m_db.exec("ALTER TABLE sessions ADD COLUMN visitor_seen_at INTEGER NOT NULL DEFAULT 0");
    auto seen = m_db.prepare("UPDATE sessions SET visitor_seen_at = ?1");
    seen.bind(1, now()).run();
    tx.commit();
}

// Databases of earlier versions hold the passwords as typed. Each becomes its hash, all in one
// transaction; a password another instance changed meanwhile is left as that one wrote it.
void ChatStore::hashPlainPasswords() {
    auto query = m_db.prepare(
        "SELECT id, password FROM operators WHERE substr(password, 1, 7) <> '$argon2'");
    std::vector<std::pair<std::string, std::string>> plain;
    while (query.step())
        plain.emplace_back(query.text(0), query.text(1));
    if (plain.empty())
        return;
    std::vector<std::string> hashes;
    for (const auto& [id, password] : plain)
        hashes.push_back(PasswordHash::hash(password));
    // secure_delete overwrites the old texts in the pages, and the checkpoint moves those pages
    // into the file at once, so no copy of a password stays in the file's free space.
    m_db.exec("PRAGMA secure_delete = ON");
    Transaction tx(m_db);
    for (size_t i = 0; i < plain.size(); ++i) {
        auto update =
            m_db.prepare("UPDATE operators SET password = ?2 WHERE id = ?1 AND password = ?3");
        update.bind(1, plain[i].first).bind(2, hashes[i]).bind(3, plain[i].second).run();
    }
    tx.commit();
    m_db.exec("PRAGMA secure_delete = OFF; PRAGMA wal_checkpoint(TRUNCATE)");
}

void ChatStore::endAbandonedWaits() {
    auto update = m_db.prepare(
        "UPDATE sessions SET state = ?1, end_reason = ?2, ended_at = ?3 "
        "WHERE state = ?4 AND visitor_seen_at < ?5");
    update.bind(1, SessionState::Ended).bind(2, EndReason::VisitorGone).bind(3, now());
    update.bind(4, SessionState::Waiting).bind(5, now() - VisitorGoneSeconds).run();
}

// At most one write a second per session, however often the page polls.
void ChatStore::recordVisit(const std::string& sessionId) {
    auto update = m_db.prepare(
        "UPDATE sessions SET visitor_seen_at = ?2 WHERE id = ?1 AND visitor_seen_at < ?2");
    update.bind(1, sessionId).bind(2, now()).run();
}

bool ChatStore::saveOperator(const std::string& id, const std::string& password,
                             const std::optional<std::string>& name) {
    const std::string hash = PasswordHash::hash(password);
    // A new password is the way to shut out whoever knew the old one: their sign-ins end with
    // it. The same password again (a script that adds its operators at every start) keeps them.
    const auto stored = storedPassword(id);
    const bool newPassword = stored && !PasswordHash::verify(*stored, password);
    std::lock_guard guard(m_lock);
    Transaction tx(m_db);
    const bool added = !operatorExists(id);
    auto upsert = m_db.prepare(
        "INSERT INTO operators(id, password, name) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(id) DO UPDATE SET password = ?2, "
        "name = CASE WHEN ?4 THEN ?3 ELSE name END");
    upsert.bind(1, id).bind(2, hash).bind(3, name.value_or(id));
    upsert.bind(4, std::int64_t{name.has_value()});
    upsert.run();
    if (newPassword) {
        auto signOut = m_db.prepare("DELETE FROM signins WHERE operator_id = ?1");
        signOut.bind(1, id).run();
    }
    tx.commit();
    m_verified.forget(id);
    return added;
}

std::optional<OperatorRecord> ChatStore::findOperator(const std::string& id) {
    std::lock_guard guard(m_lock);
    auto query = m_db.prepare("SELECT id, name FROM operators WHERE id = ?1");
    query.bind(1, id);
    if (!query.step())
        return std::nullopt;
    return OperatorRecord{query.text(0), query.text(1)};
}

std::optional<std::string> ChatStore::storedPassword(const std::string& id) {
    std::lock_guard guard(m_lock);
    auto query = m_db.prepare("SELECT password FROM operators WHERE id = ?1");
    query.bind(1, id);
    if (!query.step())
        return std::nullopt;
    return query.text(0);
}

bool ChatStore::passwordMatches(const std::string& id, const std::string& stored,
                                const std::string& password) {
    if (m_verified.contains(id, stored, password))
        return true;
    if (!PasswordHash::verify(stored, password))
        return false;
    m_verified.remember(id, stored, password);
    return true;
}

// Argon2 runs outside the store's lock: it takes a tenth of a second, and every other request
// would wait for it.
bool ChatStore::checkPassword(const std::string& id, const std::string& password) {
    const auto stored = storedPassword(id);
    return stored && passwordMatches(id, *stored, password);
}

SignIn ChatStore::signIn(const std::string& id, const std::string& password,
                         const std::string& address) {
    {
        std::lock_guard guard(m_lock);
        if (m_throttle.holds(id, address, now()))
            return SignIn::Throttled;
    }
    const auto stored = storedPassword(id);
    const bool right = stored && passwordMatches(id, *stored, password);
    std::lock_guard guard(m_lock);
    if (right)
        m_throttle.succeeded(id, address, now());
    else
        m_throttle.failed(id, stored.has_value(), address, now());
    return right ? SignIn::Accepted : SignIn::Refused;
}

std::string ChatStore::openSignIn(const std::string& operatorId) {
    const std::string token = SignIns::newToken();
    std::lock_guard guard(m_lock);
    endIdleSignIns();
    auto insert = m_db.prepare(
        "INSERT INTO signins(token_hash, operator_id, started_at, seen_at) VALUES (?1, ?2, ?3, ?3)");
    insert.bind(1, SignIns::hashOf(token)).bind(2, operatorId).bind(3, now()).run();
    return token;
}

std::optional<std::string> ChatStore::signedInOperator(const std::string& token) {
    const std::string hash = SignIns::hashOf(token);
    std::lock_guard guard(m_lock);
    auto query = m_db.prepare(
        "SELECT s.operator_id, s.seen_at FROM signins s JOIN operators o ON o.id = s.operator_id "
        "WHERE s.token_hash = ?1 AND s.seen_at >= ?2");
    query.bind(1, hash).bind(2, now() - SignInIdleSeconds);
    if (!query.step())
        return std::nullopt;
    const std::string operatorId = query.text(0);
    // Every poll uses the sign-in: a write a minute keeps it alive without a write a poll.
    if (query.integer(1) < now() - 60) {
        auto touch = m_db.prepare("UPDATE signins SET seen_at = ?2 WHERE token_hash = ?1");
        touch.bind(1, hash).bind(2, now()).run();
    }
    return operatorId;
}

void ChatStore::endIdleSignIns() {
    auto remove = m_db.prepare("DELETE FROM signins WHERE seen_at < ?1");
    remove.bind(1, now() - SignInIdleSeconds).run();
}

bool ChatStore::operatorExists(const std::string& id) {
    auto query = m_db.prepare("SELECT 1 FROM operators WHERE id = ?1");
    query.bind(1, id);
    return query.step();
}

std::string ChatStore::openSession(const std::string& visitorName, const std::string& email,
                                   const std::string& ip) {
    std::lock_guard guard(m_lock);
    for (;;) {
        const std::string id = SessionIds::generate();
        if (loadSession(id))
            continue;
        auto insert = m_db.prepare(
            "INSERT INTO sessions(id, visitor_name, email, email_key, ip, started_at, state, "
            "visitor_seen_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?6)");
        insert.bind(1, id).bind(2, visitorName).bind(3, email).bind(4, Utf8::caseKey(email));
        insert.bind(5, ip).bind(6, now()).bind(7, SessionState::Waiting);
        insert.run();
        return id;
    }
}

std::optional<SessionRecord> ChatStore::loadSession(const std::string& id) {
    endAbandonedWaits();
    auto query =
        m_db.prepare(std::string("SELECT ") + SessionColumns + " FROM sessions WHERE id = ?1");
    query.bind(1, Utf8::upperAscii(id));
    if (!query.step())
        return std::nullopt;
    return readSession(query);
}

std::optional<SessionRecord> ChatStore::findSession(const std::string& id) {
    std::lock_guard guard(m_lock);
    return loadSession(id);
}

std::optional<SessionRecord> ChatStore::visitSession(const std::string& id) {
    std::lock_guard guard(m_lock);
    const auto session = loadSession(id);
    if (session && !session->ended())
        recordVisit(session->id);
    return session;
}

std::optional<SessionRecord> ChatStore::longestWaiting() {
    std::lock_guard guard(m_lock);
    endAbandonedWaits();
    auto query = m_db.prepare(std::string("SELECT ") + SessionColumns +
                              " FROM sessions WHERE state = ?1 ORDER BY rowid LIMIT 1");
    query.bind(1, SessionState::Waiting);
    if (!query.step())
        return std::nullopt;
    return readSession(query);
}

WaitingQueue ChatStore::waitingQueue(int count) {
    std::lock_guard guard(m_lock);
    endAbandonedWaits();
    auto query = m_db.prepare(std::string("SELECT ") + SessionColumns +
                              " FROM sessions WHERE state = ?1 ORDER BY rowid LIMIT ?2");
    query.bind(1, SessionState::Waiting).bind(2, std::int64_t{count});
    WaitingQueue queue{readSessions(query), 0};
    auto total = m_db.prepare("SELECT count(*) FROM sessions WHERE state = ?1");
    total.bind(1, SessionState::Waiting);
    total.step();
    queue.total = total.integer(0);
    return queue;
}

std::vector<HistoryEntry> ChatStore::history(const std::string& email, std::int64_t offset,
                                             int count) {
    std::lock_guard guard(m_lock);
    endAbandonedWaits();
    auto query = m_db.prepare(
        "SELECT s.id, s.visitor_name, s.email, s.ip, s.started_at, s.state, s.end_reason, "
        "s.operator_id, s.workstation, s.ended_at, "
        "m.id, m.session_id, m.author, m.talker, m.kind, m.body, m.sent_at "
        "FROM sessions s LEFT JOIN messages m ON m.session_id = s.id "
        "WHERE s.email_key = ?1 ORDER BY s.rowid DESC, m.id LIMIT ?2 OFFSET ?3");
    query.bind(1, Utf8::caseKey(email)).bind(2, std::int64_t{count}).bind(3, offset);
    std::vector<HistoryEntry> entries;
    while (query.step()) {
        HistoryEntry entry{readSession(query), std::nullopt};
        if (query.integer(10) != 0) {
            entry.message = MessageRecord{query.integer(10), query.text(11), query.text(12),
                                          query.text(13), query.text(14), query.text(15),
                                          query.integer(16)};
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<MessageRecord> ChatStore::messages(const std::string& sessionId, std::int64_t afterId) {
    std::lock_guard guard(m_lock);
    auto query = m_db.prepare(std::string("SELECT ") + MessageColumns +
                              " FROM messages WHERE session_id = ?1 AND id > ?2 ORDER BY id");
    query.bind(1, Utf8::upperAscii(sessionId)).bind(2, afterId);
    return readMessages(query);
}

RecentMessages ChatStore::recentMessages(const std::string& sessionId, int count) {
    std::lock_guard guard(m_lock);
    const std::string id = Utf8::upperAscii(sessionId);
    auto query = m_db.prepare(std::string("SELECT * FROM (SELECT ") + MessageColumns +
                              " FROM messages WHERE session_id = ?1 ORDER BY id DESC LIMIT ?2)"
                              " ORDER BY id");
    query.bind(1, id).bind(2, std::int64_t{count});
    RecentMessages recent{readMessages(query), 0};
    auto total = m_db.prepare("SELECT count(*) FROM messages WHERE session_id = ?1");
    total.bind(1, id);
    total.step();
    recent.earlier = total.integer(0) - static_cast<std::int64_t>(recent.messages.size());
    return recent;
}

std::int64_t ChatStore::insertMessage(const std::string& sessionId, const char* author,
                                      const std::string& talker, const char* kind,
                                      const std::string& text) {
    auto insert = m_db.prepare(
        "INSERT INTO messages(session_id, author, talker, kind, body, sent_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, sessionId).bind(2, author).bind(3, talker).bind(4, kind).bind(5, text);
    insert.bind(6, now());
    insert.run();
    return m_db.lastInsertId();
}

Outcome ChatStore::checkServedBy(const std::optional<SessionRecord>& session,
                                 const std::string& operatorId) {
    if (!operatorExists(operatorId))
        return Outcome::UnknownOperator;
    if (!session)
        return Outcome::UnknownSession;
    if (session->ended())
        return Outcome::SessionEnded;
    if (session->state == SessionState::Waiting)
        return Outcome::NotServedByOperator;
    if (session->operatorId != operatorId)
        return Outcome::TakenByOther;
    return Outcome::Done;
}

Outcome ChatStore::answer(const std::string& operatorId, const std::string& sessionId,
                          const std::string& talker, const std::string& workstation,
                          const std::string& welcome) {
    std::lock_guard guard(m_lock);
    const auto session = loadSession(sessionId);
    const Outcome check = checkServedBy(session, operatorId);
    if (check == Outcome::Done)
        return Outcome::AlreadyYours;
    if (check != Outcome::NotServedByOperator)
        return check;
    Transaction tx(m_db);
    auto update = m_db.prepare(
        "UPDATE sessions SET state = ?2, operator_id = ?3, workstation = ?4 WHERE id = ?1");
    update.bind(1, session->id).bind(2, SessionState::Served).bind(3, operatorId);
    update.bind(4, workstation).run();
    if (!welcome.empty())
        insertMessage(session->id, Author::Operator, talker, MessageKind::Welcome, welcome);
    tx.commit();
    return Outcome::Done;
}

Outcome ChatStore::postOperatorMessage(const std::string& operatorId, const std::string& sessionId,
                                       const std::string& talker, const std::string& text) {
    std::lock_guard guard(m_lock);
    const auto session = loadSession(sessionId);
    const Outcome check = checkServedBy(session, operatorId);
    if (check != Outcome::Done)
        return check;
    if (text.empty())
        return Outcome::EmptyText;
    // A message after a hold carries the conversation on: no other step ends a hold.
    setStateAndSay(session->id, SessionState::Served, talker, MessageKind::Chat, text);
    return Outcome::Done;
}

Outcome ChatStore::hold(const std::string& operatorId, const std::string& sessionId,
                        const std::string& talker, const std::string& text) {
    std::lock_guard guard(m_lock);
    const auto session = loadSession(sessionId);
    const Outcome check = checkServedBy(session, operatorId);
    if (check != Outcome::Done)
        return check;
    setStateAndSay(session->id, SessionState::OnHold, talker, MessageKind::Hold, text);
    return Outcome::Done;
}

void ChatStore::setStateAndSay(const std::string& sessionId, const char* state,
                               const std::string& talker, const char* kind,
                               const std::string& text) {
    Transaction tx(m_db);
    auto update = m_db.prepare("UPDATE sessions SET state = ?2 WHERE id = ?1");
    update.bind(1, sessionId).bind(2, state).run();
    if (!text.empty())
        insertMessage(sessionId, Author::Operator, talker, kind, text);
    tx.commit();
}

void ChatStore::markEnded(const std::string& sessionId, const char* reason) {
    auto update = m_db.prepare(
        "UPDATE sessions SET state = ?2, end_reason = ?3, ended_at = ?4 WHERE id = ?1");
    update.bind(1, sessionId).bind(2, SessionState::Ended).bind(3, reason).bind(4, now());
    update.run();
}

Outcome ChatStore::endSession(const std::string& operatorId, const std::string& sessionId,
                              const std::string& talker, const std::string& workstation,
                              const std::string& text, const char* reason, const char* kind) {
    std::lock_guard guard(m_lock);
    const auto session = loadSession(sessionId);
    const Outcome check = checkServedBy(session, operatorId);
    // A waiting visitor may be closed or turned away by any operator.
    if (check != Outcome::Done && check != Outcome::NotServedByOperator)
        return check;
    Transaction tx(m_db);
    auto update =
        m_db.prepare("UPDATE sessions SET operator_id = ?2, workstation = ?3 WHERE id = ?1");
    update.bind(1, session->id).bind(2, operatorId).bind(3, workstation).run();
    markEnded(session->id, reason);
    if (!text.empty())
        insertMessage(session->id, Author::Operator, talker, kind, text);
    tx.commit();
    return Outcome::Done;
}

Outcome ChatStore::close(const std::string& operatorId, const std::string& sessionId,
                         const std::string& talker, const std::string& workstation,
                         const std::string& text) {
    return endSession(operatorId, sessionId, talker, workstation, text, EndReason::Closed,
                      MessageKind::Closing);
}

Outcome ChatStore::turnAway(const std::string& operatorId, const std::string& sessionId,
                            const std::string& talker, const std::string& workstation,
                            const std::string& text) {
    return endSession(operatorId, sessionId, talker, workstation, text, EndReason::TurnedAway,
                      MessageKind::TurnAway);
}

std::optional<int> ChatStore::closeAll(const std::string& operatorId) {
    std::lock_guard guard(m_lock);
    if (!operatorExists(operatorId))
        return std::nullopt;
    auto update = m_db.prepare(
        "UPDATE sessions SET state = ?2, end_reason = ?3, ended_at = ?4 "
        "WHERE operator_id = ?1 AND state IN (?5, ?6)");
    update.bind(1, operatorId).bind(2, SessionState::Ended).bind(3, EndReason::ClosedWithAll);
    update.bind(4, now()).bind(5, SessionState::Served).bind(6, SessionState::OnHold);
    update.run();
    return static_cast<int>(m_db.changes());
}

std::optional<std::int64_t> ChatStore::postVisitorMessage(const std::string& sessionId,
                                                          const std::string& text,
                                                          Outcome& outcome) {
    std::lock_guard guard(m_lock);
    const auto session = loadSession(sessionId);
    if (!session) {
        outcome = Outcome::UnknownSession;
        return std::nullopt;
    }
    if (session->ended()) {
        outcome = Outcome::SessionEnded;
        return std::nullopt;
    }
    if (text.empty()) {
        outcome = Outcome::EmptyText;
        return std::nullopt;
    }
    outcome = Outcome::Done;
    recordVisit(session->id);
    return insertMessage(session->id, Author::Visitor, session->visitorName, MessageKind::Chat,
                         text);
}

Outcome ChatStore::leave(const std::string& sessionId) {
    std::lock_guard guard(m_lock);
    const auto session = loadSession(sessionId);
    if (!session)
        return Outcome::UnknownSession;
    if (session->ended())
        return Outcome::SessionEnded;
    markEnded(session->id, EndReason::VisitorLeft);
    return Outcome::Done;
}
