/*
 * Serves the visitor's chat page at "/" and four JSON endpoints under /tellumo/visitante, which
 * open a session, post a message, read the conversation and leave. install registers each endpoint
 * through addGet or addPost. addPost first gathers the body itself; both then pass it to handle,
 * which parses the form, calls the chosen member handler and turns any exception into a logged
 * 500. Each handler checks its fields and asks the shared ChatStore to act. It then writes either
 * a JSON object built from field and messageJson, or a JSON error whose status and text come from
 * statusOf and errorText.
 */
#include "VisitorRequests.h"

#include <charconv>

#include "ClientAddress.h"
#include "LocalTime.h"
#include "Markup.h"
#include "Reply.h"
#include "RequestInput.h"
#include "ServiceLog.h"
#include "VisitorPage.h"

namespace {

// An absent key reads as an empty string, so a handler cannot tell a missing field from one sent
// empty, and treats both the same.
std::string value(const FormValues& in, const char* key) {
    return in.get(key).value_or(std::string());
}

// Also true for an empty string, because find_first_not_of on "" gives npos. A missing NOME is
// therefore refused just like one made only of spaces, tabs or line breaks.
bool blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// A shape check only: an '@' that is neither first nor last, and no whitespace, angle brackets or
// double quotes anywhere. "a@b" passes (at=1, 2<3). "@b" fails at>0, and "a@" fails because 2<2 is
// false. Only the first '@' is looked at.
bool plausibleEmail(const std::string& email) {
    const size_t at = email.find('@');
    return at != std::string::npos && at > 0 && at + 1 < email.size() &&
           email.find_first_of(" \t\r\n<>\"") == std::string::npos;
}

// One JSON member, "name":"text", with both sides escaped by jsonString. Callers join members with
// commas and add the braces themselves.
std::string field(const char* name, const std::string& text) {
    return Markup::jsonString(name) + ":" + Markup::jsonString(text);
}

// The id is written as a bare number. The time is hh:mm:ss in the service's local zone, with no
// date, so a page that needs the day must get it elsewhere.
std::string messageJson(const MessageRecord& m) {
    return "{\"id\":" + std::to_string(m.id) + "," + field("autor", m.author) + "," +
           field("nome", m.talker) + "," + field("tipo", m.kind) + "," + field("texto", m.text) +
           "," + field("hora", LocalTime::time(m.sentAt)) + "}";
}

// Maps an outcome the store refused to an HTTP status. Every outcome not listed, Done included,
// gives 200, so callers use this only after the store has reported a refusal.
int statusOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::UnknownSession:
            return 404;
        case Outcome::SessionEnded:
            return 409;
        case Outcome::EmptyText:
            return 400;
        case Outcome::TooManyMessages:
            return 429;
        default:
            return 200;
    }
}

// Paired with statusOf case by case. An outcome not listed gives an empty text, the counterpart of
// statusOf's 200.
std::string errorText(Outcome outcome) {
    switch (outcome) {
        case Outcome::UnknownSession:
            return "Sessão não encontrada.";
        case Outcome::SessionEnded:
            return "O atendimento já foi encerrado.";
        case Outcome::EmptyText:
            return "Mensagem vazia.";
        case Outcome::TooManyMessages:
            return "Muitas mensagens em pouco tempo: espere um pouco e envie de novo.";
        default:
            return "";
    }
}

// One read of the conversation carries at most this many messages, as the operator's page: a
// page that asks from the start (no DESDE) gets the latest ones, and one that asks with DESDE
// gets the next ones and the rest at its next polls.
constexpr int ConversationReadMessages = 50;

}  // namespace

// The common path of every visitor endpoint. A form that RequestInput cannot read is refused with
// 400 before the handler runs. An exception from the handler is logged together with the request
// and answered with the generic InternalErrorText rather than e.what().
void VisitorRequests::handle(Handler handler, const httplib::Request& req, const std::string& body,
                             httplib::Response& res) {
    const FormValues in = RequestInput::read(req, body);
    if (!in.ok()) {
        Reply::jsonError(res, 400, "Pedido inválido: " + in.error + ".");
        return;
    }
    try {
        (this->*handler)(in, req, res);
    } catch (const std::exception& e) {
        ServiceLog::internalError(req, e.what());
        Reply::jsonError(res, 500, InternalErrorText);
    }
}

// A GET carries no body, so handle receives an empty string and the form comes from the request
// alone.
void VisitorRequests::addGet(httplib::Server& server, const char* path, Handler handler) {
    server.Get(path, [this, handler](const httplib::Request& req, httplib::Response& res) {
        handle(handler, req, std::string(), res);
    });
}

// The body is read here rather than by the library, which refuses urlencoded
// bodies above 8 KiB: a visitor's message may be longer. A body the reader
// does not give whole (over the limit, announced or not, or cut short) is
// refused before anything else, so no part of the request is acted on.
void VisitorRequests::addPost(httplib::Server& server, const char* path, Handler handler) {
    server.Post(path, [this, handler](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
        std::string body;
        bool tooLarge = false;
        // A chunk is appended only while the running total stays within RequestInput::MaxBody.
        // Returning false on the first chunk that would pass it stops the reader, so whole comes
        // back false while tooLarge stays true, and nothing past the limit is ever buffered.
        const bool whole = reader([&](const char* data, size_t length) {
            tooLarge = body.size() + length > RequestInput::MaxBody;
            if (!tooLarge)
                body.append(data, length);
            return !tooLarge;
        });
        // The library answers a Content-Length over the limit with 413 in the status, without
        // reading the body.
        if (tooLarge || (!whole && res.status == 413)) {
            Reply::jsonError(res, 413, "Pedido grande demais (máximo de 64 KiB).");
            return;
        }
        // The reader failed for another reason, such as a connection closed before all the
        // announced bytes arrived.
        if (!whole) {
            Reply::jsonError(res, 400, "Pedido incompleto.");
            return;
        }
        handle(handler, req, body, res);
    });
}

