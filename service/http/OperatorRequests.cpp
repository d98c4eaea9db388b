/*
 * Answers the operator console's requests and the history page. install binds each path to a
 * member handler through one of two wrappers: addPage answers failures as HTML notices, and
 * addRecord answers them with a fixed empty XML document. Both wrappers decode and length-check
 * the form values before the handler runs, and turn any std::exception the handler throws into a
 * reply, so handlers may throw. Handlers that act for an operator first call signedInOperator,
 * which writes its own refusal. State changes go through ChatStore, and their Outcome becomes a
 * status through statusOf and a page through replyOutcome.
 */
#include "OperatorRequests.h"

#include <regex>

#include "ClientAddress.h"
#include "OperatorPages.h"
#include "Reply.h"
#include "RequestInput.h"
#include "ServiceLog.h"
#include "ServiceMetrics.h"
#include "SignInCookie.h"

namespace {

// httplib matches routes as regular expressions, so each dot is escaped; unescaped, "/h_login.asp"
// would also match "/h_loginxasp".
std::string pattern(const std::string& path) {
    return std::regex_replace(path, std::regex("\\."), "\\.");
}

// A missing key reads as an empty string, so callers that must tell absent from empty (DIRETIVA,
// SIT_SESSAO, PAGINA) ask in.has first.
std::string value(const FormValues& in, const char* key) {
    return in.get(key).value_or(std::string());
}

// The conversation page is polled every few seconds: a visitor who writes thousands of
// messages must not make every poll carry them all. The history page has them all.
constexpr int ConversationPageMessages = 50;

// Messages (and conversations without any) on one page of the history: a visitor with years of
// conversations gets pages of a size the history window shows at once.
constexpr int HistoryPageEntries = 200;

// PAGINA: a page number from 1; absent means the first page.
std::optional<std::int64_t> pageNumber(const FormValues& in) {
    // Only an absent PAGINA means page 1; a present but empty one is refused below.
    if (!in.has("PAGINA"))
        return 1;
    const std::string text = value(in, "PAGINA");
    // Nine digits at most keeps std::stoll from overflowing, and keeps the history offset inside
    // 64 bits: 999,999,999 pages of 200 entries is under 2e11.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    // Signs, spaces and any other characters are refused here, since std::stoll itself would
    // accept leading whitespace or a sign.
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    const std::int64_t number = std::stoll(text);
    // All zeros, such as "0" or "000", parse to 0 and are refused.
    return number >= 1 ? std::optional<std::int64_t>(number) : std::nullopt;
}

// The visitor list is loaded every polling cycle into a view that shows one or two visitors at
// a time, and the operator takes them in arrival order: twenty is more than anyone reads there,
// and keeps the page and its rendering the same size whether twenty or thousands wait (the
// store counts the others without reading them). The page says how many more wait.
constexpr int VisitorListShown = 20;

// AlreadyYours is a success like Done; the refusals that depend on the conversation's state all
// share 409.
int statusOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::Done:
        case Outcome::AlreadyYours:
            return 200;
        case Outcome::UnknownOperator:
            return 403;
        case Outcome::UnknownSession:
            return 404;
        case Outcome::EmptyText:
            return 400;
        case Outcome::TooManyMessages:
            return 429;
        case Outcome::SessionEnded:
        case Outcome::TakenByOther:
        case Outcome::NotServedByOperator:
            return 409;
    }
    // Reached only by a value that no case names; each listed case returns inside the switch.
    return 500;
}

void showNotice(httplib::Response& res, int status, const std::string& text) {
    Reply::html(res, status, OperatorPages::notice("Tellumo", text));
}

// Texts used by signedInOperator and conversation; the first two tell a missing sign-in apart from
// a request that names another operator.
const char* const NotSignedInText =
    "O atendente não está conectado neste console (a entrada não foi feita ou expirou). "
    "Use \"Conectar\" para entrar de novo.";
const char* const OtherOperatorText =
    "Este pedido é de outro atendente, não do que está conectado neste console.";
const char* const OtherOperatorsSessionText = "Esta conversa é de outro atendente.";

}  // namespace

