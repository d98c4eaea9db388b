#include "ChatStore.h"

#include <ctime>

#include "OperatorAdmin.h"
#include "PasswordHash.h"
#include "SessionIds.h"
#include "SignInThrottle.h"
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

// Loopback is this machine (the tests, the demo, a proxy that names no client), not one
// visitor: it has no cap on waiting visitors nor on a visitor's messages.
bool loopback(const std::string& ip) {
    return ip == "::1" || ip.rfind("127.", 0) == 0 || ip.rfind("::ffff:127.", 0) == 0;
}

std::int64_t now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// The schema of both back ends. Types are those both read the same way (BIGINT is a 64-bit
// integer in each); the two columns whose numbering differs are filled in from the dialect.
const char* const Schema = R"sql(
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
    started_at BIGINT NOT NULL,
    state TEXT NOT NULL,
    end_reason TEXT NOT NULL DEFAULT '',
    operator_id TEXT NOT NULL DEFAULT '',
    workstation TEXT NOT NULL DEFAULT '',
    ended_at BIGINT NOT NULL DEFAULT 0,
    visitor_seen_at BIGINT NOT NULL DEFAULT 0,
    arrival {arrival},
    address_key TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS sessions_by_state ON sessions(state);
CREATE INDEX IF NOT EXISTS sessions_by_email ON sessions(email_key);
CREATE INDEX IF NOT EXISTS sessions_by_operator ON sessions(operator_id, state);
CREATE TABLE IF NOT EXISTS messages (
    id {message_id},
    session_id TEXT NOT NULL REFERENCES sessions(id),
    author TEXT NOT NULL,
    talker TEXT NOT NULL,
    kind TEXT NOT NULL,
    body TEXT NOT NULL,
    sent_at BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS messages_by_session ON messages(session_id, id);
CREATE TABLE IF NOT EXISTS signins (
    token_hash TEXT PRIMARY KEY,
    operator_id TEXT NOT NULL,
    started_at BIGINT NOT NULL,
    seen_at BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS signins_by_operator ON signins(operator_id);
CREATE TABLE IF NOT EXISTS signin_failures (
    kind TEXT NOT NULL,
    key TEXT NOT NULL,
    failures BIGINT NOT NULL,
    window_start BIGINT NOT NULL,
    PRIMARY KEY (kind, key)
);
CREATE INDEX IF NOT EXISTS signin_failures_by_window ON signin_failures(window_start);
CREATE TABLE IF NOT EXISTS signin_successes (
    operator_id TEXT NOT NULL,
    address TEXT NOT NULL,
    last_success BIGINT NOT NULL,
    PRIMARY KEY (operator_id, address)
);
CREATE INDEX IF NOT EXISTS signin_successes_by_time ON signin_successes(last_success);
)sql";

std::string replaced(std::string text, const std::string& name, const std::string& value) {
    const auto at = text.find(name);
    return at == std::string::npos ? text : text.replace(at, name.size(), value);
}

std::string schemaFor(const SqlDialect& dialect) {
    return replaced(replaced(Schema, "{arrival}", dialect.arrivalColumn), "{message_id}",
                    dialect.messageId);
}

}  // namespace

ChatStore::ChatStore(const std::string& database) : m_pool(database) {
    createSchema();
    hashPlainPasswords();
}

void ChatStore::createSchema() {
    Connection db = m_pool.take();
    Transaction tx(*db);
    db->lockSchema();
    db->exec(schemaFor(db->dialect()));
    addVisitorSeenColumn(*db);
    addArrivalColumn(*db);
    addAddressKeyColumn(*db);
    OperatorAdmin::addColumns(*db);
    db->exec("CREATE INDEX IF NOT EXISTS sessions_by_arrival ON sessions(arrival)");
    db->exec("CREATE INDEX IF NOT EXISTS sessions_by_address ON sessions(address_key, state)");
    tx.commit();
}

