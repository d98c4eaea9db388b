#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "ConversationConsole.h"
#include "ServiceCalls.h"
#include "ServiceProcess.h"
#include "ServiceRelay.h"

// The operator's actions reach the real service in the order they were made, whichever of the
// two views carries each, while the network in between slows one of them: the answer and the
// hold go through the conversation view, messages and close-all through the visitor list view.
class TestActionOrder : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void serviceStoresWhatTheOperatorDidInOrder_data();
    void serviceStoresWhatTheOperatorDidInOrder();

private:
    void act(const QString& step);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<ServiceCalls> m_visitor;
    std::unique_ptr<ThreadedServiceRelay> m_relay;
    std::unique_ptr<ConversationConsole> m_console;
};

namespace {

const QString Welcome = ConversationConsole::profile().welcome;
const QString Closing = ConversationConsole::profile().closing;

// The visitor's conversation as the service stored it: "<autor> <tipo>: <texto>", then a last
// line "<estado> <motivo>".
QStringList stored(const QJsonObject& conversation) {
    QStringList lines;
    for (const QJsonValue& value : conversation.value("mensagens").toArray()) {
        const QJsonObject m = value.toObject();
        lines << m.value("autor").toString() + ' ' + m.value("tipo").toString() + ": " +
                     m.value("texto").toString();
    }
    lines << (conversation.value("estado").toString() + ' ' +
              conversation.value("motivo").toString())
                 .trimmed();
    return lines;
}

}  // namespace

void TestActionOrder::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_service =
        std::make_unique<ServiceProcess>(m_dir->filePath("chat.db"), m_dir->filePath("log.txt"));
    QVERIFY2(m_service->start({{"7", "segredo", "Ana"}}), qPrintable(m_service->log()));
    m_visitor = std::make_unique<ServiceCalls>(m_service->port());
    m_relay = std::make_unique<ThreadedServiceRelay>(m_service->port());
    QVERIFY(m_relay->listening());
    m_console = std::make_unique<ConversationConsole>();
    m_console->serviceBaseUrl =
        QStringLiteral("http://127.0.0.1:%1/tellumo/v2").arg(m_relay->port());
    m_console->startStopped();
    QCOMPARE(m_console->console->state().connectionState, QStringLiteral("CONECTADO"));
}

void TestActionOrder::cleanup() {
    if (QTest::currentTestFailed() && m_relay) {
        QStringList lines;
        for (const QByteArray& line : m_relay->relay().passedRequests())
            if (line.contains("h_putmsg.asp"))
                lines << QString::fromUtf8(line);
        qWarning().noquote() << "actions as the service got them:\n" << lines.join('\n');
    }
    m_console.reset();
    m_relay.reset();
    m_visitor.reset();
    if (m_service)
        QCOMPARE(m_service->terminate(), 0);
    m_service.reset();
    m_dir.reset();
}

// One step of the operator, with no event processed before the next: "answer", "send:<text>",
// "hold:<text>", "close", "close all"; "settle" waits until every page has arrived.
void TestActionOrder::act(const QString& step) {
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

void TestActionOrder::serviceStoresWhatTheOperatorDidInOrder_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("slowed");  // a part of the slowed request's line
    QTest::addColumn<bool>("slowReply");     // the reply is slow, not the request
    QTest::addColumn<QStringList>("stored");

    const QString welcome = "ATENDENTE BOASVINDAS: " + Welcome;
    QTest::newRow("answer, then a message at once")
        << QStringList{"answer", "send:primeira"} << QByteArray("DIRETIVA=ATENDER") << false
        << QStringList{welcome, "ATENDENTE MENSAGEM: primeira", "EMATENDIMENTO"};
    QTest::newRow("answer, hold, then a message; the answer's reply slow")
        << QStringList{"answer", "hold:um momento", "send:voltei"}
        << QByteArray("DIRETIVA=ATENDER") << true
        << QStringList{welcome, "ATENDENTE ESPERA: um momento", "ATENDENTE MENSAGEM: voltei",
                       "EMATENDIMENTO"};
    QTest::newRow("a message, then close the session")
        << QStringList{"answer", "settle", "send:ultima", "close"}
        << QByteArray("MSG_CHAT=ultima&") << false
        << QStringList{welcome, "ATENDENTE MENSAGEM: ultima", "ATENDENTE ENCERRAMENTO: " + Closing,
                       "ENCERRADO FECHADO"};
    QTest::newRow("hold, then close all sessions")
        << QStringList{"answer", "settle", "hold:aguarde", "close all"}
        << QByteArray("DIRETIVA=ESPERA") << false
        << QStringList{welcome, "ATENDENTE ESPERA: aguarde", "ENCERRADO FECHADO_TODAS"};
    // The messages and the close-all share a view: the slow answer on the other view is what
    // they could overtake.
    QTest::newRow("answer, two messages, then close all sessions")
        << QStringList{"answer", "send:um", "send:dois", "close all"}
        << QByteArray("DIRETIVA=ATENDER") << false
        << QStringList{welcome, "ATENDENTE MENSAGEM: um", "ATENDENTE MENSAGEM: dois",
                       "ENCERRADO FECHADO_TODAS"};
}

void TestActionOrder::serviceStoresWhatTheOperatorDidInOrder() {
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, slowed);
    QFETCH(bool, slowReply);
    QFETCH(QStringList, stored);
    ConversationConsole& f = *m_console;
    const QString session = m_visitor->enter(QStringLiteral("Maria"), QStringLiteral("m@x.com"));
    QVERIFY(!session.isEmpty());
    f.runCycles(1);
    QCOMPARE(f.console->EDIT_RECEPSESSAO->text(), session.toUpper());

    m_relay->relay().slowNext(slowed,
                      slowReply ? ServiceRelay::Slowed::Reply : ServiceRelay::Slowed::Request,
                      slowReply ? 1500 : 800);
    for (const QString& step : steps)
        act(step);
    QVERIFY(f.pagesSettled());
    // Failures are told from the event loop once the pages have settled.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    QCOMPARE(::stored(m_visitor->conversation(session)), stored);
    QCOMPARE(f.boxes.log.filter(QStringLiteral("error")), QStringList());
}

QTEST_MAIN(TestActionOrder)
#include "tst_action_order.moc"
