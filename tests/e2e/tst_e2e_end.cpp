// The end of the desktop session (SIGTERM) while the console has each kind of box, dialog, window
// or wait open: the real test build of the client against a local test server on the port it
// was built for, with the real message boxes.

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ClientProcess.h"
#include "TestHttpServer.h"

namespace {

// The test server listens on the port the client build is made to call, so the client reaches it
// without any configuration file.
constexpr quint16 Port = TELLUMO_E2E_PORT;
// This bounds each wait that depends on the client's polling, such as a visitor being announced or
// requests falling quiet.
constexpr int CycleTimeout = 20000;
// The desktop gives a program about a second before it kills it (more in an instrumented build).
constexpr qint64 EndBoundMs = TELLUMO_END_BOUND_MS;
// Replies are keyed by this prefix plus a page name, such as Base + "h_putmsg.asp".
const QString Base = QStringLiteral("/tellumo/v2/");

ProfileFile::Values operatorProfile() {
    return {QStringLiteral("e2e"),       QStringLiteral("segredo"), QStringLiteral("02"),
            QStringLiteral("Ana Teste"), QStringLiteral("Olá!"),    QStringLiteral("Até logo!")};
}

// This wraps a record fragment in the root and record envelope the client reads; an empty fragment
// gives an empty record.
TestHttpServer::Reply xml(const QString& record) {
    return TestHttpServer::Reply::xml(
        (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><record>") + record +
         QStringLiteral("</record></root>"))
            .toUtf8());
}

TestHttpServer::Reply waitingVisitor() {
    return xml(QStringLiteral(
        "<GuestSessao>Maria</GuestSessao><EmailGuestSessao>maria@example.com</EmailGuestSessao>"
        "<IPGuestSessao>10.0.0.5</IPGuestSessao><IDSessao>S42</IDSessao>"
        "<DTISessao>01/02/2026</DTISessao><HRISessao>10:20</HRISessao>"));
}

}  // namespace

// Each data row opens one box, dialog, window or wait, sends SIGTERM, and checks that the client
// exits with status 0 within EndBoundMs and sends nothing more.
class tst_E2eEnd : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sigtermEndsAtOnceWhateverIsOpen_data();
    void sigtermEndsAtOnceWhateverIsOpen();

private:
    bool startClient(const QProcessEnvironment& environment = {});
    bool serveVisitor();
    bool quiet();
    QString modal();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<ClientProcess> m_client;
};

// A fresh directory and server are made for every row; the session status page always answers "EM
// ATENDIMENTO", and other pages get the greeting HTML.
void tst_E2eEnd::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<TestHttpServer>(Port);
    m_server->setDefaultReply(
        TestHttpServer::Reply::html("<html><body>Bem-vindo, atendente</body></html>"));
    m_server->setReply(Base + "h_getsessao.asp",
                       xml(QStringLiteral("<SitSessao>EM ATENDIMENTO</SitSessao>")));
}

// The client is reset first, then the server, then the directory, because the client process runs
// from files inside the directory; its errors are printed only when the row failed.
void tst_E2eEnd::cleanup() {
    if (QTest::currentTestFailed() && m_client)
        qWarning().noquote() << "client errors:\n" << m_client->errors();
    m_client.reset();
    m_server.reset();
    m_dir.reset();
}

bool tst_E2eEnd::startClient(const QProcessEnvironment& environment) {
    // The folder is made before installing, and the && chain starts the client only if the install
    // succeeded.
    m_client = std::make_unique<ClientProcess>(m_dir->filePath("client"));
    return QDir().mkpath(m_dir->filePath("client")) && m_client->install(operatorProfile()) &&
           m_client->start(environment);
}

