// The real client and the real service as separate processes: a visitor is driven through the
// service's visitor interface over HTTP, the operator through the client's own menu items, keys
// and buttons.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "ClientProcess.h"
#include "ServiceCalls.h"
#include "ServiceOnPort.h"
#include "ServiceRelay.h"

namespace {

constexpr int Port = TELLUMO_E2E_PORT;
// A polling cycle comes every six seconds; a visitor may need two of them to be announced.
constexpr int CycleTimeout = 20000;

const QString Welcome = QStringLiteral("Olá, sou a Ana. Em que posso ajudar?");
const QString Closing = QStringLiteral("Obrigado pelo contato. Até logo!");

ProfileFile::Values operatorProfile() {
    return {QStringLiteral("e2e"),
            QStringLiteral("segredo"),
            QStringLiteral("02"),
            QStringLiteral("Ana Teste"),
            Welcome,
            Closing};
}

// The messages of a conversation as the visitor reads them: "AUTHOR KIND: text".
QStringList transcript(const QJsonObject& conversation) {
    QStringList lines;
    for (const QJsonValue& value : conversation.value("mensagens").toArray()) {
        const QJsonObject m = value.toObject();
        lines << m.value("autor").toString() + QLatin1Char(' ') + m.value("tipo").toString() +
                     QStringLiteral(": ") + m.value("texto").toString();
    }
    return lines;
}

// Listens where the service did, while the killed service's connections linger in TIME_WAIT.
bool listenOnServicePort(QTcpServer& server) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(Port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0 || !server.setSocketDescriptor(fd)) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    return true;
}

qsizetype countOf(const QStringList& requests, const QString& page) {
    return std::count_if(requests.cbegin(), requests.cend(),
                         [&page](const QString& line) { return line.contains(page); });
}

}  // namespace

class tst_E2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void servesOneVisitorFromAnnouncementToHistory();
    void secondStartBringsTheFirstForwardAndEndsWithZero();
    void sigtermEndsTheProgramWithoutTellingTheService();
    void sigtermEndsTheProgramDuringTheStartUpNotice();
    void survivesARestartOfTheServiceMidConversation();
    void messagesWrittenWhileTheServiceTakesNoConnectionsAreStoredOnceInOrder();

private:
    bool startService();
    bool startClient();
    QString serveNewVisitor(const QString& name, const QString& email);
    bool sendByEnter(const QString& text);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ServiceOnPort> m_service;
    std::unique_ptr<ClientProcess> m_client;
    std::unique_ptr<ServiceCalls> m_visitor;
    int m_serviceRuns = 0;
};

void tst_E2e::initTestCase() {
    // The client knows only the address it was built with: nothing else may listen there.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, Port);
    QVERIFY2(
        !probe.waitForConnected(2000),
        qPrintable(
            QStringLiteral("port %1 is in use; build with another TELLUMO_E2E_PORT").arg(Port)));
}

void tst_E2e::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir("client"));
    m_service = std::make_unique<ServiceOnPort>(Port, m_dir->filePath("chat.db"));
    m_visitor = std::make_unique<ServiceCalls>(Port);
    m_serviceRuns = 0;
    QVERIFY(startService());
}

void tst_E2e::cleanup() {
    if (QTest::currentTestFailed() && m_client) {
        // The operator's requests only: the visitor's polls would crowd them out.
        QStringList operatorRequests = m_service->log().split('\n').filter("/tellumo/v2/");
        qWarning().noquote()
            << "client state:" << m_client->state() << "\nclient errors:\n"
            << m_client->errors() << "\nservice log, operator requests:\n"
            << operatorRequests.mid(qMax(0, operatorRequests.size() - 60)).join('\n');
    }
    m_client.reset();
    m_service.reset();
    m_visitor.reset();
    m_dir.reset();
}

bool tst_E2e::startService() {
    ++m_serviceRuns;
    const ProfileFile::Values profile = operatorProfile();
    return m_service->addOperator(profile.operatorId, profile.password, profile.operatorName) &&
           m_service->start(m_dir->filePath(QStringLiteral("service%1.log").arg(m_serviceRuns)));
}

bool tst_E2e::startClient() {
    m_client = std::make_unique<ClientProcess>(m_dir->filePath("client"));
    return m_client->install(operatorProfile()) && m_client->start() && m_client->waitUntilShown();
}

// A visitor arrives; the client announces it and the operator answers by the menu.
QString tst_E2e::serveNewVisitor(const QString& name, const QString& email) {
    const QString session = m_visitor->enter(name, email);
    if (session.isEmpty()) {
        return {};
    }
    QDeadlineTimer deadline(CycleTimeout);
    while (m_client->field("EDIT_RECEPSESSAO") != session.toUpper() ||
           !m_client->button("BTN_ATENDER")) {
        if (deadline.hasExpired()) {
            return {};
        }
        QTest::qWait(200);
    }
    m_client->command(QStringLiteral("trigger AtenderInternauta1"));
    return session;
}