// Databases of earlier versions have no such column. Their sessions count as seen at the
// upgrade, so the visitors waiting then get their full time.
void ChatStore::addVisitorSeenColumn(SqlConnection& db) {
    if (db.hasColumn("sessions", "visitor_seen_at"))
        return;
    db.exec("ALTER TABLE sessions ADD COLUMN visitor_seen_at BIGINT NOT NULL DEFAULT 0");
    auto seen = db.prepare("UPDATE sessions SET visitor_seen_at = ?1");
    seen.bind(1, now()).run();
}

// Only SQLite files of earlier versions lack it (every PostgreSQL database starts with it);
// there the row order was the arrival order.
void ChatStore::addArrivalColumn(SqlConnection& db) {
    if (db.hasColumn("sessions", "arrival"))
        return;
    db.exec(std::string("ALTER TABLE sessions ADD COLUMN arrival ") + db.dialect().arrivalColumn);
    db.exec("UPDATE sessions SET arrival = rowid");
}

// Sessions of earlier versions have no key; they count for no address, and the waiting among
// them end within minutes.
void ChatStore::addAddressKeyColumn(SqlConnection& db) {
    if (db.hasColumn("sessions", "address_key"))
        return;
    db.exec("ALTER TABLE sessions ADD COLUMN address_key TEXT NOT NULL DEFAULT ''");
}

// Databases of earlier versions hold the passwords as typed. Each becomes its hash, all in one
// transaction; a password another instance changed meanwhile is left as that one wrote it.
void ChatStore::hashPlainPasswords() {
    Connection db = m_pool.take();
    auto query =
        db->prepare("SELECT id, password FROM operators WHERE substr(password, 1, 7) <> '$argon2'");
    std::vector<std::pair<std::string, std::string>> plain;
    while (query.step())
        plain.emplace_back(query.text(0), query.text(1));
    if (plain.empty())
        return;
    std::vector<std::string> hashes;
    for (const auto& [id, password] : plain)
        hashes.push_back(PasswordHash::hash(password));
    db->wipeReplaced(true);
    Transaction tx(*db);
    for (size_t i = 0; i < plain.size(); ++i) {
        auto update =
            db->prepare("UPDATE operators SET password = ?2 WHERE id = ?1 AND password = ?3");
        update.bind(1, plain[i].first).bind(2, hashes[i]).bind(3, plain[i].second).run();
    }
    tx.commit();
    db->wipeReplaced(false);
}

void ChatStore::endAbandonedWaits(SqlConnection& db) {
    auto update = db.prepare(
        "UPDATE sessions SET state = ?1, end_reason = ?2, ended_at = ?3 "
        "WHERE state = ?4 AND visitor_seen_at < ?5");
    update.bind(1, SessionState::Ended).bind(2, EndReason::VisitorGone).bind(3, now());
    update.bind(4, SessionState::Waiting).bind(5, now() - VisitorGoneSeconds).run();
}

