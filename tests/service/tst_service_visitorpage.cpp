/*
 * Loads the visitor's page in a Qt WebEngine page against a real service process and drives it
 * with JavaScript, while ServiceCalls plays operator 7 signed in on the console. evaluate() runs a
 * script and spins the event loop until its result arrives. The tests fill and submit the page's
 * forms through element ids, then poll the service or the page with QTRY macros until the expected
 * state appears. Each test creates its own temporary database and service and requires exit code
 * 0.
 */
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include "ServiceCalls.h"
#include "ServiceProcess.h"
#include "TestStore.h"

// The visitor's web page in the real web engine: sign up, wait, chat, see
// the hold and leave, against the real service.
class tst_ServiceVisitorPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TELLUMO_REQUIRE_TEST_STORE(); }
    void visitorChatsThroughThePage();
    void pageSaysWhyEntryIsRefused();

private:
    QString evaluate(QWebEnginePage& page, const QString& script);
};

// runJavaScript answers asynchronously, so this waits up to 10 s for the callback to set done. On
// a timeout it returns the text "<no answer>", which no check expects.
QString tst_ServiceVisitorPage::evaluate(QWebEnginePage& page, const QString& script) {
    QString result;
    bool done = false;
    page.runJavaScript(script, [&](const QVariant& value) {
        result = value.toString();
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QStringLiteral("<no answer>");
    return result;
}

void tst_ServiceVisitorPage::visitorChatsThroughThePage() {
    QTemporaryDir dir;
    ServiceProcess service(TestStore::freshDatabase(dir, "chat.db"), dir.filePath("service.log"));
    QVERIFY2(service.start(), qPrintable(service.log()));
    ServiceCalls calls(service.port());
    // The operator signs in first, so guestRecord can show the visitor as soon as they enter.
    QVERIFY(calls.signIn("7", "segredo"));

    QWebEnginePage page;
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.load(QUrl(QString("http://127.0.0.1:%1/").arg(service.port())));
    QVERIFY(loaded.wait(30000));
    // loadFinished carries the load's success flag as its first argument.
    QCOMPARE(loaded.first().first().toBool(), true);

    // The name contains markup so the later checks can show it stays plain text. The trailing 'ok'
    // gives the script a value to return.
    evaluate(page,
             "document.getElementById('nome').value = 'Rita <b>';"
             "document.getElementById('email').value = 'rita@x.com';"
             "document.getElementById('entrada').requestSubmit(); 'ok'");
    QString id;
    // Polls the guest record until it has a session id, keeping that id for the calls that follow.
    QTRY_VERIFY_WITH_TIMEOUT(!(id = calls.guestRecord("7", "segredo").value("IDSessao")).isEmpty(),
                             10000);
    QCOMPARE(calls.guestRecord("7", "segredo").value("GuestSessao"), QString("Rita <b>"));

    QCOMPARE(calls
                 .page("h_putmsg.asp", {{"ID_ZADEDU", "7"},
                                        {"ID_SESSAO", id},
                                        {"MSG_CHAT", "<i>Olá</i>, Rita"},
                                        {"TALKER_CHAT", "ANA"},
                                        {"ESTACAO_SESSAO", "01"},
                                        {"DIRETIVA", "ATENDER"}})
                 .status,
             200);
    const QString messages = "document.getElementById('mensagens').innerText";
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(page, messages).contains("<i>Olá</i>, Rita"), 10000);
    // The tags show up in innerText, yet no i element exists, so the page inserted the message as
    // text.
    QCOMPARE(evaluate(page, "document.querySelectorAll('#mensagens i').length"), QString("0"));

    evaluate(page,
             "document.getElementById('texto').value = 'Tenho uma dúvida';"
             "document.getElementById('envio').requestSubmit(); 'ok'");
    // Two messages: the operator's and the visitor's.
    QTRY_VERIFY_WITH_TIMEOUT(calls.conversation(id).value("mensagens").toArray().size() == 2,
                             10000);
    QCOMPARE(calls.conversation(id).value("mensagens").toArray().last().toObject().value("texto"),
             QJsonValue("Tenho uma dúvida"));

    QCOMPARE(calls
                 .page("h_putmsg.asp", {{"ID_ZADEDU", "7"},
                                        {"ID_SESSAO", id},
                                        {"MSG_CHAT", "Aguarde um instante"},
                                        {"TALKER_CHAT", "ANA"},
                                        {"DIRETIVA", "ESPERA"}})
                 .status,
             200);
    const QString situation = "document.getElementById('situacao').innerText";
    // After the ESPERA directive, the page's status shows "Em espera" and the message appears too.
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(page, situation).contains("Em espera"), 10000);
    QVERIFY(evaluate(page, messages).contains("Aguarde um instante"));

    evaluate(page, "document.getElementById('sair').click(); 'ok'");
    // Leaving through the page moves the session to ATENDIDO, and the page then reports it ended.
    QTRY_COMPARE_WITH_TIMEOUT(calls.sitSessao(id), QString("ATENDIDO"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(page, situation).contains("encerrado"), 10000);
    QCOMPARE(service.terminate(), 0);
}

// A name the service refuses (U+FFFF makes XML unreadable) leaves the visitor on the form
// with the service's reason, and nobody waiting.
void tst_ServiceVisitorPage::pageSaysWhyEntryIsRefused() {
    QTemporaryDir dir;
    ServiceProcess service(TestStore::freshDatabase(dir, "chat.db"), dir.filePath("service.log"));
    QVERIFY2(service.start(), qPrintable(service.log()));
    ServiceCalls calls(service.port());
    QVERIFY(calls.signIn("7", "segredo"));

    QWebEnginePage page;
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    page.load(QUrl(QString("http://127.0.0.1:%1/").arg(service.port())));
    QVERIFY(loaded.wait(30000));
    QCOMPARE(loaded.first().first().toBool(), true);

    evaluate(page,
             "document.getElementById('nome').value = 'Rita\\uFFFF';"
             "document.getElementById('email').value = 'rita@x.com';"
             "document.getElementById('entrada').requestSubmit(); 'ok'");
    const QString error = "document.getElementById('erro').innerText";
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(page, error).contains("caractere não permitido (U+FFFF)"),
                             10000);
    // The entry form is not hidden, so the visitor stays on it.
    QVERIFY(!evaluate(page, "document.getElementById('entrada').classList.contains('oculto')")
                 .contains("true"));
    // The default "no record" appears only when the key is absent; comparing with an empty string
    // requires a record whose IDSessao is empty.
    QCOMPARE(calls.guestRecord("7", "segredo").value("IDSessao", "no record"), QString());
    QCOMPARE(service.terminate(), 0);
}

// A full application object, as the web engine needs.
QTEST_MAIN(tst_ServiceVisitorPage)
#include "tst_service_visitorpage.moc"