bool tst_E2e::sendByEnter(const QString& text) {
    return m_client->command(QStringLiteral("type MENSAGEM ") + text).value("ok").toBool() &&
           m_client->command(QStringLiteral("key MENSAGEM Return")).value("ok").toBool();
}

void tst_E2e::servesOneVisitorFromAnnouncementToHistory() {
    QVERIFY(startClient());
    // The client of this build talks to the service on the test's port, and is signed in.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_service->requests().contains(QStringLiteral("GET /tellumo/v2/h_login.asp 200")), 10000);
    QCOMPARE(m_client->field("HOST_NOME"), QStringLiteral("ANA TESTE"));
    QCOMPARE(m_client->mode(), QStringLiteral("Recepcionar"));

    // Announced: guest fields, the alert window, the answer button.
    const QString session = m_visitor->enter("Maria Souza", "maria@example.com");
    QVERIFY(!session.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_client->field("EDIT_RECEPSESSAO"), session.toUpper(), CycleTimeout);
    // The name field shows upper case, the e-mail field lower case.
    QCOMPARE(m_client->field("EDIT_RECEPNOME"), QStringLiteral("MARIA SOUZA"));
    QCOMPARE(m_client->field("EDIT_RECEPEMAIL"), QStringLiteral("maria@example.com"));
    QVERIFY(m_client->button("BTN_ATENDER"));
    QVERIFY(m_client->windowVisible("FCHAMA"));

    // Answered by the menu item: serving state, the alert goes away, the visitor is welcomed.
    QVERIFY(m_client->command("trigger AtenderInternauta1").value("ok").toBool());
    QTRY_COMPARE(m_client->mode(), QStringLiteral("Recepcionando"));
    QVERIFY(!m_client->windowVisible("FCHAMA"));
    QVERIFY(m_client->button("BTN_ENCERRAR"));
    QVERIFY(!m_client->button("BTN_ATENDER"));
    QTRY_VERIFY(
        transcript(m_visitor->conversation(session)).contains("ATENDENTE BOASVINDAS: " + Welcome));
    QCOMPARE(m_visitor->conversation(session).value("estado").toString(),
             QStringLiteral("EMATENDIMENTO"));

    // Operator to visitor: typed and sent with Enter, then through the menu item.
    QVERIFY(sendByEnter("Bom dia, Maria!"));
    QTRY_VERIFY(transcript(m_visitor->conversation(session))
                    .contains("ATENDENTE MENSAGEM: Bom dia, Maria!"));
    QCOMPARE(m_client->state().value("MENSAGEM").toString(), QString());
    QVERIFY(m_client->command("type MENSAGEM Vou verificar: 50% + frete.").value("ok").toBool());
    QVERIFY(m_client->command("trigger EnviarMensagem1").value("ok").toBool());
    QTRY_VERIFY(transcript(m_visitor->conversation(session))
                    .contains("ATENDENTE MENSAGEM: Vou verificar: 50% + frete."));

    // Visitor to operator: the next polling cycle shows it in the conversation view.
    const QString question = QStringLiteral("Meu pedido 42 & <b>urgente</b> não chegou");
    QCOMPARE(m_visitor->say(session, question).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->page("TALKBROWSER").contains(question), CycleTimeout);

    // The history window from the console, while the visitor is still shown.
    QVERIFY(m_client->command("click BTN_HISTORICO").value("ok").toBool());
    QTRY_VERIFY(m_client->windowVisible("FHISTORICO"));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->page("FHISTORICO/WEBHISTORICO").contains(question), 10000);

    // Ended by the menu item: the visitor reads the closing message, the console is back in
    // reception with empty guest fields.
    QVERIFY(m_client->command("trigger EncerraroAtendimento1").value("ok").toBool());
    QTRY_COMPARE(m_client->mode(), QStringLiteral("Recepcionar"));
    QCOMPARE(m_client->field("EDIT_RECEPSESSAO"), QString());
    QCOMPARE(m_client->field("EDIT_RECEPNOME"), QString());
    QVERIFY(!m_client->button("BTN_ENCERRAR"));
    QTRY_COMPARE(m_visitor->conversation(session).value("estado").toString(),
                 QStringLiteral("ENCERRADO"));
    const QJsonObject ended = m_visitor->conversation(session);
    QCOMPARE(ended.value("motivo").toString(), QStringLiteral("FECHADO"));
    QCOMPARE(
        transcript(ended),
        QStringList({"ATENDENTE BOASVINDAS: " + Welcome, "ATENDENTE MENSAGEM: Bom dia, Maria!",
                     "ATENDENTE MENSAGEM: Vou verificar: 50% + frete.",
                     "INTERNAUTA MENSAGEM: " + question, "ATENDENTE ENCERRAMENTO: " + Closing}));

    // The history holds the whole conversation, for a signed-in operator.
    QVERIFY(m_visitor->signIn(QStringLiteral("e2e"), QStringLiteral("segredo")));
    const ServiceAnswer history = m_visitor->get(
        "/tellumo/adm/conversas_hist.asp?ID=e2e&EMAILGUEST_SESSAO=maria@example.com");
    QCOMPARE(history.status, 200);
    for (const QString& text : {Welcome, QStringLiteral("Bom dia, Maria!"), question, Closing}) {
        QVERIFY2(history.text().contains(text.toHtmlEscaped()), qPrintable(text));
    }

    QCOMPARE(m_client->terminate(), 0);
}

