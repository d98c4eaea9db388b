#include <QAction>
#include <QTest>

#include "ConversationConsole.h"

// The operator's actions reach the service whatever the polling does on the same view, or the
// operator is told and keeps what was typed.
class TestDelivery : public QObject {
    Q_OBJECT

private slots:
    void actionThenCycleBothArrive_data();
    void actionThenCycleBothArrive();
    void messageSentWhileTheServiceTakesNoConnectionsArrivesOnce();
    void failedMessageIsToldAndKept_data();
    void failedMessageIsToldAndKept();
    void failedActionIsToldByName_data();
    void failedActionIsToldByName();
    void failedTurnAwayIsToldAfterTheCycle();
    void turnAwayInsideABoxInsideTheSignInWaitEndsWithinItsBound();
    void failedMessageDoesNotFollowTheOperatorToTheNextVisitor();

private:
    static void activate(TFZADEDU& console);
};

namespace {

const QString Message = QStringLiteral("Seu pedido #12 & 50% já saiu");

QString undelivered(const QString& action, const QString& reason) {
    return QStringLiteral("error: Não foi possível entregar ao serviço a ação \"%1\": %2")
        .arg(action, reason);
}

const QString ServerError = QStringLiteral("o serviço respondeu com o erro HTTP 500.");
const QString BackInTheBox = QStringLiteral("\nO texto voltou para a caixa de mensagem.");

}  // namespace

void TestDelivery::activate(TFZADEDU& console) {
    console.show();
    console.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&console));
}

void TestDelivery::actionThenCycleBothArrive_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("directive");  // of the action's request
    QTest::addColumn<QString>("poll");       // the page the cycle polls on the same view
    QTest::newRow("hold, then the conversation refresh")
        << "hold"
        << "ESPERA" << ConversationConsole::RefreshPage;
    QTest::newRow("message, then the visitor list") << "send"
                                                    << "" << ConversationConsole::VisitorListPage;
    QTest::newRow("close all, then the visitor list")
        << "close all"
        << "FECHAR" << ConversationConsole::VisitorListPage;
}

// The action and the cycle's navigation of the same view follow each other with no event
// processed between them.
void TestDelivery::actionThenCycleBothArrive() {
    QFETCH(QString, action);
    QFETCH(QString, directive);
    QFETCH(QString, poll);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    QVERIFY(f.pagesSettled());
    f.server.clearRequests();
    c.MENSAGEM->setPlainText(Message);

    if (action == QLatin1String("hold")) {
        c.BTN_ESPERA->click();
    } else if (action == QLatin1String("send")) {
        c.BTN_ENVIAR->click();
    } else {
        f.boxes.answers << true;
        c.EncerrarIncondicionalmenteTodasasSesses1->trigger();
    }
    c.Timer1Timer();
    c.Timer1->stop();

    QVERIFY(f.pagesSettled());
    const QList<TestHttpServer::Request> puts = f.requestsTo(f.PutPage);
    QCOMPARE(puts.size(), 1);
    QCOMPARE(puts.first().queryValue("DIRETIVA"), directive);
    if (action == QLatin1String("close all"))
        QCOMPARE(puts.first().queryValue("SESSOES"), QStringLiteral("TODAS"));
    else
        QCOMPARE(puts.first().queryValue("MSG_CHAT"), Message);
    const QStringList order = f.pages();
    QVERIFY2(order.indexOf(f.PutPage) < order.lastIndexOf(poll), qPrintable(order.join(' ')));
    QCOMPARE(f.boxes.log.filter(QStringLiteral("error")), QStringList());
}

// A service that takes no connections for eight seconds while cycles run: the cycles' page
// loads wait in the kernel's connection attempts, the message written meanwhile waits behind
// the visitor list, is not cancelled by the next cycle's, and goes out once when the service
// takes connections again.
void TestDelivery::messageSentWhileTheServiceTakesNoConnectionsArrivesOnce() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    QVERIFY(f.pagesSettled());
    activate(c);
    f.server.clearRequests();

    f.server.stopTakingConnections();
    QObject context;
    qsizetype arrivedWhileHeld = -1;
    QTimer::singleShot(8000, &context, [&] {
        arrivedWhileHeld = f.server.requests().size();
        f.server.takeConnectionsAgain();
    });
    c.Timer1Timer();  // its session-state load gives up at its own bound
    c.Timer1->stop();
    c.MENSAGEM->setFocus();
    QTest::keyClicks(c.MENSAGEM, QStringLiteral("ainda aqui"));
    QTest::keyClick(c.MENSAGEM, Qt::Key_Return);
    QCOMPARE(c.MENSAGEM->toPlainText(), QString());
    c.Timer1Timer();
    c.Timer1->stop();

    QVERIFY(f.waitUntil([&] { return !f.requestsTo(f.PutPage).isEmpty(); }, 20000));
    QVERIFY(f.pagesSettled());
    QCOMPARE(arrivedWhileHeld, 0);

    const QList<TestHttpServer::Request> puts = f.requestsTo(f.PutPage);
    QCOMPARE(puts.size(), 1);
    QCOMPARE(puts.first().queryValue("MSG_CHAT"), QStringLiteral("ainda aqui"));
    const QStringList order = f.pages();
    QVERIFY2(order.lastIndexOf(f.VisitorListPage) > order.indexOf(f.PutPage),
             qPrintable(order.join(' ')));
    QCOMPARE(c.MENSAGEM->toPlainText(), QString());
    QCOMPARE(f.boxes.log, QStringList());
}

