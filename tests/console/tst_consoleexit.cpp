/*
 * Checks how the console lets the program end or keeps it running, and how polling pauses and
 * resumes. A fresh ConsoleFixture is started for each case, with the box log cleared after
 * start-up, and serve() displays a visitor record and enters the serving state. Close attempts are
 * driven by setting the console's forcedExit and exitRequested flags and scripting boxes.answers.
 * Each case then reads the boxes raised, the programEnd emissions, the visibility, the tray icon
 * count and Timer1. The pause cases use Timer1's interval and remaining time to tell a fresh start
 * from a kept schedule.
 */
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "ConsoleFixture.h"

namespace {

// Each expected log entry is the box kind, a colon and the message, and each is compared whole.
const QString OpenConversationBox = QStringLiteral(
    "error: Voce está falando com: MARIA\nÉ necessário encerrar a conversação para fechar o "
    "Tellumo.");
const QString ExitQuestion = QStringLiteral(
    "confirm: Se voce fechar o Tellumo não será mais possível\n"
    "receber ou enviar mensagens até que o Tellumo\n"
    "seja novamente acionado.\n"
    "\n"
    "Para apenas minizar o Tellumo, selecione: Opções\n"
    "e em seguida, Minizar o Tellumo (Continuar Conectado)\n"
    "\n"
    "Deseja realmente fechar o Tellumo?");
const QString UnconditionalQuestion = QStringLiteral(
    "confirm: Voce está prestes a Fechar o Tellumo incondicionalmente.\n"
    "\n"
    "Se você estiver conectado a um usuário, a conexão será\n"
    "fechada.\n"
    "\n"
    "Confirmar fechamento incondicional do Tellumo?");

}  // namespace

class TestConsoleExit : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void closeRequests_data();
    void closeRequests();
    void leaveWhileServingClearsTheRequest();
    void unconditionalExit_data();
    void unconditionalExit();
    void endOfDesktopSession_data();
    void endOfDesktopSession();
    void withoutNotificationAreaTheWindowMinimises();

    void pauseAndResume();
    void pauseThenCloseInReception();
    void resumeWaitsAFullInterval();
    void resumeKeepsARunningSchedule();
    void resumeAfterAFailedCycleRestartsPolling();
    void pauseHoldsAgainstRestarts();
    void restartWithoutPauseStartsAFreshInterval();

private:
    void serve(const QString& visitor);

    std::unique_ptr<ConsoleFixture> m_fixture;
    TFZADEDU* m_console = nullptr;
};

void TestConsoleExit::init() {
    m_fixture = std::make_unique<ConsoleFixture>();
    m_console = &m_fixture->start();
    QVERIFY(QTest::qWaitForWindowExposed(m_console));
    m_fixture->boxes.log.clear();
}

void TestConsoleExit::cleanup() {
    m_fixture.reset();
}

void TestConsoleExit::serve(const QString& visitor) {
    // Puts the console into a conversation with the named visitor; the refusal box expects that
    // name upper-cased.
    m_console->GuestRecordDisplay({visitor, QStringLiteral("m@x.com"), QStringLiteral("1.2.3.4"),
                                   QStringLiteral("77"), QString(), QString()});
    m_console->EnterServingState();
}

void TestConsoleExit::closeRequests_data() {
    QTest::addColumn<bool>("forced");
    QTest::addColumn<bool>("serving");
    QTest::addColumn<bool>("exitRequested");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("programEnds");
    QTest::addColumn<bool>("visible");

    const QStringList none;
    const QStringList refused = {"beep", OpenConversationBox};
    const QStringList asked = {"beep", ExitQuestion};
    // forced, serving, exit requested, answer -> boxes, program ends, window visible
    QTest::newRow("forced, reception") << true << false << false << false << none << true << false;
    QTest::newRow("forced, serving, exit requested")
        << true << true << true << false << none << true << false;
    QTest::newRow("serving") << false << true << false << false << refused << false << true;
    QTest::newRow("serving, exit requested")
        << false << true << true << true << refused << false << true;
    QTest::newRow("exit requested, yes")
        << false << false << true << true << asked << true << false;
    QTest::newRow("exit requested, no")
        << false << false << true << false << asked << false << true;
    QTest::newRow("plain close") << false << false << false << true << none << false << false;
}

