/*
 * Runs the chat service as a separate process and checks its HTTP replies: the operator pages
 * under /tellumo/v2, the visitor's JSON routes, the history page, and how bad, hostile or
 * over-long input is refused. Before each test function, init starts a service on a fresh database
 * and signs in two clients, one as operator 7 and one as operator 8; cleanup stops it again and
 * requires exit code 0. The helpers answer, operatorSays, closeCurrent and conversationPage build
 * the h_putmsg and h_getmsg form fields, so each test gives only the session, the text and the
 * operator. Each data-driven test pairs a _data function that adds rows with a test function that
 * reads them through QFETCH. A few tests start the service executable directly through QProcess to
 * check its command line and its start-up failures.
 */
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "PostgresServer.h"
#include "ServiceCalls.h"
#include "ServiceProcess.h"
#include "TestStore.h"

namespace {

// The text an operator sends when turning a waiting visitor away; turnsVisitorAway expects the
// stored conversation to be exactly this one message.
const QString TurnAwayText =
    QStringLiteral("Nenhum atendente disponível. Por favor, tente mais tarde.");

// Collects the "texto" of each entry of the conversation's "mensagens" array, in array order, so a
// test can compare a whole conversation with one QCOMPARE; a reply without the array gives an
// empty list.
QStringList texts(const QJsonObject& conversation) {
    QStringList list;
    for (const QJsonValue& m : conversation.value("mensagens").toArray())
        list << m.toObject().value("texto").toString();
    return list;
}

}  // namespace

// The real service over HTTP: the operator's requests, the visitor's side,
// the history page, and what bad input does to them.
class tst_ServiceHttp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TELLUMO_REQUIRE_TEST_STORE(); }
    void init();
    void cleanup();

    void servesVisitorFromArrivalToHistory();
    void turnsVisitorAway();
    void pagesTheHistory_data();
    void pagesTheHistory();
    void closesAllSessionsOfOneOperator();
    void offersLongestWaitingVisitorFirst();
    void listsTheHeadOfTheWaitingQueue_data();
    void listsTheHeadOfTheWaitingQueue();
    void signIn_data();
    void signIn();
    void refusesSessionOfAnotherOperator();
    void refusesMessagesOutsideService_data();
    void refusesMessagesOutsideService();
    void keepsHostileValuesExact_data();
    void keepsHostileValuesExact();
    void refusesOverLongValues();
    void refusesBadEncodings_data();
    void refusesBadEncodings();
    void readsPlusAsTheClientMeansIt();
    void visitorInterfaceErrors();
    void visitorLeaves();
    void neutralConversationPageWithoutSession();
    void repliesAreNotCachedAndNameCharset_data();
    void repliesAreNotCachedAndNameCharset();
    void logsOneLinePerRequestWithoutPasswords();
    void commandLineHelpAndErrors();
    void refusesAPortAnotherServiceHolds();
    void stopsOnADatabaseItCannotOpen_data();
    void stopsOnADatabaseItCannotOpen();
    void servicesStartedTogetherDrawDifferentIds();
    void keepsWaitingVisitorsOfAnEarlierDatabase();

private:
    // The default welcome is the first message that several tests later expect at the head of a
    // conversation.
    ServiceAnswer answer(const QString& sessionId, const QString& operatorId = "7",
                         const QString& welcome = "Olá, em que posso ajudar?");
    ServiceAnswer operatorSays(const QString& sessionId, const QString& text,
                               const QString& operatorId = "7");
    ServiceAnswer closeCurrent(const QString& sessionId, const QString& text,
                               const QString& operatorId = "7");
    ServiceAnswer conversationPage(const QString& sessionId);
    // The signed-in client of operator 8 for "8"; operator 7's for every other ID.
    ServiceCalls& as(const QString& operatorId);

    // Owns the temporary folder that holds the database and the service log; destroying it deletes
    // both, so cleanup releases it only after the service has stopped.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Null if init failed before creating it, which is why cleanup tests it before terminating.
    std::unique_ptr<ServiceProcess> m_service;
    // Signed in as operator 7 ("Ana"), and as operator 8 ("Bia").
    std::unique_ptr<ServiceCalls> m_calls;
    std::unique_ptr<ServiceCalls> m_bia;
};

// A new database for every test function and every data row, so no visitor, message or sign-in
// carries over from one to the next.
void tst_ServiceHttp::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString database = TestStore::freshDatabase(*m_dir, "chat.db");
    QVERIFY(!database.isEmpty());
    m_service = std::make_unique<ServiceProcess>(database, m_dir->filePath("service.log"));
    // On failure the service log is printed, which holds the reason the process did not come up.
    QVERIFY2(m_service->start(), qPrintable(m_service->log()));
    m_calls = std::make_unique<ServiceCalls>(m_service->port());
    QVERIFY(m_calls->signIn("7", "segredo"));
    // Operator 8 signs in with password "outra"; other tests use that pair to show that one
    // operator's password does not sign in another.
    m_bia = std::make_unique<ServiceCalls>(m_service->port());
    QVERIFY(m_bia->signIn("8", "outra"));
}

ServiceCalls& tst_ServiceHttp::as(const QString& operatorId) {
    // Only the exact string "8" selects operator 8's client. Every other ID, including an unknown
    // one such as "99", is sent through operator 7's signed-in client, which
    // refusesMessagesOutsideService relies on to get 403 for an unknown operator.
    return operatorId == "8" ? *m_bia : *m_calls;
}

void tst_ServiceHttp::cleanup() {
    // The clients go first, then the process is stopped and must report exit code 0, and the
    // folder is removed last, once nothing holds its files.
    m_calls.reset();
    m_bia.reset();
    if (m_service)
        QCOMPARE(m_service->terminate(), 0);
    m_service.reset();
    m_dir.reset();
}

ServiceAnswer tst_ServiceHttp::answer(const QString& sessionId, const QString& operatorId,
                                      const QString& welcome) {
    // ATENDER with workstation "01" takes a waiting session. The ID is upper-cased before it is
    // sent.
    return as(operatorId).page("h_putmsg.asp", {{"ID_ZADEDU", operatorId},
                                          {"ID_SESSAO", sessionId.toUpper()},
                                          {"MSG_CHAT", welcome},
                                          {"TALKER_CHAT", "ANA"},
                                          {"ESTACAO_SESSAO", "01"},
                                          {"DIRETIVA", "ATENDER"}});
}

ServiceAnswer tst_ServiceHttp::operatorSays(const QString& sessionId, const QString& text,
                                            const QString& operatorId) {
    // A plain message with no DIRETIVA and no workstation; the service accepts it only in a
    // session this operator is serving, as refusesSessionOfAnotherOperator and
    // refusesMessagesOutsideService show.
    return as(operatorId).page("h_putmsg.asp", {{"ID_ZADEDU", operatorId},
                                          {"ID_SESSAO", sessionId.toUpper()},
                                          {"MSG_CHAT", text},
                                          {"TALKER_CHAT", "ANA"}});
}

