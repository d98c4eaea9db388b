/*
 * Tests the console's timer-driven polling cycle. In reception each Timer1Timer call reads the
 * guest record, announces a visitor with the ring and the alert, and on the sixth announcement
 * turns the visitor away with a put request. While serving, the cycle reads the session state page
 * instead. The tests call Timer1Timer directly on a console started stopped, then check the
 * recorded requests, the fixture's sound and message box counters, and the console state. They
 * also cover the refresh skip flag, broken or silent replies bounded by Timeouts::XmlLoadMs, ring
 * failures reported only after the cycle, and how the timer is restarted around each cycle.
 */
#include <QElapsedTimer>
#include <QTest>

#include "ConversationConsole.h"
#include "Timeouts.h"

// The polling cycle of the real console against the local test server: each test runs the
// cycles itself and looks at the requests that reached the server and at the controls.
class TestPolling : public QObject {
    Q_OBJECT

private slots:
    void sixAnnouncementsThenTurnAway();
    void recordWithoutSessionIsAnnouncedSixTimesOnly();
    void visitorAnsweredAfterFiveAnnouncementsIsNotTurnedAway();
    void ringCounterOutlivesAVisitorWhoLeaves();
    void emptyRecordAnnouncesNothing();
    void notSignedIn();
    void cycleAfterCloseOrTurnAwaySkipsStages_data();
    void cycleAfterCloseOrTurnAwaySkipsStages();
    void servingStateWatchesTheSession_data();
    void servingStateWatchesTheSession();
    void servingWithoutSessionAsksNothing();
    void failedRepliesChangeNothing_data();
    void failedRepliesChangeNothing();
    void unplayableRingIsReportedOnceAndPollingGoesOn();
    void ringFailingBeforeTheTurnAwayIsReportedAfterTheCycle();
    void noCycleBeforeTheWindowsAreAttached();
    void nextCycleIsAFullPeriodAfterThisOne();
    void noCycleBeginsInsideTheTurnAwayWait_data();
    void noCycleBeginsInsideTheTurnAwayWait();
};

void TestPolling::sixAnnouncementsThenTurnAway() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    f.offerVisitor(QStringLiteral("Maria"), QStringLiteral("s42"));

    // Cycles one to five each ring once and keep the counter equal to the cycle number. The alert
    // and the answer button stay on, and nothing is put yet.
    for (int cycle = 1; cycle <= 5; ++cycle) {
        c.Timer1Timer();
        QCOMPARE(c.state().ringCounter, cycle);
        QCOMPARE(f.sound.rings, cycle);
        QVERIFY(f.alert->isVisible());
        QVERIFY(c.BTN_ATENDER->isEnabled());
        // The name and session are upper-cased from Maria and s42, while the email is shown as it
        // came.
        QCOMPARE(f.guestFields(), QStringList({"MARIA", "maria@example.com", "10.0.0.5", "S42",
                                               "01/02/2024", "10:20"}));
        QVERIFY(f.requestsTo(f.PutPage).isEmpty());
    }

    c.Timer1Timer();  // the sixth announcement, and the turn-away in the same cycle
    QCOMPARE(f.sound.rings, 6);
    const auto putMessages = f.requestsTo(f.PutPage);
    QCOMPARE(putMessages.size(), 1);
    const TestHttpServer::Request& turnAway = putMessages.first();
    QCOMPARE(turnAway.queryKeys(),
             QStringList({"ID_ZADEDU", "ID_SESSAO", "ESTACAO_SESSAO", "MSG_CHAT", "TALKER_CHAT",
                          "DIRETIVA", "SIT_SESSAO"}));
    QCOMPARE(turnAway.queryValue("ID_ZADEDU"), QStringLiteral("7"));
    QCOMPARE(turnAway.queryValue("ID_SESSAO"), QStringLiteral("S42"));
    QCOMPARE(turnAway.queryValue("ESTACAO_SESSAO"), QStringLiteral("03"));
    QCOMPARE(turnAway.queryValue("MSG_CHAT"),
             QStringLiteral("Nenhum atendente disponível. Por favor, tente mais tarde."));
    QCOMPARE(turnAway.queryValue("TALKER_CHAT"), QStringLiteral("ANA"));
    QCOMPARE(turnAway.queryValue("DIRETIVA"), QStringLiteral("FECHAR"));
    QCOMPARE(turnAway.queryValue("SIT_SESSAO"), QStringLiteral("NAOATENDIDO"));

    // The record was read before the turn-away went out, in every cycle.
    QStringList xmlAndPut = f.pages();
    // Keeps only record reads and puts, in order. Six record entries followed by one put show that
    // the sixth cycle read the record before the turn-away.
    xmlAndPut.removeIf([&](const QString& p) { return p != f.GuestRecordPage && p != f.PutPage; });
    QCOMPARE(xmlAndPut, QStringList(6, f.GuestRecordPage) << f.PutPage);

    QVERIFY(f.inReception());
    QCOMPARE(f.guestFields(), QStringList(6, QString()));
    QCOMPARE(f.buttons(), QStringLiteral("1000"));
    QCOMPARE(c.state().ringCounter, 0);
    QVERIFY(c.state().refreshSkip);
    QCOMPARE(c.state().sessionsToClose, QStringLiteral("ATUAL"));
    // The timer is running again after the cycle that turned Maria away.
    QVERIFY(c.Timer1->isActive());
}

