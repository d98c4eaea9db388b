/*
 * Drives one operator console against the service's h_*.asp pages through its own LoadClient, and
 * records each message it writes in the shared MessageLedger with the fate read from the reply.
 * run() staggers the sign-in, then calls tick() on a fixed schedule until the StopSignal fires.
 * tick() reads the guest record and list, passes one held session to attend() in turn, and answers
 * the waiting visitor through answer(). attend() drops a session that is no longer EMATENDIMENTO;
 * otherwise it calls write(), or close() once operatorMessagesPerSession messages have gone out.
 */
#include "OperatorAgent.h"

#include <algorithm>
#include <chrono>

namespace {

// Returns the text between the first <name> and the next </name> after it, so
// <IDSessao>42</IDSessao> gives "42". It returns empty when either tag is missing, which means a
// missing element and an empty one look the same.
std::string element(const std::string& xml, const std::string& name) {
    const std::string open = "<" + name + ">";
    const size_t start = xml.find(open);
    if (start == std::string::npos)
        return {};
    const size_t end = xml.find("</" + name + ">", start);
    return end == std::string::npos ? std::string()
                                    : xml.substr(start + open.size(), end - start - open.size());
}

// The ledger's verdict needs both the HTTP status and whether the body holds the page's own
// success text, because a 200 alone can carry a refusal.
MessageLedger::Fate fateOf(const LoadReply& reply, const char* successText) {
    return MessageLedger::fateOf(reply.status, reply.contains(successText));
}

}  // namespace

OperatorAgent::OperatorAgent(int index, int port, const LoadSettings& settings,
                             MessageLedger& ledger, StopSignal& stop,
                             const std::atomic<LoadPhase>& phase)
    : m_index(index),
      m_settings(settings),
      m_ledger(ledger),
      m_stop(stop),
      m_client(port, settings, phase) {}

// Operator numbers start at 100: index 0 signs in as "100" and index 7 as "107".
std::string OperatorAgent::id(int index) {
    return std::to_string(100 + index);
}

std::string OperatorAgent::password(int index) {
    return "senha" + std::to_string(index);
}

std::string OperatorAgent::name(int index) {
    return "Atendente " + std::to_string(index);
}

// Ticks keep their schedule; a console that falls behind polls again at once. The operators
// sign in one after another, SignInSpacing apart, as consoles opened through a morning do: the
// service counts a sign-in as a failure until its password proved right, and fifty at one
// instant from one address, waiting for their hashes on two cores, would be held as more than
// twenty failures in flight.
void OperatorAgent::run() {
    constexpr auto SignInSpacing = std::chrono::milliseconds(100);
    const auto start = std::chrono::steady_clock::now();
    // Operator i signs in i × 100 ms after start; a stop during that wait ends the agent before it
    // sends any request.
    if (!m_stop.waitUntil(start + SignInSpacing * m_index))
        return;
    // The sign-in reply is not checked; every later poll sends the credentials again.
    m_client.page(RequestKind::SignIn, "h_login.asp",
                  {{"id_zadedu", id(m_index)}, {"pass_zadedu", password(m_index)}});
    const auto tick = m_settings.operatorTick;
    // Ticks are spread over one period by index: with a 1 s tick and 50 operators, operator 10
    // ticks at start + 200 ms, then +1.2 s, and so on. The max keeps zero operators from dividing
    // by zero.
    auto next = start + tick * m_index / std::max(1, m_settings.operators);
    // Whole periods that passed during the sign-in wait are skipped, so the first tick keeps this
    // operator's slot instead of firing at once.
    while (next < std::chrono::steady_clock::now())
        next += tick;
    while (m_stop.waitUntil(next)) {
        this->tick();
        // Missed ticks are not made up: after a slow tick the max lets at most one immediate tick
        // follow.
        next = std::max(next + tick, std::chrono::steady_clock::now());
    }
}

void OperatorAgent::tick() {
    const FormValues credentials = {{"ID_ZADEDU", id(m_index)}, {"PASS_ZADEDU", password(m_index)}};
    const LoadReply guest =
        m_client.page(RequestKind::GuestRecord, "h_getguestxml.asp", credentials);
    m_client.page(RequestKind::GuestList, "h_getguest.asp", credentials);
    // Only one held session is attended per tick, taken in turn: with three sessions, turns 0, 1,
    // 2, 3 visit sessions 0, 1, 2, 0. The modulo keeps the index in range when sessions are
    // erased, though the rotation then shifts.
    if (!m_served.empty())
        attend(m_served[m_turn++ % m_served.size()]);
    // The waiting visitor comes from the guest record fetched above, and it is answered only while
    // fewer than sessionsPerOperator sessions are held.
    const std::string waiting = element(guest.body, "IDSessao");
    if (!waiting.empty() && m_served.size() < static_cast<size_t>(m_settings.sessionsPerOperator))
        answer(waiting);
}

