/*
 * Builds the URL text for each request the console sends to the chat service. Every public builder
 * joins the base URL, a fixed service path and key-value pairs: the first pair starts with "?",
 * the rest with "&", and each value is percent-encoded by encoded(). The per-session
 * "/h_putmsg.asp" requests share a head built by sessionMessage, then add their own keys and fixed
 * directive fragments. Nothing is kept between calls, so the builders may be called in any order.
 */
#include "Requests.h"

#include <QUrl>

namespace {

// Keys, paths and directive values of the service.
const QString LoginPage = QStringLiteral("/h_login.asp");
const QString LoginRecord = QStringLiteral("/h_loginxml.asp");
const QString GetMessages = QStringLiteral("/h_getmsg.asp");
const QString GetGuests = QStringLiteral("/h_getguest.asp");
const QString GetGuestRecord = QStringLiteral("/h_getguestxml.asp");
const QString GetSession = QStringLiteral("/h_getsessao.asp");
const QString PutMessage = QStringLiteral("/h_putmsg.asp");
const QString HistoryPath = QStringLiteral("/tellumo/adm/conversas_hist.asp");

const QString SignInId = QStringLiteral("id_zadedu");
const QString SignInPass = QStringLiteral("pass_zadedu");
const QString OperatorIdKey = QStringLiteral("ID_ZADEDU");
const QString OperatorPassKey = QStringLiteral("PASS_ZADEDU");
const QString SessionKey = QStringLiteral("ID_SESSAO");
const QString MessageKey = QStringLiteral("MSG_CHAT");
const QString TalkerKey = QStringLiteral("TALKER_CHAT");
const QString WorkstationKey = QStringLiteral("ESTACAO_SESSAO");
const QString SessionsKey = QStringLiteral("SESSOES");
const QString HistoryIdKey = QStringLiteral("ID");
const QString HistoryEmailKey = QStringLiteral("EMAILGUEST_SESSAO");

// These fragments carry their own leading "&" and are appended raw, without encoding, so none of
// them may open a query.
const QString DirectiveAnswer = QStringLiteral("&DIRETIVA=ATENDER");
const QString DirectiveHold = QStringLiteral("&DIRETIVA=ESPERA");
const QString DirectiveClose = QStringLiteral("&DIRETIVA=FECHAR");
const QString AllSessions = QStringLiteral("&SESSOES=TODAS");
const QString NotAnswered = QStringLiteral("&SIT_SESSAO=NAOATENDIDO");
// The turn-away message and the key after it form one fixed fragment; the transport encodes
// its blanks and accented letter.
const QString TurnAwayMessage =
    QStringLiteral("&MSG_CHAT=Nenhum atendente disponível. Por favor, tente mais tarde.");

// toPercentEncoding encodes the UTF-8 bytes and leaves only letters, digits and "-._~" as they
// are. So "a b&c" becomes "a%20b%26c", and a value can never add a key of its own. The result is
// ASCII, so fromLatin1 loses nothing.
QString encoded(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// "<separator><key>=<encoded value>"
QString field(QChar separator, const QString& key, const QString& value) {
    return separator + key + QLatin1Char('=') + encoded(value);
}

QString first(const QString& key, const QString& value) {
    return field(QLatin1Char('?'), key, value);
}

QString next(const QString& key, const QString& value) {
    return field(QLatin1Char('&'), key, value);
}

// The part every "/h_putmsg.asp" request about one session begins with.
QString sessionMessage(const QString& base, const QString& operatorId, const QString& sessionId) {
    // Operator and session keys come first, and callers append theirs after. The order is
    // therefore always ID_ZADEDU, ID_SESSAO, then the caller's keys.
    return base + PutMessage + first(OperatorIdKey, operatorId) + next(SessionKey, sessionId);
}

}  // namespace

namespace Requests {

QString SignInPage(const QString& base, const QString& operatorId, const QString& password) {
    return base + LoginPage + first(SignInId, operatorId) + next(SignInPass, password);
}

QString SignInRecord(const QString& base, const QString& operatorId, const QString& password) {
    return base + LoginRecord + first(SignInId, operatorId) + next(SignInPass, password);
}

QString ConversationRefresh(const QString& base, const QString& operatorId,
                            const QString& sessionId) {
    return base + GetMessages + first(OperatorIdKey, operatorId) + next(SessionKey, sessionId);
}

QString VisitorList(const QString& base, const QString& operatorId, const QString& password) {
    return base + GetGuests + first(OperatorIdKey, operatorId) + next(OperatorPassKey, password);
}

QString WaitingVisitorRecord(const QString& base, const QString& operatorId,
                             const QString& password) {
    return base + GetGuestRecord + first(OperatorIdKey, operatorId) +
           next(OperatorPassKey, password);
}

QString SessionState(const QString& base, const QString& sessionId) {
    // The only key, so it opens with "?" and nothing follows it.
    return base + GetSession + first(SessionKey, sessionId);
}

QString ChatMessage(const QString& base, const QString& operatorId, const QString& sessionId,
                    const QString& message, const QString& talker) {
    return sessionMessage(base, operatorId, sessionId) + next(MessageKey, message) +
           next(TalkerKey, talker);
}

QString Answer(const QString& base, const QString& operatorId, const QString& sessionId,
               const QString& welcome, const QString& talker, const QString& workstation) {
    return sessionMessage(base, operatorId, sessionId) + next(MessageKey, welcome) +
           next(TalkerKey, talker) + next(WorkstationKey, workstation) + DirectiveAnswer;
}

QString Hold(const QString& base, const QString& operatorId, const QString& sessionId,
             const QString& message, const QString& talker) {
    return sessionMessage(base, operatorId, sessionId) + next(MessageKey, message) +
           next(TalkerKey, talker) + DirectiveHold;
}

QString CloseCurrent(const QString& base, const QString& operatorId, const QString& sessionId,
                     const QString& closing, const QString& talker, const QString& workstation,
                     const QString& sessionsToClose) {
    // The caller's list of sessions is encoded like any value, unlike the fixed TODAS that
    // CloseAll sends.
    return sessionMessage(base, operatorId, sessionId) + next(MessageKey, closing) +
           next(TalkerKey, talker) + next(WorkstationKey, workstation) + DirectiveClose +
           next(SessionsKey, sessionsToClose);
}

QString TurnAway(const QString& base, const QString& operatorId, const QString& sessionId,
                 const QString& workstation, const QString& talker) {
    // Takes no message argument. The fixed TurnAwayMessage fragment sits between ESTACAO_SESSAO
    // and TALKER_CHAT, and the not-answered state follows the close directive.
    return sessionMessage(base, operatorId, sessionId) + next(WorkstationKey, workstation) +
           TurnAwayMessage + next(TalkerKey, talker) + DirectiveClose + NotAnswered;
}

QString CloseAll(const QString& base, const QString& operatorId) {
    // Names no session: only the operator key, then the fixed all-sessions and close fragments.
    return base + PutMessage + first(OperatorIdKey, operatorId) + AllSessions + DirectiveClose;
}

QString HistoryPage(const QString& base, const QString& operatorId, const QString& email) {
    const QString origin = QUrl(base)
                               .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath |
                                         QUrl::RemoveQuery | QUrl::RemoveFragment)
                               .toString();
    return origin + HistoryPath + first(HistoryIdKey, operatorId) + next(HistoryEmailKey, email);
}

QString Documentation(const QString& base) {
    // The base is returned unchanged, with no path or query added.
    return base;
}

}  // namespace Requests
