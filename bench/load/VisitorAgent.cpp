/*
 * Drives one visitor through the public /tellumo/visitante pages with its own LoadClient, and logs
 * each message and its fate in the shared MessageLedger. run() loops until the StopSignal fires.
 * Without a session it calls enter(), retrying every poll interval; with one it sleeps until the
 * earlier of the next poll and the next message, then calls poll() and write(). write() calls
 * leave() once messagesPerVisit messages are sent. An emptied m_session sends the loop back to
 * enter().
 */
#include "VisitorAgent.h"

#include <algorithm>

namespace {

// The value of the last `"key":` in a JSON text, as written (numbers and strings without quotes).
std::string lastValue(const std::string& json, const std::string& key) {
    // Because the quotes are part of the marker, only that exact key matches. rfind takes the last
    // one, so for [{"id":5},{"id":9}] the result is "9".
    const std::string marker = "\"" + key + "\":";
    const size_t at = json.rfind(marker);
    if (at == std::string::npos)
        return {};
    size_t start = at + marker.size();
    const bool quoted = start < json.size() && json[start] == '"';
    // A quoted value ends at the next quote; an unquoted one ends at the next comma or closing
    // brace.
    start += quoted;
    const size_t end = json.find_first_of(quoted ? "\"" : ",}", start);
    return end == std::string::npos ? std::string() : json.substr(start, end - start);
}

}  // namespace

VisitorAgent::VisitorAgent(int index, int port, const LoadSettings& settings, MessageLedger& ledger,
                           StopSignal& stop, const std::atomic<LoadPhase>& phase)
    : m_index(index),
      m_settings(settings),
      m_ledger(ledger),
      m_stop(stop),
      m_client(port, settings, phase) {}

// Visitors arrive spread over one message interval, then keep their own schedule.
void VisitorAgent::run() {
    // Visitor i starts i/visitors of the way into one message interval: with 10 s and 500
    // visitors, visitor 50 starts after 1 s.
    const auto spread = m_settings.visitorMessageEvery * m_index / std::max(1, m_settings.visitors);
    if (!m_stop.waitUntil(Clock::now() + spread))
        return;
    while (!m_stop.stopped()) {
        if (m_session.empty()) {
            enter();
            // A failed entry waits one poll interval before the next try, and a stop during that
            // wait ends the agent.
            if (m_session.empty() && !m_stop.waitUntil(Clock::now() + m_settings.visitorPollEvery))
                return;
            continue;
        }
        if (!m_stop.waitUntil(std::min(m_nextMessage, m_nextPoll)))
            return;
        // Both can fall due on one wake. Poll goes first and may end the session, in which case
        // the write is skipped.
        if (Clock::now() >= m_nextPoll)
            poll();
        if (!m_session.empty() && Clock::now() >= m_nextMessage)
            write();
    }
}

void VisitorAgent::enter() {
    const std::string name = "Visitante " + std::to_string(m_index);
    const LoadReply reply = m_client.post(
        RequestKind::Enter, "/tellumo/visitante/entrar",
        {{"NOME", name}, {"EMAIL", "v" + std::to_string(m_index) + "@carga.example"}});
    // The session id comes from the last "sessao" key of a 200 reply; any other status leaves the
    // visitor outside.
    const std::string session = reply.status == 200 ? lastValue(reply.body, "sessao") : "";
    if (session.empty())
        return;
    m_ledger.openedSession(session);
    m_session = session;
    // Resets the poll cursor left by the previous session.
    m_lastSeen = "0";
    m_sent = 0;
    m_nextMessage = Clock::now() + m_settings.visitorMessageEvery;
    m_nextPoll = Clock::now() + m_settings.visitorPollEvery;
}

void VisitorAgent::poll() {
    // The schedule advances before the request, so a slow poll does not push the next one further;
    // missed slots are dropped rather than made up.
    m_nextPoll = std::max(m_nextPoll + m_settings.visitorPollEvery, Clock::now());
    const LoadReply reply =
        m_client.get(RequestKind::VisitorPoll,
                     "/tellumo/visitante/conversa?" +
                         LoadClient::query({{"ID_SESSAO", m_session}, {"DESDE", m_lastSeen}}));
    if (reply.status != 200)
        return;
    // The last id in the reply becomes the next poll's DESDE; a reply without one keeps the
    // cursor.
    const std::string last = lastValue(reply.body, "id");
    if (!last.empty())
        m_lastSeen = last;
    if (reply.contains("\"estado\":\"ENCERRADO\""))
        m_session.clear();
}

void VisitorAgent::write() {
    m_nextMessage = std::max(m_nextMessage + m_settings.visitorMessageEvery, Clock::now());
    // The visit ends at the slot after the last message: with messagesPerVisit 3, slots 1–3 send
    // and slot 4 leaves.
    if (m_sent >= m_settings.messagesPerVisit) {
        leave();
        return;
    }
    const LoadReply reply = say(RequestKind::VisitorMessage);
    // Counted whatever the reply, so a refused message still brings the leave nearer.
    ++m_sent;
    // Ended by the operator meanwhile.
    if (reply.status == 409)
        m_session.clear();
}

// A page left open after leaving sends one more message: it must be refused and not stored.
void VisitorAgent::leave() {
    const LoadReply reply =
        m_client.post(RequestKind::Leave, "/tellumo/visitante/sair", {{"ID_SESSAO", m_session}});
    // The late message is sent only after a successful leave, so it is sent against a session that
    // is closed.
    if (reply.status == 200)
        say(RequestKind::LateMessage);
    // Cleared even when leaving failed, so the next loop enters as a new visitor.
    m_session.clear();
}

LoadReply VisitorAgent::say(RequestKind kind) {
    // m_sequence runs across all of this visitor's sessions, so a text such as "v12.7 …" is never
    // repeated by this visitor.
    const std::string number = std::to_string(++m_sequence);
    const std::string text =
        "v" + std::to_string(m_index) + "." + number + " Bom dia, é sobre o pedido nº " + number;
    const LoadReply reply = m_client.post(kind, "/tellumo/visitante/mensagem",
                                          {{"ID_SESSAO", m_session}, {"MSG", text}});
    // The message counts as acknowledged when the reply carries an object with an id.
    m_ledger.sent(m_session, text, MessageLedger::fateOf(reply.status, reply.contains("{\"id\":")));
    return reply;
}