ServiceAnswer tst_ServiceHttp::closeCurrent(const QString& sessionId, const QString& text,
                                            const QString& operatorId) {
    // FECHAR with SESSOES=ATUAL closes only the named session, and the text becomes its last
    // message.
    return as(operatorId).page("h_putmsg.asp", {{"ID_ZADEDU", operatorId},
                                          {"ID_SESSAO", sessionId.toUpper()},
                                          {"MSG_CHAT", text},
                                          {"TALKER_CHAT", "ANA"},
                                          {"ESTACAO_SESSAO", "01"},
                                          {"DIRETIVA", "FECHAR"},
                                          {"SESSOES", "ATUAL"}});
}

ServiceAnswer tst_ServiceHttp::conversationPage(const QString& sessionId) {
    // Always requested as operator 7, whatever operator is serving the session.
    return m_calls->page("h_getmsg.asp", {{"ID_ZADEDU", "7"}, {"ID_SESSAO", sessionId.toUpper()}});
}

void tst_ServiceHttp::servesVisitorFromArrivalToHistory() {
    // Follows one visitor from arrival through answer, messages, hold, resumption and closing,
    // then a second visit under the same address typed in another case, and finds both in the
    // history.
    const QString id = m_calls->enter("Maria Souza", "Maria@Exemplo.com");
    QVERIFY(!id.isEmpty());
    // A session ID holds only digits and upper-case letters.
    QVERIFY2(QRegularExpression("^[0-9A-Z]+$").match(id).hasMatch(), qPrintable(id));

    // Both XML pages return the same record of the longest-waiting visitor. The sign-in page takes
    // lower-case keys and the guest page upper-case ones; signIn_data shows that upper-case keys
    // are refused on sign-in.
    for (const QString& page : {QString("h_loginxml.asp"), QString("h_getguestxml.asp")}) {
        const bool signIn = page == "h_loginxml.asp";
        const auto fields = ServiceCalls::record(
            m_calls
                ->page(page, {{signIn ? "id_zadedu" : "ID_ZADEDU", "7"},
                              {signIn ? "pass_zadedu" : "PASS_ZADEDU", "segredo"}})
                .body);
        QCOMPARE(fields.value("GuestSessao"), QString("Maria Souza"));
        // The address is kept exactly as typed, with its capitals; only matching ignores case. The
        // IP is the loopback address because the test client connects locally.
        QCOMPARE(fields.value("EmailGuestSessao"), QString("Maria@Exemplo.com"));
        QCOMPARE(fields.value("IPGuestSessao"), QString("127.0.0.1"));
        QCOMPARE(fields.value("IDSessao"), id);
        // Only the shape of the date, dd/mm/yyyy, and of the time, hh:mm:ss, is checked, not their
        // values.
        QVERIFY(QRegularExpression("^\\d\\d/\\d\\d/\\d{4}$")
                    .match(fields.value("DTISessao"))
                    .hasMatch());
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$")
                    .match(fields.value("HRISessao"))
                    .hasMatch());
    }
    QVERIFY(m_calls->page("h_getguest.asp", {{"ID_ZADEDU", "7"}, {"PASS_ZADEDU", "segredo"}})
                .text()
                .contains("Maria Souza"));
    QCOMPARE(m_calls->sitSessao(id), QString("AGUARDANDO"));

    // Session IDs are matched without regard to case.
    const ServiceAnswer answered = answer(id.toLower());
    QCOMPARE(answered.status, 200);
    QVERIFY(answered.text().contains("Olá, em que posso ajudar?"));
    // The state query accepts the ID in lower case. Once answered, the visitor is no longer
    // offered: the record's name is empty and the list page no longer shows it.
    QCOMPARE(m_calls->sitSessao(id.toLower()), QString("EMATENDIMENTO"));
    QCOMPARE(m_calls->guestRecord("7", "segredo").value("GuestSessao"), QString());
    QVERIFY(!m_calls->page("h_getguest.asp", {{"ID_ZADEDU", "7"}, {"PASS_ZADEDU", "segredo"}})
                 .text()
                 .contains("Maria Souza"));

    QCOMPARE(m_calls->say(id, "Preciso de ajuda").status, 200);
    QCOMPARE(operatorSays(id, "Claro, diga").status, 200);
    const QString page = conversationPage(id).text();
    // The operator's conversation page lists the messages in the order they were sent and carries
    // a scrollTo script.
    QVERIFY(page.indexOf("Olá, em que posso ajudar?") < page.indexOf("Preciso de ajuda"));
    QVERIFY(page.indexOf("Preciso de ajuda") < page.indexOf("Claro, diga"));
    QVERIFY(page.contains("scrollTo"));
    QCOMPARE(texts(m_calls->conversation(id)),
             QStringList({"Olá, em que posso ajudar?", "Preciso de ajuda", "Claro, diga"}));

    // ESPERA puts the session on hold while its text is still stored as a message; the next plain
    // message from the operator returns the session to EMATENDIMENTO.
    const ServiceAnswer held = m_calls->page("h_putmsg.asp", {{"ID_ZADEDU", "7"},
                                                              {"ID_SESSAO", id},
                                                              {"MSG_CHAT", "Um momento"},
                                                              {"TALKER_CHAT", "ANA"},
                                                              {"DIRETIVA", "ESPERA"}});
    QCOMPARE(held.status, 200);
    QCOMPARE(m_calls->sitSessao(id), QString("ESPERA"));
    QCOMPARE(m_calls->conversation(id).value("estado").toString(), QString("ESPERA"));
    QCOMPARE(texts(m_calls->conversation(id)).last(), QString("Um momento"));
    QCOMPARE(operatorSays(id, "Voltei").status, 200);
    QCOMPARE(m_calls->sitSessao(id), QString("EMATENDIMENTO"));

    QCOMPARE(closeCurrent(id, "Obrigado pelo contato").status, 200);
    // The same closed session reads ATENDIDO through the state query but ENCERRADO as "estado" in
    // the visitor's JSON.
    QCOMPARE(m_calls->sitSessao(id), QString("ATENDIDO"));
    const QJsonObject ended = m_calls->conversation(id);
    QCOMPARE(ended.value("estado").toString(), QString("ENCERRADO"));
    QCOMPARE(texts(ended).last(), QString("Obrigado pelo contato"));

    const QString second = m_calls->enter("Maria S.", "maria@exemplo.com");
    QCOMPARE(m_calls->say(second, "Voltei também").status, 200);
    const QString history =
        m_calls
            ->get("/tellumo/adm/conversas_hist.asp?" +
                  ServiceCalls::query({{"ID", "7"}, {"EMAILGUEST_SESSAO", "MARIA@exemplo.COM"}}))
            .text();
    QVERIFY(history.contains("Preciso de ajuda"));
    QVERIFY(history.contains("Obrigado pelo contato"));
    // The second visit's message is shown above the first visit's, newest conversation first.
    QVERIFY2(history.indexOf("Voltei também") < history.indexOf("Preciso de ajuda"),
             "newest conversation first");
}