void TestPolling::recordWithoutSessionIsAnnouncedSixTimesOnly() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    f.offerVisitor(QStringLiteral("Maria"), QString());

    // Nine cycles: the record is read in every one, but ringing stops at six and no turn-away is
    // sent, because there is no session to close.
    f.runCycles(9);

    QCOMPARE(f.sound.rings, 6);
    QCOMPARE(c.state().ringCounter, 6);
    QCOMPARE(f.requestsTo(f.GuestRecordPage).size(), 9);
    QVERIFY(f.requestsTo(f.PutPage).isEmpty());
    QVERIFY(c.BTN_ATENDER->isEnabled());
    QCOMPARE(c.EDIT_RECEPNOME->text(), QStringLiteral("MARIA"));
    QVERIFY(f.inReception());
}

void TestPolling::visitorAnsweredAfterFiveAnnouncementsIsNotTurnedAway() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    f.offerVisitor(QStringLiteral("Maria"), QStringLiteral("s42"));
    // Set before answering, so the serving cycles read a state that is not ATENDIDO and the
    // session goes on.
    f.reportSessionState(QStringLiteral("EM ATENDIMENTO"));

    f.runCycles(5);
    c.BTN_ATENDER->click();
    QVERIFY(f.pagesSettled());
    f.runCycles(3);

    QCOMPARE(f.sound.rings, 5);
    QCOMPARE(c.state().ringCounter, 5);  // answering does not reset it
    // The only put is the ATENDER sent by answering. With five record reads and three state reads,
    // the serving cycles read the session state and not the guest record.
    QCOMPARE(f.requestsTo(f.PutPage).size(), 1);
    QCOMPARE(f.requestsTo(f.PutPage).first().queryValue("DIRETIVA"), QStringLiteral("ATENDER"));
    QCOMPARE(f.requestsTo(f.GuestRecordPage).size(), 5);
    QCOMPARE(f.requestsTo(f.SessionStatePage).size(), 3);
    QVERIFY(f.serving());
    QCOMPARE(c.EDIT_RECEPSESSAO->text(), QStringLiteral("S42"));
}

void TestPolling::ringCounterOutlivesAVisitorWhoLeaves() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    f.offerVisitor(QStringLiteral("Maria"), QStringLiteral("s42"));
    f.runCycles(3);

    // An empty record leaves the counter at 3 and rings nothing, so the counter is neither reset
    // nor advanced while nobody is offered.
    f.offerVisitor(QString(), QString());  // Maria gave up
    f.runCycles(2);
    QCOMPARE(c.state().ringCounter, 3);
    QCOMPARE(f.sound.rings, 3);
    QVERIFY(c.BTN_ATENDER->isEnabled());  // left as the last announcement set it

    // The next visitor gets only the announcements left before the turn-away.
    f.offerVisitor(QStringLiteral("João"), QStringLiteral("s43"));
    // João rings as announcements four and five, and the next cycle's sixth ring turns him away,
    // with his own session S43 and the counter back to 0.
    f.runCycles(2);
    QVERIFY(f.requestsTo(f.PutPage).isEmpty());
    c.Timer1Timer();
    QCOMPARE(f.sound.rings, 6);
    QCOMPARE(f.requestsTo(f.PutPage).size(), 1);
    QCOMPARE(f.requestsTo(f.PutPage).first().queryValue("ID_SESSAO"), QStringLiteral("S43"));
    QCOMPARE(c.state().ringCounter, 0);
}

