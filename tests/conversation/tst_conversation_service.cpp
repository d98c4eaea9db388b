#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "ConversationConsole.h"
#include "ServiceCalls.h"
#include "ServiceProcess.h"
#include "ServiceRelay.h"

// The console against the real reference service: visitors arrive, chat and leave through
// the service's visitor interface while the console polls, answers, sends and closes. The
// console reaches the service through a relay, the network in between, which can slow one
// request.
class TestConversationService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void visitorIsAnsweredChatsAndIsClosed();
    void unansweredVisitorIsTurnedAway();
    void visitorWhoLeavesEndsTheSession();
    void serviceStoresWhatTheOperatorDidInOrder_data();
    void serviceStoresWhatTheOperatorDidInOrder();

private:
    // Messages of the session as the visitor reads them: "<tipo> <autor>: <texto>".
    QStringList visitorSees(const QString& sessionId);
    QString lastReason(const QString& sessionId);
    TFZADEDU& startConsole();
    void act(const QString& step);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<ServiceCalls> m_visitor;
    std::unique_ptr<ThreadedServiceRelay> m_relay;
    std::unique_ptr<ConversationConsole> m_console;
};

void TestConversationService::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_service =
        std::make_unique<ServiceProcess>(m_dir->filePath("chat.db"), m_dir->filePath("log.txt"));
    QVERIFY2(m_service->start({{"7", "segredo", "Ana"}}), qPrintable(m_service->log()));
    m_visitor = std::make_unique<ServiceCalls>(m_service->port());
    m_relay = std::make_unique<ThreadedServiceRelay>(m_service->port());
    QVERIFY(m_relay->listening());
}

void TestConversationService::cleanup() {
    if (QTest::currentTestFailed() && m_relay) {
        QStringList actions;
        for (const QByteArray& line : m_relay->relay().passedRequests())
            if (line.contains("h_putmsg.asp"))
                actions << QString::fromUtf8(line);
        qWarning().noquote() << "actions as the service got them:\n" << actions.join('\n');
    }
    m_console.reset();
    m_relay.reset();
    m_visitor.reset();
    if (m_service)
        QCOMPARE(m_service->terminate(), 0);
    m_service.reset();
    m_dir.reset();
}

TFZADEDU& TestConversationService::startConsole() {
    m_console = std::make_unique<ConversationConsole>();
    m_console->serviceBaseUrl =
        QStringLiteral("http://127.0.0.1:%1/tellumo/v2").arg(m_relay->port());
    return m_console->startStopped();
}

QStringList TestConversationService::visitorSees(const QString& sessionId) {
    QStringList lines;
    const QJsonArray messages = m_visitor->conversation(sessionId).value("mensagens").toArray();
    for (const QJsonValue& m : messages) {
        const QJsonObject o = m.toObject();
        lines << o.value("tipo").toString() + ' ' + o.value("autor").toString() + ": " +
                     o.value("texto").toString();
    }
    return lines;
}

QString TestConversationService::lastReason(const QString& sessionId) {
    return m_visitor->conversation(sessionId).value("motivo").toString();
}

