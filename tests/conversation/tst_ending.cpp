/*
 * Tests how a conversation ends on the real console, driven by the ConversationConsole fixture and
 * its local HTTP server. The cases cover the close button and the close menu item for the current
 * session, a second close during the wait, and the close-all item with its confirmation box. Each
 * test starts the console stopped and brings it to a state: serving, or reception with or without
 * a visitor shown. It then fires the control and checks the close requests the server recorded,
 * the guest fields, the button pattern and the console state. The closes helper counts only put
 * requests whose directive is FECHAR.
 */
#include <QAction>
#include <QTest>

#include "ConversationConsole.h"

// Registers Reply as a metatype so it can be a QTest data column and be read back with QFETCH in
// closeWhileServing.
Q_DECLARE_METATYPE(TestHttpServer::Reply)

// Closing the current session and closing all sessions on the real console.
class TestEnding : public QObject {
    Q_OBJECT

private slots:
    void closeWhileServing_data();
    void closeWhileServing();
    void closeFromMenuInReception_data();
    void closeFromMenuInReception();
    void secondCloseDuringTheWaitSendsNothingMore();
    void closeAllAnsweredNoSendsNothing();
    void closeAllWhileServingLeavesTheStateToThePolling();

private:
    static QList<TestHttpServer::Request> closes(const ConversationConsole& f);
};

// The close requests that reached the server, in their order.
QList<TestHttpServer::Request> TestEnding::closes(const ConversationConsole& f) {
    QList<TestHttpServer::Request> found = f.requestsTo(f.PutPage);
    // Drops every put request whose DIRETIVA is not FECHAR, so that another put sent to the same
    // page, such as an ATENDER when a visitor is answered, is not counted as a close.
    found.removeIf([](const TestHttpServer::Request& r) {
        return r.queryValue("DIRETIVA") != QLatin1String("FECHAR");
    });
    return found;
}

void TestEnding::closeWhileServing_data() {
    // Three rows: a normal page, an HTTP 500, and no reply at all. All three must leave the
    // console in the same end state.
    QTest::addColumn<TestHttpServer::Reply>("reply");
    QTest::newRow("service's page") << TestHttpServer::Reply::html("<p>Encerrado</p>");
    QTest::newRow("service error") << TestHttpServer::Reply::html("<p>Erro</p>", 500);
    QTest::newRow("service that never answers") << TestHttpServer::Reply::silence();
}

// The reply is not read: whatever the service does, the console ends in reception.
void TestEnding::closeWhileServing() {
    QFETCH(TestHttpServer::Reply, reply);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    f.server.setReply(f.Base + f.PutPage, reply);

    // The checks below run straight after the click, with no wait of their own.
    QTest::mouseClick(c.BTN_ENCERRAR, Qt::LeftButton);

    // The wait is over: the request has arrived and the view has done with it.
    QVERIFY(c.TALKBROWSER->ReadyState() >= WebView::Interactive);
    const auto sent = closes(f);
    QCOMPARE(sent.size(), 1);
    const TestHttpServer::Request& close = sent.first();
    // The keys are compared as an ordered list, so the order of the parameters in the close URL is
    // checked too, not just their presence.
    QCOMPARE(close.queryKeys(), QStringList({"ID_ZADEDU", "ID_SESSAO", "MSG_CHAT", "TALKER_CHAT",
                                             "ESTACAO_SESSAO", "DIRETIVA", "SESSOES"}));
    QCOMPARE(close.queryValue("ID_ZADEDU"), QStringLiteral("7"));
    // The session typed as s42 is sent upper-cased.
    QCOMPARE(close.queryValue("ID_SESSAO"), QStringLiteral("S42"));
    // The accent and the ampersand come back intact as one value, so the message was encoded as a
    // single query parameter.
    QCOMPARE(close.queryValue("MSG_CHAT"), QStringLiteral("Até logo & obrigado"));
    QCOMPARE(close.queryValue("TALKER_CHAT"), QStringLiteral("ANA"));
    QCOMPARE(close.queryValue("ESTACAO_SESSAO"), QStringLiteral("03"));
    QCOMPARE(close.queryValue("SESSOES"), QStringLiteral("ATUAL"));

    QVERIFY(f.inReception());
    QCOMPARE(f.guestFields(), QStringList(6, QString()));
    QCOMPARE(f.buttons(), QStringLiteral("1000"));
    QVERIFY(!c.BTN_PROXIMO->isEnabled());
    // Back in reception the ring counter is reset, the refresh skip flag is set for the next
    // cycle, and the sessions to close return to ATUAL.
    QCOMPARE(c.state().ringCounter, 0);
    QVERIFY(c.state().refreshSkip);
    QCOMPARE(c.state().sessionsToClose, QStringLiteral("ATUAL"));
}

void TestEnding::closeFromMenuInReception_data() {
    QTest::addColumn<QString>("visitor");
    QTest::addColumn<QString>("sessionSent");
    // The first row shows no visitor, so the close is sent with an empty session. The second shows
    // Maria from the record, so S42 is sent.
    QTest::newRow("no session shown") << ""
                                      << "";
    QTest::newRow("waiting visitor shown") << "Maria"
                                           << "S42";
}

