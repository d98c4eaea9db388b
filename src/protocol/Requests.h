#pragma once

#include <QString>

// One URL builder per request the console sends to the chat service. Each takes the service
// base URL (scheme, host and a path ending in "/tellumo/v2", no trailing slash) and the values
// current at the moment of the action, and returns the URL text: keys in the service's order
// and letter case, every value percent-encoded as UTF-8 so that it reaches the service exactly
// as the operator typed it. An empty value still leaves its key.
namespace Requests {

// 1 "/h_login.asp?id_zadedu=…&pass_zadedu=…"
QString SignInPage(const QString& base, const QString& operatorId, const QString& password);
// 2 "/h_loginxml.asp?id_zadedu=…&pass_zadedu=…"
QString SignInRecord(const QString& base, const QString& operatorId, const QString& password);
// 3 "/h_getmsg.asp?ID_ZADEDU=…&ID_SESSAO=…"
QString ConversationRefresh(const QString& base, const QString& operatorId,
                            const QString& sessionId);
// 4 "/h_getguest.asp?ID_ZADEDU=…&PASS_ZADEDU=…"
QString VisitorList(const QString& base, const QString& operatorId, const QString& password);
// 5 "/h_getguestxml.asp?ID_ZADEDU=…&PASS_ZADEDU=…"
QString WaitingVisitorRecord(const QString& base, const QString& operatorId,
                             const QString& password);
// 6 "/h_getsessao.asp?ID_SESSAO=…"
QString SessionState(const QString& base, const QString& sessionId);
// 7 "/h_putmsg.asp?ID_ZADEDU=…&ID_SESSAO=…&MSG_CHAT=…&TALKER_CHAT=…"
QString ChatMessage(const QString& base, const QString& operatorId, const QString& sessionId,
                    const QString& message, const QString& talker);
// 8 "…&MSG_CHAT=<welcome>&TALKER_CHAT=…&ESTACAO_SESSAO=…&DIRETIVA=ATENDER"
QString Answer(const QString& base, const QString& operatorId, const QString& sessionId,
               const QString& welcome, const QString& talker, const QString& workstation);
// 9 "…&MSG_CHAT=…&TALKER_CHAT=…&DIRETIVA=ESPERA"
QString Hold(const QString& base, const QString& operatorId, const QString& sessionId,
             const QString& message, const QString& talker);
// 10 "…&MSG_CHAT=<closing>&TALKER_CHAT=…&ESTACAO_SESSAO=…&DIRETIVA=FECHAR&SESSOES=…"
QString CloseCurrent(const QString& base, const QString& operatorId, const QString& sessionId,
                     const QString& closing, const QString& talker, const QString& workstation,
                     const QString& sessionsToClose);
// 11 "…&ESTACAO_SESSAO=…&MSG_CHAT=Nenhum atendente disponível. Por favor, tente mais
//     tarde.&TALKER_CHAT=…&DIRETIVA=FECHAR&SIT_SESSAO=NAOATENDIDO"
QString TurnAway(const QString& base, const QString& operatorId, const QString& sessionId,
                 const QString& workstation, const QString& talker);
// 12 "/h_putmsg.asp?ID_ZADEDU=…&SESSOES=TODAS&DIRETIVA=FECHAR"
QString CloseAll(const QString& base, const QString& operatorId);
// 13 "<scheme>://<host>[:port]/tellumo/adm/conversas_hist.asp?ID=…&EMAILGUEST_SESSAO=…", on the
// host of the service base URL.
QString HistoryPage(const QString& base, const QString& operatorId, const QString& email);
// 14 the service base URL itself.
QString Documentation(const QString& base);

}  // namespace Requests