void OperatorRequests::addPage(httplib::Server& server, const std::string& path,
                               PageHandler handler) {
    // The lambda keeps this and the member pointer, so the object must outlive the server's
    // handling; an input error, such as a MSG_CHAT of 4,001 characters, becomes a 400 notice
    // carrying the decoder's text.
    server.Get(pattern(path), [this, handler](const httplib::Request& req, httplib::Response& res) {
        const FormValues in = RequestInput::read(req);
        if (!in.ok()) {
            showNotice(res, 400, "Pedido inválido: " + in.error + ".");
            return;
        }
        try {
            (this->*handler)(in, req, res);
        } catch (const std::exception& e) {
            // Only std::exception is caught; the log gets method, path and message, and the client
            // only the generic text.
            ServiceLog::internalError(req, e.what());
            showNotice(res, 500, InternalErrorText);
        }
    });
}

// XML requests answer an empty document whatever goes wrong, so a reader
// never meets another shape.
void OperatorRequests::addRecord(httplib::Server& server, const std::string& path,
                                 PageHandler handler, const std::string& emptyDocument) {
    server.Get(pattern(path),
               [this, handler, emptyDocument](const httplib::Request& req, httplib::Response& res) {
                   const FormValues in = RequestInput::read(req);
                   if (!in.ok()) {
                       // A malformed request gets the same empty document as a thrown exception,
                       // with 400 here and 500 below, so the reader sees one shape.
                       Reply::xml(res, 400, emptyDocument);
                       return;
                   }
                   try {
                       (this->*handler)(in, req, res);
                   } catch (const std::exception& e) {
                       ServiceLog::internalError(req, e.what());
                       Reply::xml(res, 500, emptyDocument);
                   }
               });
}

void OperatorRequests::install(httplib::Server& server) {
    // BasePath is copied into a std::string so the route paths below can be concatenated.
    const std::string base = BasePath;
    // The empty guest record is built once and copied into each record route that needs it; the
    // session-state route gets its own empty document.
    const std::string noGuest = OperatorPages::guestRecord(std::nullopt);
    addPage(server, base, &OperatorRequests::documentation);
    // Both the bare base path and the one with a trailing slash show the documentation.
    addPage(server, base + "/", &OperatorRequests::documentation);
    addPage(server, base + "/h_login.asp", &OperatorRequests::login);
    addRecord(server, base + "/h_loginxml.asp", &OperatorRequests::loginRecord, noGuest);
    addPage(server, base + "/h_getguest.asp", &OperatorRequests::guestList);
    addRecord(server, base + "/h_getguestxml.asp", &OperatorRequests::guestRecord, noGuest);
    addPage(server, base + "/h_getmsg.asp", &OperatorRequests::conversation);
    addRecord(server, base + "/h_getsessao.asp", &OperatorRequests::sessionState,
              OperatorPages::sessionState(std::nullopt));
    addPage(server, base + "/h_putmsg.asp", &OperatorRequests::putMessage);
    // The history page lies outside BasePath but is wrapped like the other pages.
    addPage(server, HistoryPath, &OperatorRequests::history);
}

void OperatorRequests::documentation(const FormValues&, const httplib::Request&,
                                     httplib::Response& res) {
    Reply::html(
        res, 200,
        OperatorPages::page("Tellumo",
                            "<h1>Serviço de atendimento Tellumo</h1>\n"
                            "<p>Este é o endereço do serviço usado pelo console do atendente. "
                            "Os internautas entram pela <a href=\"/\">página inicial</a>.</p>"));
}

// The console's web views send the sign-in cookie with the password: a live sign-in of the
// same operator vouches for the request, so failures from its address (a neighbour behind the
// same router guessing) cannot hold it. A wrong password from such a request means the cookie is
// in other hands than the password, and its sign-in ends.
PasswordCheck OperatorRequests::signIn(const FormValues& in, const httplib::Request& req,
                                       const char* idKey, const char* passwordKey) {
    // Without both keys no check is made and nothing is counted; the default PasswordCheck is
    // returned.
    if (!in.has(idKey) || !in.has(passwordKey))
        return {};
    const std::string id = value(in, idKey);
    const auto token = SignInCookie::token(req);
    // The cookie vouches only when its sign-in belongs to the very id the request names; another
    // operator's cookie leaves the check unvouched.
    const bool vouched = token && m_store.signedInOperator(*token) == id;
    const PasswordCheck check =
        m_store.signIn(id, value(in, passwordKey), ClientAddress::of(req, m_behindProxy), vouched);
    // Counting happens here, so refused and throttled checks show in the metrics whichever handler
    // asked.
    ServiceMetrics::process().countSignIn(check.verdict);
    // Only a vouched request ends the sign-in; an unvouched wrong password leaves existing
    // sign-ins alone.
    if (vouched && check.verdict == SignIn::Refused)
        m_store.endSignIn(*token);
    return check;
}

