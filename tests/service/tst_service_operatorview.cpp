#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include "PageView.h"
#include "Requests.h"
#include "ServiceCalls.h"
#include "ServiceProcess.h"
#include "TestStore.h"

namespace {

// The web engine wants the shared GL contexts before the application object exists.
const bool SharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

struct Visitor {
    QString name;
    QString email;
};

// Long names and addresses without a place to break, and markup that must stay text.
QList<Visitor> hostileVisitors() {
    return {
        {"Maria Aparecida dos Santos Oliveira Pereira da Silva Albuquerque",
         "maria.aparecida.dos.santos.oliveira.pereira@exemplo-muito-comprido.com.br"},
        {QString("Wolfeschlegelsteinhausenbergerdorff").repeated(6),
         QString("w").repeated(200) + "@x.com"},
        {"<b>negrito</b><img src=x onerror=\"document.title='tomado'\">", "img&amp;'x'@x.com"},
        {"<script>document.title='tomado'</script>", "script@x.com"},
        {QString("&amp;&lt;").repeated(20), "&#60;b&#62;@x.com"},
    };
}

}  // namespace

// The operator's visitor list from the real service in the console's own page view, at the
// width the console gives it and wider.
class tst_ServiceOperatorView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TELLUMO_REQUIRE_TEST_STORE(); }
    void visitorListNeedsNoSidewaysScrolling_data();
    void visitorListNeedsNoSidewaysScrolling();

private:
    QVariant evaluate(QWebEnginePage& page, const QString& script);
};

QVariant tst_ServiceOperatorView::evaluate(QWebEnginePage& page, const QString& script) {
    QVariant result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QStringLiteral("<no answer>");
    return result;
}

void tst_ServiceOperatorView::visitorListNeedsNoSidewaysScrolling_data() {
    QTest::addColumn<int>("width");

    // The visitor pane of the main window at its default size.
    QTest::newRow("the console's width") << 190;
    QTest::newRow("a wider view") << 480;
}

void tst_ServiceOperatorView::visitorListNeedsNoSidewaysScrolling() {
    QFETCH(int, width);

    QTemporaryDir dir;
    ServiceProcess service(TestStore::freshDatabase(dir, "chat.db"), dir.filePath("service.log"));
    QVERIFY2(service.start(), qPrintable(service.log()));
    ServiceCalls calls(service.port());
    QList<Visitor> visitors = hostileVisitors();
    for (int n = 1; n <= 20; ++n)
        visitors.append({QString("Visitante %1").arg(n), QString("v%1@x.com").arg(n)});
    for (const Visitor& v : visitors)
        QVERIFY(!calls.enter(v.name, v.email).isEmpty());

    PageView view;
    view.resize(width, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QString base = QString("http://127.0.0.1:%1/tellumo/v2").arg(service.port());
    // Signed in first, as the console is: the list needs the sign-in's cookie.
    view.Navigate(Requests::SignInPage(base, "7", "segredo"));
    ReadyWait(view);
    view.Navigate(Requests::VisitorList(base, "7", "segredo"));
    ReadyWait(view);
    QCOMPARE(view.ReadyState(), int(WebView::Complete));
    QWebEnginePage& page = *view.page();

    const int clientWidth = evaluate(page, "document.documentElement.clientWidth").toInt();
    QVERIFY2(clientWidth > width - 20 && clientWidth <= width,
             qPrintable(QString::number(clientWidth)));
    const int scrollWidth = evaluate(page, "document.documentElement.scrollWidth").toInt();
    QVERIFY2(
        scrollWidth <= clientWidth,
        qPrintable(QString("%1 px wide in a view of %2 px").arg(scrollWidth).arg(clientWidth)));

    // Every text arrives as text: the first twenty, in arrival order, then the line for the rest.
    QStringList names;
    QStringList emails;
    for (const Visitor& v : visitors.first(20)) {
        names << v.name;
        emails << v.email;
    }
    const QString blockTexts =
        "Array.from(document.querySelectorAll('.visitante > div:nth-child(%1)'), "
        "e => e.textContent).join('\\n')";
    QCOMPARE(evaluate(page, blockTexts.arg(1)).toString(), names.join('\n'));
    QCOMPARE(evaluate(page, blockTexts.arg(2)).toString(), emails.join('\n'));
    QCOMPARE(evaluate(page, "document.querySelectorAll('b, img, script').length").toInt(), 0);
    QCOMPARE(evaluate(page, "document.title").toString(), QString("Internautas"));
    QVERIFY(evaluate(page, "document.body.innerText")
                .toString()
                .contains("e mais 5 internautas aguardando."));
    QCOMPARE(service.terminate(), 0);
}

QTEST_MAIN(tst_ServiceOperatorView)
#include "tst_service_operatorview.moc"