// A visitor is announced and answered by the menu item.
bool tst_E2eEnd::serveVisitor() {
    // The visitor record stays served until the answer button appears, checked every 200 ms for up
    // to CycleTimeout.
    m_server->setReply(Base + "h_getguestxml.asp", waitingVisitor());
    QDeadlineTimer deadline(CycleTimeout);
    while (!m_client->button("BTN_ATENDER")) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(200);
    }
    // The record is emptied before the answer, so the next poll no longer reports a visitor.
    m_server->setReply(Base + "h_getguestxml.asp", xml(QString()));
    m_client->command(QStringLiteral("trigger AtenderInternauta1"));
    return QTest::qWaitFor([&] { return m_client->mode() == QStringLiteral("Recepcionando"); },
                           10000);
}

// Waits until no request has come for a while: the signal then falls between two polling
// cycles, and whatever reaches the server afterwards was sent after it.
bool tst_E2eEnd::quiet() {
    QDeadlineTimer deadline(CycleTimeout);
    // Starting at -1, the first count always differs, which starts the stillness clock; each new
    // request restarts it, and 500 ms without one returns true.
    qsizetype seen = -1;
    QElapsedTimer still;
    while (!deadline.hasExpired()) {
        const qsizetype now = m_server->requests().size();
        if (now != seen) {
            seen = now;
            still.start();
        } else if (still.elapsed() >= 500) {
            return true;
        }
        QTest::qWait(20);
    }
    return false;
}

// This returns the name of the modal dialog the client reports, read from its state under "modal".
QString tst_E2eEnd::modal() {
    return m_client->state().value("modal").toString();
}

void tst_E2eEnd::sigtermEndsAtOnceWhateverIsOpen_data() {
    QTest::addColumn<QString>("open");
    QTest::newRow("the box about the open conversation") << "conversation box";
    QTest::newRow("the exit confirmation") << "exit confirmation";
    QTest::newRow("the unconditional exit confirmation") << "unconditional exit confirmation";
    QTest::newRow("the close-all confirmation") << "close-all confirmation";
    QTest::newRow("the notice of a missing sound device") << "no-sound notice";
    QTest::newRow("an information box") << "information box";
    QTest::newRow("the box of an undelivered message") << "error box";
    QTest::newRow("the profile dialog") << "profile dialog";
    QTest::newRow("the about window") << "about window";
    QTest::newRow("the history window") << "history window";
    QTest::newRow("the wait for the close of a session") << "ready wait";
    QTest::newRow("a load of the waiting-visitor record") << "XML load";
}

