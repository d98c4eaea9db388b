/*
 * Drives the console's history, documentation, about, registration and reconnect commands and
 * checks what they cause. Each case gets a fresh ConsoleFixture whose profile names operator 7.
 * The fixture starts the console, waits for it to be exposed and then clears the box log, so each
 * case compares only the boxes it causes itself. Checks go through the fixture's recorders:
 * boxes.log for message boxes and beeps, server.requestsTo for requests by path and desktop.opened
 * for URLs handed to the desktop. The console's Timer1 is checked as well.
 */
#include <QAction>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "ConsoleFixture.h"
#include "PageView.h"

namespace {

// Only the path is matched. The query carries the operator id and the visitor's e-mail.
const QString HistoryPath = QStringLiteral("/tellumo/adm/conversas_hist.asp");

}  // namespace

class TestConsoleAuxiliary : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void historyNeedsAnEmail_data();
    void historyNeedsAnEmail();
    void historyLookup();
    void historyKeepsItsPlaceOnTheNextLookup();
    void documentation();
    void documentationByF1();
    void aboutIsModelessAndRestartsPolling();
    void aboutOpensCentredOnTheMainWindow();
    void errorNoStepHandlesShowsTheApplicationBox();
    void profileDialogStopsPolling();
    void conectarRunsTheStartUpAgain();

private:
    std::unique_ptr<ConsoleFixture> m_fixture;
    TFZADEDU* m_console = nullptr;
};

void TestConsoleAuxiliary::init() {
    m_fixture = std::make_unique<ConsoleFixture>();
    m_fixture->writeProfile({QStringLiteral("7"), QStringLiteral("pw"), QStringLiteral("01"),
                             QStringLiteral("Ana"), QString(), QString()});
    m_console = &m_fixture->start();
    QVERIFY(QTest::qWaitForWindowExposed(m_console));
    m_fixture->boxes.log.clear();
}

void TestConsoleAuxiliary::cleanup() {
    // Destroying the fixture between cases keeps one case's windows and recordings out of the
    // next.
    m_fixture.reset();
}

void TestConsoleAuxiliary::historyNeedsAnEmail_data() {
    QTest::addColumn<bool>("byMenu");
    QTest::addColumn<bool>("historyShown");
    // No visitor record has been displayed, so there is no e-mail. The rows cover both ways in and
    // show that the refusal leaves an already shown history window as it was.
    QTest::newRow("button, history hidden") << false << false;
    QTest::newRow("menu item, history shown") << true << true;
}

void TestConsoleAuxiliary::historyNeedsAnEmail() {
    QFETCH(bool, byMenu);
    QFETCH(bool, historyShown);

    TFHISTORICO* history = m_fixture->history.get();
    if (historyShown) {
        history->show();
        QVERIFY(QTest::qWaitForWindowExposed(history));
    }
    // Taken before the click, so that any navigation, not only a new request, would show up as a
    // change.
    const QString pageBefore = history->WEBHISTORICO->LocationURL();
    m_fixture->server.clearRequests();

    if (byMenu) {
        m_console->ExibirHistricodasConversasdoInternauta1->trigger();
    } else {
        m_console->BTN_HISTORICO->click();
    }

    QCOMPARE(
        m_fixture->boxes.log,
        (QStringList{"beep", "information: É necessário um e-mail para realizar a pesquisa."}));
    QCOMPARE(history->isVisible(), historyShown);
    QCOMPARE(history->WEBHISTORICO->LocationURL(), pageBefore);
    QVERIFY(m_fixture->server.requestsTo(HistoryPath).isEmpty());
}