void TestPolling::emptyRecordAnnouncesNothing() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    // A record with a session but no name.
    f.offerVisitor(QString(), QStringLiteral("s9"));

    c.Timer1Timer();

    // The record is shown as it came, but nobody is announced.
    QCOMPARE(c.EDIT_RECEPSESSAO->text(), QStringLiteral("S9"));
    QCOMPARE(c.EDIT_RECEPNOME->text(), QString());
    QVERIFY(!f.alert->isVisible());
    QCOMPARE(f.sound.rings, 0);
    QCOMPARE(c.state().ringCounter, 0);
    QVERIFY(!c.BTN_ATENDER->isEnabled());
}

void TestPolling::notSignedIn() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    // Clearing the connection state makes the console behave as not signed in.
    c.state().connectionState.clear();
    const QString shownBefore = c.TALKBROWSER->LocationURL();
    f.offerVisitor(QStringLiteral("Maria"), QStringLiteral("s42"));

    f.runCycles(5);
    // Each cycle still loads the visitor list, but the conversation view is not refreshed, and
    // visitors are still announced.
    QVERIFY(f.waitFor(f.VisitorListPage, 5));
    QCOMPARE(c.TALKBROWSER->LocationURL(), shownBefore);
    QCOMPARE(f.sound.rings, 5);

    f.runCycles(1);
    QCOMPARE(f.requestsTo(f.PutPage).size(), 1);
    QVERIFY(f.inReception());

    // Nothing clears the skip flag without a sign-in: the record and session stages stay off.
    f.runCycles(3);
    QVERIFY(f.waitFor(f.VisitorListPage, 9));
    QCOMPARE(f.requestsTo(f.GuestRecordPage).size(), 6);
    QCOMPARE(f.sound.rings, 6);
    QVERIFY(c.state().refreshSkip);
    QVERIFY(f.requestsTo(f.RefreshPage).isEmpty());

    // Signing in sets CONECTADO. The timer is then stopped so that only the direct call below runs
    // a cycle, which reads the record again and loads the refresh page.
    c.Conectar1Click();
    c.Timer1->stop();
    QCOMPARE(c.state().connectionState, QStringLiteral("CONECTADO"));
    c.Timer1Timer();
    QCOMPARE(f.requestsTo(f.GuestRecordPage).size(), 7);
    QVERIFY(f.waitFor(f.RefreshPage));
}

void TestPolling::cycleAfterCloseOrTurnAwaySkipsStages_data() {
    QTest::addColumn<bool>("byClose");
    QTest::newRow("close of the current session") << true;
    QTest::newRow("turn-away") << false;
}

void TestPolling::cycleAfterCloseOrTurnAwaySkipsStages() {
    QFETCH(bool, byClose);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    // Both rows end a session with Maria S42: one by the close button, one by six unanswered
    // announcements.
    if (byClose) {
        QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
        c.BTN_ENCERRAR->click();
    } else {
        f.offerVisitor(QStringLiteral("Maria"), QStringLiteral("s42"));
        f.runCycles(6);
    }
    QVERIFY(c.state().refreshSkip);
    const QString closeShown = c.TALKBROWSER->LocationURL();
    QVERIFY(closeShown.contains(f.PutPage));
    // Clears the log so the counts below cover only the cycles that follow.
    f.server.clearRequests();

    // The first cycle after the end loads only the visitor list, reads neither record nor session
    // state, keeps the close reply on show, and clears the skip flag.
    c.Timer1Timer();
    QVERIFY(f.waitFor(f.VisitorListPage));
    QCOMPARE(c.TALKBROWSER->LocationURL(), closeShown);  // the reply to the close stays shown
    QVERIFY(f.requestsTo(f.GuestRecordPage).isEmpty());
    QVERIFY(f.requestsTo(f.SessionStatePage).isEmpty());
    QVERIFY(!c.state().refreshSkip);

    // The second cycle is a full one: one record read, a refresh of the conversation view, and a
    // second visitor list load since the log was cleared.
    c.Timer1Timer();
    QCOMPARE(f.requestsTo(f.GuestRecordPage).size(), 1);
    QVERIFY(f.waitFor(f.RefreshPage));
    QVERIFY(f.waitFor(f.VisitorListPage, 2));
    const TestHttpServer::Request refresh = f.requestsTo(f.RefreshPage).first();
    QCOMPARE(refresh.queryKeys(), QStringList({"ID_ZADEDU", "ID_SESSAO"}));
    QCOMPARE(refresh.queryValue("ID_ZADEDU"), QStringLiteral("7"));
}