// At most one write a second per session, however often the page polls.
void ChatStore::recordVisit(SqlConnection& db, const std::string& sessionId) {
    auto update = db.prepare(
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
    Connection db = m_pool.take();
    Transaction tx(*db);
    const bool added = !operatorExists(*db, id);
    auto upsert = db->prepare(
        "INSERT INTO operators(id, password, name) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(id) DO UPDATE SET password = ?2, "
        "name = CASE WHEN ?4 THEN ?3 ELSE operators.name END");
    upsert.bind(1, id).bind(2, hash).bind(3, name.value_or(id));
    upsert.bind(4, std::int64_t{name.has_value()});
    upsert.run();
    if (newPassword) {
        auto signOut = db->prepare("DELETE FROM signins WHERE operator_id = ?1");
        signOut.bind(1, id).run();
    }
    tx.commit();
    m_verified.forget(id);
    return added;
}

std::optional<OperatorRecord> ChatStore::findOperator(const std::string& id) {
    Connection db = m_pool.take();
    auto query = db->prepare("SELECT id, name FROM operators WHERE id = ?1");
    query.bind(1, id);
    if (!query.step())
        return std::nullopt;
    return OperatorRecord{query.text(0), query.text(1)};
}

// A disabled operator has no password to check: every check refuses it as an unknown ID.
std::optional<std::string> ChatStore::storedPassword(const std::string& id) {
    Connection db = m_pool.take();
    auto query = db->prepare("SELECT password FROM operators WHERE id = ?1 AND enabled = 1");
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

// Argon2 runs without a connection held: it takes a tenth of a second, and other requests
// would wait for the connection meanwhile.
bool ChatStore::checkPassword(const std::string& id, const std::string& password) {
    const auto stored = storedPassword(id);
    return stored && passwordMatches(id, *stored, password);
}

namespace {

// Hashed once, when first needed; it matches no password anyone sends.
const std::string& standInHash() {
    static const std::string hash = PasswordHash::hash(SignIns::newToken());
    return hash;
}

}  // namespace

bool ChatStore::verifyOrPretend(const std::optional<std::string>& stored,
                                const std::string& password) {
    if (stored)
        return PasswordHash::verify(*stored, password);
    PasswordHash::verify(standInHash(), password);
    return false;
}

// A password this process verified before needs no reservation: it is right, so its check is
// no guess. Any other is counted as a failure before Argon2 runs and settled after.
PasswordCheck ChatStore::signIn(const std::string& id, const std::string& password,
                                const std::string& address, bool vouched) {
    const auto stored = storedPassword(id);
    const bool known = stored.has_value();
    if (!vouched) {
        Connection db = m_pool.take();
        if (SignInThrottle(*db).holds(id, known, address, now()))
            return {SignIn::Throttled, {}};
    }
    if (known && m_verified.contains(id, *stored, password)) {
        Connection db = m_pool.take();
        Transaction tx(*db);
        SignInThrottle(*db).rememberOwnAddress(id, address, now());
        tx.commit();
        return {SignIn::Accepted, *stored};
    }
    SignInThrottle::Reservation reservation;
    {
        Connection db = m_pool.take();
        reservation = SignInThrottle(*db).reserve(id, known, address, vouched, now());
    }
    if (reservation.held)
        return {SignIn::Throttled, {}};
    if (!verifyOrPretend(stored, password))
        return {SignIn::Refused, {}};
    m_verified.remember(id, *stored, password);
    Connection db = m_pool.take();
    SignInThrottle(*db).settleSuccess(reservation, id, address, now());
    return {SignIn::Accepted, *stored};
}

// The operator's row is taken first: a password change (saveOperator) then either ends this
// sign-in with the others, or comes first and leaves a hash that no longer matches.
std::optional<std::string> ChatStore::openSignIn(const std::string& operatorId,
                                                 const std::string& verifiedHash) {
    const std::string token = SignIns::newToken();
    Connection db = m_pool.take();
    endIdleSignIns(*db);
    Transaction tx(*db);
    auto current =
        db->prepare(std::string("SELECT 1 FROM operators WHERE id = ?1 AND password = ?2 "
                                "AND enabled = 1") +
                    db->dialect().forUpdate);
    current.bind(1, operatorId).bind(2, verifiedHash);
    if (!current.step())
        return std::nullopt;
    auto insert = db->prepare(
        "INSERT INTO signins(token_hash, operator_id, started_at, seen_at) "
        "VALUES (?1, ?2, ?3, ?3)");
    insert.bind(1, SignIns::hashOf(token)).bind(2, operatorId).bind(3, now()).run();
    auto last = db->prepare("UPDATE operators SET last_signin_at = ?2 WHERE id = ?1");
    last.bind(1, operatorId).bind(2, now()).run();
    tx.commit();
    return token;
}

void ChatStore::endSignIn(const std::string& token) {
    Connection db = m_pool.take();
    auto remove = db->prepare("DELETE FROM signins WHERE token_hash = ?1");
    remove.bind(1, SignIns::hashOf(token)).run();
}

std::optional<std::string> ChatStore::signedInOperator(const std::string& token) {
    const std::string hash = SignIns::hashOf(token);
    Connection db = m_pool.take();
    auto query = db->prepare(
        "SELECT s.operator_id, s.seen_at FROM signins s JOIN operators o ON o.id = s.operator_id "
        "WHERE s.token_hash = ?1 AND s.seen_at >= ?2 AND o.enabled = 1");
    query.bind(1, hash).bind(2, now() - SignInIdleSeconds);
    if (!query.step())
        return std::nullopt;
    const std::string operatorId = query.text(0);
    // Every poll uses the sign-in: a write a minute keeps it alive without a write a poll.
    if (query.integer(1) < now() - 60) {
        auto touch = db->prepare("UPDATE signins SET seen_at = ?2 WHERE token_hash = ?1");
        touch.bind(1, hash).bind(2, now()).run();
    }
    return operatorId;
}

void ChatStore::endIdleSignIns(SqlConnection& db) {
    auto remove = db.prepare("DELETE FROM signins WHERE seen_at < ?1");
    remove.bind(1, now() - SignInIdleSeconds).run();
}

bool ChatStore::operatorExists(SqlConnection& db, const std::string& id) {
    auto query = db.prepare("SELECT 1 FROM operators WHERE id = ?1");
    query.bind(1, id);
    return query.step();
}

// Takes the address's lock for the rest of the transaction: entries from one address then take
// turns, so the count holds on any instance.
bool ChatStore::addressFull(SqlConnection& db, const std::string& addressKey) {
    auto lock = db.prepare(db.dialect().lockText);
    lock.bind(1, "entry " + addressKey).run();
    auto waiting =
        db.prepare("SELECT count(*) FROM sessions WHERE address_key = ?1 AND state = ?2");
    waiting.bind(1, addressKey).bind(2, SessionState::Waiting);
    waiting.step();
    return waiting.integer(0) >= WaitingPerAddress;
}

// An ID another instance drew at the same moment makes the insert do nothing, and a new ID is
// drawn.
std::optional<std::string> ChatStore::openSession(const std::string& visitorName,
                                                  const std::string& email, const std::string& ip) {
    const std::string addressKey = SignInThrottle::addressKey(ip);
    Connection db = m_pool.take();
    endAbandonedWaits(*db);
    for (;;) {
        const std::string id = SessionIds::generate();
        Transaction tx(*db);
        if (!loopback(ip) && addressFull(*db, addressKey))
            return std::nullopt;
        auto insert = db->prepare(
            std::string("INSERT INTO sessions(id, visitor_name, email, email_key, ip, started_at, "
                        "state, visitor_seen_at, arrival, address_key) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?6, ") +
            db->dialect().nextArrival + ", ?8) ON CONFLICT(id) DO NOTHING");
        insert.bind(1, id).bind(2, visitorName).bind(3, email).bind(4, Utf8::caseKey(email));
        insert.bind(5, ip).bind(6, now()).bind(7, SessionState::Waiting).bind(8, addressKey);
        if (insert.run() == 1) {
            tx.commit();
            return id;
        }
    }
}

std::optional<SessionRecord> ChatStore::loadSession(SqlConnection& db, const std::string& id) {
    endAbandonedWaits(db);
    auto query =
        db.prepare(std::string("SELECT ") + SessionColumns + " FROM sessions WHERE id = ?1");
    query.bind(1, Utf8::upperAscii(id));
    if (!query.step())
        return std::nullopt;
    return readSession(query);
}

std::optional<SessionRecord> ChatStore::findSession(const std::string& id) {
    Connection db = m_pool.take();
    return loadSession(*db, id);
}

std::optional<SessionRecord> ChatStore::visitSession(const std::string& id) {
    Connection db = m_pool.take();
    const auto session = loadSession(*db, id);
    if (session && !session->ended())
        recordVisit(*db, session->id);
    return session;
}

std::optional<SessionRecord> ChatStore::longestWaiting() {
    Connection db = m_pool.take();
    endAbandonedWaits(*db);
    auto query = db->prepare(std::string("SELECT ") + SessionColumns +
                             " FROM sessions WHERE state = ?1 ORDER BY arrival LIMIT 1");
    query.bind(1, SessionState::Waiting);
    if (!query.step())
        return std::nullopt;
    return readSession(query);
}

WaitingQueue ChatStore::waitingQueue(int count) {
    Connection db = m_pool.take();
    endAbandonedWaits(*db);
    auto query = db->prepare(std::string("SELECT ") + SessionColumns +
                             " FROM sessions WHERE state = ?1 ORDER BY arrival LIMIT ?2");
    query.bind(1, SessionState::Waiting).bind(2, std::int64_t{count});
    WaitingQueue queue{readSessions(query), 0};
    auto total = db->prepare("SELECT count(*) FROM sessions WHERE state = ?1");
    total.bind(1, SessionState::Waiting);
    total.step();
    queue.total = total.integer(0);
    return queue;
}

std::vector<HistoryEntry> ChatStore::history(const std::string& email, std::int64_t offset,
                                             int count) {
    Connection db = m_pool.take();
    endAbandonedWaits(*db);
    auto query = db->prepare(
        "SELECT s.id, s.visitor_name, s.email, s.ip, s.started_at, s.state, s.end_reason, "
        "s.operator_id, s.workstation, s.ended_at, "
        "m.id, m.session_id, m.author, m.talker, m.kind, m.body, m.sent_at "
        "FROM sessions s LEFT JOIN messages m ON m.session_id = s.id "
        "WHERE s.email_key = ?1 ORDER BY s.arrival DESC, m.id LIMIT ?2 OFFSET ?3");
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

std::vector<MessageRecord> ChatStore::messages(const std::string& sessionId, std::int64_t afterId,
                                               int count) {
    Connection db = m_pool.take();
    auto query =
        db->prepare(std::string("SELECT ") + MessageColumns +
                    " FROM messages WHERE session_id = ?1 AND id > ?2 ORDER BY id LIMIT ?3");
    query.bind(1, Utf8::upperAscii(sessionId)).bind(2, afterId).bind(3, std::int64_t{count});
    return readMessages(query);
}

RecentMessages ChatStore::recentMessages(const std::string& sessionId, int count) {
    Connection db = m_pool.take();
    const std::string id = Utf8::upperAscii(sessionId);
    auto query = db->prepare(std::string("SELECT * FROM (SELECT ") + MessageColumns +
                             " FROM messages WHERE session_id = ?1 ORDER BY id DESC LIMIT ?2)"
                             " AS latest ORDER BY id");
    query.bind(1, id).bind(2, std::int64_t{count});
    RecentMessages recent{readMessages(query), 0};
    auto total = db->prepare("SELECT count(*) FROM messages WHERE session_id = ?1");
    total.bind(1, id);
    total.step();
    recent.earlier = total.integer(0) - static_cast<std::int64_t>(recent.messages.size());
    return recent;
}

// Call only inside a transaction that has already taken the session's row (a conditional UPDATE
// of it, or SELECT … FOR UPDATE): writers of one session then follow one another, so each
// message's id is drawn after the previous writer committed. Ids of one session thus rise in
// commit order, and a page that has read up to id N (after=N) never later meets a smaller new
// one, whichever instance stored it. Without the row, PostgreSQL could hand out ids 5 and 6 to
// two transactions and commit 6 first.
std::int64_t ChatStore::insertMessage(SqlConnection& db, const std::string& sessionId,
                                      const char* author, const std::string& talker,
                                      const char* kind, const std::string& text) {
    auto insert = db.prepare(
        "INSERT INTO messages(session_id, author, talker, kind, body, sent_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id");
    insert.bind(1, sessionId).bind(2, author).bind(3, talker).bind(4, kind).bind(5, text);
    insert.bind(6, now());
    insert.step();
    const std::int64_t id = insert.integer(0);
    insert.run();
    return id;
}

Outcome ChatStore::checkServedBy(SqlConnection& db, const std::optional<SessionRecord>& session,
                                 const std::string& operatorId) {
    if (!operatorExists(db, operatorId))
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

// The take is one conditional UPDATE: of two operators answering at once, on one instance or
// two, exactly one changes the row; the other changes nothing and is told who was first.
Outcome ChatStore::answer(const std::string& operatorId, const std::string& sessionId,
                          const std::string& talker, const std::string& workstation,
                          const std::string& welcome) {
    Connection db = m_pool.take();
    const auto session = loadSession(*db, sessionId);
    const Outcome check = checkServedBy(*db, session, operatorId);
    if (check == Outcome::Done)
        return Outcome::AlreadyYours;
    if (check != Outcome::NotServedByOperator)
        return check;
    Transaction tx(*db);
    auto take = db->prepare(
        "UPDATE sessions SET state = ?2, operator_id = ?3, workstation = ?4 "
        "WHERE id = ?1 AND state = ?5");
    take.bind(1, session->id).bind(2, SessionState::Served).bind(3, operatorId);
    take.bind(4, workstation).bind(5, SessionState::Waiting);
    if (take.run() != 1) {
        tx.commit();
        const Outcome later = checkServedBy(*db, loadSession(*db, sessionId), operatorId);
        return later == Outcome::Done ? Outcome::AlreadyYours : later;
    }
    if (!welcome.empty())
        insertMessage(*db, session->id, Author::Operator, talker, MessageKind::Welcome, welcome);
    tx.commit();
    return Outcome::Done;
}

Outcome ChatStore::postOperatorMessage(const std::string& operatorId, const std::string& sessionId,
                                       const std::string& talker, const std::string& text) {
    if (text.empty()) {
        Connection db = m_pool.take();
        const Outcome check = checkServedBy(*db, loadSession(*db, sessionId), operatorId);
        return check == Outcome::Done ? Outcome::EmptyText : check;
    }
    // A message after a hold carries the conversation on: no other step ends a hold.
    return setStateAndSay(operatorId, sessionId, SessionState::Served, talker, MessageKind::Chat,
                          text);
}

Outcome ChatStore::hold(const std::string& operatorId, const std::string& sessionId,
                        const std::string& talker, const std::string& text) {
    return setStateAndSay(operatorId, sessionId, SessionState::OnHold, talker, MessageKind::Hold,
                          text);
}

// The UPDATE holds only while the operator still serves the session, whatever another instance
// did since it was read; when it changes nothing, the session as it is now says why.
Outcome ChatStore::setStateAndSay(const std::string& operatorId, const std::string& sessionId,
                                  const char* state, const std::string& talker, const char* kind,
                                  const std::string& text) {
    Connection db = m_pool.take();
    const auto session = loadSession(*db, sessionId);
    const Outcome check = checkServedBy(*db, session, operatorId);
    if (check != Outcome::Done)
        return check;
    Transaction tx(*db);
    auto update = db->prepare(
        "UPDATE sessions SET state = ?2 WHERE id = ?1 AND operator_id = ?3 AND state IN (?4, ?5)");
    update.bind(1, session->id).bind(2, state).bind(3, operatorId);
    update.bind(4, SessionState::Served).bind(5, SessionState::OnHold);
    if (update.run() != 1) {
        tx.commit();
        return checkServedBy(*db, loadSession(*db, sessionId), operatorId);
    }
    if (!text.empty())
        insertMessage(*db, session->id, Author::Operator, talker, kind, text);
    tx.commit();
    return Outcome::Done;
}

Outcome ChatStore::endSession(const std::string& operatorId, const std::string& sessionId,
                              const std::string& talker, const std::string& workstation,
                              const std::string& text, const char* reason, const char* kind) {
    Connection db = m_pool.take();
    const auto session = loadSession(*db, sessionId);
    const Outcome check = checkServedBy(*db, session, operatorId);
    // A waiting visitor may be closed or turned away by any operator.
    if (check != Outcome::Done && check != Outcome::NotServedByOperator)
        return check;
    Transaction tx(*db);
    auto update = db->prepare(
        "UPDATE sessions SET operator_id = ?2, workstation = ?3, state = ?4, end_reason = ?5, "
        "ended_at = ?6 WHERE id = ?1 AND (state = ?7 OR (operator_id = ?2 AND state <> ?4))");
    update.bind(1, session->id).bind(2, operatorId).bind(3, workstation);
    update.bind(4, SessionState::Ended).bind(5, reason).bind(6, now());
    update.bind(7, SessionState::Waiting);
    if (update.run() != 1) {
        tx.commit();
        return checkServedBy(*db, loadSession(*db, sessionId), operatorId);
    }
    if (!text.empty())
        insertMessage(*db, session->id, Author::Operator, talker, kind, text);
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
    Connection db = m_pool.take();
    if (!operatorExists(*db, operatorId))
        return std::nullopt;
    auto update = db->prepare(
        "UPDATE sessions SET state = ?2, end_reason = ?3, ended_at = ?4 "
        "WHERE operator_id = ?1 AND state IN (?5, ?6)");
    update.bind(1, operatorId).bind(2, SessionState::Ended).bind(3, EndReason::ClosedWithAll);
    update.bind(4, now()).bind(5, SessionState::Served).bind(6, SessionState::OnHold);
    return static_cast<int>(update.run());
}

// Call only with the session's row held: messages written at the same moment are then counted
// one by one.
bool ChatStore::tooManyVisitorMessages(SqlConnection& db, const std::string& sessionId) {
    auto recent = db.prepare(
        "SELECT count(*) FROM messages WHERE session_id = ?1 AND author = ?2 AND sent_at > ?3");
    recent.bind(1, sessionId).bind(2, Author::Visitor).bind(3, now() - VisitorBurstSeconds);
    recent.step();
    return recent.integer(0) >= VisitorBurstMessages;
}

std::optional<std::int64_t> ChatStore::postVisitorMessage(const std::string& sessionId,
                                                          const std::string& text,
                                                          Outcome& outcome) {
    Connection db = m_pool.take();
    endAbandonedWaits(*db);
    Transaction tx(*db);
    auto take = db->prepare(std::string("SELECT ") + SessionColumns +
                            " FROM sessions WHERE id = ?1" + db->dialect().forUpdate);
    take.bind(1, Utf8::upperAscii(sessionId));
    if (!take.step()) {
        outcome = Outcome::UnknownSession;
        return std::nullopt;
    }
    const SessionRecord session = readSession(take);
    if (session.ended()) {
        outcome = Outcome::SessionEnded;
        return std::nullopt;
    }
    if (text.empty()) {
        outcome = Outcome::EmptyText;
        return std::nullopt;
    }
    if (!loopback(session.ip) && tooManyVisitorMessages(*db, session.id)) {
        outcome = Outcome::TooManyMessages;
        return std::nullopt;
    }
    recordVisit(*db, session.id);
    const std::int64_t id = insertMessage(*db, session.id, Author::Visitor, session.visitorName,
                                          MessageKind::Chat, text);
    tx.commit();
    outcome = Outcome::Done;
    return id;
}

Outcome ChatStore::leave(const std::string& sessionId) {
    Connection db = m_pool.take();
    const auto session = loadSession(*db, sessionId);
    if (!session)
        return Outcome::UnknownSession;
    if (session->ended())
        return Outcome::SessionEnded;
    auto update = db->prepare(
        "UPDATE sessions SET state = ?2, end_reason = ?3, ended_at = ?4 "
        "WHERE id = ?1 AND state <> ?2");
    update.bind(1, session->id).bind(2, SessionState::Ended).bind(3, EndReason::VisitorLeft);
    update.bind(4, now());
    return update.run() == 1 ? Outcome::Done : Outcome::SessionEnded;
}