void tst_E2e::secondStartBringsTheFirstForwardAndEndsWithZero() {
    QVERIFY(startClient());
    QVERIFY(m_client->command("trigger MinimizareTellumoContinuaConectado1").value("ok").toBool());
    QTRY_VERIFY(!m_client->windowVisible("FZADEDU"));

    QProcess second;
    second.start(m_client->executable(), {});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(m_client->windowVisible("FZADEDU"), 10000);
    QVERIFY(m_client->running());
    QCOMPARE(m_client->terminate(), 0);
}

void tst_E2e::sigtermEndsTheProgramWithoutTellingTheService() {
    QVERIFY(startClient());
    const QString session = serveNewVisitor("Joana", "joana@example.com");
    QVERIFY(!session.isEmpty());
    QTRY_COMPARE(m_client->mode(), QStringLiteral("Recepcionando"));

    // Signal right after whole serving cycles, so that no request of a cycle is on its way.
    const auto cyclesComplete = [this] {
        const QStringList requests = m_service->requests();
        const QStringList since =
            requests.mid(requests.lastIndexOf(QRegularExpression(".*h_putmsg.*")) + 1);
        const qsizetype cycles = countOf(since, "h_getsessao.asp");
        return cycles >= 1 && countOf(since, "h_getmsg.asp") == cycles &&
               countOf(since, "h_getguest.asp") == cycles;
    };
    QTRY_VERIFY_WITH_TIMEOUT(cyclesComplete(), CycleTimeout);
    const QStringList before = m_service->requests();

    QCOMPARE(m_client->terminate(), 0);
    QCOMPARE(m_service->requests(), before);
    // The conversation stays open at the service.
    QCOMPARE(m_visitor->conversation(session).value("estado").toString(),
             QStringLiteral("EMATENDIMENTO"));
}

void tst_E2e::sigtermEndsTheProgramDuringTheStartUpNotice() {
    // With no sound server to reach the client finds no sound device, and its start-up waits
    // at the notice about it until the operator answers. The end of the desktop session must not
    // wait for that answer.
    m_client = std::make_unique<ClientProcess>(m_dir->filePath("client"));
    QVERIFY(m_client->install(operatorProfile()));
    QProcessEnvironment noSound;
    noSound.insert(QStringLiteral("PULSE_SERVER"), m_dir->filePath("no-sound-server"));
    QVERIFY(m_client->start(noSound));
    QTRY_VERIFY_WITH_TIMEOUT(m_client->state().value("box").toString().contains("Placa de som"),
                             20000);
    QCOMPARE(m_client->terminate(), 0);
}

