#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include "ServiceCalls.h"
#include "ServiceProcess.h"
#include "TestStore.h"

namespace {

QStringList texts(const QJsonObject& conversation) {
    QStringList list;
    for (const QJsonValue& m : conversation.value("mensagens").toArray())
        list << m.toObject().value("texto").toString();
    return list;
}

FormList answerValues(const QString& sessionId) {
    return {{"ID_ZADEDU", "7"},     {"ID_SESSAO", sessionId}, {"MSG_CHAT", "Olá"},
            {"TALKER_CHAT", "ANA"}, {"ESTACAO_SESSAO", "01"}, {"DIRETIVA", "ATENDER"}};
}

}  // namespace

// Many writers at once, a killed process, a restart: nothing acknowledged is lost. None of this
// cuts the power: what a power cut or a crash of the system may take is not tested here.
class tst_ServiceDurability : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TELLUMO_REQUIRE_TEST_STORE(); }
    void init();
    void cleanup();

    void storesConcurrentMessagesInOrder();
    void killedProcessLosesNothingAcknowledged();
    void keepsEverythingAcrossRestart();

private:
    QString databasePath() const { return m_database; }
    QString logPath() const { return m_dir->filePath("service.log"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_database;
};

void tst_ServiceDurability::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_database = TestStore::freshDatabase(*m_dir, "chat.db");
    QVERIFY(!m_database.isEmpty());
}

void tst_ServiceDurability::cleanup() {
    m_dir.reset();
}