void tst_ServiceHttp::pagesTheHistory_data() {
    // The value "=" in this column sends PAGINA with an empty value, which differs from leaving
    // the key out.
    QTest::addColumn<QString>("page");  // PAGINA; empty: not given
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("first");   // the first message on the page; empty: none
    QTest::addColumn<QString>("last");    // the last message on the page
    QTest::addColumn<bool>("continued");  // the first conversation began a page earlier
    QTest::addColumn<QString>("links");   // regular expression over the page's links

    // Two conversations, newest first: 150 messages ("n1".."n150"), then an older one of 100
    // ("o1".."o100"): 250 entries, pages of 200.
    QTest::newRow("first page") << "" << 200 << "n1" << "o50" << false
                                << "^conversas_hist.asp\\?ID=7&EMAILGUEST_SESSAO=rita%40x.com&"
                                   "PAGINA=2$";
    QTest::newRow("page 1 named") << "1" << 200 << "n1" << "o50" << false << "PAGINA=2$";
    QTest::newRow("second page") << "2" << 200 << "o51" << "o100" << true << "PAGINA=1$";
    // Past the last page the reply is still 200, with no messages and a single link back to page
    // 2.
    QTest::newRow("past the end") << "3" << 200 << "" << "" << false << "PAGINA=2$";
    QTest::newRow("zero") << "0" << 400 << "" << "" << false << "";
    QTest::newRow("negative") << "-1" << 400 << "" << "" << false << "";
    QTest::newRow("not a number") << "dois" << 400 << "" << "" << false << "";
    QTest::newRow("empty") << "=" << 400 << "" << "" << false << "";
    // Twenty digits exceed the range of a 64-bit integer, so the number must be refused rather
    // than wrap around.
    QTest::newRow("too large") << "99999999999999999999" << 400 << "" << "" << false << "";
}

// The history has every message, a page at a time, with links between the pages.
void tst_ServiceHttp::pagesTheHistory() {
    QFETCH(QString, page);
    QFETCH(int, status);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(bool, continued);
    QFETCH(QString, links);

    const QString older = m_calls->enter("Rita", "rita@x.com");
    for (int n = 1; n <= 100; ++n)
        QCOMPARE(m_calls->say(older, QString("o%1").arg(n)).status, 200);
    const QString newer = m_calls->enter("Rita", "RITA@x.com");
    for (int n = 1; n <= 150; ++n)
        QCOMPARE(m_calls->say(newer, QString("n%1").arg(n)).status, 200);

    FormList query{{"ID", "7"}, {"EMAILGUEST_SESSAO", "rita@x.com"}};
    // Three cases: "=" sends the key with an empty value, an empty row sends no key, anything else
    // is sent as it stands.
    if (page == "=")
        query.append(qMakePair(QString("PAGINA"), QString()));
    else if (!page.isEmpty())
        query.append(qMakePair(QString("PAGINA"), page));
    const ServiceAnswer reply = m_calls->get("/tellumo/adm/conversas_hist.asp?" +
                                             ServiceCalls::query(query));
    QCOMPARE(reply.status, status);
    // A refused page has no messages or links to check.
    if (status != 200)
        return;
    const QString html = reply.text();
    // Each message sits in its own div of class "txt"; the pattern stops at the first "<", which
    // holds for these plain test messages.
    const QRegularExpression message("<div class=\"txt\">([^<]*)</div>");
    QStringList shown;
    for (const auto& match : message.globalMatch(html))
        shown << match.captured(1);
    QCOMPARE(shown.value(0), first);
    QCOMPARE(shown.isEmpty() ? QString() : shown.last(), last);
    if (!first.isEmpty())
        QCOMPARE(shown.size(), first.startsWith('o') ? 50 : 200);
    // The marker appears only when the page's first conversation was carried over from the page
    // before.
    QCOMPARE(html.contains("(continuação)"), continued);
    QStringList hrefs;
    for (const auto& match : QRegularExpression("href=\"([^\"]*)\"").globalMatch(html))
        hrefs << match.captured(1).replace("&amp;", "&");
    hrefs.removeDuplicates();
    if (links.isEmpty()) {
        QVERIFY(hrefs.isEmpty());
    } else {
        QCOMPARE(hrefs.size(), 1);
        QVERIFY2(QRegularExpression(links).match(hrefs.first()).hasMatch(), qPrintable(hrefs.first()));
    }
}

// Closes a session nobody answered, with SIT_SESSAO set to NAOATENDIDO and no ATENDER first.
void tst_ServiceHttp::turnsVisitorAway() {
    const QString id = m_calls->enter("João", "joao@exemplo.com");
    const ServiceAnswer reply = m_calls->page("h_putmsg.asp", {{"ID_ZADEDU", "7"},
                                                               {"ID_SESSAO", id},
                                                               {"ESTACAO_SESSAO", "01"},
                                                               {"MSG_CHAT", TurnAwayText},
                                                               {"TALKER_CHAT", "ANA"},
                                                               {"DIRETIVA", "FECHAR"},
                                                               {"SIT_SESSAO", "NAOATENDIDO"}});
    QCOMPARE(reply.status, 200);
    // The state query still reports ATENDIDO; the reason survives only as "motivo" in the JSON.
    // The turn-away text is the only message, and the visitor is no longer offered to operators.
    QCOMPARE(m_calls->sitSessao(id), QString("ATENDIDO"));
    const QJsonObject conversation = m_calls->conversation(id);
    QCOMPARE(conversation.value("motivo").toString(), QString("NAOATENDIDO"));
    QCOMPARE(texts(conversation), QStringList{TurnAwayText});
    QCOMPARE(m_calls->guestRecord("7", "segredo").value("IDSessao"), QString());
}