// The menu item is never disabled: it closes whatever session the fields show, or none, and
// returns to reception all the same.
void TestEnding::closeFromMenuInReception() {
    QFETCH(QString, visitor);
    QFETCH(QString, sessionSent);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    if (!visitor.isEmpty()) {
        f.offerVisitor(visitor, QStringLiteral("s42"));
        // Two cycles bring the visitor into the fields, then the timer is stopped so that no cycle
        // runs while the menu item is handled.
        f.runCycles(2);
        c.Timer1->stop();
    }

    c.EncerraroAtendimento1->trigger();

    const auto sent = closes(f);
    QCOMPARE(sent.size(), 1);
    const TestHttpServer::Request& close = sent.first();
    QCOMPARE(close.queryValue("ID_SESSAO"), sessionSent);
    // queryValue gives an empty string for a missing key as well, so this line checks that an
    // empty ID_SESSAO is still sent as a key.
    QVERIFY(close.queryKeys().contains(QStringLiteral("ID_SESSAO")));
    QCOMPARE(close.queryValue("MSG_CHAT"), QStringLiteral("Até logo & obrigado"));
    QCOMPARE(close.queryValue("SESSOES"), QStringLiteral("ATUAL"));
    QVERIFY(f.inReception());
    QCOMPARE(f.guestFields(), QStringList(6, QString()));
    QCOMPARE(f.buttons(), QStringLiteral("1000"));
    QCOMPARE(c.state().ringCounter, 0);
    QVERIFY(c.state().refreshSkip);
}

void TestEnding::secondCloseDuringTheWaitSendsNothingMore() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    TestHttpServer::Reply slow;
    slow.body = "<html><body>Encerrado</body></html>";
    // The 1500 ms delay keeps the first close waiting long enough for the 300 ms single shot below
    // to fire inside that wait.
    slow.delayMs = 1500;
    f.server.setReply(f.Base + f.PutPage, slow);
    bool clickedInWait = false;
    QTimer::singleShot(300, &c, [&] {
        // Records whether the button was still enabled, so that the single close counted below
        // comes from the console ignoring the repeat, not from a disabled button.
        clickedInWait = c.BTN_ENCERRAR->isEnabled();
        c.BTN_ENCERRAR->click();
        c.EncerraroAtendimento1->trigger();
    });

    // This click waits for the slow reply, and the single shot fires during that wait.
    c.BTN_ENCERRAR->click();

    QVERIFY(clickedInWait);
    QCOMPARE(closes(f).size(), 1);
    QVERIFY(f.inReception());

    // The next close goes out as usual.
    f.server.setReply(f.Base + f.PutPage, TestHttpServer::Reply());
    QVERIFY(f.serve(QStringLiteral("João"), QStringLiteral("s43")));
    c.BTN_ENCERRAR->click();
    const auto sent = closes(f);
    // Two closes in all show that the guard against repeated closes is lifted once the first wait
    // ends.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.last().queryValue("ID_SESSAO"), QStringLiteral("S43"));
    QVERIFY(f.inReception());
}

void TestEnding::closeAllAnsweredNoSendsNothing() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    const QString listShown = c.GUESTBROWSER->LocationURL();
    // The fake confirmation box answers no to its single question.
    f.boxes.answers = {false};

    c.EncerrarIncondicionalmenteTodasasSesses1->trigger();

    QCOMPARE(f.boxes.log,
             QStringList(QStringLiteral(
                 "confirm: Confirma encerrar, incondicionalmente, todas as sessões abertas?")));
    // The guest view still shows the same list, so no close-all request was loaded.
    QCOMPARE(c.GUESTBROWSER->LocationURL(), listShown);
    QVERIFY(f.serving());
}

void TestEnding::closeAllWhileServingLeavesTheStateToThePolling() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    const QStringList maria = f.guestFields();
    const QString conversationShown = c.TALKBROWSER->LocationURL();
    f.boxes.answers = {true};

    c.EncerrarIncondicionalmenteTodasasSesses1->trigger();

    // Waits for a second put request: the first is the one sent when Maria was served, the second
    // is the close-all.
    QVERIFY(f.waitFor(f.PutPage, 2));
    const TestHttpServer::Request closeAll = f.requestsTo(f.PutPage).last();
    // Close-all sends no session, message or station, only these three keys.
    QCOMPARE(closeAll.queryKeys(), QStringList({"ID_ZADEDU", "SESSOES", "DIRETIVA"}));
    QCOMPARE(closeAll.queryValue("ID_ZADEDU"), QStringLiteral("7"));
    QCOMPARE(closeAll.queryValue("SESSOES"), QStringLiteral("TODAS"));
    QCOMPARE(closeAll.queryValue("DIRETIVA"), QStringLiteral("FECHAR"));
    QVERIFY(c.GUESTBROWSER->LocationURL().contains(f.PutPage));
    // The close-all goes out through the guest view. The conversation view and the serving state
    // stay as they were.
    QCOMPARE(c.TALKBROWSER->LocationURL(), conversationShown);
    QVERIFY(f.serving());
    QCOMPARE(f.guestFields(), maria);
    QCOMPARE(f.buttons(), QStringLiteral("0111"));

    // Only when a later cycle reads ATENDIDO does the console return to reception, and with a
    // pattern other than the 1000 left by closing the current session.
    f.reportSessionState(QStringLiteral("ATENDIDO"));
    c.Timer1Timer();
    QVERIFY(f.inReception());
    QCOMPARE(f.buttons(), QStringLiteral("1001"));
}

QTEST_MAIN(TestEnding)
#include "tst_ending.moc"