void TestConsoleAuxiliary::historyLookup() {
    // The mixed-case e-mail checks that the lookup sends it in lower case.
    m_console->GuestRecordDisplay({QStringLiteral("Maria"),
                                   QStringLiteral("Maria.Silva@Exemplo.com"), QString(), QString(),
                                   QString(), QString()});
    TFHISTORICO* history = m_fixture->history.get();
    QVERIFY(!history->isVisible());

    m_console->BTN_HISTORICO->click();

    QVERIFY(history->isVisible());
    QVERIFY(!history->isModal());
    // A first showing from hidden puts the window at the work area's top-left corner.
    QCOMPARE(history->pos(), history->screen()->availableGeometry().topLeft());
    // The page loads asynchronously, so the count is polled until the request arrives.
    QTRY_COMPARE(m_fixture->server.requestsTo(HistoryPath).size(), 1);
    const auto request = m_fixture->server.requestsTo(HistoryPath).first();
    QVERIFY(request.target.startsWith("/tellumo/adm/conversas_hist.asp?ID=7&EMAILGUEST_SESSAO="));
    QCOMPARE(request.queryValue(QStringLiteral("EMAILGUEST_SESSAO")),
             QStringLiteral("maria.silva@exemplo.com"));
    QCOMPARE(m_fixture->boxes.log, QStringList());
    // The console keeps working and polling meanwhile.
    QVERIFY(m_console->Timer1->isActive());
}

void TestConsoleAuxiliary::historyKeepsItsPlaceOnTheNextLookup() {
    m_console->GuestRecordDisplay({QStringLiteral("Maria"), QStringLiteral("maria@x.com"),
                                   QString(), QString(), QString(), QString()});
    TFHISTORICO* history = m_fixture->history.get();
    m_console->BTN_HISTORICOClick();
    QVERIFY(QTest::qWaitForWindowExposed(history));
    QTRY_COMPARE(m_fixture->server.requestsTo(HistoryPath).size(), 1);
    history->move(300, 200);
    // The position is read back rather than taken as (300, 200), since the window system may
    // adjust a requested point.
    const QPoint moved = history->pos();

    m_console->GuestRecordDisplay({QStringLiteral("Jose"), QStringLiteral("jose@x.com"), QString(),
                                   QString(), QString(), QString()});
    m_console->BTN_HISTORICOClick();

    // Checked at once: a second lookup while the window is shown must not move it, though it still
    // loads the new visitor's page.
    QCOMPARE(history->pos(), moved);
    QTRY_COMPARE(m_fixture->server.requestsTo(HistoryPath).size(), 2);
    QCOMPARE(m_fixture->server.requestsTo(HistoryPath)
                 .last()
                 .queryValue(QStringLiteral("EMAILGUEST_SESSAO")),
             QStringLiteral("jose@x.com"));
}

void TestConsoleAuxiliary::documentation() {
    m_console->Documentao1->trigger();
    QCOMPARE(m_fixture->desktop.opened, QList<QUrl>{QUrl(m_fixture->server.baseUrl())});
    QCOMPARE(m_fixture->boxes.log, QStringList());
}

void TestConsoleAuxiliary::documentationByF1() {
    m_console->activateWindow();
    // A window-level shortcut matches only while its window is active, hence the wait for
    // activation before F1.
    QVERIFY(QTest::qWaitForWindowActive(m_console));
    QTest::keyClick(m_console, Qt::Key_F1);
    QCOMPARE(m_fixture->desktop.opened, QList<QUrl>{QUrl(m_fixture->server.baseUrl())});
}

void TestConsoleAuxiliary::aboutIsModelessAndRestartsPolling() {
    // A short interval, half run down before the opening.
    m_console->Timer1->setInterval(1000);
    m_console->Timer1->start();
    // After waiting until less than 500 ms remain, a later reading above 800 ms can only come from
    // a restart, not from the timer left running.
    QTRY_VERIFY(m_console->Timer1->remainingTime() < 500);

    m_console->SobreoQuindle1->trigger();

    TFSOBRE* about = m_fixture->about.get();
    QVERIFY(about->isVisible());
    QVERIFY(!about->isModal());
    // The interval starts anew from the opening.
    QVERIFY(m_console->Timer1->isActive());
    QVERIFY(m_console->Timer1->remainingTime() > 800);
    // Opening it again while it is open brings it forward, still one window.
    m_console->SobreoQuindle1Click();
    QVERIFY(about->isVisible());
}

