/*
 * Runs two service processes on one fresh database for each test and drives them over HTTP at
 * once, checking that they act as one service. init makes a temporary folder, the database and
 * both processes; cleanup requires each process to exit with 0 and drops them before the folder.
 * Each test talks to either port through ServiceCalls clients, signing operators in first. The
 * anonymous helpers build an operator's answer form and reduce a conversation's JSON to id and
 * text pairs, which the tests compare.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "ServiceCalls.h"
#include "ServiceProcess.h"
#include "TestStore.h"

namespace {

// The form an operator posts to h_putmsg.asp to answer a session. The operator id is also written
// into the message text, and that text is how the race test later tells whose answer was stored.
FormList answerValues(const QString& operatorId, const QString& sessionId) {
    return {{"ID_ZADEDU", operatorId},
            {"ID_SESSAO", sessionId},
            {"MSG_CHAT", "Olá, aqui é " + operatorId},
            {"TALKER_CHAT", "AT" + operatorId},
            {"ESTACAO_SESSAO", "01"},
            {"DIRETIVA", "ATENDER"}};
}

struct SeenMessage {
    qint64 id = 0;
    QString text;
};

// A missing or non-array "mensagens" gives an empty list, and a message without "id" gets id 0.
// The poller depends on the empty list to know when to stop.
QList<SeenMessage> messagesOf(const QJsonObject& conversation) {
    QList<SeenMessage> list;
    for (const QJsonValue& m : conversation.value("mensagens").toArray()) {
        const QJsonObject message = m.toObject();
        list.append({message.value("id").toInteger(), message.value("texto").toString()});
    }
    return list;
}

}  // namespace

// Two instances of the service on one database, as behind a load balancer: whatever one
// instance decides, the other sees, and a race between them has one outcome.
class tst_ServiceInstances : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TELLUMO_REQUIRE_TEST_STORE(); }
    void init();
    void cleanup();

    void oneOperatorTakesEachVisitor();
    void messagesKeepTheirOrderAcrossInstances();
    void waitingVisitorsAreOfferedInArrivalOrder();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_database;
    std::unique_ptr<ServiceProcess> m_first;
    std::unique_ptr<ServiceProcess> m_second;
};

void tst_ServiceInstances::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_database = TestStore::freshDatabase(*m_dir, "chat.db");
    QVERIFY(!m_database.isEmpty());
    // Both processes share m_database, so what one writes the other reads. Each has its own log,
    // so a failed start shows only that instance's output.
    m_first = std::make_unique<ServiceProcess>(m_database, m_dir->filePath("first.log"));
    m_second = std::make_unique<ServiceProcess>(m_database, m_dir->filePath("second.log"));
    QVERIFY2(m_first->start(), qPrintable(m_first->log() + m_first->errorLog()));
    QVERIFY2(m_second->start({}), qPrintable(m_second->log() + m_second->errorLog()));
}

// A failing QCOMPARE returns from cleanup at once. The resets below then do not run, and the next
// init's assignments release the objects instead.
void tst_ServiceInstances::cleanup() {
    if (m_first)
        QCOMPARE(m_first->terminate(), 0);
    if (m_second)
        QCOMPARE(m_second->terminate(), 0);
    // The processes go before the folder, because the folder holds their database and logs.
    m_first.reset();
    m_second.reset();
    m_dir.reset();
}

// Ana on the first instance and Bia on the second answer the same visitor at the same instant,
// visitor after visitor: one takes the session, the other is told it is taken and changes
// nothing of it.
void tst_ServiceInstances::oneOperatorTakesEachVisitor() {
    constexpr int Visitors = 200;
    ServiceCalls ana(m_first->port());
    ServiceCalls bia(m_second->port());
    QVERIFY(ana.signIn("7", "segredo"));
    QVERIFY(bia.signIn("8", "outra"));
    ServiceCalls visitor(m_first->port());

    int anaWins = 0;
    for (int n = 0; n < Visitors; ++n) {
        const QString id = visitor.enter(QString("Visitante %1").arg(n), "v@x.com");
        QVERIFY(!id.isEmpty());
        // The count of three covers both threads and this one. No request is sent until all three
        // have arrived, so the two answers reach the instances as close together as the threads
        // allow.
        std::latch start(3);
        ServiceAnswer byAna;
        ServiceAnswer byBia;
        std::thread first([&] {
            start.arrive_and_wait();
            byAna = ana.page("h_putmsg.asp", answerValues("7", id));
        });
        std::thread second([&] {
            start.arrive_and_wait();
            byBia = bia.page("h_putmsg.asp", answerValues("8", id));
        });
        start.arrive_and_wait();
        first.join();
        second.join();

        // The winner is picked by Ana's status alone. If both got 200, Bia's 200 fails the 409
        // check below. If neither did, Bia counts as the winner and fails the 200 check.
        const bool anaWon = byAna.status == 200;
        const ServiceAnswer& winner = anaWon ? byAna : byBia;
        const ServiceAnswer& loser = anaWon ? byBia : byAna;
        QVERIFY2(winner.status == 200 && loser.status == 409,
                 qPrintable(
                     QString("visitor %1: %2 and %3").arg(n).arg(byAna.status).arg(byBia.status)));
        QVERIFY2(winner.text().contains("Atendimento iniciado"), qPrintable(winner.text()));
        QVERIFY2(loser.text().contains("atendida por outro atendente"), qPrintable(loser.text()));
        anaWins += anaWon ? 1 : 0;

        // Exactly one message shows that the losing answer added nothing to the conversation. The
        // row in the database must name the winner and be in EMATENDIMENTO.
        const QList<SeenMessage> messages = messagesOf(visitor.conversation(id));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().text, QString("Olá, aqui é ") + (anaWon ? "7" : "8"));
        const auto db = TestStore::open(m_database);
        auto owner = db->prepare("SELECT operator_id, state FROM sessions WHERE id = ?1");
        owner.bind(1, id.toStdString());
        QVERIFY(owner.step());
        QCOMPARE(QString::fromStdString(owner.text(0)), QString(anaWon ? "7" : "8"));
        QCOMPARE(QString::fromStdString(owner.text(1)), QString("EMATENDIMENTO"));
    }
    // Either operator may win each race, so the split is reported rather than asserted.
    qInfo("%s: Ana took %d of %d visitors", qPrintable(TestStore::backendName()), anaWins,
          Visitors);
}

// Writers on both instances, operator and visitor, into one conversation, while the visitor's
// page polls with DESDE=<last id> on either instance: each writer's messages are stored in its
// sending order, and the poller saw exactly what is stored, none skipped.
void tst_ServiceInstances::messagesKeepTheirOrderAcrossInstances() {
    constexpr int Writers = 8;
    constexpr int PerWriter = 100;
    ServiceCalls ana(m_first->port());
    QVERIFY(ana.signIn("7", "segredo"));
    const QString id = ana.enter("Concorrente", "c@x.com");
    QCOMPARE(ana.page("h_putmsg.asp", answerValues("7", id)).status, 200);

    std::atomic<int> failures = 0;
    std::atomic<bool> writing = true;
    std::vector<std::thread> writers;
    for (int w = 0; w < Writers; ++w) {
        // Writers 0, 1, 4 and 5 use the first instance, and 2, 3, 6 and 7 the second. Odd writers
        // post through say and even ones through the operator page, so each instance receives both
        // kinds of write.
        writers.emplace_back([&, w] {
            // The sign-in made on the first instance holds on the second too.
            ServiceCalls own(w % 4 < 2 ? m_first->port() : m_second->port());
            own.setCookie(ana.cookie());
            for (int i = 0; i < PerWriter; ++i) {
                const QString text = QString("w%1-%2").arg(w).arg(i);
                const ServiceAnswer reply =
                    w % 2 ? own.say(id, text)
                          : own.page("h_putmsg.asp", {{"ID_ZADEDU", "7"},
                                                      {"ID_SESSAO", id},
                                                      {"MSG_CHAT", text},
                                                      {"TALKER_CHAT", "ANA"}});
                if (reply.status != 200)
                    ++failures;
            }
        });
    }
    QList<SeenMessage> polled;
    std::thread poller([&] {
        ServiceCalls onFirst(m_first->port());
        ServiceCalls onSecond(m_second->port());
        qint64 last = 0;
        // A read answers 50 messages at most: once the writers have stopped, the page reads on
        // until a read brings nothing new.
        for (int round = 0;; ++round) {
            // The flag is read before the request is made. An empty reply with writersDone set
            // therefore came from a read made after every writer had joined, so nothing more can
            // arrive.
            const bool writersDone = !writing;
            ServiceCalls& calls = round % 2 ? onSecond : onFirst;
            const ServiceAnswer answer = calls.get(
                "/tellumo/visitante/conversa?" +
                ServiceCalls::query({{"ID_SESSAO", id}, {"DESDE", QString::number(last)}}));
            const auto fresh = messagesOf(QJsonDocument::fromJson(answer.body).object());
            polled += fresh;
            // The next poll sends this id as DESDE, so each round asks only for messages newer
            // than the last one seen.
            if (!fresh.isEmpty())
                last = fresh.last().id;
            else if (writersDone)
                break;
        }
    });
    for (std::thread& writer : writers)
        writer.join();
    // This is set only after every writer has joined, so the poller's last empty read is made
    // after all writes are done.
    writing = false;
    poller.join();
    QCOMPARE(failures.load(), 0);

    const QList<SeenMessage> stored = messagesOf(ana.conversation(id));
    // 1 + 8 × 100 = 801: the answer that opened the session, plus every writer's messages.
    QCOMPARE(stored.size(), 1 + Writers * PerWriter);
    std::vector<int> next(Writers, 0);
    // mid(1) skips the opening answer. A text such as "w3-17" becomes "3-17", giving writer 3 and
    // index 17, and next[3] must then be 17.
    for (const SeenMessage& message : stored.mid(1)) {
        const QStringList parts = message.text.mid(1).split('-');
        const int writer = parts.value(0).toInt();
        QVERIFY(writer >= 0 && writer < Writers);
        QCOMPARE(parts.value(1).toInt(), next[writer]);
        ++next[writer];
    }
    // The first poll used DESDE=0, so the polled list includes the opening answer and must match
    // the stored list entry for entry.
    QCOMPARE(polled.size(), stored.size());
    for (int i = 0; i < stored.size(); ++i) {
        QCOMPARE(polled[i].id, stored[i].id);
        QCOMPARE(polled[i].text, stored[i].text);
    }
}

// Visitors entering through either instance are offered to operators on either in the order
// they came, the first of them in the guest record.
void tst_ServiceInstances::waitingVisitorsAreOfferedInArrivalOrder() {
    ServiceCalls toFirst(m_first->port());
    ServiceCalls toSecond(m_second->port());
    QStringList arrived;
    for (int n = 0; n < 12; ++n) {
        // Visitors 0, 3, 6 and 9 enter through the first instance, and the rest through the
        // second.
        ServiceCalls& calls = n % 3 ? toSecond : toFirst;
        arrived << calls.enter(QString("Visitante %1").arg(n), "v@x.com");
        QVERIFY(!arrived.last().isEmpty());
    }
    ServiceCalls ana(m_second->port());
    QVERIFY(ana.signIn("7", "segredo"));
    ServiceCalls bia(m_first->port());
    QVERIFY(bia.signIn("8", "outra"));
    // Ana (even n, on the second instance) and Bia (odd n, on the first) take turns. Each guest
    // record must name the oldest session still waiting, and answering it removes it from the
    // queue for the next turn.
    for (int n = 0; n < arrived.size(); ++n) {
        ServiceCalls& calls = n % 2 ? bia : ana;
        const QString operatorId = n % 2 ? "8" : "7";
        const QString password = n % 2 ? "outra" : "segredo";
        const auto record = calls.guestRecord(operatorId, password);
        QCOMPARE(record.value("IDSessao"), arrived[n]);
        QCOMPARE(calls.page("h_putmsg.asp", answerValues(operatorId, arrived[n])).status, 200);
    }
    // Once all twelve sessions are answered, no session is waiting, so the record has no IDSessao.
    QCOMPARE(ana.guestRecord("7", "segredo").value("IDSessao"), QString());
}

QTEST_GUILESS_MAIN(tst_ServiceInstances)
#include "tst_service_instances.moc"