void TestDelivery::failedMessageIsToldAndKept_data() {
    QTest::addColumn<bool>("hold");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("typedSince");
    QTest::newRow("message, HTTP 500") << false << false << QString();
    QTest::newRow("message, connection refused") << false << true << QString();
    QTest::newRow("hold, HTTP 500") << true << false << QString();
    QTest::newRow("message, operator wrote the next one meanwhile")
        << false << false << QStringLiteral("e mais uma coisa");
}

void TestDelivery::failedMessageIsToldAndKept() {
    QFETCH(bool, hold);
    QFETCH(bool, refused);
    QFETCH(QString, typedSince);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    QVERIFY(f.pagesSettled());
    f.server.setReply(f.Base + f.PutPage, TestHttpServer::Reply::html("falhou", 500));
    if (refused) {
        TestHttpServer gone;
        c.state().serviceBaseUrl = gone.baseUrl();
    }
    c.MENSAGEM->setPlainText(Message);

    if (hold)
        c.BTN_ESPERA->click();
    else
        c.BTN_ENVIAR->click();
    QCOMPARE(c.MENSAGEM->toPlainText(), QString());
    c.MENSAGEM->setPlainText(typedSince);

    QVERIFY(f.waitUntil([&] { return !f.boxes.log.isEmpty(); }));
    QCOMPARE(f.boxes.log.size(), 1);
    const QString box = f.boxes.log.first();
    const QString action = hold ? QStringLiteral("Em Espera") : QStringLiteral("Enviar Mensagem");
    if (refused) {
        QVERIFY2(box.startsWith(undelivered(action, "não foi possível falar com o serviço (")),
                 qPrintable(box));
    } else {
        const QString told = undelivered(action, ServerError);
        QCOMPARE(box, typedSince.isEmpty()
                          ? told + BackInTheBox
                          : told + QStringLiteral("\nO texto não entregue foi este:\n") + Message);
    }
    QCOMPARE(c.MENSAGEM->toPlainText(), typedSince.isEmpty() ? Message : typedSince);
    QVERIFY(f.serving());
    // Never sent again on its own: the service may have stored it.
    QCOMPARE(f.requestsTo(f.PutPage).size(), refused ? 1 : 2);
}

void TestDelivery::failedActionIsToldByName_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("more");  // what the box adds to the reason
    QTest::newRow("answer: back to reception")
        << "answer"
        << "Atender Internauta"
        << "\nO console voltou à recepção; se o internauta ainda estiver esperando, ele será "
           "anunciado de novo.";
    QTest::newRow("close the session") << "close"
                                       << "Encerrar o Atendimento" << QString();
    QTest::newRow("close all sessions")
        << "close all"
        << "Encerrar Incondicionalmente Todas as Sessões" << QString();
}

void TestDelivery::failedActionIsToldByName() {
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(QString, more);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    if (action == QLatin1String("answer")) {
        f.offerVisitor(QStringLiteral("Maria"), QStringLiteral("s42"));
        f.runCycles(1);
    } else {
        QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    }
    QVERIFY(f.pagesSettled());
    f.boxes.log.clear();
    f.server.setReply(f.Base + f.PutPage, TestHttpServer::Reply::html("", 503));

    if (action == QLatin1String("answer")) {
        c.BTN_ATENDER->click();
    } else if (action == QLatin1String("close")) {
        c.BTN_ENCERRAR->click();
    } else {
        f.boxes.answers << true;
        c.EncerrarIncondicionalmenteTodasasSesses1->trigger();
    }

    QVERIFY(f.waitUntil([&] { return !f.boxes.log.filter(QStringLiteral("error")).isEmpty(); }));
    QVERIFY(f.pagesSettled());
    QCOMPARE(f.boxes.log.filter(QStringLiteral("error")),
             QStringList(undelivered(name, "o serviço respondeu com o erro HTTP 503.") + more));
    if (action == QLatin1String("answer")) {
        // Not the operator's visitor: the console offers them again instead of failing every
        // message.
        QVERIFY(f.inReception());
        QCOMPARE(f.buttons(), QStringLiteral("1000"));
        f.server.setReply(f.Base + f.PutPage, TestHttpServer::Reply::html("ok"));
        f.runCycles(1);
        QCOMPARE(c.EDIT_RECEPNOME->text(), QStringLiteral("MARIA"));
        QCOMPARE(c.state().ringCounter, 1);
    }
}