void TestConsoleExit::closeRequests() {
    QFETCH(bool, forced);
    QFETCH(bool, serving);
    QFETCH(bool, exitRequested);
    QFETCH(bool, answerYes);
    QFETCH(QStringList, log);
    QFETCH(bool, programEnds);
    QFETCH(bool, visible);

    if (serving) {
        serve(QStringLiteral("Maria"));
    }
    m_console->state().forcedExit = forced;
    m_console->state().exitRequested = exitRequested;
    // One scripted reply for the confirm box; rows that raise no question leave it unused.
    m_fixture->boxes.answers = {answerYes};
    // A close that ends the program must emit programEnd exactly once.
    QSignalSpy ends(m_console, &TFZADEDU::programEnd);

    m_console->close();

    QCOMPARE(m_fixture->boxes.log, log);
    QCOMPARE(ends.size(), programEnds ? 1 : 0);
    QCOMPARE(m_console->isVisible(), visible);
    // Whenever the program stays, the refused or declined request is dropped, and the console
    // keeps its tray icon and keeps polling.
    if (!programEnds) {
        QVERIFY(!m_console->state().exitRequested);
        QCOMPARE(m_fixture->tray.iconCount(), 1);
        QVERIFY(m_console->Timer1->isActive());
    }
    // Leaving never speaks to the service.
    QVERIFY(m_fixture->server.requestsTo(QStringLiteral("/tellumo/v2/h_putmsg.asp")).isEmpty());
}

void TestConsoleExit::leaveWhileServingClearsTheRequest() {
    serve(QStringLiteral("Maria"));
    QSignalSpy ends(m_console, &TFZADEDU::programEnd);

    // The exit menu item is refused while serving in the same way as a close, and the request it
    // set is cleared.
    m_console->FecharoTellumo1->trigger();
    QCOMPARE(m_fixture->boxes.log, (QStringList{"beep", OpenConversationBox}));
    QVERIFY(!m_console->state().exitRequested);
    QVERIFY(m_console->isVisible());

    // Once the conversation is over, a close box only hides the window.
    m_console->ReturnToReception(true);
    m_fixture->boxes.log.clear();
    m_console->close();
    QCOMPARE(m_fixture->boxes.log, QStringList());
    QVERIFY(!m_console->isVisible());
    QCOMPARE(ends.size(), 0);
}