void tst_ServiceHttp::closesAllSessionsOfOneOperator() {
    // Visitors a and b are answered by operator 7, c by operator 8, and d is left waiting; b is
    // then put on hold with an empty message.
    const QString a = m_calls->enter("A", "a@x.com");
    const QString b = m_calls->enter("B", "b@x.com");
    const QString c = m_calls->enter("C", "c@x.com");
    const QString waiting = m_calls->enter("D", "d@x.com");
    QCOMPARE(answer(a).status, 200);
    QCOMPARE(answer(b).status, 200);
    QCOMPARE(answer(c, "8").status, 200);
    QCOMPARE(m_calls
                 ->page("h_putmsg.asp", {{"ID_ZADEDU", "7"},
                                         {"ID_SESSAO", b},
                                         {"MSG_CHAT", ""},
                                         {"TALKER_CHAT", "ANA"},
                                         {"DIRETIVA", "ESPERA"}})
                 .status,
             200);

    // FECHAR with SESSOES=TODAS and no session ID closes every session of operator 7, the held one
    // included, so the reply counts 2; operator 8's session and the waiting visitor are left as
    // they were.
    const ServiceAnswer reply = m_calls->page(
        "h_putmsg.asp", {{"ID_ZADEDU", "7"}, {"SESSOES", "TODAS"}, {"DIRETIVA", "FECHAR"}});
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.text().contains("2 sess"));
    QCOMPARE(m_calls->sitSessao(a), QString("ATENDIDO"));
    QCOMPARE(m_calls->sitSessao(b), QString("ATENDIDO"));
    QCOMPARE(m_calls->sitSessao(c), QString("EMATENDIMENTO"));
    QCOMPARE(m_calls->sitSessao(waiting), QString("AGUARDANDO"));
    // The waiting visitor is still offered after the mass closing.
    QCOMPARE(m_calls->guestRecord("7", "segredo").value("IDSessao"), waiting);
}

void tst_ServiceHttp::offersLongestWaitingVisitorFirst() {
    // Operator 8's credentials are passed in the query while the request goes through operator 7's
    // client.
    const QString first = m_calls->enter("Primeiro", "p@x.com");
    const QString second = m_calls->enter("Segundo", "s@x.com");
    // The first to arrive is offered first, even to an operator who answered neither.
    QCOMPARE(m_calls->guestRecord("8", "outra").value("IDSessao"), first);
    QCOMPARE(answer(first).status, 200);
    QCOMPARE(m_calls->guestRecord("8", "outra").value("IDSessao"), second);
    // The visitor leaves before being answered, so no one is left to offer.
    QCOMPARE(m_calls->post("/tellumo/visitante/sair", {{"ID_SESSAO", second}}).status, 200);
    const auto none = m_calls->guestRecord("8", "outra");
    // Even with nobody waiting, the record keeps all six fields, each with an empty value.
    QCOMPARE(none.size(), 6);
    for (const QString& value : none)
        QVERIFY(value.isEmpty());
}

void tst_ServiceHttp::listsTheHeadOfTheWaitingQueue_data() {
    QTest::addColumn<int>("arrived");
    QTest::addColumn<int>("answered");  // the first to arrive, taken by an operator
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("moreLine");  // empty: the page has none

    // Worked example: with 21 arrived and none answered the heading counts 21, the list shows
    // visitors 1 to 20, and one more line reports the 1 left out; with the first of them answered,
    // 20 wait and all fit, so there is no extra line.
    QTest::newRow("nobody") << 0 << 0 << "Nenhum internauta aguardando."
                            << "";
    QTest::newRow("one") << 1 << 0 << "1 internauta aguardando:"
                         << "";
    QTest::newRow("as many as the list shows") << 20 << 0 << "20 internautas aguardando:"
                                               << "";
    QTest::newRow("one more than the list shows") << 21 << 0 << "21 internautas aguardando:"
                                                  << "e mais 1 internauta aguardando.";
    QTest::newRow("two more than the list shows") << 22 << 0 << "22 internautas aguardando:"
                                                  << "e mais 2 internautas aguardando.";
    QTest::newRow("one more, and the first answered: none left out")
        << 21 << 1 << "20 internautas aguardando:"
        << "";
    // Counts above 999 use a dot as the thousands separator, and 1001 − 20 = 981 are left out of
    // the list.
    QTest::newRow("over a thousand") << 1001 << 0 << "1.001 internautas aguardando:"
                                     << "e mais 981 internautas aguardando.";
}

// The visitor list holds the first twenty waiting visitors, oldest first, and says how many
// more wait.
void tst_ServiceHttp::listsTheHeadOfTheWaitingQueue() {
    QFETCH(int, arrived);
    QFETCH(int, answered);
    QFETCH(QString, heading);
    QFETCH(QString, moreLine);
    constexpr int Shown = 20;

    QStringList ids;
    // Visitors arrive one at a time in numbered order, so number n has waited longer than n + 1.
    for (int n = 1; n <= arrived; ++n) {
        ids << m_calls->enter(QString("Visitante %1").arg(n), QString("v%1@x.com").arg(n));
        QVERIFY(!ids.last().isEmpty());
    }
    // The first arrivals are answered and so drop out of the waiting queue.
    for (int n = 0; n < answered; ++n)
        QCOMPARE(answer(ids.at(n)).status, 200);

    const ServiceAnswer list =
        m_calls->page("h_getguest.asp", {{"ID_ZADEDU", "7"}, {"PASS_ZADEDU", "segredo"}});
    QCOMPARE(list.status, 200);
    const QString page = list.text();
    QVERIFY2(page.contains(heading), qPrintable(page));

    QStringList names;
    QStringList emails;
    // A visitor block shows the name, the address and "desde" with the time of arrival; any other
    // layout would yield no match, and the name comparison below would fail.
    const QRegularExpression block(
        "<div class=\"visitante\"><div class=\"nome\">([^<]*)</div><div>([^<]*)</div>"
        "<div class=\"cab\">desde \\d\\d:\\d\\d:\\d\\d</div></div>");
    for (auto blocks = block.globalMatch(page); blocks.hasNext();) {
        const auto match = blocks.next();
        names << match.captured(1);
        emails << match.captured(2);
    }
    QStringList expectedNames;
    QStringList expectedEmails;
    // Expected: from the first unanswered visitor up to twenty of them. With 21 arrived and 1
    // answered that is 2 to 21; with 1001 and none answered, 1 to 20; with nobody, an empty list.
    for (int n = answered + 1; n <= std::min(arrived, answered + Shown); ++n) {
        expectedNames << QString("Visitante %1").arg(n);
        expectedEmails << QString("v%1@x.com").arg(n);
    }
    QCOMPARE(names, expectedNames);
    QCOMPARE(emails, expectedEmails);

    if (moreLine.isEmpty()) {
        QVERIFY2(!page.contains("e mais"), qPrintable(page));
    } else {
        QVERIFY2(page.contains(moreLine), qPrintable(page));
        // The "e mais" line must come after the last visitor block.
        QVERIFY(page.indexOf(moreLine) > page.lastIndexOf("class=\"visitante\""));
    }
}