// The turn-away goes out inside a polling cycle; a box there would hold the polling until the
// operator answered it.
void TestDelivery::failedTurnAwayIsToldAfterTheCycle() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    f.offerVisitor(QStringLiteral("Maria"), QStringLiteral("s42"));
    f.server.setReply(f.Base + f.PutPage, TestHttpServer::Reply::html("", 500));
    f.runCycles(5);
    QCOMPARE(f.boxes.log, QStringList());

    c.Timer1Timer();

    QVERIFY(f.inReception());
    QCOMPARE(f.requestsTo(f.PutPage).size(), 1);
    QCOMPARE(f.boxes.log, QStringList());
    QVERIFY(c.Timer1->isActive());
    QVERIFY(f.waitUntil([&] { return !f.boxes.log.isEmpty(); }));
    QCOMPARE(f.boxes.log, QStringList(undelivered(
                              QStringLiteral("Dispensar o internauta que esperava"), ServerError)));
}

// A box opens inside the sign-in's wait (the failure of an earlier action); while it is open the
// sign-in page arrives and is held for reading, and polling cycles run, the sixth of which turns
// the waiting visitor away and waits for that page. The turn-away cannot leave before the box is
// answered: it is given up at its bound and told as kept by the console, and the polling goes
// on.
void TestDelivery::turnAwayInsideABoxInsideTheSignInWaitEndsWithinItsBound() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    f.server.setReply(f.Base + f.PutPage, TestHttpServer::Reply::html("", 500));
    f.offerVisitor(QStringLiteral("Maria"), QStringLiteral("s42"));

    f.boxes.answers << true;
    c.EncerrarIncondicionalmenteTodasasSesses1->trigger();
    bool cyclesEnded = false;
    f.boxes.whileOpen = [&] {
        QVERIFY(f.waitUntil([&] {
            return !f.requestsTo(QStringLiteral("h_login.asp")).isEmpty() &&
                   c.TALKBROWSER->Arrived(c.TALKBROWSER->LastNavigation());
        }));
        // A wedged wait never comes back to this test: fail loudly instead of at the time-out.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout,
                         [] { qFatal("the turn-away's wait outlived its bound"); });
        watchdog.start(30000);
        for (int cycle = 1; cycle <= 6; ++cycle)
            c.Timer1Timer();
        cyclesEnded = true;
    };
    c.Conectar1Click();
    c.Timer1->stop();

    QVERIFY(cyclesEnded);
    QCOMPARE(c.state().connectionState, QStringLiteral("CONECTADO"));
    QVERIFY(f.requestsTo(f.PutPage).size() == 1);  // the close-all; the turn-away never left
    QVERIFY(f.waitUntil([&] { return f.boxes.log.filter(QStringLiteral("error")).size() == 2; }));
    QCOMPARE(f.boxes.log.filter(QStringLiteral("error")).last(),
             undelivered(QStringLiteral("Dispensar o internauta que esperava"),
                         QStringLiteral("o pedido não chegou a ser enviado: o console estava "
                                        "ocupado com outra página por 10 segundos.")));

    // The console polls on (the cycle after a turn-away reads no record), and the visitor, still
    // waiting, is announced again.
    f.server.clearRequests();
    f.runCycles(2);
    QCOMPARE(f.requestsTo(f.GuestRecordPage).size(), 1);
    QCOMPARE(f.requestsTo(f.RefreshPage).size(), 1);
    QCOMPARE(c.EDIT_RECEPNOME->text(), QStringLiteral("MARIA"));
}

// A message fails while the operator closes the conversation: the text must not be waiting in
// the message box when the next visitor is answered, where an Enter would send it to them.
void TestDelivery::failedMessageDoesNotFollowTheOperatorToTheNextVisitor() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    QVERIFY(f.pagesSettled());
    TestHttpServer::Reply failing = TestHttpServer::Reply::html("falhou", 500);
    failing.delayMs = 300;
    f.server.setReply(f.Base + f.PutPage, failing);

    c.MENSAGEM->setPlainText(Message);
    c.BTN_ENVIAR->click();
    c.BTN_ENCERRAR->click();
    QVERIFY(f.inReception());
    f.server.setReply(f.Base + f.PutPage, TestHttpServer::Reply::html("ok"));
    QVERIFY(f.serve(QStringLiteral("Joana"), QStringLiteral("s43")));
    QVERIFY(f.pagesSettled());

    QCOMPARE(c.MENSAGEM->toPlainText(), QString());
    QVERIFY(f.waitUntil([&] { return f.boxes.log.size() == 2; }));
    QCOMPARE(f.boxes.log.first(),
             undelivered(QStringLiteral("Enviar Mensagem"), ServerError) +
                 QStringLiteral("\nA conversa com MARIA não está mais na tela; o texto não "
                                "entregue foi este:\n") +
                 Message);
    QCOMPARE(f.boxes.log.last(),
             undelivered(QStringLiteral("Encerrar o Atendimento"), ServerError));
}

QTEST_MAIN(TestDelivery)
#include "tst_delivery.moc"
