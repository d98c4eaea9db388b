/*
 * Builds the operator's HTML pages and two small XML documents, all as strings. page wraps a body
 * in one HTML document with the shared Style. notice, loginWelcome, loginRefused, guestList,
 * conversation and history supply those bodies, while guestRecord and sessionState write
 * standalone XML. Texts from the store go through Markup::escape, and times come from LocalTime in
 * the service's zone. messageList and stateLabel are shared by the conversation and history pages,
 * which show messages and session states the same way.
 */
#include "OperatorPages.h"

#include <cstddef>
#include <cstdint>

#include "LocalTime.h"
#include "Markup.h"

namespace {

// The classes match the markup written below. Each message div has class m plus its author as a
// second class, so the INTERNAUTA and ATENDENTE rules colour messages by author. .txt keeps the
// visitor's line breaks through pre-wrap.
const char* const Style =
    "body{font-family:Verdana,Arial,sans-serif;font-size:13px;margin:8px;color:#222}"
    "h1{font-size:16px}h2{font-size:14px;margin:14px 0 4px}"
    ".m{margin:4px 0;padding:4px 6px;border-radius:4px}"
    ".INTERNAUTA{background:#eef4ff}.ATENDENTE{background:#f2f2f2}"
    ".cab{font-size:11px;color:#555}"
    ".txt{white-space:pre-wrap;overflow-wrap:anywhere}"
    ".aviso{color:#8a5a00}.vazio{color:#777}"
    ".fila{margin:0 0 6px}"
    ".visitante{margin:4px 0;padding:3px 5px;border-radius:4px;background:#eef4ff;"
    "overflow-wrap:anywhere}.visitante .nome{font-weight:bold}";

// Only the text is escaped; name is written as given, so it must be a fixed tag name.
std::string element(const char* name, const std::string& text) {
    return std::string("<") + name + ">" + Markup::escape(text) + "</" + name + ">";
}

// A suffix shown after the time in a message header; ordinary messages get none.
const char* kindLabel(const std::string& kind) {
    if (kind == MessageKind::Welcome)
        return " (boas-vindas)";
    if (kind == MessageKind::Hold)
        return " (em espera)";
    if (kind == MessageKind::Closing)
        return " (encerramento)";
    if (kind == MessageKind::TurnAway)
        return " (não atendido)";
    return "";
}

// A count as written in Brazil, with a dot between thousands: 1.000, 12.345.
std::string count(std::int64_t n) {
    // Walks back from the end in steps of three. 12345 gives at=2 and "12.345"; 1000 gives at=1
    // and "1.000"; 999 starts at 0, so no dot is added.
    std::string digits = std::to_string(n);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), 1, '.');
    return digits;
}

// Singular only for exactly 1: 0 internautas, 1 internauta, 2 internautas.
std::string visitors(std::int64_t n) {
    return count(n) + (n == 1 ? " internauta" : " internautas");
}

}  // namespace

// The title is escaped here, but body is inserted as given, so each caller escapes what it puts
// into it.
std::string OperatorPages::page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           Markup::escape(title) + "</title><style>" + Style + "</style></head>\n<body>\n" + body +
           "\n</body></html>\n";
}

std::string OperatorPages::notice(const std::string& title, const std::string& text) {
    return page(title,
                "<h1>" + Markup::escape(title) + "</h1>\n<p>" + Markup::escape(text) + "</p>");
}

// The operator's name is escaped because it comes from the store.
std::string OperatorPages::loginWelcome(const OperatorRecord& op) {
    return page("Tellumo", "<h1>Bem-vindo, " + Markup::escape(op.name) +
                               "!</h1>\n<p>Conectado ao serviço de atendimento.</p>");
}

// Both texts start as the console expects a refusal to.
std::string OperatorPages::refusalText(bool throttled) {
    if (throttled) {
        return "Desculpe-nos, muitas tentativas de entrada falharam. Tente de novo em alguns "
               "minutos.";
    }
    return "Desculpe-nos, o atendente ou a senha não conferem.";
}

std::string OperatorPages::loginRefused(bool throttled) {
    return notice("Tellumo", refusalText(throttled));
}