void OperatorRequests::login(const FormValues& in, const httplib::Request& req,
                             httplib::Response& res) {
    const PasswordCheck check = signIn(in, req, "id_zadedu", "pass_zadedu");
    // An accepted password whose operator cannot be found, or a sign-in the store does not open,
    // falls through to the refusal page.
    const auto op = check.verdict == SignIn::Accepted ? m_store.findOperator(value(in, "id_zadedu"))
                                                      : std::nullopt;
    // openSignIn receives the hash the check verified, not the password.
    const auto token = op ? m_store.openSignIn(op->id, check.verifiedHash) : std::nullopt;
    if (token) {
        // Secure is added only when the proxy reports https, so a plain-http setup still gets a
        // cookie the browser returns.
        res.set_header("Set-Cookie",
                       SignInCookie::header(*token, SignInCookie::cameThroughTls(req)));
        Reply::html(res, 200, OperatorPages::loginWelcome(*op));
    } else {
        // A refusal still answers 200; the page only tells throttling apart from other refusals.
        Reply::html(res, 200, OperatorPages::loginRefused(check.verdict == SignIn::Throttled));
    }
}

std::optional<std::string> OperatorRequests::signedInOperator(const FormValues& in,
                                                              const char* idKey,
                                                              const httplib::Request& req,
                                                              httplib::Response& res) {
    const auto token = SignInCookie::token(req);
    // A missing or malformed cookie and a token the store no longer knows all end in the same 403.
    const auto operatorId = token ? m_store.signedInOperator(*token) : std::nullopt;
    if (!operatorId) {
        showNotice(res, 403, NotSignedInText);
        return std::nullopt;
    }
    // The named id must equal the cookie's operator exactly; an absent id reads as an empty
    // string.
    if (value(in, idKey) != *operatorId) {
        showNotice(res, 403, OtherOperatorText);
        return std::nullopt;
    }
    return operatorId;
}

void OperatorRequests::loginRecord(const FormValues& in, const httplib::Request& req,
                                   httplib::Response& res) {
    // No cookie is opened here; the XML carries the longest-waiting visitor only on an accepted
    // password, and the empty record otherwise.
    const bool known = signIn(in, req, "id_zadedu", "pass_zadedu").verdict == SignIn::Accepted;
    Reply::xml(res, 200,
               OperatorPages::guestRecord(known ? m_store.longestWaiting() : std::nullopt));
}

void OperatorRequests::guestRecord(const FormValues& in, const httplib::Request& req,
                                   httplib::Response& res) {
    // The same as loginRecord, with the upper-case keys this request uses.
    const bool known = signIn(in, req, "ID_ZADEDU", "PASS_ZADEDU").verdict == SignIn::Accepted;
    Reply::xml(res, 200,
               OperatorPages::guestRecord(known ? m_store.longestWaiting() : std::nullopt));
}

void OperatorRequests::guestList(const FormValues& in, const httplib::Request& req,
                                 httplib::Response& res) {
    // The cookie check runs first and writes its own 403, so a request without a live sign-in
    // triggers no password check.
    if (!signedInOperator(in, "ID_ZADEDU", req, res))
        return;
    // The password is checked again on every poll; the cookie alone does not show the list.
    const SignIn result = signIn(in, req, "ID_ZADEDU", "PASS_ZADEDU").verdict;
    if (result != SignIn::Accepted) {
        showNotice(res, 403, OperatorPages::refusalText(result == SignIn::Throttled));
        return;
    }
    // At most VisitorListShown visitors are read; the store counts the rest.
    Reply::html(res, 200, OperatorPages::guestList(m_store.waitingQueue(VisitorListShown)));
}

