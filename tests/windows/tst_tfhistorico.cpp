/*
 * Tests for the TFHISTORICO window, which holds a panel, a PageView named WEBHISTORICO and a
 * one-item menu. The file has its own main because AA_ShareOpenGLContexts must be set before
 * QApplication exists. init moves each new window to 192,107 so the tests can tell the corner
 * placement apart from the starting position. The window is expected to land at the top-left of
 * the available screen area with a 696 by 480 frame whenever it is shown from hidden. It should
 * keep its place when shown while already visible, and Sair1 or close should hide it without
 * deleting it.
 */
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QtTest>

#include "PageView.h"
#include "TFHISTORICO.h"

class TestTFHISTORICO : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hasItsPanelViewAndMenu();
    void opensAtTheTopLeftCorner();
    void keepsItsPlaceWhenShownWhileVisible();
    void returnsToTheCornerWhenShownAgain();
    void sairHides();
    void closingOnlyHides();

private:
    // Top-left of the available area of the screen the window is on.
    QPoint corner() const { return m_window->screen()->availableGeometry().topLeft(); }
    // Shows the window and waits until it has settled at the corner in its outer size, as
    // it is once its frame is known.
    bool showAtCorner();
    TFHISTORICO* m_window = nullptr;
};

void TestTFHISTORICO::init() {
    m_window = new TFHISTORICO;
    m_window->move(192, 107);
}

void TestTFHISTORICO::cleanup() {
    delete m_window;
}

// Returns false if the window is never exposed. Otherwise it polls until the frame geometry equals
// exactly the corner plus a 696 by 480 size, or the default timeout of qWaitFor runs out.
bool TestTFHISTORICO::showAtCorner() {
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window)) {
        return false;
    }
    return QTest::qWaitFor(
        [this] { return m_window->frameGeometry() == QRect(corner(), QSize(696, 480)); });
}

void TestTFHISTORICO::hasItsPanelViewAndMenu() {
    QCOMPARE(m_window->objectName(), QStringLiteral("FHISTORICO"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("FHISTORICO"));
    QVERIFY(!m_window->isVisible());
    QCOMPARE(m_window->findChild<PageView*>(QStringLiteral("WEBHISTORICO")),
             m_window->WEBHISTORICO);

    QVERIFY(showAtCorner());
    QCOMPARE(m_window->Panel1->height(), 33);
    QVERIFY(m_window->Panel1->findChildren<QWidget*>().isEmpty());
    // The page view takes everything below the panel.
    const QRect view = m_window->WEBHISTORICO->geometry();
    // QRect's bottom is inclusive, so the view starts one pixel below the panel and ends at the
    // central widget's height minus one.
    QCOMPARE(view.top(), m_window->Panel1->geometry().bottom() + 1);
    QCOMPARE(view.width(), m_window->centralWidget()->width());
    QCOMPARE(view.bottom(), m_window->centralWidget()->height() - 1);

    auto* menu = m_window->menuBar()->findChild<QMenu*>(QStringLiteral("Aes1"));
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("Ações"));
    QCOMPARE(menu->actions(), QList<QAction*>{m_window->Sair1});
    QCOMPARE(m_window->Sair1->text(), QStringLiteral("Sair"));
}

void TestTFHISTORICO::opensAtTheTopLeftCorner() {
    // Building the window does not move it; placement happens only when it is shown.
    QCOMPARE(m_window->pos(), QPoint(192, 107));
    QVERIFY(showAtCorner());
}

void TestTFHISTORICO::keepsItsPlaceWhenShownWhileVisible() {
    QVERIFY(showAtCorner());
    // The move is applied by the window system, so the test polls until it takes effect.
    m_window->move(300, 150);
    QTRY_COMPARE(m_window->pos(), QPoint(300, 150));

    m_window->show();
    m_window->raise();
    // Lets any repositioning queued by show or raise run before the position is checked.
    QCoreApplication::processEvents();
    QCOMPARE(m_window->pos(), QPoint(300, 150));
}

void TestTFHISTORICO::returnsToTheCornerWhenShownAgain() {
    QVERIFY(showAtCorner());
    m_window->move(300, 150);
    QTRY_COMPARE(m_window->pos(), QPoint(300, 150));
    m_window->hide();

    m_window->show();
    QTRY_COMPARE(m_window->frameGeometry().topLeft(), corner());
}

void TestTFHISTORICO::sairHides() {
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_window->Sair1->trigger();
    QVERIFY(!m_window->isVisible());
}

void TestTFHISTORICO::closingOnlyHides() {
    QPointer<TFHISTORICO> window = m_window;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QVERIFY(m_window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    // With WA_QuitOnClose cleared, closing this window does not end the application.
    QVERIFY(!window->testAttribute(Qt::WA_QuitOnClose));
}

int main(int argc, char** argv) {
    // The web engine shares OpenGL contexts with the widgets; it must be told before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestTFHISTORICO test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_tfhistorico.moc"