// With no session, the same six elements are written from a default-constructed SessionRecord. The
// date and time are left empty rather than formatted from that record's startedAt.
std::string OperatorPages::guestRecord(const std::optional<SessionRecord>& session) {
    const SessionRecord empty;
    const SessionRecord& s = session ? *session : empty;
    const std::string date = session ? LocalTime::date(s.startedAt) : std::string();
    const std::string time = session ? LocalTime::time(s.startedAt) : std::string();
    // No whitespace between elements: the record must be the root's first child node.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Guests><Guest>" +
           element("GuestSessao", s.visitorName) + element("EmailGuestSessao", s.email) +
           element("IPGuestSessao", s.ip) + element("IDSessao", s.id) + element("DTISessao", date) +
           element("HRISessao", time) + "</Guest></Guests>\n";
}

// An absent session still gives a SitSessao element, with empty text.
std::string OperatorPages::sessionState(const std::optional<SessionRecord>& session) {
    const std::string state = session ? session->sitSessao() : std::string();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Sessoes><Sessao>" +
           element("SitSessao", state) + "</Sessao></Sessoes>\n";
}

// queue.first holds the sessions listed, and total counts all that are waiting. For example, a
// total of 25 with 10 listed ends with "e mais 15 internautas aguardando.".
std::string OperatorPages::guestList(const WaitingQueue& queue) {
    if (queue.total == 0)
        return page("Internautas", "<p class=\"vazio\">Nenhum internauta aguardando.</p>");
    std::string body = "<p class=\"fila\">" + visitors(queue.total) + " aguardando:</p>\n";
    for (const SessionRecord& s : queue.first) {
        body += "<div class=\"visitante\"><div class=\"nome\">" + Markup::escape(s.visitorName) +
                "</div><div>" + Markup::escape(s.email) + "</div><div class=\"cab\">desde " +
                LocalTime::time(s.startedAt) + "</div></div>\n";
    }
    const std::int64_t more = queue.total - static_cast<std::int64_t>(queue.first.size());
    if (more > 0)
        body += "<p class=\"vazio\">e mais " + visitors(more) + " aguardando.</p>\n";
    return page("Internautas", body);
}

// The author becomes the second class of the message div, which selects the style's INTERNAUTA or
// ATENDENTE background. The talker's name is bold, followed by the time and any kind suffix.
std::string OperatorPages::messageList(const std::vector<MessageRecord>& messages) {
    std::string html;
    for (const MessageRecord& m : messages) {
        const std::string when = LocalTime::time(m.sentAt);
        html += "<div class=\"m " + m.author + "\"><div class=\"cab\"><b>" +
                Markup::escape(m.talker) + "</b> " + when + kindLabel(m.kind) +
                "</div><div class=\"txt\">" + Markup::escape(m.text) + "</div></div>\n";
    }
    return html;
}

// A non-empty banner comes first as a notice. recent.earlier counts messages left out of
// recent.messages and is only reported as a count. The closing script scrolls to the end when the
// page loads, so the latest message is in view.
std::string OperatorPages::conversation(const SessionRecord& session, const RecentMessages& recent,
                                        const std::string& banner) {
    std::string body =
        banner.empty() ? std::string() : "<p class=\"aviso\">" + Markup::escape(banner) + "</p>\n";
    body += "<p class=\"cab\">" + Markup::escape(session.visitorName) + " &lt;" +
            Markup::escape(session.email) + "&gt; — " + stateLabel(session) + "</p>\n";
    if (recent.earlier > 0) {
        body += "<p class=\"vazio\">" + std::to_string(recent.earlier) +
                " mensagem(ns) anterior(es) não aparece(m) aqui: o histórico tem a conversa "
                "inteira.</p>\n";
    }
    body += recent.messages.empty() ? "<p class=\"vazio\">Nenhuma mensagem ainda.</p>\n"
                                    : messageList(recent.messages);
    body +=
        "<div id=\"fim\"></div>\n<script>window.scrollTo(0, document.body.scrollHeight);</script>";
    return page("Conversa", body);
}

