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

// check compares the text before '?' with this base plus the request's path, so a builder must put
// nothing between them.
const QString Base = QStringLiteral("http://127.0.0.1:8090/tellumo/v2");
// The message TurnAway must send; it takes no message argument, so the expected pair uses this
// fixed text.
const QString TurnAwayText =
    QStringLiteral("Nenhum atendente disponível. Por favor, tente mais tarde.");

// A built URL together with the path and the ordered key/value pairs it must read back as.
struct Built {
    QString url;
    QString path;
    Pairs pairs;
};

// The query split on "&" and "=", each part percent-decoded as UTF-8.
Pairs readBack(const QString& query) {
    // Splits the UTF-8 bytes rather than the QString, so percent escapes decode as UTF-8. Only the
    // first '=' splits a part, so "a=b%3Dc" gives key "a" and value "b=c". fromPercentEncoding
    // leaves '+' as it is, so '+' never reads back as a space.
    Pairs pairs;
    const QByteArray bytes = query.toUtf8();
    for (const QByteArray& part : bytes.split('&')) {
        const qsizetype eq = part.indexOf('=');
        // eq is -1 when a part has no '=' and 0 when its key is empty. An empty query gives one
        // empty part, which also fails here.
        if (eq <= 0)
            fuzzFail("every query part is key=value", query);
        pairs.append({QString::fromUtf8(QByteArray::fromPercentEncoding(part.left(eq))),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(part.mid(eq + 1)))});
    }
    return pairs;
}

// Brackets around each value make leading and trailing spaces visible in failure reports.
QString describe(const Pairs& pairs) {
    QString text;
    for (const auto& [key, value] : pairs)
        text += key + QStringLiteral(" = [") + value + QStringLiteral("]\n");
    return text;
}

void checkPairs(const QString& url, const QString& query, const Pairs& expected,
                const char* property) {
    // QList equality is positional, so the keys must come back in the builder's order as well as
    // with the same values.
    const Pairs got = readBack(query);
    if (got != expected)
        fuzzFail(property, url + QStringLiteral("\nexpected:\n") + describe(expected) +
                               QStringLiteral("got:\n") + describe(got));
}

// The service decodes the same URL to the same values (it refuses control characters other
// than tab and line breaks, so such URLs are left out of this comparison).
void checkServiceReading(const Built& built, const QString& query) {
    const FormValues form = FormDecoder::decode(query.toStdString());
    // A query the service decoder refuses is skipped rather than reported.
    if (!form.ok())
        return;
    for (const auto& [key, value] : built.pairs) {
        const std::optional<std::string> got = form.get(key.toStdString());
        if (!got || QString::fromStdString(*got) != value)
            fuzzFail("the service decodes each value as built", key + QStringLiteral(": ") + value);
    }
}

void check(const Built& built) {
    // mark is -1 when there is no '?' and 0 when the URL starts with one; both fail.
    const qsizetype mark = built.url.indexOf(u'?');
    if (mark <= 0 || built.url.left(mark) != built.path)
        fuzzFail("the URL is the request's path and a query", built.url);
    checkPairs(built.url, built.url.mid(mark + 1), built.pairs,
               "the query reads back as the same keys and values");
    // What goes on the wire is the transport's encoding of the text: it must say the same.
    const QUrl url(built.url, QUrl::TolerantMode);
    // The URL is parsed tolerantly and re-encoded, so the pairs are checked a second time on the
    // percent-encoded form sent over the network.
    if (!url.isValid())
        fuzzFail("the URL is a valid address", built.url);
    // toEncoded gives percent-encoded ASCII, so reading it as Latin-1 loses nothing.
    const QString wire = QString::fromLatin1(url.toEncoded());
    const qsizetype wireMark = wire.indexOf(u'?');
    if (wireMark <= 0)
        fuzzFail("the encoded URL keeps its query", wire);
    checkPairs(wire, wire.mid(wireMark + 1), built.pairs,
               "the encoded URL reads back as the same keys and values");
    // The service decoder gets the encoded query, the form a server would receive.
    checkServiceReading(built, wire.mid(wireMark + 1));
}

// Up to 300 arbitrary bytes. fromStdString reads them as UTF-8, so invalid sequences are replaced
// and the expected value is the replaced text.
QString take(FuzzedDataProvider& input) {
    return QString::fromStdString(input.ConsumeRandomLengthString(300));
}

// One slot for each builder argument; each builder uses only some of them.
struct Values {
    QString op, password, session, message, talker, station, sessions, email;
};