void TestPolling::servingStateWatchesTheSession_data() {
    QTest::addColumn<QString>("sitSessao");
    QTest::addColumn<bool>("ended");
    // Only the exact upper-case text ends the session. A different case, a trailing blank, an
    // empty value or another state all keep it going.
    QTest::newRow("ATENDIDO") << "ATENDIDO" << true;
    QTest::newRow("lower case") << "atendido" << false;
    QTest::newRow("trailing blank") << "ATENDIDO " << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("other state") << "EM ESPERA" << false;
}

void TestPolling::servingStateWatchesTheSession() {
    QFETCH(QString, sitSessao);
    QFETCH(bool, ended);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    const QStringList maria = f.guestFields();
    // João is offered while Maria is served, to show that serving cycles do not read the guest
    // record.
    f.offerVisitor(QStringLiteral("João"), QStringLiteral("s77"));
    f.reportSessionState(sitSessao);
    f.server.clearRequests();

    c.Timer1Timer();

    QVERIFY(f.requestsTo(f.GuestRecordPage).isEmpty());
    const auto stateRequests = f.requestsTo(f.SessionStatePage);
    QCOMPARE(stateRequests.size(), 1);
    QCOMPARE(stateRequests.first().queryValue("ID_SESSAO"), QStringLiteral("S42"));
    if (ended) {
        QVERIFY(f.inReception());
        QCOMPARE(f.guestFields(), QStringList(6, QString()));
        QCOMPARE(f.buttons(), QStringLiteral("1001"));  // hold stays as it was
        QCOMPARE(c.state().ringCounter, 0);
        QCOMPARE(c.state().sessionsToClose, QStringLiteral("ATUAL"));
        // After an end found by polling, the skip flag stays clear, unlike after a close or a
        // turn-away.
        QVERIFY(!c.state().refreshSkip);
        // Nothing is sent for an ended session: the conversation view got only its refresh.
        QVERIFY(c.TALKBROWSER->LocationURL().contains(f.RefreshPage));
    } else {
        QVERIFY(f.serving());
        QCOMPARE(f.guestFields(), maria);
        QCOMPARE(f.buttons(), QStringLiteral("0111"));
    }
}

void TestPolling::servingWithoutSessionAsksNothing() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    // The console enters serving with no session in its fields. Even with ATENDIDO ready, no state
    // request is made and it stays serving.
    f.reportSessionState(QStringLiteral("ATENDIDO"));
    c.EnterServingState();

    c.Timer1Timer();

    QVERIFY(f.requestsTo(f.SessionStatePage).isEmpty());
    QVERIFY(f.requestsTo(f.GuestRecordPage).isEmpty());
    QVERIFY(f.serving());
}

void TestPolling::failedRepliesChangeNothing_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QByteArray>("guestReply");
    QTest::addColumn<QByteArray>("sessionReply");
    // The no declaration row cuts this prefix off the two valid documents by its length.
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const QByteArray joao = ConversationConsole::guestDocument("João", "s77");
    // A well-formed session state document that would end the session if it were accepted.
    const QByteArray ended = decl + "<root><record><SitSessao>ATENDIDO</SitSessao></record></root>";

    QTest::newRow("HTTP error") << 500 << false << joao << ended;
    QTest::newRow("not XML") << 200 << false << QByteArray("<html>Erro</html>")
                             << QByteArray("<html>ATENDIDO</html>");
    QTest::newRow("no declaration")
        << 200 << false << joao.mid(decl.size()) << ended.mid(decl.size());
    QTest::newRow("no record") << 200 << false << decl + "<root/>" << decl + "<root/>";
    QTest::newRow("field holding elements")
        << 200 << false
        << decl + "<root><record><GuestSessao><b>JOAO</b></GuestSessao></record></root>"
        << decl + "<root><record><SitSessao><b>ATENDIDO</b></SitSessao></record></root>";
    // A silent reply never answers, so that row checks the time bound rather than the parsing.
    QTest::newRow("service that never answers") << 200 << true << joao << ended;
}