// Each parameter is percent-encoded first, then the whole href is escaped for the attribute, so
// the & between parameters is written &amp;, which the browser reads back as &. label is inserted
// unescaped; the callers shown pass fixed texts.
std::string OperatorPages::historyLink(const HistoryPage& history, std::int64_t number,
                                       const char* label) {
    const std::string href = "conversas_hist.asp?ID=" + Markup::queryValue(history.operatorId) +
                             "&EMAILGUEST_SESSAO=" + Markup::queryValue(history.email) +
                             "&PAGINA=" + std::to_string(number);
    return "<a href=\"" + Markup::escape(href) + "\">" + label + "</a>";
}

// Page 1 holds the most recent conversations. Links appear only where a neighbouring page exists:
// page 1 with more gives "página 1 Mais antigas »", and a single page gives no navigation line at
// all. The same navigation is written above and below the list.
std::string OperatorPages::history(const HistoryPage& history) {
    std::string body = "<h1>Conversas de " + Markup::escape(history.email) + "</h1>\n";
    std::string pages;
    if (history.number > 1)
        pages += historyLink(history, history.number - 1, "« Mais recentes") + " ";
    if (history.number > 1 || history.hasNext)
        pages += "página " + std::to_string(history.number);
    if (history.hasNext)
        pages += " " + historyLink(history, history.number + 1, "Mais antigas »");
    if (!pages.empty())
        pages = "<p class=\"cab\">" + pages + "</p>\n";
    body += pages;
    if (history.entries.empty())
        body += "<p class=\"vazio\">Nenhuma conversa encontrada.</p>";
    size_t i = 0;
    // entries is flat: each entry pairs a session with at most one message. Consecutive entries
    // with the same session id form one block under one heading, so a session's entries must be
    // adjacent or it shows twice.
    while (i < history.entries.size()) {
        const SessionRecord& session = history.entries[i].session;
        std::vector<MessageRecord> messages;
        for (; i < history.entries.size() && history.entries[i].session.id == session.id; ++i) {
            if (history.entries[i].message)
                messages.push_back(*history.entries[i].message);
        }
        // Compared by address, so only the block that starts at entries[0] can be marked as a
        // continuation, and only when continuesEarlier is set.
        const bool continued = history.continuesEarlier && &session == &history.entries[0].session;
        body += "<h2>" + LocalTime::date(session.startedAt) + " " +
                LocalTime::time(session.startedAt) + " — " + Markup::escape(session.visitorName) +
                " — " + stateLabel(session) + (continued ? " (continuação)" : "") + "</h2>\n";
        body +=
            messages.empty() ? "<p class=\"vazio\">Sem mensagens.</p>\n" : messageList(messages);
    }
    body += pages;
    return page("Histórico", body);
}

// Open sessions are told apart by state alone. Any other state is treated as ended and described
// by endReason, with plain "encerrada" for a reason not listed.
std::string OperatorPages::stateLabel(const SessionRecord& session) {
    if (session.state == SessionState::Waiting)
        return "aguardando atendimento";
    if (session.state == SessionState::Served)
        return "em atendimento";
    if (session.state == SessionState::OnHold)
        return "em espera";
    if (session.endReason == EndReason::TurnedAway)
        return "encerrada sem atendimento";
    if (session.endReason == EndReason::VisitorLeft)
        return "encerrada pelo internauta";
    if (session.endReason == EndReason::VisitorGone)
        return "encerrada: o internauta deixou a página enquanto aguardava";
    return "encerrada";
}

// An outcome not listed in the switch gives an empty text.
std::string OperatorPages::outcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Done:
            return "Feito.";
        case Outcome::UnknownOperator:
            return "Atendente desconhecido.";
        case Outcome::UnknownSession:
            return "Sessão não encontrada.";
        case Outcome::SessionEnded:
            return "Esta sessão já foi encerrada. A mensagem não foi entregue.";
        case Outcome::TakenByOther:
            return "Esta sessão está sendo atendida por outro atendente.";
        case Outcome::NotServedByOperator:
            return "Esta sessão ainda não foi atendida por você. A mensagem não foi entregue.";
        case Outcome::AlreadyYours:
            return "Você já atende esta sessão.";
        case Outcome::EmptyText:
            return "Mensagem vazia: nada foi enviado.";
        case Outcome::TooManyMessages:
            return "Muitas mensagens em pouco tempo: espere um pouco e envie de novo.";
    }
    return "";
}