void tst_ServiceHttp::signIn_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<bool>("accepted");

    // Only lower-case keys with operator 7's own password sign in; a missing key, an unknown
    // operator or another operator's password are all refused.
    QTest::newRow("right password") << QByteArray("id_zadedu=7&pass_zadedu=segredo") << true;
    QTest::newRow("wrong password") << QByteArray("id_zadedu=7&pass_zadedu=segredo2") << false;
    QTest::newRow("unknown operator") << QByteArray("id_zadedu=99&pass_zadedu=segredo") << false;
    QTest::newRow("password of another operator")
        << QByteArray("id_zadedu=7&pass_zadedu=outra") << false;
    QTest::newRow("no password key") << QByteArray("id_zadedu=7") << false;
    QTest::newRow("no keys") << QByteArray("") << false;
    QTest::newRow("upper-case keys") << QByteArray("ID_ZADEDU=7&PASS_ZADEDU=segredo") << false;
}

void tst_ServiceHttp::signIn() {
    QFETCH(QByteArray, query);
    QFETCH(bool, accepted);

    // A waiting visitor gives the XML record something to show, so an accepted sign-in can be told
    // from a refused one.
    m_calls->enter("Visitante", "v@x.com");
    const ServiceAnswer page = m_calls->get("/tellumo/v2/h_login.asp?" + query);
    QCOMPARE(page.status, 200);
    // A refused sign-in still returns 200, and says so only in the "Desculpe-nos" text.
    QCOMPARE(!page.text().contains("Desculpe-nos"), accepted);
    const auto record =
        ServiceCalls::record(m_calls->get("/tellumo/v2/h_loginxml.asp?" + query).body);
    // Refused or not, the record has six fields; only an accepted sign-in fills them.
    QCOMPARE(record.size(), 6);
    QCOMPARE(record.value("GuestSessao"), accepted ? QString("Visitante") : QString());
}

void tst_ServiceHttp::refusesSessionOfAnotherOperator() {
    const QString id = m_calls->enter("Carla", "c@x.com");
    // Operator 7 takes the session first; operator 8 then tries to welcome, write and close it.
    QCOMPARE(answer(id, "7").status, 200);
    const ServiceAnswer refused = answer(id, "8", "Boas-vindas da Bia");
    QCOMPARE(refused.status, 409);
    QVERIFY(refused.text().contains("outro atendente"));
    QCOMPARE(operatorSays(id, "Oi da Bia", "8").status, 409);
    QCOMPARE(closeCurrent(id, "Tchau da Bia", "8").status, 409);
    // The refused attempts changed neither the state nor the conversation, and operator 7 can go
    // on writing.
    QCOMPARE(m_calls->sitSessao(id), QString("EMATENDIMENTO"));
    QCOMPARE(operatorSays(id, "Oi da Ana", "7").status, 200);
    QCOMPARE(texts(m_calls->conversation(id)),
             QStringList({"Olá, em que posso ajudar?", "Oi da Ana"}));
}

void tst_ServiceHttp::refusesMessagesOutsideService_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("status");

    // Every refusal to write in a session that is not in service is 409, an unknown session is
    // 404, and an unknown operator is 403.
    QTest::newRow("waiting, not answered") << "waiting" << 409;
    QTest::newRow("closed") << "closed" << 409;
    QTest::newRow("left by the visitor") << "left" << 409;
    QTest::newRow("unknown session") << "unknown" << 404;
    QTest::newRow("unknown operator") << "operator" << 403;
}

void tst_ServiceHttp::refusesMessagesOutsideService() {
    QFETCH(QString, situation);
    QFETCH(int, status);

    // For "left" the visitor leaves an answered session; for "unknown" the ID is one the service
    // never issued; "waiting" and "operator" use the fresh session as it is.
    QString id = m_calls->enter("Davi", "d@x.com");
    if (situation == "closed") {
        QCOMPARE(answer(id).status, 200);
        QCOMPARE(closeCurrent(id, "").status, 200);
    } else if (situation == "left") {
        QCOMPARE(answer(id).status, 200);
        QCOMPARE(m_calls->post("/tellumo/visitante/sair", {{"ID_SESSAO", id}}).status, 200);
    } else if (situation == "unknown") {
        id = "NAOEXISTE123";
    }
    // Counting before and after through the same route shows that the refused request stored
    // nothing.
    const int before = texts(m_calls->conversation(id)).size();
    const ServiceAnswer reply =
        operatorSays(id, "Não deveria chegar", situation == "operator" ? "99" : "7");
    QCOMPARE(reply.status, status);
    // Refusals come back as HTML pages without the success text.
    QVERIFY(reply.contentType.startsWith("text/html"));
    QVERIFY(!reply.text().contains("Mensagem enviada"));
    QCOMPARE(texts(m_calls->conversation(id)).size(), before);
}

void tst_ServiceHttp::keepsHostileValuesExact_data() {
    QTest::addColumn<QString>("value");

    QTest::newRow("script") << "<script>alert('x')</script>";
    QTest::newRow("ampersand and entities") << "a & b &amp; &lt;";
    QTest::newRow("hash and question mark") << "#1? 100% + 2";
    QTest::newRow("quotes") << "\"duplas\" e 'simples'";
    QTest::newRow("accents") << "é à ç ã Õ ü — “aspas” 😀";
    QTest::newRow("line breaks") << "linha 1\nlinha 2\r\nlinha 3\tfim";
    QTest::newRow("markup in name position") << "<b>negrito</b><img src=x onerror=alert(1)>";
    QTest::newRow("fragment of xml") << "]]></SitSessao><?xml";
    // The pattern is nine characters, so 445 repetitions give 4005, cut to 4000, the longest
    // message the service accepts.
    QTest::newRow("four thousand characters, the longest message")
        << QString("abcdé<&>\n").repeated(445).left(4000);
}

void tst_ServiceHttp::keepsHostileValuesExact() {
    QFETCH(QString, value);

    // Only the 4000-character row is long. For it the name is replaced, since names over a limit
    // are refused, and the operator sends "Olá" instead of the value and skips the plain message,
    // because operator messages travel in the request URL, which refusesOverLongValues shows is
    // refused with 414 when too long. Other rows use up to 200 characters of the value as the
    // name.
    const bool longValue = value.size() > 2000;
    const QString name = longValue ? QString("Nome") : value.left(200);
    const QString id = m_calls->enter(name, "hostil@x.com");
    QVERIFY(!id.isEmpty());
    QCOMPARE(m_calls->guestRecord("7", "segredo").value("GuestSessao"), name);
    QCOMPARE(answer(id, "7", longValue ? QString("Olá") : value).status, 200);
    QCOMPARE(m_calls->say(id, value).status, 200);
    QStringList expected{longValue ? QString("Olá") : value, value};
    if (!longValue) {
        QCOMPARE(operatorSays(id, value).status, 200);
        expected << value;
    }
    // Every value comes back exactly as sent, line breaks, quotes, entities and the emoji
    // included.
    QCOMPARE(texts(m_calls->conversation(id)), expected);

    const QStringList pages{
        conversationPage(id).text(),
        m_calls->page("h_getguest.asp", {{"ID_ZADEDU", "7"}, {"PASS_ZADEDU", "segredo"}}).text(),
        m_calls
            ->get("/tellumo/adm/conversas_hist.asp?" +
                  ServiceCalls::query({{"ID", "7"}, {"EMAILGUEST_SESSAO", "hostil@x.com"}}))
            .text()};
    // On each of the three pages the only script allowed is the scroll script, and no markup from
    // the values appears unescaped.
    for (const QString& page : pages) {
        QCOMPARE(page.count("<script"), page.contains("scrollTo") ? 1 : 0);
        QVERIFY(!page.contains("<b>negrito"));
        QVERIFY(!page.contains("<img"));
    }
}

