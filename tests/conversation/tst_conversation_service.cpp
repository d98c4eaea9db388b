#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "ConversationConsole.h"
#include "ServiceCalls.h"
#include "ServiceProcess.h"

// The console against the real reference service: visitors arrive, chat and leave through
// the service's visitor interface while the console polls, answers, sends and closes.
class TestConversationService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void visitorIsAnsweredChatsAndIsClosed();
    void unansweredVisitorIsTurnedAway();
    void visitorWhoLeavesEndsTheSession();

private:
    // Messages of the session as the visitor reads them: "<tipo> <autor>: <texto>".
    QStringList visitorSees(const QString& sessionId);
    QString lastReason(const QString& sessionId);
    TFZADEDU& startConsole();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<ServiceCalls> m_visitor;
    std::unique_ptr<ConversationConsole> m_console;
};

void TestConversationService::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_service =
        std::make_unique<ServiceProcess>(m_dir->filePath("chat.db"), m_dir->filePath("log.txt"));
    QVERIFY2(m_service->start({{"7", "segredo", "Ana"}}), qPrintable(m_service->log()));
    m_visitor = std::make_unique<ServiceCalls>(m_service->port());
}

void TestConversationService::cleanup() {
    m_console.reset();
    m_visitor.reset();
    if (m_service)
        QCOMPARE(m_service->terminate(), 0);
    m_service.reset();
    m_dir.reset();
}

TFZADEDU& TestConversationService::startConsole() {
    m_console = std::make_unique<ConversationConsole>();
    m_console->serviceBaseUrl =
        QStringLiteral("http://127.0.0.1:%1/tellumo/v2").arg(m_service->port());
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
    QCOMPARE(m_visitor->get("/tellumo/adm/conversas_hist.asp?ID=7&EMAILGUEST_SESSAO=maria%40example.com")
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

QTEST_MAIN(TestConversationService)
#include "tst_conversation_service.moc"