// Each row first shows Maria, then breaks the replies: the fields keep Maria, the answered
// session goes on, and no cycle holds the window longer than the XML time-out.
void TestPolling::failedRepliesChangeNothing() {
    QFETCH(int, status);
    QFETCH(bool, silent);
    QFETCH(QByteArray, guestReply);
    QFETCH(QByteArray, sessionReply);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    f.offerVisitor(QStringLiteral("Maria"), QStringLiteral("s42"));
    c.Timer1Timer();
    const QStringList maria = f.guestFields();

    // Gives the given page the row's status, silence, an XML content type and the row's body.
    auto breakReply = [&](const QString& page, const QByteArray& body) {
        TestHttpServer::Reply reply;
        reply.status = status;
        reply.silent = silent;
        reply.contentType = "text/xml; charset=utf-8";
        reply.body = body;
        f.server.setReply(f.Base + page, reply);
    };
    // Bound for one cycle: the XML time-out plus 2000 ms of slack.
    const qint64 bound = Timeouts::XmlLoadMs + 2000;
    QElapsedTimer held;

    breakReply(f.GuestRecordPage, guestReply);
    held.start();
    c.Timer1Timer();
    QVERIFY2(held.elapsed() < bound, qPrintable(QString::number(held.elapsed())));
    QCOMPARE(f.guestFields(), maria);
    // After the broken read the fields still hold Maria, so the cycle announces her a second time.
    QCOMPARE(c.state().ringCounter, 2);  // Maria, still shown, is still announced
    QVERIFY(c.Timer1->isActive());

    // Answering Maria moves the console to serving, so the next cycle reads the broken session
    // state page.
    c.BTN_ATENDER->click();
    breakReply(f.SessionStatePage, sessionReply);
    held.start();
    c.Timer1Timer();
    QVERIFY2(held.elapsed() < bound, qPrintable(QString::number(held.elapsed())));
    // One state request per cycle, with no retry after a failed one.
    QCOMPARE(f.requestsTo(f.SessionStatePage).size(), 1);
    // Even the rows whose broken body mentions ATENDIDO leave the session being served.
    QVERIFY(f.serving());
    QCOMPARE(f.guestFields(), maria);
    QVERIFY(c.Timer1->isActive());
}

// The sixth announcement and the turn-away share a cycle, and the turn-away waits for its page
// processing events: a box posted by the ring must still wait for the cycle's end.
void TestPolling::ringFailingBeforeTheTurnAwayIsReportedAfterTheCycle() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    f.offerVisitor(QStringLiteral("Maria"), QStringLiteral("s42"));
    f.runCycles(5);
    QCOMPARE(f.sound.rings, 5);
    // From here every ring fails, starting with the sixth announcement, which shares its cycle
    // with the turn-away.
    f.sound.playable = false;

    c.Timer1Timer();

    QCOMPARE(f.requestsTo(f.PutPage).size(), 1);
    QCOMPARE(f.sound.failedRings, 1);
    // Right after the cycle no box has been shown. QTRY_COMPARE then runs the event loop until the
    // posted box appears.
    QCOMPARE(f.boxes.log, QStringList());
    QVERIFY(c.Timer1->isActive());
    QTRY_COMPARE(f.boxes.log.size(), 1);
    QVERIFY(f.boxes.log.first().startsWith(
        QStringLiteral("application error: Não foi possível tocar a campainha de chamada")));
}