void TestConversationService::visitorIsAnsweredChatsAndIsClosed() {
    TFZADEDU& c = startConsole();
    ConversationConsole& f = *m_console;
    QCOMPARE(c.state().connectionState, QStringLiteral("CONECTADO"));

    const QString session =
        m_visitor->enter(QStringLiteral("Maria Souza"), QStringLiteral("Maria@Example.com"));
    QVERIFY(!session.isEmpty());

    // Announced.
    f.runCycles(1);
    QCOMPARE(c.EDIT_RECEPNOME->text(), QStringLiteral("MARIA SOUZA"));
    QCOMPARE(c.EDIT_RECEPEMAIL->text(), QStringLiteral("maria@example.com"));
    QCOMPARE(c.EDIT_RECEPSESSAO->text(), session.toUpper());
    QVERIFY(f.alert->isVisible());
    QCOMPARE(f.sound.rings, 1);
    QVERIFY(c.GUESTBROWSER->DocumentMarkup().contains(QStringLiteral("Maria Souza")));

    // Answered.
    QTest::mouseClick(c.BTN_ATENDER, Qt::LeftButton);
    QVERIFY(f.pagesSettled());
    QVERIFY(f.serving());
    QCOMPARE(m_visitor->sitSessao(session), QStringLiteral("EMATENDIMENTO"));

    // Both ways: the operator by Enter, the visitor through the visitor interface.
    c.show();
    c.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&c));
    c.MENSAGEM->setFocus();
    QTest::keyClicks(c.MENSAGEM, QStringLiteral("Bom dia, Maria! Pedido nº 12 & 13?"));
    QTest::keyClick(c.MENSAGEM, Qt::Key_Return);
    QVERIFY(f.pagesSettled());
    QCOMPARE(m_visitor->say(session, QStringLiteral("Preciso de ajuda com a entrega")).status, 200);
    f.runCycles(1);
    QVERIFY(f.serving());
    const QString conversation = c.TALKBROWSER->DocumentMarkup();
    QVERIFY2(conversation.contains(QStringLiteral("Preciso de ajuda com a entrega")),
             qPrintable(conversation));
    QVERIFY(conversation.contains(QStringLiteral("Bom dia, Maria! Pedido nº 12 &amp; 13?")));

    // The history window shows the conversation: the service lets it in on the sign-in the
    // console's own views made, so the three views share the sign-in cookie.
    c.BTN_HISTORICO->click();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return f.history->WEBHISTORICO->DocumentMarkup().contains(
                QStringLiteral("Preciso de ajuda com a entrega"));
        },
        20000));

    // Closed.
    QTest::mouseClick(c.BTN_ENCERRAR, Qt::LeftButton);
    QVERIFY(f.inReception());
    QCOMPARE(f.guestFields(), QStringList(6, QString()));
    QCOMPARE(m_visitor->sitSessao(session), QStringLiteral("ATENDIDO"));
    QCOMPARE(lastReason(session), QStringLiteral("FECHADO"));
    QCOMPARE(visitorSees(session),
             QStringList({"BOASVINDAS ATENDENTE: Olá, em que posso ajudar?",
                          "MENSAGEM ATENDENTE: Bom dia, Maria! Pedido nº 12 & 13?",
                          "MENSAGEM INTERNAUTA: Preciso de ajuda com a entrega",
                          "ENCERRAMENTO ATENDENTE: Até logo & obrigado"}));

    // Nobody waits any more: the console stays quiet.
    f.runCycles(2);
    QVERIFY(f.inReception());
    QCOMPARE(c.EDIT_RECEPNOME->text(), QString());
    QCOMPARE(f.sound.rings, 1);

    // The history of that e-mail address holds the conversation, for operator 7 only.
    QCOMPARE(
        m_visitor->get("/tellumo/adm/conversas_hist.asp?ID=7&EMAILGUEST_SESSAO=maria%40example.com")
            .status,
        403);
    QVERIFY(m_visitor->signIn(QStringLiteral("7"), QStringLiteral("segredo")));
    const ServiceAnswer history = m_visitor->get(
        "/tellumo/adm/conversas_hist.asp?ID=7&EMAILGUEST_SESSAO=maria%40example.com");
    QCOMPARE(history.status, 200);
    for (const char* text :
         {"Olá, em que posso ajudar?", "Preciso de ajuda com a entrega", "Até logo &amp; obrigado"})
        QVERIFY2(history.text().contains(QString::fromUtf8(text)), text);
}

void TestConversationService::unansweredVisitorIsTurnedAway() {
    TFZADEDU& c = startConsole();
    ConversationConsole& f = *m_console;
    const QString session =
        m_visitor->enter(QStringLiteral("João"), QStringLiteral("joao@example.com"));
    QVERIFY(!session.isEmpty());

    f.runCycles(5);
    QCOMPARE(m_visitor->sitSessao(session), QStringLiteral("AGUARDANDO"));
    f.runCycles(1);

    QCOMPARE(f.sound.rings, 6);
    QVERIFY(f.inReception());
    QCOMPARE(c.EDIT_RECEPNOME->text(), QString());
    QCOMPARE(m_visitor->sitSessao(session), QStringLiteral("ATENDIDO"));
    QCOMPARE(lastReason(session), QStringLiteral("NAOATENDIDO"));
    QCOMPARE(visitorSees(session),
             QStringList(QStringLiteral("NAOATENDIDO ATENDENTE: Nenhum atendente disponível. Por "
                                        "favor, tente mais tarde.")));
}

void TestConversationService::visitorWhoLeavesEndsTheSession() {
    TFZADEDU& c = startConsole();
    ConversationConsole& f = *m_console;
    const QString session =
        m_visitor->enter(QStringLiteral("Rita"), QStringLiteral("rita@example.com"));
    f.runCycles(1);
    c.BTN_ATENDER->click();
    QVERIFY(f.pagesSettled());
    f.runCycles(1);
    QVERIFY(f.serving());

    QCOMPARE(m_visitor->post("/tellumo/visitante/sair", {{"ID_SESSAO", session}}).status, 200);
    f.runCycles(1);

    QVERIFY(f.inReception());
    QCOMPARE(f.guestFields(), QStringList(6, QString()));
    QCOMPARE(f.buttons(), QStringLiteral("1001"));
    QCOMPARE(lastReason(session), QStringLiteral("SAIU"));
}

