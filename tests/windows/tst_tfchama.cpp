/*
 * Unit tests for the TFCHAMA alert window, run through QtTest. Before each test, init builds a
 * small MainWindow holding a visitor-name field and an answer button, then builds the alert from
 * that window, field and button; cleanup deletes both. Most tests call the alert's slots directly:
 * Timer1Timer for a blink tick, Show, FormActivate and BitBtn1Click. This keeps each tick under
 * the test's control, and only timerRunsFromCreation waits for a real timer tick. The tests pin
 * down the blink phases, hiding once the name is empty, top-right placement, what each button does
 * to the main window, and that closing only hides.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include "TFCHAMA.h"

namespace {

// The panel's light-phase colour; black is the dark phase that the tests compare against.
const QColor Yellow(255, 204, 0);

// Reads the Window role of Panel1's palette, which is the colour the blink ticks switch.
QColor panelColour(const TFCHAMA& alert) {
    return alert.Panel1->palette().color(QPalette::Window);
}

QColor textColour(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

// The part of the main window the alert works with.
struct MainWindow {
    // The name is preset to a non-empty value so a tick does not hide the alert at once, and the
    // answer button starts disabled so that only the tests that enable it expect a click.
    MainWindow() {
        // The layout is built on window, so adding the field and button reparents them to it and
        // the window's destructor deletes them.
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(visitorName);
        layout->addWidget(answerButton);
        visitorName->setText(QStringLiteral("MARIA"));
        answerButton->setEnabled(false);
    }

    QWidget window;
    QLineEdit* visitorName = new QLineEdit;
    QPushButton* answerButton = new QPushButton(QStringLiteral("Atender"));
};

}  // namespace

class TestTFCHAMA : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void isABorderlessOrdinaryWindow();
    void timerRunsFromCreation();
    void blinkAlternatesEachTick();
    void blinksWhileHidden();
    void hidesOnceTheVisitorNameIsEmpty_data();
    void hidesOnceTheVisitorNameIsEmpty();
    void activationPlacesItAtTheTopRight();
    void showRaisesAndPlaces();
    void answerShowsTheMainWindow_data();
    void answerShowsTheMainWindow();
    void answerClicksAnEnabledAnswerButtonOnce();
    void ignoreOnlyHides();
    void closingOnlyHides();

private:
    // Both objects are rebuilt for every test function and every data row.
    MainWindow* m_main = nullptr;
    TFCHAMA* m_alert = nullptr;
};

void TestTFCHAMA::init() {
    m_main = new MainWindow;
    m_alert = new TFCHAMA(&m_main->window, m_main->visitorName, m_main->answerButton);
}

// The alert holds pointers into the main window, so it is deleted first.
void TestTFCHAMA::cleanup() {
    delete m_alert;
    delete m_main;
}

// Frameless but not kept on top, 222 by 143, hidden at creation, with the panel filling the whole
// client area and Tab moving from BitBtn1 to BitBtn2.
void TestTFCHAMA::isABorderlessOrdinaryWindow() {
    QCOMPARE(m_alert->objectName(), QStringLiteral("FCHAMA"));
    QCOMPARE(m_alert->windowTitle(), QStringLiteral("Brivanto Tellumo 1.0"));
    QVERIFY(m_alert->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!(m_alert->windowFlags() & Qt::WindowStaysOnTopHint));
    QCOMPARE(m_alert->size(), QSize(222, 143));
    QCOMPARE(m_alert->Panel1->geometry(), m_alert->rect());
    QCOMPARE(panelColour(*m_alert), Yellow);
    QVERIFY(!m_alert->isVisible());

    QCOMPARE(m_alert->BitBtn1->text(), QStringLiteral("Atender"));
    QCOMPARE(m_alert->BitBtn2->text(), QStringLiteral("Ignorar"));
    QCOMPARE(m_alert->BitBtn1->nextInFocusChain(), m_alert->BitBtn2);
}

void TestTFCHAMA::timerRunsFromCreation() {
    // The constructor already runs the timer, with a 1000 ms interval.
    QVERIFY(m_alert->Timer1->isActive());
    QCOMPARE(m_alert->Timer1->interval(), 1000);
    // The tick arrives without anybody showing the window.
    QSignalSpy ticks(m_alert->Timer1, &QTimer::timeout);
    // The wait allows up to three intervals; after the first tick the panel is black, so blinking
    // starts from the yellow phase.
    QVERIFY(ticks.wait(3000));
    QCOMPARE(panelColour(*m_alert), QColor(Qt::black));
}

void TestTFCHAMA::blinkAlternatesEachTick() {
    m_alert->Show();
    const QList<QLabel*> labels{m_alert->Label1, m_alert->Label3};
    // Odd ticks give the dark look: black panel, white text on Label1 and Label3. Even ticks
    // return to yellow with black text. For example, tick 3 gives 3 % 2 == 1, which is dark.
    for (int tick = 1; tick <= 4; ++tick) {
        m_alert->Timer1Timer();
        const bool dark = tick % 2 == 1;
        QCOMPARE(panelColour(*m_alert), dark ? QColor(Qt::black) : Yellow);
        for (const QLabel* label : labels) {
            QCOMPARE(textColour(label), dark ? QColor(Qt::white) : QColor(Qt::black));
        }
    }
    QVERIFY(m_alert->isVisible());
}

// Three ticks while hidden go dark, light, dark, and none of them shows the window.
void TestTFCHAMA::blinksWhileHidden() {
    QVERIFY(!m_alert->isVisible());
    m_alert->Timer1Timer();
    m_alert->Timer1Timer();
    m_alert->Timer1Timer();
    QVERIFY(!m_alert->isVisible());
    // Shown again, it shows the look that is current.
    m_alert->Show();
    QCOMPARE(panelColour(*m_alert), QColor(Qt::black));
    QCOMPARE(textColour(m_alert->Label1), QColor(Qt::white));
}

// Only an empty name hides the alert. A single space still counts as a name, and QString() sets
// empty text.
void TestTFCHAMA::hidesOnceTheVisitorNameIsEmpty_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("staysVisible");

    QTest::newRow("visitor waiting") << QStringLiteral("MARIA") << true;
    QTest::newRow("a blank is a name") << QStringLiteral(" ") << true;
    QTest::newRow("visitor gone") << QString() << false;
}

void TestTFCHAMA::hidesOnceTheVisitorNameIsEmpty() {
    QFETCH(QString, name);
    QFETCH(bool, staysVisible);

    m_alert->Show();
    m_main->visitorName->setText(name);
    // The tick reads the name field and hides the alert when the field is empty.
    m_alert->Timer1Timer();
    QCOMPARE(m_alert->isVisible(), staysVisible);
    // Hiding an alert that is already hidden changes nothing.
    m_alert->Timer1Timer();
    QCOMPARE(m_alert->isVisible(), staysVisible);
}

// Whatever the starting position, activation puts the frame's top-right corner at the top-right of
// the screen's available area.
void TestTFCHAMA::activationPlacesItAtTheTopRight() {
    m_alert->move(100, 200);
    m_alert->FormActivate();
    const QRect available = m_alert->screen()->availableGeometry();
    QCOMPARE(m_alert->frameGeometry().topRight(), available.topRight());
}

void TestTFCHAMA::showRaisesAndPlaces() {
    // The main window is made active first, so the alert becoming active shows that Show raised
    // and activated it.
    m_main->window.show();
    QVERIFY(QTest::qWaitForWindowActive(&m_main->window));
    m_alert->move(100, 200);
    m_alert->Show();
    QVERIFY(m_alert->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(m_alert));
    const QRect available = m_alert->screen()->availableGeometry();
    // QTRY_COMPARE is used because the window system may apply the move later.
    QTRY_COMPARE(m_alert->frameGeometry().topRight(), available.topRight());

    // A second announcement keeps it shown.
    m_alert->Show();
    QVERIFY(m_alert->isVisible());
}

void TestTFCHAMA::answerShowsTheMainWindow_data() {
    QTest::addColumn<QString>("state");
    // In the hidden row the main window is never shown.
    QTest::newRow("hidden in the notification area") << QStringLiteral("hidden");
    QTest::newRow("minimised") << QStringLiteral("minimised");
    QTest::newRow("behind other windows") << QStringLiteral("shown");
}

void TestTFCHAMA::answerShowsTheMainWindow() {
    QFETCH(QString, state);

    if (state == QLatin1String("minimised")) {
        m_main->window.showMinimized();
    } else if (state == QLatin1String("shown")) {
        m_main->window.show();
    }
    QSignalSpy clicks(m_main->answerButton, &QPushButton::clicked);
    m_alert->Show();

    // In every state, answering leaves the main window visible and not minimised and hides the
    // alert. Because the answer button is disabled, it is not clicked.
    m_alert->BitBtn1->click();

    QVERIFY(m_main->window.isVisible());
    QVERIFY(!m_main->window.isMinimized());
    QVERIFY(!m_alert->isVisible());
    QCOMPARE(clicks.count(), 0);
}

void TestTFCHAMA::answerClicksAnEnabledAnswerButtonOnce() {
    m_main->answerButton->setEnabled(true);
    QSignalSpy clicks(m_main->answerButton, &QPushButton::clicked);
    m_alert->Show();

    // Once the button is enabled, answering clicks it exactly once and gives it the main window's
    // focus.
    m_alert->BitBtn1Click();

    QCOMPARE(clicks.count(), 1);
    QCOMPARE(m_main->window.focusWidget(), m_main->answerButton);
    QVERIFY(m_main->window.isVisible());
    QVERIFY(!m_alert->isVisible());
}

void TestTFCHAMA::ignoreOnlyHides() {
    m_main->answerButton->setEnabled(true);
    QSignalSpy clicks(m_main->answerButton, &QPushButton::clicked);
    m_alert->Show();

    // Ignoring neither shows the main window, which was never shown, nor clears the visitor name.
    m_alert->BitBtn2->click();

    QVERIFY(!m_alert->isVisible());
    QVERIFY(!m_main->window.isVisible());
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(m_main->visitorName->text(), QStringLiteral("MARIA"));
    // The next announcement shows it again.
    m_alert->Show();
    QVERIFY(m_alert->isVisible());
}

void TestTFCHAMA::closingOnlyHides() {
    QPointer<TFCHAMA> alert = m_alert;
    m_alert->Show();
    QVERIFY(m_alert->close());
    // Flushing deferred deletes catches a delete-on-close. The QPointer would turn null if the
    // alert were deleted; instead it must survive hidden with its timer still running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(alert);
    QVERIFY(!alert->isVisible());
    QVERIFY(alert->Timer1->isActive());
}

QTEST_MAIN(TestTFCHAMA)
#include "tst_tfchama.moc"