void OperatorAgent::answer(const std::string& sessionId) {
    const std::string text = nextText("Olá, em que posso ajudar?");
    const LoadReply reply = m_client.page(RequestKind::Answer, "h_putmsg.asp",
                                          {{"ID_ZADEDU", id(m_index)},
                                           {"ID_SESSAO", sessionId},
                                           {"MSG_CHAT", text},
                                           {"TALKER_CHAT", "Atendente"},
                                           {"ESTACAO_SESSAO", "01"},
                                           {"DIRETIVA", "ATENDER"}});
    // "Você já atende esta sessão" is a 200 too, but stores nothing.
    const MessageLedger::Fate fate = fateOf(reply, "Atendimento iniciado.");
    // The answer is recorded with its fate whatever the outcome, but only an acknowledged answer
    // makes the session this console's own.
    m_ledger.sent(sessionId, text, fate);
    if (fate == MessageLedger::Fate::Acknowledged)
        m_served.push_back({sessionId, 0});
}

void OperatorAgent::attend(Served& session) {
    m_client.page(RequestKind::Conversation, "h_getmsg.asp",
                  {{"ID_ZADEDU", id(m_index)}, {"ID_SESSAO", session.sessionId}});
    const LoadReply state = m_client.page(RequestKind::SessionState, "h_getsessao.asp",
                                          {{"ID_SESSAO", session.sessionId}});
    // With status 0 the session is kept and nothing is written this turn; it is tried again on a
    // later turn.
    if (state.status == 0)
        return;
    // Any other state, or a missing SitSessao, ends this console's hold on the session.
    if (element(state.body, "SitSessao") != "EMATENDIMENTO") {
        // The id is copied first because session refers into m_served, and erase_if shifts
        // m_served's elements.
        const std::string ended = session.sessionId;
        std::erase_if(m_served, [&](const Served& s) { return s.sessionId == ended; });
        return;
    }
    // The answer's greeting is not counted here. With a limit of 3, three turns write messages and
    // the fourth turn closes.
    if (session.sent >= m_settings.operatorMessagesPerSession)
        close(session);
    else
        write(session);
}

void OperatorAgent::write(Served& session) {
    const std::string text = nextText("Certo, já verifico o seu pedido.");
    const LoadReply reply = m_client.page(RequestKind::OperatorMessage, "h_putmsg.asp",
                                          {{"ID_ZADEDU", id(m_index)},
                                           {"ID_SESSAO", session.sessionId},
                                           {"MSG_CHAT", text},
                                           {"TALKER_CHAT", "Atendente"}});
    m_ledger.sent(session.sessionId, text, fateOf(reply, "Mensagem enviada."));
    // sent counts attempts, not acknowledgements, so a refused write still brings the close
    // nearer.
    ++session.sent;
}

void OperatorAgent::close(Served& session) {
    const std::string text = nextText("Obrigado pelo contato, até logo.");
    // The id is copied for the same reason as in attend(): erasing from m_served may move what
    // session refers to.
    const std::string sessionId = session.sessionId;
    const LoadReply reply = m_client.page(RequestKind::Close, "h_putmsg.asp",
                                          {{"ID_ZADEDU", id(m_index)},
                                           {"ID_SESSAO", sessionId},
                                           {"MSG_CHAT", text},
                                           {"TALKER_CHAT", "Atendente"},
                                           {"ESTACAO_SESSAO", "01"},
                                           {"DIRETIVA", "FECHAR"},
                                           {"SESSOES", "ATUAL"}});
    m_ledger.sent(sessionId, text, fateOf(reply, "Atendimento encerrado."));
    // With status 0 the session stays held, so the close is tried again on a later turn.
    if (reply.status != 0)
        std::erase_if(m_served, [&](const Served& s) { return s.sessionId == sessionId; });
}

// Unique across the run: the operator's number and its own count come first.
std::string OperatorAgent::nextText(const char* words) {
    // Operator 3's fifth text reads "o3.5 Certo, já verifico o seu pedido.".
    return "o" + std::to_string(m_index) + "." + std::to_string(++m_sequence) + " " + words;
}