// One step of the operator, with no event processed before the next: "answer", "send:<text>",
// "hold:<text>", "close", "close all"; "settle" waits until every page has arrived.
void TestConversationService::act(const QString& step) {
    TFZADEDU& c = *m_console->console;
    const QString text = step.section(':', 1);
    if (step == QLatin1String("answer")) {
        c.BTN_ATENDER->click();
    } else if (step.startsWith(QLatin1String("send:"))) {
        c.MENSAGEM->setPlainText(text);
        c.BTN_ENVIAR->click();
    } else if (step.startsWith(QLatin1String("hold:"))) {
        c.MENSAGEM->setPlainText(text);
        c.BTN_ESPERA->click();
    } else if (step == QLatin1String("close")) {
        c.BTN_ENCERRAR->click();
    } else if (step == QLatin1String("close all")) {
        m_console->boxes.answers << true;
        c.EncerrarIncondicionalmenteTodasasSesses1->trigger();
    } else {
        QCOMPARE(step, QStringLiteral("settle"));
        QVERIFY(m_console->pagesSettled());
    }
}

// The answer and the hold go through the conversation view, messages and close-all through the
// visitor list view; the network slows one of them. Whatever view carries each, the service
// stores what the operator did in the order it was done, and nobody is told of a failure.
void TestConversationService::serviceStoresWhatTheOperatorDidInOrder_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("slowed");   // a part of the slowed request's line
    QTest::addColumn<bool>("slowReply");      // its reply is slow (1.5 s), not the request (0.8 s)
    QTest::addColumn<QStringList>("stored");  // as the visitor sees it, then "<estado> <motivo>"

    const QString welcome = "BOASVINDAS ATENDENTE: " + ConversationConsole::profile().welcome;
    const QString closing = "ENCERRAMENTO ATENDENTE: " + ConversationConsole::profile().closing;
    QTest::newRow("answer, then a message at once")
        << QStringList{"answer", "send:primeira"} << QByteArray("DIRETIVA=ATENDER") << false
        << QStringList{welcome, "MENSAGEM ATENDENTE: primeira", "EMATENDIMENTO"};
    QTest::newRow("answer, hold, then a message; the answer's reply slow")
        << QStringList{"answer", "hold:um momento", "send:voltei"} << QByteArray("DIRETIVA=ATENDER")
        << true
        << QStringList{welcome, "ESPERA ATENDENTE: um momento", "MENSAGEM ATENDENTE: voltei",
                       "EMATENDIMENTO"};
    QTest::newRow("a message, then close the session")
        << QStringList{"answer", "settle", "send:ultima", "close"} << QByteArray("MSG_CHAT=ultima&")
        << false
        << QStringList{welcome, "MENSAGEM ATENDENTE: ultima", closing, "ENCERRADO FECHADO"};
    QTest::newRow("hold, then close all sessions")
        << QStringList{"answer", "settle", "hold:aguarde", "close all"}
        << QByteArray("DIRETIVA=ESPERA") << false
        << QStringList{welcome, "ESPERA ATENDENTE: aguarde", "ENCERRADO FECHADO_TODAS"};
    // The messages and the close-all share a view: the slow answer on the other view is what
    // they could overtake.
    QTest::newRow("answer, two messages, then close all sessions")
        << QStringList{"answer", "send:um", "send:dois", "close all"}
        << QByteArray("DIRETIVA=ATENDER") << false
        << QStringList{welcome, "MENSAGEM ATENDENTE: um", "MENSAGEM ATENDENTE: dois",
                       "ENCERRADO FECHADO_TODAS"};
}

void TestConversationService::serviceStoresWhatTheOperatorDidInOrder() {
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, slowed);
    QFETCH(bool, slowReply);
    QFETCH(QStringList, stored);
    TFZADEDU& c = startConsole();
    ConversationConsole& f = *m_console;
    const QString session = m_visitor->enter(QStringLiteral("Maria"), QStringLiteral("m@x.com"));
    QVERIFY(!session.isEmpty());
    f.runCycles(1);
    QCOMPARE(c.EDIT_RECEPSESSAO->text(), session.toUpper());

    m_relay->relay().slowNext(
        slowed, slowReply ? ServiceRelay::Slowed::Reply : ServiceRelay::Slowed::Request,
        slowReply ? 1500 : 800);
    for (const QString& step : steps)
        act(step);
    QVERIFY(f.pagesSettled());
    // Failures are told from the event loop, once the pages have settled.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    const QJsonObject conversation = m_visitor->conversation(session);
    QCOMPARE(visitorSees(session) << (conversation.value("estado").toString() + ' ' +
                                      conversation.value("motivo").toString())
                                         .trimmed(),
             stored);
    QCOMPARE(f.boxes.log.filter(QStringLiteral("error")), QStringList());
}

QTEST_MAIN(TestConversationService)
#include "tst_conversation_service.moc"