void tst_ServiceHttp::refusesOverLongValues() {
    const QString id = m_calls->enter("Eva", "e@x.com");
    QCOMPARE(answer(id).status, 200);
    const int before = texts(m_calls->conversation(id)).size();

    // The 9000 characters go into the query string of the operator's request, which is refused as
    // a whole with 414 before any message rule applies.
    const ServiceAnswer tooLongUrl = operatorSays(id, QString(9000, 'a'));
    QCOMPARE(tooLongUrl.status, 414);
    QVERIFY(tooLongUrl.text().contains("longo demais"));

    // The visitor's message goes in the body, so it reaches the message rule and gets 400 with the
    // limit in the text.
    const ServiceAnswer tooLongBody = m_calls->say(id, QString(4001, 'b'));
    QCOMPARE(tooLongBody.status, 400);
    QVERIFY(tooLongBody.text().contains("mensagem longa demais (máximo de 4000 caracteres)"));

    const ServiceAnswer longName =
        m_calls->post("/tellumo/visitante/entrar", {{"NOME", QString(300, 'n')}, {"EMAIL", "x@y"}});
    QCOMPARE(longName.status, 400);

    // None of the three refused requests stored anything.
    QCOMPARE(texts(m_calls->conversation(id)).size(), before);
    // The limit counts characters, not bytes.
    QCOMPARE(m_calls->say(id, QString("😀").repeated(4000)).status, 200);
    // Each emoji is one character but two UTF-16 units and four UTF-8 bytes: 4000 of them, 16000
    // bytes, pass, and 4001 fail, so exactly one message is added.
    QCOMPARE(m_calls->say(id, QString("😀").repeated(4001)).status, 400);
    QCOMPARE(texts(m_calls->conversation(id)).size(), before + 1);
}

void tst_ServiceHttp::refusesBadEncodings_data() {
    QTest::addColumn<QByteArray>("message");

    // Each value is either a broken percent escape or bytes that do not form valid UTF-8 text,
    // plus a NUL, which does decode.
    QTest::newRow("percent without digits") << QByteArray("a%zz");
    QTest::newRow("truncated percent") << QByteArray("abc%4");
    QTest::newRow("invalid UTF-8 byte") << QByteArray("%FF%FE");
    QTest::newRow("Latin-1 instead of UTF-8") << QByteArray("dispon%EDvel");
    QTest::newRow("overlong encoding") << QByteArray("%C0%BCscript%C0%BE");
    QTest::newRow("surrogate") << QByteArray("%ED%A0%BD");
    QTest::newRow("NUL") << QByteArray("a%00b");
}

void tst_ServiceHttp::refusesBadEncodings() {
    QFETCH(QByteArray, message);

    const QString id = m_calls->enter("Gil", "g@x.com");
    QCOMPARE(answer(id).status, 200);
    // The target is built by hand so the bytes reach the service exactly as written, without the
    // client encoding them again.
    const QByteArray target = "/tellumo/v2/h_putmsg.asp?ID_ZADEDU=7&ID_SESSAO=" + id.toUtf8() +
                              "&MSG_CHAT=" + message + "&TALKER_CHAT=ANA";
    const ServiceAnswer page = m_calls->get(target);
    // The operator page refuses with 400 and the "Pedido inválido" text.
    QCOMPARE(page.status, 400);
    QVERIFY(page.text().contains("Pedido inválido"));

    const ServiceAnswer record =
        m_calls->get("/tellumo/v2/h_getguestxml.asp?ID_ZADEDU=7&PASS_ZADEDU=" + message);
    QCOMPARE(record.status, 400);
    // The default "missing" is returned only when the field is absent, so an empty result shows
    // the refused XML reply still has a GuestSessao field, empty.
    QCOMPARE(ServiceCalls::record(record.body).value("GuestSessao", "missing"), QString());

    const ServiceAnswer visitor = m_calls->get("/tellumo/visitante/conversa?ID_SESSAO=" + message);
    // The visitor route refuses with 400 and answers in JSON, as its other replies do.
    QCOMPARE(visitor.status, 400);
    QVERIFY(visitor.contentType.startsWith("application/json"));

    // Only the welcome is stored; none of the bad messages got through.
    QCOMPARE(texts(m_calls->conversation(id)), QStringList{"Olá, em que posso ajudar?"});
}

void tst_ServiceHttp::readsPlusAsTheClientMeansIt() {
    const QString id = m_calls->enter("Hugo", "h@x.com");
    QCOMPARE(answer(id).status, 200);
    // "%2B" decodes to a literal plus sign.
    QCOMPARE(m_calls
                 ->get("/tellumo/v2/h_putmsg.asp?ID_ZADEDU=7&ID_SESSAO=" + id.toUtf8() +
                       "&MSG_CHAT=a%2Bb&TALKER_CHAT=ANA")
                 .status,
             200);
    // A bare "+" is read as a space, as in form encoding, so "c+d%20e" is stored as "c d e".
    QCOMPARE(m_calls
                 ->get("/tellumo/v2/h_putmsg.asp?ID_ZADEDU=7&ID_SESSAO=" + id.toUtf8() +
                       "&MSG_CHAT=c+d%20e&TALKER_CHAT=ANA")
                 .status,
             200);
    QCOMPARE(texts(m_calls->conversation(id)),
             QStringList({"Olá, em que posso ajudar?", "a+b", "c d e"}));
}

