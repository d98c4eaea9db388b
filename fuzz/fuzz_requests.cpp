// The request builders with arbitrary values: every URL must split back into the request's
// keys in order, each value decoding to exactly what was given, both by a plain reading of the
// query and by the service's own decoder.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include "FormDecoder.h"
#include "FuzzCheck.h"
#include "Requests.h"

namespace {

using Pairs = QList<std::pair<QString, QString>>;

const QString Base = QStringLiteral("http://127.0.0.1:8090/tellumo/v2");
const QString TurnAwayText =
    QStringLiteral("Nenhum atendente disponível. Por favor, tente mais tarde.");

struct Built {
    QString url;
    QString path;
    Pairs pairs;
};

// The query split on "&" and "=", each part percent-decoded as UTF-8.
Pairs readBack(const QString& query) {
    Pairs pairs;
    const QByteArray bytes = query.toUtf8();
    for (const QByteArray& part : bytes.split('&')) {
        const qsizetype eq = part.indexOf('=');
        if (eq <= 0)
            fuzzFail("every query part is key=value", query);
        pairs.append({QString::fromUtf8(QByteArray::fromPercentEncoding(part.left(eq))),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(part.mid(eq + 1)))});
    }
    return pairs;
}

QString describe(const Pairs& pairs) {
    QString text;
    for (const auto& [key, value] : pairs)
        text += key + QStringLiteral(" = [") + value + QStringLiteral("]\n");
    return text;
}

void checkPairs(const QString& url, const QString& query, const Pairs& expected,
                const char* property) {
    const Pairs got = readBack(query);
    if (got != expected)
        fuzzFail(property, url + QStringLiteral("\nexpected:\n") + describe(expected) +
                               QStringLiteral("got:\n") + describe(got));
}

// The service decodes the same URL to the same values (it refuses control characters other
// than tab and line breaks, so such URLs are left out of this comparison).
void checkServiceReading(const Built& built, const QString& query) {
    const FormValues form = FormDecoder::decode(query.toStdString());
    if (!form.ok())
        return;
    for (const auto& [key, value] : built.pairs) {
        const std::optional<std::string> got = form.get(key.toStdString());
        if (!got || QString::fromStdString(*got) != value)
            fuzzFail("the service decodes each value as built", key + QStringLiteral(": ") + value);
    }
}

void check(const Built& built) {
    const qsizetype mark = built.url.indexOf(u'?');
    if (mark <= 0 || built.url.left(mark) != built.path)
        fuzzFail("the URL is the request's path and a query", built.url);
    checkPairs(built.url, built.url.mid(mark + 1), built.pairs,
               "the query reads back as the same keys and values");
    // What goes on the wire is the transport's encoding of the text: it must say the same.
    const QUrl url(built.url, QUrl::TolerantMode);
    if (!url.isValid())
        fuzzFail("the URL is a valid address", built.url);
    const QString wire = QString::fromLatin1(url.toEncoded());
    const qsizetype wireMark = wire.indexOf(u'?');
    if (wireMark <= 0)
        fuzzFail("the encoded URL keeps its query", wire);
    checkPairs(wire, wire.mid(wireMark + 1), built.pairs,
               "the encoded URL reads back as the same keys and values");
    checkServiceReading(built, wire.mid(wireMark + 1));
}

QString take(FuzzedDataProvider& input) {
    return QString::fromStdString(input.ConsumeRandomLengthString(300));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::size_t which = input.ConsumeIntegralInRange<std::size_t>(0, 12);
    const QString op = take(input), password = take(input), session = take(input),
                  message = take(input), talker = take(input), station = take(input),
                  sessions = take(input), email = take(input);
    const QString put = Base + QStringLiteral("/h_putmsg.asp");
    const std::vector<Built> all = {
        {Requests::SignInPage(Base, op, password),
         Base + QStringLiteral("/h_login.asp"),
         {{"id_zadedu", op}, {"pass_zadedu", password}}},
        {Requests::SignInRecord(Base, op, password),
         Base + QStringLiteral("/h_loginxml.asp"),
         {{"id_zadedu", op}, {"pass_zadedu", password}}},
        {Requests::ConversationRefresh(Base, op, session),
         Base + QStringLiteral("/h_getmsg.asp"),
         {{"ID_ZADEDU", op}, {"ID_SESSAO", session}}},
        {Requests::VisitorList(Base, op, password),
         Base + QStringLiteral("/h_getguest.asp"),
         {{"ID_ZADEDU", op}, {"PASS_ZADEDU", password}}},
        {Requests::WaitingVisitorRecord(Base, op, password),
         Base + QStringLiteral("/h_getguestxml.asp"),
         {{"ID_ZADEDU", op}, {"PASS_ZADEDU", password}}},
        {Requests::SessionState(Base, session),
         Base + QStringLiteral("/h_getsessao.asp"),
         {{"ID_SESSAO", session}}},
        {Requests::ChatMessage(Base, op, session, message, talker),
         put,
         {{"ID_ZADEDU", op},
          {"ID_SESSAO", session},
          {"MSG_CHAT", message},
          {"TALKER_CHAT", talker}}},
        {Requests::Answer(Base, op, session, message, talker, station),
         put,
         {{"ID_ZADEDU", op},
          {"ID_SESSAO", session},
          {"MSG_CHAT", message},
          {"TALKER_CHAT", talker},
          {"ESTACAO_SESSAO", station},
          {"DIRETIVA", "ATENDER"}}},
        {Requests::Hold(Base, op, session, message, talker),
         put,
         {{"ID_ZADEDU", op},
          {"ID_SESSAO", session},
          {"MSG_CHAT", message},
          {"TALKER_CHAT", talker},
          {"DIRETIVA", "ESPERA"}}},
        {Requests::CloseCurrent(Base, op, session, message, talker, station, sessions),
         put,
         {{"ID_ZADEDU", op},
          {"ID_SESSAO", session},
          {"MSG_CHAT", message},
          {"TALKER_CHAT", talker},
          {"ESTACAO_SESSAO", station},
          {"DIRETIVA", "FECHAR"},
          {"SESSOES", sessions}}},
        {Requests::TurnAway(Base, op, session, station, talker),
         put,
         {{"ID_ZADEDU", op},
          {"ID_SESSAO", session},
          {"ESTACAO_SESSAO", station},
          {"MSG_CHAT", TurnAwayText},
          {"TALKER_CHAT", talker},
          {"DIRETIVA", "FECHAR"},
          {"SIT_SESSAO", "NAOATENDIDO"}}},
        {Requests::CloseAll(Base, op),
         put,
         {{"ID_ZADEDU", op}, {"SESSOES", "TODAS"}, {"DIRETIVA", "FECHAR"}}},
        {Requests::HistoryPage(Base, op, email),
         QStringLiteral("http://127.0.0.1:8090/tellumo/adm/conversas_hist.asp"),
         {{"ID", op}, {"EMAILGUEST_SESSAO", email}}},
    };
    check(all.at(which));
    return 0;
}
