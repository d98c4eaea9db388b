/*
 * Checks CaretRest against the application's cursor flash time. While a CaretRest lives and no
 * input comes for its quiet time, resting() turns true and the flash time reads 0. A key, click or
 * wheel event restores the desktop's flash time and starts the quiet time again, and destroying
 * the object brings the blinking back. Each test starts from init, which sets a 1000 ms desktop
 * flash time and shows a focused line edit; cleanup deletes that edit. The last test compares the
 * field's dark-pixel count while the caret blinks with the count once it rests.
 */
#include <algorithm>
#include <limits>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>

#include "CaretRest.h"

namespace {

// Desktop flash time restored before each test; theRestingCaretStaysShown samples every tenth of
// it so that both halves of a blink are caught.
constexpr int DesktopFlashMs = 1000;
// Quiet time given to each CaretRest, well inside the default timeout of QTRY_VERIFY, so the polls
// below finish long before they would fail.
constexpr int RestMs = 100;

// The text and the caret are the field's dark pixels.
int darkPixels(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // A pixel counts as dark when its gray level is below 96 of 255.
            if (qGray(image.pixel(x, y)) < 96)
                ++count;
        }
    }
    return count;
}

int flashTime() {
    return QGuiApplication::styleHints()->cursorFlashTime();
}

}  // namespace

class TestCaretRest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void restsAfterTheQuietTime();
    void inputWakesItAndPutsTheRestOff_data();
    void inputWakesItAndPutsTheRestOff();
    void otherEventsLetItRest();
    void leavesADesktopWithoutBlinkingAlone();
    void endingBringsTheBlinkingBack();
    void theRestingCaretStaysShown();

private:
    QLineEdit* m_field = nullptr;
};

void TestCaretRest::init() {
    // Set again for every test because CaretRest and leavesADesktopWithoutBlinkingAlone change
    // this application-wide value.
    QGuiApplication::styleHints()->setCursorFlashTime(DesktopFlashMs);
    m_field = new QLineEdit(QStringLiteral("Ana"));
    m_field->show();
    m_field->activateWindow();
    // The pixel test needs a blinking caret, which the line edit draws once it has focus in an
    // active window.
    QVERIFY(QTest::qWaitForWindowActive(m_field));
    m_field->setFocus();
}

void TestCaretRest::cleanup() {
    delete m_field;
    m_field = nullptr;
}

void TestCaretRest::restsAfterTheQuietTime() {
    CaretRest rest(RestMs);
    QVERIFY(!rest.resting());
    QCOMPARE(flashTime(), DesktopFlashMs);
    // Polls until the quiet time has passed, retrying up to the macro's default timeout.
    QTRY_VERIFY(rest.resting());
    QCOMPARE(flashTime(), 0);
}

void TestCaretRest::inputWakesItAndPutsTheRestOff_data() {
    QTest::addColumn<int>("input");
    QTest::newRow("key") << 0;
    QTest::newRow("click") << 1;
    QTest::newRow("wheel") << 2;
}

void TestCaretRest::inputWakesItAndPutsTheRestOff() {
    QFETCH(int, input);
    CaretRest rest(RestMs);
    QTRY_VERIFY(rest.resting());
    switch (input) {
        case 0:
            QTest::keyClick(m_field, Qt::Key_A);
            break;
        case 1:
            QTest::mouseClick(m_field, Qt::LeftButton);
            break;
        default: {
            // Built by hand and sent straight to the field; a vertical delta of 120 is one
            // standard wheel notch.
            QWheelEvent wheel(QPointF(5, 5), m_field->mapToGlobal(QPointF(5, 5)), QPoint(),
                              QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(m_field, &wheel);
        }
    }
    QVERIFY(!rest.resting());
    QCOMPARE(flashTime(), DesktopFlashMs);
    // The quiet time counts again from the input.
    QTRY_VERIFY(rest.resting());
}

// Repaints, moves and timers are no operator at the keyboard.
void TestCaretRest::otherEventsLetItRest() {
    CaretRest rest(RestMs);
    QElapsedTimer clock;
    clock.start();
    // Keeps the field busy with repaints and mouse moves for up to five seconds, and the rest must
    // still come.
    while (!rest.resting() && clock.elapsed() < 5000) {
        m_field->update();
        QTest::mouseMove(m_field, QPoint(clock.elapsed() % 20, 5));
        QTest::qWait(10);
    }
    QVERIFY(rest.resting());
}

void TestCaretRest::leavesADesktopWithoutBlinkingAlone() {
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    CaretRest rest(RestMs);
    // Waits past the quiet time, so the rest has begun before the key press with the flash time
    // already 0.
    QTest::qWait(3 * RestMs);
    QTest::keyClick(m_field, Qt::Key_A);
    QVERIFY(!rest.resting());
    QCOMPARE(flashTime(), 0);
}

void TestCaretRest::endingBringsTheBlinkingBack() {
    {
        CaretRest rest(RestMs);
        QTRY_VERIFY(rest.resting());
    }
    QCOMPARE(flashTime(), DesktopFlashMs);
}

// A caret at rest is drawn, not left in the hidden half of its blink: the field at rest looks as
// it does in the shown half.
void TestCaretRest::theRestingCaretStaysShown() {
    int shown = 0;
    int hidden = std::numeric_limits<int>::max();
    // 30 samples a tenth of the flash time apart span three flash periods, so the maximum is a
    // frame with the caret drawn and the minimum a frame without it.
    for (int sample = 0; sample < 30; ++sample) {
        QTest::qWait(DesktopFlashMs / 10);
        const int ink = darkPixels(*m_field);
        shown = std::max(shown, ink);
        hidden = std::min(hidden, ink);
    }
    QVERIFY2(shown > hidden, "the caret was not seen blinking");
    CaretRest rest(RestMs);
    QTRY_VERIFY(rest.resting());
    // Every sample over two flash periods must match the drawn-caret count.
    for (int sample = 0; sample < 10; ++sample) {
        QTest::qWait(DesktopFlashMs / 5);
        QCOMPARE(darkPixels(*m_field), shown);
    }
}

QTEST_MAIN(TestCaretRest)
#include "tst_caretrest.moc"