void tst_E2e::survivesARestartOfTheServiceMidConversation() {
    QVERIFY(startClient());
    const QString session = serveNewVisitor("Carla", "carla@example.com");
    QVERIFY(!session.isEmpty());
    QTRY_COMPARE(m_client->mode(), QStringLiteral("Recepcionando"));
    // Written right after the answer, as an operator does: the message goes out after it.
    QVERIFY(sendByEnter("Antes da queda"));
    QCOMPARE(m_visitor->say(session, "Resposta antes da queda").status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(
        transcript(m_visitor->conversation(session)).contains("ATENDENTE MENSAGEM: Antes da queda"),
        CycleTimeout);
    const QJsonArray acknowledged = m_visitor->conversation(session).value("mensagens").toArray();
    QCOMPARE(acknowledged.size(), 3);

    // Killed; while it is away, whatever listens on its port drops every connection. The
    // client's next cycle runs into that.
    m_service->kill();
    QTcpServer dropper;
    QVERIFY(listenOnServicePort(dropper));
    int dropped = 0;
    connect(&dropper, &QTcpServer::newConnection, &dropper, [&dropper, &dropped] {
        while (QTcpSocket* socket = dropper.nextPendingConnection()) {
            ++dropped;
            socket->abort();
            socket->deleteLater();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(dropped >= 3, CycleTimeout);
    dropper.close();

    QVERIFY(startService());
    // The client goes on polling the service that came back, still serving the visitor.
    QTRY_VERIFY_WITH_TIMEOUT(countOf(m_service->requests(), "h_getsessao.asp") >= 1, CycleTimeout);
    QCOMPARE(m_client->mode(), QStringLiteral("Recepcionando"));
    const QJsonObject after = m_visitor->conversation(session);
    QCOMPARE(after.value("estado").toString(), QStringLiteral("EMATENDIMENTO"));
    QCOMPARE(after.value("mensagens").toArray(), acknowledged);

    // And the conversation goes on both ways.
    QCOMPARE(m_visitor->say(session, "Depois da volta").status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->page("TALKBROWSER").contains("Depois da volta"),
                             CycleTimeout);
    // On the sign-in made before the restart: the service kept it in its database.
    QCOMPARE(countOf(m_service->requests(), "h_login.asp"), 0);
    QVERIFY(sendByEnter("Continuamos"));
    const auto stored = [&] {
        return transcript(m_visitor->conversation(session))
            .contains("ATENDENTE MENSAGEM: Continuamos");
    };
    QTRY_VERIFY(stored() || m_client->state().value("box").isString());
    if (!stored()) {
        // The connection may still fail once (seen rarely: an empty response right after the
        // restart). Then the operator is told, the text is back in the box, and sending again
        // goes through: nothing is lost.
        const QJsonObject told = m_client->state();
        qInfo().noquote() << "the first message after the restart failed:"
                          << told.value("box").toString();
        QVERIFY(told.value("box").toString().startsWith("Não foi possível entregar ao serviço"));
        QCOMPARE(told.value("MENSAGEM").toString(), QStringLiteral("Continuamos"));
        m_client->command(QStringLiteral("answer OK"));
        QVERIFY(m_client->command(QStringLiteral("key MENSAGEM Return")).value("ok").toBool());
        QTRY_VERIFY(stored());
    }
    QVERIFY(m_client->command("trigger EncerraroAtendimento1").value("ok").toBool());
    QTRY_COMPARE(m_visitor->conversation(session).value("estado").toString(),
                 QStringLiteral("ENCERRADO"));
    QCOMPARE(m_client->terminate(), 0);
}

// The service stops taking connections for a few seconds, as a congested one does, while the
// operator writes three messages: each is stored once, in the order written, and the
// operator's box is empty and no box was shown.
void tst_E2e::messagesWrittenWhileTheServiceTakesNoConnectionsAreStoredOnceInOrder() {
    // The service moves to a port of its own; a relay takes the client's.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 servicePort = probe.serverPort();
    probe.close();
    m_service = std::make_unique<ServiceOnPort>(servicePort, m_dir->filePath("relayed.db"));
    m_visitor = std::make_unique<ServiceCalls>(servicePort);
    QVERIFY(startService());
    ServiceRelay relay(servicePort);
    QVERIFY(relay.listen(Port));
    QVERIFY(startClient());
    const QString session = serveNewVisitor("Paula", "paula@example.com");
    QVERIFY(!session.isEmpty());
    QTRY_VERIFY(
        transcript(m_visitor->conversation(session)).contains("ATENDENTE BOASVINDAS: " + Welcome));

    relay.hold();
    bool released = false;
    QObject context;
    QTimer::singleShot(4000, &context, [&] {
        relay.release();
        released = true;
    });
    const QStringList written{"Primeira mensagem", "Segunda, 50% & mais", "Terceira"};
    for (const QString& text : written)
        QVERIFY(sendByEnter(text));
    QTRY_VERIFY_WITH_TIMEOUT(released, 10000);

    QStringList expected{"ATENDENTE BOASVINDAS: " + Welcome};
    for (const QString& text : written)
        expected << "ATENDENTE MENSAGEM: " + text;
    QTRY_COMPARE_WITH_TIMEOUT(transcript(m_visitor->conversation(session)), expected, 20000);
    // Two more cycles later nothing came twice.
    const qsizetype cycles = countOf(m_service->requests(), "h_getsessao.asp");
    QTRY_VERIFY_WITH_TIMEOUT(countOf(m_service->requests(), "h_getsessao.asp") >= cycles + 2,
                             CycleTimeout);
    QCOMPARE(transcript(m_visitor->conversation(session)), expected);
    const QJsonObject now = m_client->state();
    QCOMPARE(now.value("MENSAGEM").toString(), QString());
    QVERIFY(now.value("box").isNull());
    QCOMPARE(m_client->terminate(), 0);
}

QTEST_GUILESS_MAIN(tst_E2e)
#include "tst_e2e.moc"