void OperatorRequests::conversation(const FormValues& in, const httplib::Request& req,
                                    httplib::Response& res) {
    const auto operatorId = signedInOperator(in, "ID_ZADEDU", req, res);
    if (!operatorId)
        return;
    const std::string id = value(in, "ID_SESSAO");
    // Naming no session is a normal state of the console, answered with 200 and an empty page.
    if (id.empty()) {
        Reply::html(res, 200,
                    OperatorPages::page("Conversa",
                                        "<p class=\"vazio\">Nenhuma conversa em andamento.</p>"));
        return;
    }
    const auto session = m_store.findSession(id);
    if (!session) {
        showNotice(res, 404, "Sessão não encontrada.");
        return;
    }
    // A waiting visitor is offered to every operator; once taken, the conversation is its
    // operator's alone.
    if (!session->operatorId.empty() && session->operatorId != *operatorId) {
        showNotice(res, 403, OtherOperatorsSessionText);
        return;
    }
    // Only the last ConversationPageMessages messages are loaded.
    Reply::html(res, 200,
                OperatorPages::conversation(
                    *session, m_store.recentMessages(session->id, ConversationPageMessages)));
}

void OperatorRequests::sessionState(const FormValues& in, const httplib::Request&,
                                    httplib::Response& res) {
    const std::string id = value(in, "ID_SESSAO");
    // An empty ID_SESSAO skips the lookup and yields the same empty session document as an unknown
    // id.
    Reply::xml(res, 200,
               OperatorPages::sessionState(id.empty() ? std::nullopt : m_store.findSession(id)));
}

void OperatorRequests::replyOutcome(httplib::Response& res, Outcome outcome,
                                    const std::string& sessionId, const std::string& doneText) {
    // Only Done re-reads the session to show the conversation page; if the session has vanished
    // meanwhile, the notice below answers with statusOf(Done), 200, and the Done text.
    const auto session = outcome == Outcome::Done ? m_store.findSession(sessionId) : std::nullopt;
    if (session) {
        Reply::html(
            res, 200,
            OperatorPages::conversation(
                *session, m_store.recentMessages(session->id, ConversationPageMessages), doneText));
        return;
    }
    showNotice(res, statusOf(outcome), OperatorPages::outcomeText(outcome));
}

void OperatorRequests::putMessage(const FormValues& in, const httplib::Request& req,
                                  httplib::Response& res) {
    const auto signedIn = signedInOperator(in, "ID_ZADEDU", req, res);
    if (!signedIn)
        return;
    const std::string operatorId = *signedIn;
    // A live sign-in is not enough: the operator's record must still exist, since its name is the
    // default talker.
    const auto op = m_store.findOperator(operatorId);
    if (!op) {
        showNotice(res, 403, OperatorPages::outcomeText(Outcome::UnknownOperator));
        return;
    }
    // A non-empty TALKER_CHAT replaces the sender name shown; an empty or absent one falls back to
    // the operator's name.
    const std::string talker =
        value(in, "TALKER_CHAT").empty() ? op->name : value(in, "TALKER_CHAT");
    const std::string directive = value(in, "DIRETIVA");
    // FECHAR is handled before the ID_SESSAO check because closing every session names none.
    if (directive == "FECHAR") {
        closeRequest(in, operatorId, talker, res);
        return;
    }
    const std::string sessionId = value(in, "ID_SESSAO");
    if (sessionId.empty()) {
        showNotice(res, 400, "Nenhuma sessão indicada (ID_SESSAO).");
        return;
    }
    const std::string text = value(in, "MSG_CHAT");
    // Only an absent DIRETIVA means a plain message; a DIRETIVA that is present but empty reaches
    // the unknown-directive notice, "DIRETIVA desconhecida: .".
    if (!in.has("DIRETIVA")) {
        const Outcome outcome = m_store.postOperatorMessage(operatorId, sessionId, talker, text);
        // A plain message answers with a notice rather than the conversation page, whatever the
        // outcome.
        showNotice(
            res, statusOf(outcome),
            outcome == Outcome::Done ? "Mensagem enviada." : OperatorPages::outcomeText(outcome));
    } else if (directive == "ATENDER") {
        const Outcome outcome =
            m_store.answer(operatorId, sessionId, talker, value(in, "ESTACAO_SESSAO"), text);
        replyOutcome(res, outcome, sessionId, "Atendimento iniciado.");
    } else if (directive == "ESPERA") {
        replyOutcome(res, m_store.hold(operatorId, sessionId, talker, text), sessionId,
                     "Internauta em espera.");
    } else {
        showNotice(res, 400, "DIRETIVA desconhecida: " + directive + ".");
    }
}