void TestPolling::unplayableRingIsReportedOnceAndPollingGoesOn() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    f.sound.playable = false;
    f.offerVisitor(QStringLiteral("Maria"), QStringLiteral("s42"));

    c.Timer1Timer();
    QVERIFY(f.boxes.log.isEmpty());  // never a box inside the cycle
    QCOMPARE(f.sound.failedRings, 1);
    QVERIFY(f.alert->isVisible());
    QCOMPARE(c.state().ringCounter, 1);
    QVERIFY(c.Timer1->isActive());
    QTRY_COMPARE(f.boxes.log.size(), 1);
    QVERIFY(f.boxes.log.first().startsWith(
        QStringLiteral("application error: Não foi possível tocar a campainha de chamada: ")));
    // The reported message names the sound file that failed.
    QVERIFY(f.boxes.log.first().contains(QStringLiteral("telefone.wav")));

    c.Timer1Timer();
    // Two rounds of event processing give a second posted box the chance to appear before the
    // check that none did.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(f.sound.failedRings, 2);  // every announcement tries again
    QCOMPARE(f.boxes.log.size(), 1);
    QCOMPARE(c.state().ringCounter, 2);
}

void TestPolling::noCycleBeforeTheWindowsAreAttached() {
    ConversationConsole f;
    // Built by hand from the profile instead of through startStopped.
    f.writeProfile(ConversationConsole::profile());
    TFZADEDU& console = f.build();
    console.FormCreate();
    // Stops the timer FormCreate may have started, and the next line clears the requests made so
    // far, so only the direct call below is measured.
    console.Timer1->stop();
    f.offerVisitor(QStringLiteral("Maria"), QStringLiteral("s42"));
    f.server.clearRequests();

    console.Timer1Timer();

    QVERIFY(f.requestsTo(f.GuestRecordPage).isEmpty());
    // With the windows not attached, the cycle reads nothing, leaves the field empty and does not
    // restart the timer.
    QVERIFY(!console.Timer1->isActive());
    QCOMPARE(console.EDIT_RECEPNOME->text(), QString());
}

void TestPolling::nextCycleIsAFullPeriodAfterThisOne() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();

    c.Timer1Timer();
    QVERIFY(c.Timer1->isActive());
    QCOMPARE(c.Timer1->interval(), 6000);
    // More than 5000 of the 6000 ms remain, so the timer was started again at the end of the cycle
    // rather than left running from before it.
    QVERIFY(c.Timer1->remainingTime() > 5000);

    // A pause holds against the cycle.
    c.IniciarPausadoTellumo1Click();
    c.Timer1Timer();
    // While paused, a cycle leaves the timer off.
    QVERIFY(!c.Timer1->isActive());
}

void TestPolling::noCycleBeginsInsideTheTurnAwayWait_data() {
    QTest::addColumn<bool>("restart");
    QTest::newRow("timer left off") << false;
    QTest::newRow("timer switched on during the wait") << true;
}

void TestPolling::noCycleBeginsInsideTheTurnAwayWait() {
    QFETCH(bool, restart);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    f.offerVisitor(QStringLiteral("Maria"), QStringLiteral("s42"));
    f.runCycles(5);
    TestHttpServer::Reply slow;
    slow.body = "<html><body>Encerrado</body></html>";
    slow.delayMs = 1500;
    f.server.setReply(f.Base + f.PutPage, slow);
    // With a 50 ms interval, a timer left running through the 1500 ms turn-away wait would fire
    // many cycles.
    c.Timer1->setInterval(50);

    bool timerOffInWait = false;
    bool waited = false;
    // Fires 300 ms into the slow turn-away. It records whether the timer is off inside the wait
    // and, in the restart row, switches it on there.
    QTimer::singleShot(300, &c, [&] {
        waited = true;
        timerOffInWait = !c.Timer1->isActive();
        if (restart)
            c.RestartTimer1();
    });
    c.Timer1Timer();
    const bool timerOnAfterCycle = c.Timer1->isActive();
    // Stopped so that no further cycle runs before the checks.
    c.Timer1->stop();

    QVERIFY(waited);
    QVERIFY(timerOffInWait);
    // No cycle began inside this one, whether or not the timer was switched on during the
    // wait: Maria was read six times and turned away once. The next cycle follows this one.
    QCOMPARE(f.requestsTo(f.GuestRecordPage).size(), 6);
    QCOMPARE(f.requestsTo(f.PutPage).size(), 1);
    QVERIFY(timerOnAfterCycle);
    QVERIFY(f.inReception());
    QCOMPARE(c.state().ringCounter, 0);
    QVERIFY(c.state().refreshSkip);
}

QTEST_MAIN(TestPolling)
#include "tst_polling.moc"
