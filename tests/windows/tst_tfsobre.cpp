/*
 * Tests for the TFSOBRE about dialog. The dialog is built on a FakeDesktop whose opened list
 * records the URLs the dialog asks it to open. init clears that list, then creates, shows and
 * activates a new dialog. cleanup deletes it and checks that no application override cursor is
 * left behind. The tests cover layout, fixed size and texts, that focus stays on BTN_OK, hiding
 * through OK, Enter or the close box but not Escape, opening the product address only on a left
 * click on Label4, and the pointing-hand cursor over the link.
 */
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "FakeDesktop.h"
#include "TFSOBRE.h"

namespace {

// The program-wide cursor, or none when no window overrides it.
std::optional<Qt::CursorShape> overrideCursor() {
    // Null when nothing is on the override-cursor stack.
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (!cursor) {
        return std::nullopt;
    }
    return cursor->shape();
}

// Sends the event synchronously, so Enter and Leave can be simulated without moving the real
// pointer.
void sendTo(QWidget* widget, QEvent::Type type) {
    QEvent event(type);
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

class TestTFSOBRE : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showsLogoVersionAndLink();
    void onlyOkTakesTheFocus();
    void okHides_data();
    void okHides();
    void escapeDoesNotHide();
    void linkClickOpensTheProductPage();
    void hoverOverTheLinkShowsThePointingHand();
    void hidingUnderThePointerRestoresTheCursor();

private:
    // One instance serves every test, which is why init clears its list.
    FakeDesktop m_desktop;
    TFSOBRE* m_about = nullptr;
};

void TestTFSOBRE::init() {
    m_desktop.opened.clear();
    m_about = new TFSOBRE(m_desktop);
    m_about->show();
    QVERIFY(QTest::qWaitForWindowActive(m_about));
}

void TestTFSOBRE::cleanup() {
    delete m_about;
    // A dialog deleted with its override still set would leave a hand cursor for the rest of the
    // program.
    QCOMPARE(overrideCursor(), std::nullopt);
}

void TestTFSOBRE::showsLogoVersionAndLink() {
    QCOMPARE(m_about->windowTitle(), QStringLiteral("Sobre o Tellumo 1.0"));
    QCOMPARE(m_about->size(), QSize(337, 193));
    // Equal minimum and maximum sizes make the dialog fixed-size.
    QCOMPARE(m_about->minimumSize(), m_about->maximumSize());
    QVERIFY(!(m_about->windowFlags() & Qt::WindowMinMaxButtonsHint));

    QCOMPARE(m_about->Image1->geometry(), QRect(78, 4, 181, 60));
    QCOMPARE(m_about->Image1->pixmap().size(), QSize(181, 60));
    QCOMPARE(m_about->LABEL_VERSAO->text(), QStringLiteral("Compilação 1.00.27 - 01/jun/2006"));
    QCOMPARE(m_about->Label3->text(), QStringLiteral("Para saber mais, acesse:"));
    QCOMPARE(m_about->Label4->text(), TFSOBRE::ProductAddress);
    QVERIFY(QUrl(TFSOBRE::ProductAddress).isValid());
    QCOMPARE(QUrl(TFSOBRE::ProductAddress).scheme(), QStringLiteral("http"));
    QVERIFY(m_about->Label4->font().underline());
    QCOMPARE(m_about->Label4->palette().color(QPalette::WindowText), QColor(Qt::blue));

    // Every text fits inside the window.
    for (const QLabel* label : m_about->findChildren<QLabel*>()) {
        QVERIFY2(m_about->rect().contains(label->geometry()), qPrintable(label->objectName()));
    }
}

void TestTFSOBRE::onlyOkTakesTheFocus() {
    QCOMPARE(m_about->focusWidget(), m_about->BTN_OK);
    QVERIFY(m_about->BTN_OK->isDefault());
    QCOMPARE(m_about->BTN_OK->geometry(), QRect(136, 164, 75, 25));
    QVERIFY(!m_about->BTN_OK->icon().isNull());
    // BTN_OK is the only widget that takes focus, so Tab comes back to it.
    QTest::keyClick(m_about, Qt::Key_Tab);
    QCOMPARE(m_about->focusWidget(), m_about->BTN_OK);
}

void TestTFSOBRE::okHides_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("OK button") << QStringLiteral("click");
    QTest::newRow("Enter key") << QStringLiteral("enter");
    QTest::newRow("close box") << QStringLiteral("close");
}

void TestTFSOBRE::okHides() {
    QFETCH(QString, how);

    QPointer<TFSOBRE> about = m_about;
    if (how == QLatin1String("click")) {
        QTest::mouseClick(m_about->BTN_OK, Qt::LeftButton);
    } else if (how == QLatin1String("enter")) {
        QTest::keyClick(m_about, Qt::Key_Return);
    } else {
        QVERIFY(m_about->close());
    }
    // Flushing deferred deletes lets the QPointer show whether hiding also deleted the dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(about);
    QVERIFY(!m_about->isVisible());
    // No way of hiding the dialog opens the link.
    QVERIFY(m_desktop.opened.isEmpty());

    // Shown again, it is the same window with the same content.
    m_about->show();
    QVERIFY(m_about->isVisible());
    QCOMPARE(m_about->Label4->text(), TFSOBRE::ProductAddress);
}

void TestTFSOBRE::escapeDoesNotHide() {
    QTest::keyClick(m_about, Qt::Key_Escape);
    // Escape is sent both to the dialog and to the focused button.
    QTest::keyClick(m_about->BTN_OK, Qt::Key_Escape);
    QVERIFY(m_about->isVisible());
}

void TestTFSOBRE::linkClickOpensTheProductPage() {
    QTest::mouseClick(m_about->Label4, Qt::LeftButton);
    QCOMPARE(m_desktop.opened, QList<QUrl>{QUrl(TFSOBRE::ProductAddress)});
    QVERIFY(m_about->isVisible());

    // A click elsewhere opens nothing.
    QTest::mouseClick(m_about->Label3, Qt::LeftButton);
    // A left click on another label and a right click on the link leave the count at one.
    QTest::mouseClick(m_about->Label4, Qt::RightButton);
    QCOMPARE(m_desktop.opened.size(), 1);
}

void TestTFSOBRE::hoverOverTheLinkShowsThePointingHand() {
    QCOMPARE(overrideCursor(), std::nullopt);
    // Entering the link pushes a pointing-hand application override cursor.
    sendTo(m_about->Label4, QEvent::Enter);
    QCOMPARE(overrideCursor(), Qt::PointingHandCursor);
    // Entering again does not stack a second cursor that one leave would not undo.
    sendTo(m_about->Label4, QEvent::Enter);
    sendTo(m_about->Label4, QEvent::Leave);
    QCOMPARE(overrideCursor(), std::nullopt);
    // The link itself never changes look.
    QVERIFY(m_about->Label4->font().underline());
    QCOMPARE(m_about->Label4->palette().color(QPalette::WindowText), QColor(Qt::blue));
}

void TestTFSOBRE::hidingUnderThePointerRestoresTheCursor() {
    sendTo(m_about->Label4, QEvent::Enter);
    QCOMPARE(overrideCursor(), Qt::PointingHandCursor);
    // Enter hides the dialog while the pointer is notionally still over the link. No Leave
    // arrives, so hiding itself must remove the override.
    QTest::keyClick(m_about, Qt::Key_Return);
    QVERIFY(!m_about->isVisible());
    QCOMPARE(overrideCursor(), std::nullopt);
}

QTEST_MAIN(TestTFSOBRE)
#include "tst_tfsobre.moc"