void TestConsoleExit::unconditionalExit_data() {
    QTest::addColumn<bool>("answerYes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestConsoleExit::unconditionalExit() {
    QFETCH(bool, answerYes);

    serve(QStringLiteral("Maria"));
    m_fixture->boxes.answers = {answerYes};
    QSignalSpy ends(m_console, &TFZADEDU::programEnd);

    // Unlike a plain exit request, the unconditional one asks even while serving, and with no beep
    // first.
    m_console->FecharoTellumoincondicionalmenteAbandonaroprograma1->trigger();

    QCOMPARE(m_fixture->boxes.log, QStringList{UnconditionalQuestion});
    QCOMPARE(ends.size(), answerYes ? 1 : 0);
    // forcedExit is set only on yes. closeRequests shows that this flag lets any close end the
    // program.
    QCOMPARE(m_console->state().forcedExit, answerYes);
    QCOMPARE(m_console->isVisible(), !answerYes);
    // The conversation stays open at the service.
    QVERIFY(m_fixture->server.requestsTo(QStringLiteral("/tellumo/v2/h_putmsg.asp")).isEmpty());
}

void TestConsoleExit::endOfDesktopSession_data() {
    QTest::addColumn<bool>("serving");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("reception, shown") << false << false;
    QTest::newRow("serving, shown") << true << false;
    QTest::newRow("serving, hidden in the notification area") << true << true;
}

void TestConsoleExit::endOfDesktopSession() {
    QFETCH(bool, serving);
    QFETCH(bool, hidden);

    if (serving) {
        serve(QStringLiteral("Maria"));
    }
    if (hidden) {
        m_console->hide();
    }
    QSignalSpy ends(m_console, &TFZADEDU::programEnd);

    // The end of a desktop session ends the program without any question, even mid-conversation or
    // while hidden.
    m_console->WMQueryEndSession();

    QCOMPARE(ends.size(), 1);
    QCOMPARE(m_fixture->boxes.log, QStringList());
    QVERIFY(!m_console->isVisible());
    QVERIFY(m_fixture->server.requestsTo(QStringLiteral("/tellumo/v2/h_putmsg.asp")).isEmpty());
    // The ordinary end destroys the window, which removes the icon.
    m_fixture->destroyWindows();
    QCOMPARE(m_fixture->tray.iconCount(), 0);
}

void TestConsoleExit::withoutNotificationAreaTheWindowMinimises() {
    // With no notification area to hide in, closing and the minimise command both leave the window
    // visible but minimised. The state changes asynchronously, hence the polled checks.
    m_fixture->tray.available = false;

    m_console->close();
    QVERIFY(m_console->isVisible());
    QTRY_VERIFY(m_console->isMinimized());
    m_console->bringForward();
    QTRY_VERIFY(!m_console->isMinimized());

    m_console->MinimizareTellumoContinuaConectado1->trigger();
    QVERIFY(m_console->isVisible());
    QTRY_VERIFY(m_console->isMinimized());
    QVERIFY(m_console->Timer1->isActive());
}

void TestConsoleExit::pauseAndResume() {
    // Pausing twice or resuming twice ends in the same state.
    for (int twice = 0; twice < 2; ++twice) {
        m_console->BTN_PAUSE->click();
        QVERIFY(!m_console->Timer1->isActive());
        QVERIFY(!m_console->BTN_PAUSE->isEnabled());
        QVERIFY(m_console->BTN_PLAY->isEnabled());
        QVERIFY(m_console->pollingPaused());
    }
    for (int twice = 0; twice < 2; ++twice) {
        m_console->TerminarPausadoTellumo1->trigger();
        QVERIFY(m_console->Timer1->isActive());
        QVERIFY(m_console->BTN_PAUSE->isEnabled());
        QVERIFY(!m_console->BTN_PLAY->isEnabled());
        QVERIFY(!m_console->pollingPaused());
    }
    // The menu pause and the play button pair up the same way as the button pause and the menu
    // resume above.
    m_console->IniciarPausadoTellumo1->trigger();
    QVERIFY(!m_console->Timer1->isActive());
    m_console->BTN_PLAY->click();
    QVERIFY(m_console->Timer1->isActive());
    QCOMPARE(m_fixture->boxes.log, QStringList());
}

void TestConsoleExit::pauseThenCloseInReception() {
    // A pause survives a close in reception: the window hides, the icon stays and the play button
    // is still the enabled one.
    m_console->IniciarPausadoTellumo1Click();
    m_console->close();
    QVERIFY(!m_console->isVisible());
    QVERIFY(!m_console->Timer1->isActive());
    QVERIFY(m_console->BTN_PLAY->isEnabled());
    QCOMPARE(m_fixture->tray.iconCount(), 1);
}

void TestConsoleExit::resumeWaitsAFullInterval() {
    m_console->IniciarPausadoTellumo1Click();
    m_console->TerminarPausadoTellumo1Click();
    // More than 5000 ms left of the 6000 ms interval means resuming started a fresh interval.
    QCOMPARE(m_console->Timer1->interval(), 6000);
    QVERIFY(m_console->Timer1->remainingTime() > 5000);
}

void TestConsoleExit::resumeKeepsARunningSchedule() {
    m_console->Timer1->setInterval(400);
    m_console->Timer1->start();
    // With a 400 ms interval run down below 250 ms, a restart would jump back near 400. A
    // remaining time no greater than before therefore shows that resuming left the running timer
    // alone.
    QTRY_VERIFY(m_console->Timer1->remainingTime() < 250);
    const int before = m_console->Timer1->remainingTime();
    m_console->TerminarPausadoTellumo1Click();
    QVERIFY(m_console->Timer1->remainingTime() <= before);
}

void TestConsoleExit::resumeAfterAFailedCycleRestartsPolling() {
    // A cycle that ended in an error leaves the timer off without a pause on show.
    m_console->Timer1->stop();
    // Resuming starts a stopped timer even though no pause was recorded.
    m_console->TerminarPausadoTellumo1Click();
    QVERIFY(m_console->Timer1->isActive());
}

void TestConsoleExit::pauseHoldsAgainstRestarts() {
    m_console->IniciarPausadoTellumo1Click();

    // While paused, none of the usual restarts may start the timer: a direct restart, closing the
    // registration dialog or opening the about window.
    m_console->RestartTimer1();
    QVERIFY(!m_console->Timer1->isActive());

    // Queued so that it rejects the modal dialog from inside that dialog's own event loop, which
    // lets RegistrodoUtilizador1Click return.
    QTimer::singleShot(0, m_fixture->registration.get(),
                       [this] { m_fixture->registration->reject(); });
    m_console->RegistrodoUtilizador1Click();
    QVERIFY(!m_console->Timer1->isActive());

    m_console->SobreoQuindle1Click();
    QVERIFY(m_fixture->about->isVisible());
    QVERIFY(!m_console->Timer1->isActive());

    QVERIFY(!m_console->BTN_PAUSE->isEnabled());
    QVERIFY(m_console->BTN_PLAY->isEnabled());
}

void TestConsoleExit::restartWithoutPauseStartsAFreshInterval() {
    m_console->Timer1->stop();
    // Without a pause, a restart starts the stopped timer on a fresh interval, with more than 5000
    // ms of 6000 left.
    m_console->RestartTimer1();
    QVERIFY(m_console->Timer1->isActive());
    QVERIFY(m_console->Timer1->remainingTime() > 5000);
}

QTEST_MAIN(TestConsoleExit)
#include "tst_consoleexit.moc"