// The page at "/" needs no form and skips handle entirely. Of the four JSON routes, the read is a
// GET and every change of state is a POST whose body addPost reads.
void VisitorRequests::install(httplib::Server& server) {
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        Reply::html(res, 200, VisitorPage::html());
    });
    addPost(server, "/tellumo/visitante/entrar", &VisitorRequests::enter);
    addPost(server, "/tellumo/visitante/mensagem", &VisitorRequests::post);
    addGet(server, "/tellumo/visitante/conversa", &VisitorRequests::read);
    addPost(server, "/tellumo/visitante/sair", &VisitorRequests::leave);
}

// The name is checked before the email, so a form missing both reports only the name. The client
// address comes from ClientAddress, which takes the proxy's header only when m_behindProxy is set.
// An empty result from openSession is answered with 429, whose text says too many visitors from
// that address are already waiting.
void VisitorRequests::enter(const FormValues& in, const httplib::Request& req,
                            httplib::Response& res) {
    const std::string name = value(in, "NOME");
    const std::string email = value(in, "EMAIL");
    if (blank(name)) {
        Reply::jsonError(res, 400, "Informe o seu nome.");
        return;
    }
    if (!plausibleEmail(email)) {
        Reply::jsonError(res, 400, "Informe um endereço de e-mail válido.");
        return;
    }
    const auto id = m_store.openSession(name, email, ClientAddress::of(req, m_behindProxy));
    if (!id) {
        Reply::jsonError(res, 429,
                         "Muitos internautas deste endereço já aguardam atendimento. Tente de "
                         "novo quando um deles for atendido.");
        return;
    }
    // A new session is always reported as AGUARDANDO. The id given here is what the other
    // endpoints read back as ID_SESSAO.
    Reply::json(res, 200, "{" + field("sessao", *id) + "," + field("estado", "AGUARDANDO") + "}");
}

// The raw ID_SESSAO and MSG go to the store, which sets outcome when it refuses. An empty id means
// refused, and outcome then picks the status and text; for example, TooManyMessages gives 429.
// outcome starts as Done so it holds a value before the call.
void VisitorRequests::post(const FormValues& in, const httplib::Request&, httplib::Response& res) {
    Outcome outcome = Outcome::Done;
    const auto id = m_store.postVisitorMessage(value(in, "ID_SESSAO"), value(in, "MSG"), outcome);
    if (!id) {
        Reply::jsonError(res, statusOf(outcome), errorText(outcome));
        return;
    }
    Reply::json(res, 200, "{\"id\":" + std::to_string(*id) + "}");
}

void VisitorRequests::read(const FormValues& in, const httplib::Request&, httplib::Response& res) {
    const std::string since = value(in, "DESDE");
    std::int64_t after = 0;
    if (!since.empty()) {
        // DESDE must be the whole text of a non-negative int64. "12" gives after=12. "12a" fails
        // because end stops at 'a'. "-3" parses but is refused by after<0. "+3" and values past
        // the int64 range fail inside from_chars.
        const auto [end, error] = std::from_chars(since.data(), since.data() + since.size(), after);
        if (error != std::errc() || end != since.data() + since.size() || after < 0) {
            Reply::jsonError(res, 400, "DESDE deve ser um número inteiro não negativo.");
            return;
        }
    }
    // DESDE is checked first, so a malformed DESDE is answered with 400 even when the session is
    // also unknown.
    const auto session = m_store.visitSession(value(in, "ID_SESSAO"));
    if (!session) {
        Reply::jsonError(res, 404, errorText(Outcome::UnknownSession));
        return;
    }
    // Without DESDE, the latest ConversationReadMessages come from recentMessages, whose count of
    // earlier messages is dropped here. With DESDE, up to that many come after the given value. An
    // explicit DESDE=0 therefore takes the second path, not the first.
    const std::vector<MessageRecord> messages =
        since.empty() ? m_store.recentMessages(session->id, ConversationReadMessages).messages
                      : m_store.messages(session->id, after, ConversationReadMessages);
    std::string list;
    // A comma goes before every object but the first, and an empty result gives "mensagens":[].
    for (const MessageRecord& m : messages)
        list += (list.empty() ? "" : ",") + messageJson(m);
    // The session's state, end reason and sitSessao go in every reply, so a poll that finds no new
    // messages still reports whether the session has ended.
    Reply::json(res, 200,
                "{" + field("sessao", session->id) + "," + field("estado", session->state) + "," +
                    field("motivo", session->endReason) + "," +
                    field("sitSessao", session->sitSessao()) + ",\"mensagens\":[" + list + "]}");
}

// Any outcome other than Done becomes an error reply. On success the reply always states
// ENCERRADO, whatever state the session had before.
void VisitorRequests::leave(const FormValues& in, const httplib::Request&, httplib::Response& res) {
    const Outcome outcome = m_store.leave(value(in, "ID_SESSAO"));
    if (outcome != Outcome::Done) {
        Reply::jsonError(res, statusOf(outcome), errorText(outcome));
        return;
    }
    Reply::json(res, 200, "{" + field("estado", "ENCERRADO") + "}");
}