void tst_ServiceHttp::visitorInterfaceErrors() {
    // A blank name, an address without "@" and a missing address are each refused with 400.
    QCOMPARE(m_calls->post("/tellumo/visitante/entrar", {{"NOME", " "}, {"EMAIL", "a@b"}}).status,
             400);
    QCOMPARE(m_calls->post("/tellumo/visitante/entrar", {{"NOME", "Ivo"}, {"EMAIL", "sem-arroba"}})
                 .status,
             400);
    QCOMPARE(m_calls->post("/tellumo/visitante/entrar", {{"NOME", "Ivo"}}).status, 400);
    const QString id = m_calls->enter("Ivo", "ivo@x.com");
    // DESDE must be a number; an unknown session is 404; an empty message is 400; a GET on the
    // message route is 404.
    QCOMPARE(
        m_calls->get("/tellumo/visitante/conversa?ID_SESSAO=" + id.toUtf8() + "&DESDE=x").status,
        400);
    QCOMPARE(m_calls->get("/tellumo/visitante/conversa?ID_SESSAO=NADA").status, 404);
    QCOMPARE(m_calls->say(id, "").status, 400);
    QCOMPARE(m_calls->say("NADA", "oi").status, 404);
    QCOMPARE(m_calls->get("/tellumo/visitante/mensagem").status, 404);

    QCOMPARE(m_calls->say(id, "um").status, 200);
    QCOMPARE(m_calls->say(id, "dois").status, 200);
    const QJsonObject all = m_calls->conversation(id);
    // No operator has answered, so the first message is "um" and its ID is the starting point.
    const int firstId = all.value("mensagens").toArray().first().toObject().value("id").toInt();
    // DESDE returns only messages after the given ID: "dois" is there and "um" is not; the quotes
    // keep "um" from matching inside other text.
    const ServiceAnswer since =
        m_calls->get("/tellumo/visitante/conversa?ID_SESSAO=" + id.toUtf8() +
                     "&DESDE=" + QByteArray::number(firstId));
    QVERIFY(since.text().contains("dois"));
    QVERIFY(!since.text().contains("\"um\""));
}

void tst_ServiceHttp::visitorLeaves() {
    const QString id = m_calls->enter("Júlia", "j@x.com");
    QCOMPARE(answer(id).status, 200);
    // Leaving accepts the ID in lower case and turns an answered session to ATENDIDO.
    QCOMPARE(m_calls->post("/tellumo/visitante/sair", {{"ID_SESSAO", id.toLower()}}).status, 200);
    QCOMPARE(m_calls->sitSessao(id), QString("ATENDIDO"));
    // Leaving again, or writing after leaving, is refused with 409.
    QCOMPARE(m_calls->post("/tellumo/visitante/sair", {{"ID_SESSAO", id}}).status, 409);
    QCOMPARE(m_calls->say(id, "ainda aqui?").status, 409);
}

void tst_ServiceHttp::neutralConversationPageWithoutSession() {
    // An empty session ID gives a neutral page with 200, while an ID that was never issued gives
    // 404; the state query returns an empty value for both.
    const ServiceAnswer page = m_calls->get("/tellumo/v2/h_getmsg.asp?ID_ZADEDU=7&ID_SESSAO=");
    QCOMPARE(page.status, 200);
    QVERIFY(page.text().contains("Nenhuma conversa"));
    QCOMPARE(m_calls->get("/tellumo/v2/h_getmsg.asp?ID_ZADEDU=7&ID_SESSAO=XYZ").status, 404);
    QCOMPARE(m_calls->sitSessao(""), QString());
    QCOMPARE(m_calls->sitSessao("XYZ"), QString());
}

void tst_ServiceHttp::repliesAreNotCachedAndNameCharset_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("type");

    // One row for each kind of reply: HTML pages, XML records, JSON, a page not found and a
    // request refused for its encoding.
    QTest::newRow("sign-in page") << QByteArray("/tellumo/v2/h_login.asp?id_zadedu=7")
                                  << QByteArray("text/html");
    QTest::newRow("guest record") << QByteArray("/tellumo/v2/h_getguestxml.asp")
                                  << QByteArray("text/xml");
    QTest::newRow("session state")
        << QByteArray("/tellumo/v2/h_getsessao.asp?ID_SESSAO=A") << QByteArray("text/xml");
    QTest::newRow("visitor page") << QByteArray("/") << QByteArray("text/html");
    QTest::newRow("visitor json") << QByteArray("/tellumo/visitante/conversa?ID_SESSAO=A")
                                  << QByteArray("application/json");
    QTest::newRow("unknown page") << QByteArray("/tellumo/v2/nada.asp") << QByteArray("text/html");
    QTest::newRow("bad request") << QByteArray("/tellumo/v2/h_putmsg.asp?%")
                                 << QByteArray("text/html");
}

void tst_ServiceHttp::repliesAreNotCachedAndNameCharset() {
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, type);

    const ServiceAnswer reply = m_calls->get(target);
    // Status 0 would mean no reply arrived at all.
    QVERIFY(reply.status != 0);
    // Every reply, error pages included, forbids caching and names the UTF-8 charset after its
    // type.
    QCOMPARE(reply.cacheControl, QByteArray("no-store"));
    QCOMPARE(reply.contentType, type + "; charset=utf-8");
    QVERIFY(!reply.body.isEmpty());
}

void tst_ServiceHttp::logsOneLinePerRequestWithoutPasswords() {
    m_calls->get("/tellumo/v2/h_login.asp?id_zadedu=7&pass_zadedu=segredo");
    m_calls->get("/tellumo/v2/nada.asp");
    const QString id = m_calls->enter("Lia", "l@x.com");
    QVERIFY(!id.isEmpty());
    // Lines may reach the log a little after the reply, so the test waits for the line of the last
    // request before checking the earlier ones.
    QTRY_VERIFY_WITH_TIMEOUT(m_service->log().contains("POST /tellumo/visitante/entrar 200"), 5000);
    const QString log = m_service->log();
    // A line holds the method, the path without its query string and the status, so the password
    // given in the query never reaches the log.
    QVERIFY(log.contains("GET /tellumo/v2/h_login.asp 200\n"));
    QVERIFY(log.contains("GET /tellumo/v2/nada.asp 404\n"));
    QVERIFY(!log.contains("segredo"));
}