void OperatorRequests::closeRequest(const FormValues& in, const std::string& operatorId,
                                    const std::string& talker, httplib::Response& res) {
    const std::string sessionId = value(in, "ID_SESSAO");
    const std::string text = value(in, "MSG_CHAT");
    const std::string workstation = value(in, "ESTACAO_SESSAO");
    // When SIT_SESSAO is present it decides the request and SESSOES is ignored; NAOATENDIDO is its
    // only accepted value.
    if (in.has("SIT_SESSAO")) {
        if (value(in, "SIT_SESSAO") != "NAOATENDIDO") {
            showNotice(res, 400, "SIT_SESSAO desconhecida: " + value(in, "SIT_SESSAO") + ".");
        } else if (sessionId.empty()) {
            showNotice(res, 400, "Nenhuma sessão indicada (ID_SESSAO).");
        } else {
            replyOutcome(res, m_store.turnAway(operatorId, sessionId, talker, workstation, text),
                         sessionId, "Sessão encerrada sem atendimento.");
        }
        return;
    }
    const std::string which = value(in, "SESSOES");
    if (which == "TODAS") {
        // A nullopt from closeAll is shown as zero sessions closed, still with 200.
        const int closed = m_store.closeAll(operatorId).value_or(0);
        showNotice(res, 200, std::to_string(closed) + " sessão(ões) encerrada(s).");
    } else if (which != "ATUAL") {
        showNotice(res, 400, "Indique SESSOES (ATUAL ou TODAS) ou SIT_SESSAO para encerrar.");
    } else if (sessionId.empty()) {
        showNotice(res, 400, "Nenhuma sessão indicada (ID_SESSAO).");
    } else {
        replyOutcome(res, m_store.close(operatorId, sessionId, talker, workstation, text),
                     sessionId, "Atendimento encerrado.");
    }
}

void OperatorRequests::history(const FormValues& in, const httplib::Request& req,
                               httplib::Response& res) {
    // This page names the operator under ID rather than ID_ZADEDU.
    const auto operatorId = signedInOperator(in, "ID", req, res);
    if (!operatorId)
        return;
    const auto number = pageNumber(in);
    if (!number) {
        showNotice(res, 400, "PAGINA deve ser um número de página (1, 2, ...).");
        return;
    }
    // Without EMAILGUEST_SESSAO the page is rendered with no entries and both paging flags false.
    HistoryPage history{*operatorId, value(in, "EMAILGUEST_SESSAO"), *number, {}, false, false};
    if (!history.email.empty()) {
        // One entry more on each side: the one before tells whether the first conversation
        // began on the page before, the one after whether there is a next page.
        const std::int64_t offset = (*number - 1) * HistoryPageEntries;
        // For page 3, offset is 400 and from is 399, and 200 + 1 + 1 = 202 entries are requested;
        // for page 1, offset and from are both 0 and 201 entries are requested.
        const std::int64_t from = offset > 0 ? offset - 1 : 0;
        history.entries = m_store.history(history.email, from,
                                          HistoryPageEntries + 1 + static_cast<int>(offset - from));
        // The extra leading entry is dropped; if the first shown entry has the same session, that
        // conversation began on an earlier page.
        if (offset > 0 && !history.entries.empty()) {
            const std::string before = history.entries.front().session.id;
            history.entries.erase(history.entries.begin());
            history.continuesEarlier =
                !history.entries.empty() && history.entries.front().session.id == before;
        }
        // More than HistoryPageEntries left means the trailing extra entry came back, so a next
        // page exists; that entry is cut off.
        if (history.entries.size() > static_cast<size_t>(HistoryPageEntries)) {
            history.entries.resize(HistoryPageEntries);
            history.hasNext = true;
        }
    }
    Reply::html(res, 200, OperatorPages::history(history));
}