void tst_ServiceDurability::storesConcurrentMessagesInOrder() {
    constexpr int Threads = 8;
    constexpr int PerThread = 200;
    ServiceProcess service(databasePath(), logPath());
    QVERIFY2(service.start(), qPrintable(service.log()));
    ServiceCalls calls(service.port());
    QVERIFY(calls.signIn("7", "segredo"));
    const QString id = calls.enter("Concorrente", "c@x.com");
    QCOMPARE(calls.page("h_putmsg.asp", answerValues(id)).status, 200);

    // Half the threads write as the operator, half as the visitor.
    std::atomic<int> failures = 0;
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        writers.emplace_back([&, t] {
            ServiceCalls own(service.port());
            own.setCookie(calls.cookie());
            for (int i = 0; i < PerThread; ++i) {
                const QString text = QString("t%1-%2").arg(t).arg(i);
                const ServiceAnswer reply =
                    t % 2 ? own.say(id, text)
                          : own.page("h_putmsg.asp", {{"ID_ZADEDU", "7"},
                                                      {"ID_SESSAO", id},
                                                      {"MSG_CHAT", text},
                                                      {"TALKER_CHAT", "ANA"}});
                if (reply.status != 200)
                    ++failures;
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    QCOMPARE(failures.load(), 0);

    const QStringList stored = texts(calls.conversation(id));
    QCOMPARE(stored.size(), 1 + Threads * PerThread);
    std::vector<int> next(Threads, 0);
    for (const QString& text : stored.mid(1)) {
        const QStringList parts = text.mid(1).split('-');
        const int thread = parts.value(0).toInt();
        QVERIFY(thread >= 0 && thread < Threads);
        QCOMPARE(parts.value(1).toInt(), next[thread]);
        ++next[thread];
    }
    QCOMPARE(service.terminate(), 0);
}

// SIGKILL ends the process, not the system: every commit the service acknowledged is already
// in the operating system's hands, which writes it to disk after the process is gone. So this
// shows that the service acknowledges a message only after committing it, and that a killed
// service starts again on an intact database. It proves nothing about a power cut, which may
// take the last commits of WAL with synchronous=NORMAL; it passes with synchronous=OFF too.
void tst_ServiceDurability::killedProcessLosesNothingAcknowledged() {
    ServiceProcess service(databasePath(), logPath());
    QVERIFY2(service.start(), qPrintable(service.log()));
    const int port = service.port();
    QString id;
    {
        ServiceCalls calls(port);
        id = calls.enter("Resistente", "r@x.com");
        QVERIFY(!id.isEmpty());
    }

    std::atomic<int> acknowledged = 0;
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        ServiceCalls own(port);
        for (int i = 0; i < 5000 && !stop; ++i) {
            if (own.say(id, QString("m%1").arg(i)).status != 200)
                return;
            acknowledged = i + 1;
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(acknowledged >= 150, 30000);
    service.kill();
    stop = true;
    writer.join();
    const int acked = acknowledged;

    ServiceProcess again(databasePath(), logPath());
    QVERIFY2(again.start({}), qPrintable(again.log()));
    ServiceCalls calls(again.port());
    const QStringList stored = texts(calls.conversation(id));
    // The request in flight at the kill may or may not have been stored.
    QVERIFY2(stored.size() == acked || stored.size() == acked + 1,
             qPrintable(QString("%1 stored, %2 acknowledged").arg(stored.size()).arg(acked)));
    for (int i = 0; i < stored.size(); ++i)
        QCOMPARE(stored.at(i), QString("m%1").arg(i));
    QCOMPARE(calls.sitSessao(id), QString("AGUARDANDO"));
    QCOMPARE(again.terminate(), 0);
}

void tst_ServiceDurability::keepsEverythingAcrossRestart() {
    QString served;
    QString waiting;
    QByteArray signIn;
    {
        ServiceProcess service(databasePath(), logPath());
        QVERIFY(service.start(ServiceProcess::defaultOperators() +
                              QList<ServiceOperator>{{"9", "primeira", "Zé Atendente"}}));
        ServiceCalls calls(service.port());
        QVERIFY(calls.signIn("7", "segredo"));
        signIn = calls.cookie();
        served = calls.enter("Antigo", "antigo@x.com");
        QCOMPARE(calls.page("h_putmsg.asp", answerValues(served)).status, 200);
        QCOMPARE(calls.say(served, "Mensagem de antes").status, 200);
        QCOMPARE(calls
                     .page("h_putmsg.asp", {{"ID_ZADEDU", "7"},
                                            {"ID_SESSAO", served},
                                            {"MSG_CHAT", "Até logo"},
                                            {"TALKER_CHAT", "ANA"},
                                            {"DIRETIVA", "FECHAR"},
                                            {"SESSOES", "ATUAL"}})
                     .status,
                 200);
        waiting = calls.enter("Na fila", "fila@x.com");
        QCOMPARE(service.terminate(), 0);
        QVERIFY(service.log().contains("stopped"));
    }

    ServiceProcess service(databasePath(), logPath());
    QVERIFY(service.start({{"9", "segunda", {}}}));
    ServiceCalls calls(service.port());
    // Operator 7 is still signed in: the sign-in lives in the database.
    calls.setCookie(signIn);
    QCOMPARE(calls.sitSessao(served), QString("ATENDIDO"));
    QCOMPARE(texts(calls.conversation(served)),
             QStringList({"Olá", "Mensagem de antes", "Até logo"}));
    QCOMPARE(calls.guestRecord("7", "segredo").value("IDSessao"), waiting);
    const QString history =
        calls
            .get("/tellumo/adm/conversas_hist.asp?" +
                 ServiceCalls::query({{"ID", "7"}, {"EMAILGUEST_SESSAO", "ANTIGO@x.com"}}))
            .text();
    QVERIFY(history.contains("Mensagem de antes"));

    // The new password replaces the old one; the name given earlier stays.
    QVERIFY(calls.get("/tellumo/v2/h_login.asp?id_zadedu=9&pass_zadedu=primeira")
                .text()
                .contains("Desculpe-nos"));
    const QString welcome =
        calls.get("/tellumo/v2/h_login.asp?id_zadedu=9&pass_zadedu=segunda").text();
    QVERIFY(!welcome.contains("Desculpe-nos"));
    QVERIFY(welcome.contains("Zé Atendente"));
    QCOMPARE(service.terminate(), 0);
}

QTEST_GUILESS_MAIN(tst_ServiceDurability)
#include "tst_service_durability.moc"