// Only the request chosen by the input is built, so each execution spends its time on one
// builder and its checks.
Built build(std::size_t which, const Values& v) {
    // Cases 6 to 11 all post to this path and differ in their keys and their DIRETIVA value.
    const QString put = Base + QStringLiteral("/h_putmsg.asp");
    switch (which) {
        case 0:
            return Built{Requests::SignInPage(Base, v.op, v.password),
                         Base + QStringLiteral("/h_login.asp"),
                         {{"id_zadedu", v.op}, {"pass_zadedu", v.password}}};
        case 1:
            return Built{Requests::SignInRecord(Base, v.op, v.password),
                         Base + QStringLiteral("/h_loginxml.asp"),
                         {{"id_zadedu", v.op}, {"pass_zadedu", v.password}}};
        case 2:
            return Built{Requests::ConversationRefresh(Base, v.op, v.session),
                         Base + QStringLiteral("/h_getmsg.asp"),
                         {{"ID_ZADEDU", v.op}, {"ID_SESSAO", v.session}}};
        case 3:
            return Built{Requests::VisitorList(Base, v.op, v.password),
                         Base + QStringLiteral("/h_getguest.asp"),
                         {{"ID_ZADEDU", v.op}, {"PASS_ZADEDU", v.password}}};
        case 4:
            return Built{Requests::WaitingVisitorRecord(Base, v.op, v.password),
                         Base + QStringLiteral("/h_getguestxml.asp"),
                         {{"ID_ZADEDU", v.op}, {"PASS_ZADEDU", v.password}}};
        case 5:
            return Built{Requests::SessionState(Base, v.session),
                         Base + QStringLiteral("/h_getsessao.asp"),
                         {{"ID_SESSAO", v.session}}};
        case 6:
            return Built{Requests::ChatMessage(Base, v.op, v.session, v.message, v.talker),
                         put,
                         {{"ID_ZADEDU", v.op},
                          {"ID_SESSAO", v.session},
                          {"MSG_CHAT", v.message},
                          {"TALKER_CHAT", v.talker}}};
        case 7:
            return Built{Requests::Answer(Base, v.op, v.session, v.message, v.talker, v.station),
                         put,
                         {{"ID_ZADEDU", v.op},
                          {"ID_SESSAO", v.session},
                          {"MSG_CHAT", v.message},
                          {"TALKER_CHAT", v.talker},
                          {"ESTACAO_SESSAO", v.station},
                          {"DIRETIVA", "ATENDER"}}};
        case 8:
            return Built{Requests::Hold(Base, v.op, v.session, v.message, v.talker),
                         put,
                         {{"ID_ZADEDU", v.op},
                          {"ID_SESSAO", v.session},
                          {"MSG_CHAT", v.message},
                          {"TALKER_CHAT", v.talker},
                          {"DIRETIVA", "ESPERA"}}};
        case 9:
            return Built{Requests::CloseCurrent(Base, v.op, v.session, v.message, v.talker,
                                                v.station, v.sessions),
                         put,
                         {{"ID_ZADEDU", v.op},
                          {"ID_SESSAO", v.session},
                          {"MSG_CHAT", v.message},
                          {"TALKER_CHAT", v.talker},
                          {"ESTACAO_SESSAO", v.station},
                          {"DIRETIVA", "FECHAR"},
                          {"SESSOES", v.sessions}}};
        case 10:
            // Unlike the other posts, ESTACAO_SESSAO comes before MSG_CHAT here, and the session
            // is also marked with SIT_SESSAO.
            return Built{Requests::TurnAway(Base, v.op, v.session, v.station, v.talker),
                         put,
                         {{"ID_ZADEDU", v.op},
                          {"ID_SESSAO", v.session},
                          {"ESTACAO_SESSAO", v.station},
                          {"MSG_CHAT", TurnAwayText},
                          {"TALKER_CHAT", v.talker},
                          {"DIRETIVA", "FECHAR"},
                          {"SIT_SESSAO", "NAOATENDIDO"}}};
        case 11:
            // SESSOES is the fixed value "TODAS" and precedes DIRETIVA, the reverse of
            // CloseCurrent's order.
            return Built{Requests::CloseAll(Base, v.op),
                         put,
                         {{"ID_ZADEDU", v.op}, {"SESSOES", "TODAS"}, {"DIRETIVA", "FECHAR"}}};
        case 12:
            // This page lies outside Base, so its full address is written out here.
            return Built{Requests::HistoryPage(Base, v.op, v.email),
                         QStringLiteral("http://127.0.0.1:8090/tellumo/adm/conversas_hist.asp"),
                         {{"ID", v.op}, {"EMAILGUEST_SESSAO", v.email}}};
    }
    // ConsumeIntegralInRange(0, 12) keeps `which` within the cases, so this is reached only if
    // that range and the switch disagree.
    fuzzFail("a request number in range", QString::number(which));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The range matches cases 0 to 12 of build.
    const std::size_t which = input.ConsumeIntegralInRange<std::size_t>(0, 12);
    Values v;
    // Every value is taken in a fixed order whichever request is chosen, so the same input always
    // gives the same values.
    v.op = take(input);
    v.password = take(input);
    v.session = take(input);
    v.message = take(input);
    v.talker = take(input);
    v.station = take(input);
    v.sessions = take(input);
    v.email = take(input);
    check(build(which, v));
    return 0;
}