void TestConsoleAuxiliary::aboutOpensCentredOnTheMainWindow() {
    TFSOBRE* about = m_fixture->about.get();
    const QPoint screenCentre = m_console->screen()->availableGeometry().center();
    const QList<QPoint> places = {{0, 0}, {150, 120}};
    for (const QPoint& place : places) {
        m_console->move(place);
        QTRY_COMPARE(m_console->pos(), place);
        const QPoint centre = m_console->frameGeometry().center();
        // Guards against a dialog that merely centres on the screen passing by chance.
        QVERIFY(centre != screenCentre);

        m_console->SobreoQuindle1->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        const QPoint aboutCentre = about->frameGeometry().center();
        // Two pixels of slack absorb the halving in CentreOn, which can drop a pixel on each axis.
        QVERIFY2((aboutCentre - centre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("about at (%1, %2), main window at (%3, %4)")
                                .arg(aboutCentre.x())
                                .arg(aboutCentre.y())
                                .arg(centre.x())
                                .arg(centre.y())));
        // Hidden again, so the next place shows the window anew and the exposure wait means
        // something.
        about->BTN_OKClick();
    }
}

// A step that raises an error nobody handles: the handler stops there and the application's
// own error box shows the error.
void TestConsoleAuxiliary::errorNoStepHandlesShowsTheApplicationBox() {
    // Markup in the failure text must reach the log exactly as given.
    m_fixture->desktop.failure = QStringLiteral("Nenhum navegador <b>instalado</b>");
    QTest::keyClick(m_console, Qt::Key_F1);
    QCOMPARE(m_fixture->boxes.log,
             QStringList{QStringLiteral("application error: Nenhum navegador <b>instalado</b>")});
}

void TestConsoleAuxiliary::profileDialogStopsPolling() {
    // Starts true, so a lambda that never runs cannot pass the timer check.
    bool timerOnWhileOpen = true;
    bool dialogWasOpen = false;
    TFZADEDU_REG* dialog = m_fixture->registration.get();
    // A zero-time single shot runs only once an event loop turns. Here that is the loop the modal
    // dialog runs inside trigger(), so the lambda sees the dialog open and then rejects it to let
    // trigger() return.
    QTimer::singleShot(0, dialog, [&] {
        dialogWasOpen = dialog->isVisible() && dialog->isModal();
        timerOnWhileOpen = m_console->Timer1->isActive();
        dialog->reject();
    });

    m_console->RegistrodoUtilizador1->trigger();

    QVERIFY(dialogWasOpen);
    QVERIFY(!timerOnWhileOpen);
    QVERIFY(!dialog->isVisible());
    QVERIFY(m_console->Timer1->isActive());
    // More than 5000 ms left of the 6000 ms interval means polling restarted fresh when the dialog
    // closed.
    QVERIFY(m_console->Timer1->remainingTime() > 5000);
}

void TestConsoleAuxiliary::conectarRunsTheStartUpAgain() {
    const QString signIn = QStringLiteral("/tellumo/v2/h_login.asp");
    // The start-up in init made exactly one sign-in request.
    QCOMPARE(m_fixture->server.requestsTo(signIn).size(), 1);
    m_fixture->writeProfile({QStringLiteral("8"), QStringLiteral("novo"), QStringLiteral("03"),
                             QStringLiteral("Bia"), QString(), QString()});
    // Hidden first, so the check below shows that the start-up brings the window back.
    m_console->hide();

    m_console->Conectar1->trigger();

    const auto requests = m_fixture->server.requestsTo(signIn);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.last().queryValue(QStringLiteral("id_zadedu")), QStringLiteral("8"));
    QCOMPARE(m_console->state().operatorId, QStringLiteral("8"));
    QCOMPARE(m_console->state().workstationCode, QStringLiteral("03"));
    // The profile's name is shown upper-cased.
    QCOMPARE(m_console->HOST_NOME->text(), QStringLiteral("BIA"));
    QVERIFY(m_console->isVisible());
}

QTEST_MAIN(TestConsoleAuxiliary)
#include "tst_consoleauxiliary.moc"