void tst_E2eEnd::sigtermEndsAtOnceWhateverIsOpen() {
    QFETCH(QString, open);
    // PULSE_SERVER points at a path in the temporary directory that nothing serves, so the client
    // shows the sound-card box at start-up and is not awaited as shown.
    if (open == QLatin1String("no-sound notice")) {
        QProcessEnvironment noSound;
        noSound.insert(QStringLiteral("PULSE_SERVER"), m_dir->filePath("no-sound-server"));
        QVERIFY(startClient(noSound));
        QTRY_VERIFY_WITH_TIMEOUT(m_client->state().value("box").toString().contains("Placa de som"),
                                 CycleTimeout);
    } else {
        QVERIFY(startClient());
        QVERIFY(m_client->waitUntilShown());
    }

    // The "no-sound notice" and "XML load" rows match no branch here: the first is already open,
    // and the second is set up below.
    if (open == QLatin1String("conversation box")) {
        QVERIFY(serveVisitor());
        m_client->command(QStringLiteral("trigger FecharoTellumo1"));
        QTRY_VERIFY(m_client->state().value("box").toString().startsWith("Voce está falando com"));
    } else if (open == QLatin1String("exit confirmation")) {
        m_client->command(QStringLiteral("trigger FecharoTellumo1"));
        QTRY_VERIFY(m_client->state().value("box").toString().contains("Deseja realmente"));
    } else if (open == QLatin1String("unconditional exit confirmation")) {
        m_client->command(
            QStringLiteral("trigger FecharoTellumoincondicionalmenteAbandonaroprograma1"));
        QTRY_VERIFY(m_client->state().value("box").toString().startsWith("Voce está prestes"));
    } else if (open == QLatin1String("close-all confirmation")) {
        m_client->command(QStringLiteral("trigger EncerrarIncondicionalmenteTodasasSesses1"));
        QTRY_VERIFY(m_client->state().value("box").toString().startsWith("Confirma encerrar"));
    } else if (open == QLatin1String("information box")) {
        m_client->command(QStringLiteral("trigger ExibirHistricodasConversasdoInternauta1"));
        QTRY_VERIFY(m_client->state().value("box").toString().startsWith("É necessário um e-mail"));
    } else if (open == QLatin1String("error box")) {
        QVERIFY(serveVisitor());
        // A 500 reply makes sending the typed message fail, which brings up the
        // undelivered-message box.
        m_server->setReply(Base + "h_putmsg.asp", TestHttpServer::Reply::html("", 500));
        m_client->command(QStringLiteral("type MENSAGEM oi"));
        m_client->command(QStringLiteral("key MENSAGEM Return"));
        QTRY_VERIFY(m_client->state().value("box").toString().startsWith("Não foi possível"));
    } else if (open == QLatin1String("profile dialog")) {
        m_client->command(QStringLiteral("trigger RegistrodoUtilizador1"));
        QTRY_COMPARE(modal(), QStringLiteral("FZADEDU_REG"));
    } else if (open == QLatin1String("about window")) {
        m_client->command(QStringLiteral("trigger SobreoQuindle1"));
        QTRY_VERIFY(m_client->windowVisible("FSOBRE"));
    } else if (open == QLatin1String("history window")) {
        QVERIFY(serveVisitor());
        m_client->command(QStringLiteral("click BTN_HISTORICO"));
        QTRY_VERIFY(m_client->windowVisible("FHISTORICO"));
    } else if (open == QLatin1String("ready wait")) {
        QVERIFY(serveVisitor());
        // A silent reply leaves the end of the session unanswered, so the client stays in its
        // wait; clearing first makes the check below see only the request sent after the trigger.
        m_server->setReply(Base + "h_putmsg.asp", TestHttpServer::Reply::silence());
        m_server->clearRequests();
        m_client->command(QStringLiteral("trigger EncerraroAtendimento1"));
        QTRY_VERIFY(!m_server->requestsTo(Base + "h_putmsg.asp").isEmpty());
    }

    // This row cannot wait for quiet, because the signal must arrive while a request is still
    // pending; it waits instead until the silent page has been asked for.
    if (open == QLatin1String("XML load")) {
        // The console's interface thread blocks in the load, which the server never answers.
        m_server->setReply(Base + "h_getguestxml.asp", TestHttpServer::Reply::silence());
        m_server->clearRequests();
        QTRY_VERIFY_WITH_TIMEOUT(!m_server->requestsTo(Base + "h_getguestxml.asp").isEmpty(),
                                 CycleTimeout);
    } else {
        // Here, after the last request, nothing is pending, so any request counted after the
        // signal was sent because of it.
        QVERIFY(quiet());
    }

    // This snapshot is compared after exit to prove that the signal caused no request.
    const QList<TestHttpServer::Request> before = m_server->requests();
    QElapsedTimer clock;
    clock.start();
    // The timing covers only terminate(), which is expected to return the exit status 0.
    QCOMPARE(m_client->terminate(), 0);
    const qint64 tookMs = clock.elapsed();
    qInfo("ended %lld ms after the signal", tookMs);
    QVERIFY2(tookMs < EndBoundMs, qPrintable(QStringLiteral("ended after %1 ms").arg(tookMs)));
    QCOMPARE(m_server->requests().size(), before.size());
}

// A GUI-less main is enough, since only the client process shows windows.
QTEST_GUILESS_MAIN(tst_E2eEnd)
#include "tst_e2e_end.moc"