void tst_ServiceHttp::commandLineHelpAndErrors() {
    QProcess help;
    // TELLUMO_SERVICE_EXE gives the path of the service executable; --help exits 0 and names every
    // option.
    help.start(QStringLiteral(TELLUMO_SERVICE_EXE), {"--help"});
    QVERIFY(help.waitForFinished(10000));
    QCOMPARE(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    for (const char* option :
         {"--port", "--bind", "--db", "--behind-proxy", "add-operator", "--help"})
        QVERIFY2(text.contains(option), option);

    QProcess wrong;
    // A port that is not a number ends the process with code 2 and "invalid port" on standard
    // error.
    wrong.start(QStringLiteral(TELLUMO_SERVICE_EXE), {"--port", "abc"});
    QVERIFY(wrong.waitForFinished(10000));
    QCOMPARE(wrong.exitCode(), 2);
    QVERIFY(wrong.readAllStandardError().contains("invalid port"));
}

// A second service on the same port would share the connections with the first, each with
// a database of its own: it must fail to start instead.
void tst_ServiceHttp::refusesAPortAnotherServiceHolds() {
    QProcess second;
    // Same port as the running service, a database of its own.
    second.start(QStringLiteral(TELLUMO_SERVICE_EXE),
                 {"--port", QString::number(m_service->port()), "--db",
                  TestStore::freshDatabase(*m_dir, "second.db")});
    QVERIFY(second.waitForFinished(10000));
    QVERIFY(second.exitCode() != 0);
    // The second service never reports that it is listening.
    QVERIFY(!second.readAllStandardOutput().contains("listening"));
}

void tst_ServiceHttp::stopsOnADatabaseItCannotOpen_data() {
    QTest::addColumn<QString>("database");
    QTest::newRow("SQLite file in a missing folder") << "{dir}/missing/chat.db";
    // Port 1 on the loopback address, where no PostgreSQL server answers.
    QTest::newRow("no PostgreSQL server listening") << "postgresql://postgres@127.0.0.1:1/chat";
    // The row for a missing PostgreSQL database is added only when the tests run against
    // PostgreSQL.
    if (TestStore::postgres())
        QTest::newRow("missing PostgreSQL database")
            << PostgresServer::shared().uri("tellumo_missing");
}

// Serving and adding an operator both stop at once with the reason, and nothing listens.
void tst_ServiceHttp::stopsOnADatabaseItCannotOpen() {
    QFETCH(QString, database);
    // "{dir}" in a row stands for this test's temporary folder.
    database.replace("{dir}", m_dir->path());
    // Once to serve and once to add operator 9, each with the same database.
    for (const QStringList& arguments : {QStringList{"--port", "0", "--db", database},
                                         QStringList{"add-operator", "--db", database, "9"}}) {
        QProcess service;
        service.start(QStringLiteral(TELLUMO_SERVICE_EXE), arguments);
        QVERIFY(service.waitForStarted(10000));
        // The new password is written to standard input for add-operator; the serving run gets the
        // same text.
        service.write("senha-nova\n");
        service.closeWriteChannel();
        QVERIFY(service.waitForFinished(20000));
        // Both stop with exit code 1, never listen, and name the reason on standard error.
        QCOMPARE(service.exitCode(), 1);
        QVERIFY(!service.readAllStandardOutput().contains("listening"));
        const QString error = QString::fromUtf8(service.readAllStandardError());
        QVERIFY2(error.contains("não foi possível abrir o banco"), qPrintable(error));
    }
}

// A generator seeded from the clock (or from the process ID) gives services started in the
// same moment the same IDs; the operating system's random source does not.
void tst_ServiceHttp::servicesStartedTogetherDrawDifferentIds() {
    // Two services with databases of their own, started one right after the other.
    ServiceProcess first(TestStore::freshDatabase(*m_dir, "first.db"),
                         m_dir->filePath("first.log"));
    ServiceProcess second(TestStore::freshDatabase(*m_dir, "second.db"),
                          m_dir->filePath("second.log"));
    QVERIFY2(first.start(), qPrintable(first.log()));
    QVERIFY2(second.start(), qPrintable(second.log()));
    ServiceCalls toFirst(first.port());
    ServiceCalls toSecond(second.port());
    QStringList firstIds;
    QStringList secondIds;
    // Three visitors on each, entered alternately.
    for (int n = 0; n < 3; ++n) {
        firstIds << toFirst.enter("Ana", "ana@x.com");
        secondIds << toSecond.enter("Ana", "ana@x.com");
    }
    for (const QString& id : firstIds + secondIds)
        QVERIFY2(QRegularExpression("^[0-9A-HJ-NP-Z]{20}$").match(id).hasMatch(), qPrintable(id));
    for (const QString& id : firstIds)
        QVERIFY2(!secondIds.contains(id), qPrintable(id));
    QCOMPARE(first.terminate(), 0);
    QCOMPARE(second.terminate(), 0);
}

// A database written by the version before visits were recorded: its sessions table has no
// visitor_seen_at and no arrival. The visitor waiting there since long before the upgrade is
// still offered, and before the one who came after (whose clock said earlier).
void tst_ServiceHttp::keepsWaitingVisitorsOfAnEarlierDatabase() {
    // Skipped unless the store is SQLite.
    TELLUMO_SQLITE_ONLY("no earlier version stored in PostgreSQL");
    const QString path = m_dir->filePath("earlier.db");
    {
        // The handle closes at the end of the block, before the service opens the same file.
        const auto db = TestStore::open(path);
        // By started_at, "Depois" arrived two hours ago and "Antiga" one hour ago, yet "Antiga" is
        // inserted first and is the one expected to be offered first.
        db->exec(
            "CREATE TABLE sessions (id TEXT PRIMARY KEY, visitor_name TEXT NOT NULL, "
            "email TEXT NOT NULL, email_key TEXT NOT NULL, ip TEXT NOT NULL, "
            "started_at INTEGER NOT NULL, state TEXT NOT NULL, "
            "end_reason TEXT NOT NULL DEFAULT '', operator_id TEXT NOT NULL DEFAULT '', "
            "workstation TEXT NOT NULL DEFAULT '', ended_at INTEGER NOT NULL DEFAULT 0);"
            "INSERT INTO sessions(id, visitor_name, email, email_key, ip, started_at, state) "
            "VALUES ('7K2M9Q4R1T8X', 'Antiga', 'a@x.com', 'a@x.com', '127.0.0.1', "
            "strftime('%s', 'now') - 3600, 'AGUARDANDO');"
            "INSERT INTO sessions(id, visitor_name, email, email_key, ip, started_at, state) "
            "VALUES ('2B3C4D5E6F7G', 'Depois', 'd@x.com', 'd@x.com', '127.0.0.1', "
            "strftime('%s', 'now') - 7200, 'AGUARDANDO');");
    }
    ServiceProcess upgraded(path, m_dir->filePath("earlier.log"));
    // The error log is printed as well, since the upgrade of the old table may be what stops the
    // start.
    QVERIFY2(upgraded.start(), qPrintable(upgraded.log() + upgraded.errorLog()));
    ServiceCalls calls(upgraded.port());
    const auto record = calls.guestRecord("7", "segredo");
    QCOMPARE(record.value("IDSessao"), QString("7K2M9Q4R1T8X"));
    QCOMPARE(record.value("GuestSessao"), QString("Antiga"));
    // The JSON route accepts the old ID in lower case and reports the session as still waiting.
    QCOMPARE(calls.conversation("7k2m9q4r1t8x").value("estado").toString(), QString("AGUARDANDO"));
    QCOMPARE(upgraded.terminate(), 0);
}

// Runs the tests without a GUI application object; the .moc include is needed because the QObject
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_ServiceHttp)
#include "tst_service_http.moc"
