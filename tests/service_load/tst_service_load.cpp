#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "LoadTrial.h"
#include "MessageLedger.h"
#include "NginxFront.h"
#include "TestHttpServer.h"

using Fate = MessageLedger::Fate;
using Stored = std::map<std::string, std::vector<std::string>>;

namespace {

bool underCi() {
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// An instance that dies with the request in hand: it reads the request and closes the
// connection without a word, as a service killed at that moment does.
class DyingInstance : public QTcpServer {
public:
    DyingInstance() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    ++m_requests;
                    socket->abort();
                    socket->deleteLater();
                });
            }
        });
    }
    int requests() const { return m_requests; }

private:
    int m_requests = 0;
};

// Short visits and short sessions, so answers, closes, leaves and late messages all happen
// well within the bounded time, beside the steady polling.
LoadSettings shortVisits() {
    LoadSettings settings;
    settings.operators = 10;
    settings.visitors = 50;
    settings.duration = std::chrono::seconds(20);
    settings.messagesPerVisit = 2;
    settings.operatorMessagesPerSession = 1;
    settings.sessionsPerOperator = 4;
    return settings;
}

}  // namespace

// Many operators and visitors at once, a SIGKILL while they write, a restart: every message the
// service acknowledged is there exactly once, and nothing it refused or never received is.
class tst_ServiceLoad : public QObject {
    Q_OBJECT

private slots:
    void ledgerFindsFaults_data();
    void ledgerFindsFaults();
    void keepsEveryAcknowledgedMessageOnceUnderLoad();
    void writesInHandOfADyingInstanceAreNotPassedOn_data();
    void writesInHandOfADyingInstanceAreNotPassedOn();
    void twoInstancesBehindNginxOutliveTheKillOfOne_data();
    void twoInstancesBehindNginxOutliveTheKillOfOne();

private:
    bool nginxPresent();
    QString freshDatabase(const Topology& topology, const QString& directory);
};

void tst_ServiceLoad::ledgerFindsFaults_data() {
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("duplicated");
    QTest::addColumn<int>("refusedStored");
    QTest::addColumn<int>("strays");
    QTest::addColumn<int>("unreadable");

    QTest::newRow("sound") << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("acknowledged text missing") << 1 << 0 << 0 << 0 << 0;
    QTest::newRow("acknowledged text twice") << 0 << 1 << 0 << 0 << 0;
    QTest::newRow("refused text stored") << 0 << 0 << 1 << 0 << 0;
    QTest::newRow("unanswered text twice") << 0 << 1 << 0 << 0 << 0;
    QTest::newRow("text in the wrong session") << 1 << 0 << 0 << 1 << 0;
    QTest::newRow("text never sent") << 0 << 0 << 0 << 1 << 0;
    QTest::newRow("session unreadable") << 0 << 0 << 0 << 0 << 1;
}

// The count the load relies on must see each kind of fault, on a fixture of two sessions.
void tst_ServiceLoad::ledgerFindsFaults() {
    QFETCH(int, lost);
    QFETCH(int, duplicated);
    QFETCH(int, refusedStored);
    QFETCH(int, strays);
    QFETCH(int, unreadable);

    MessageLedger ledger;
    ledger.openedSession("A");
    ledger.openedSession("B");
    ledger.sent("A", "a1", Fate::Acknowledged);
    ledger.sent("A", "a2", Fate::Refused);
    ledger.sent("A", "a3", Fate::Unknown);
    ledger.sent("B", "b1", Fate::Acknowledged);
    ledger.sent("B", "b2", Fate::Unknown);
    Stored stored = {{"A", {"a1", "a3"}}, {"B", {"b1"}}};

    const QByteArray row = QTest::currentDataTag();
    if (row == "acknowledged text missing")
        stored["A"] = {"a3"};
    else if (row == "acknowledged text twice")
        stored["B"].push_back("b1");
    else if (row == "refused text stored")
        stored["A"].push_back("a2");
    else if (row == "unanswered text twice")
        stored["A"].push_back("a3");
    else if (row == "text in the wrong session")
        stored = {{"A", {"a3"}}, {"B", {"b1", "a1"}}};
    else if (row == "text never sent")
        stored["B"].push_back("b9");
    else if (row == "session unreadable")
        stored.erase("B");

    const MessageLedger::Verdict verdict = ledger.verify(stored);
    QCOMPARE(verdict.lost.size(), size_t(lost));
    QCOMPARE(verdict.duplicated.size(), size_t(duplicated));
    QCOMPARE(verdict.refusedStored.size(), size_t(refusedStored));
    QCOMPARE(verdict.strays.size(), size_t(strays));
    QCOMPARE(verdict.unreadable.size(), size_t(unreadable));
    QCOMPARE(verdict.sound(), lost + duplicated + refusedStored + strays + unreadable == 0);
    QCOMPARE(verdict.acknowledged, size_t(2));
    QCOMPARE(verdict.refused, size_t(1));
    QCOMPARE(verdict.unknown, size_t(2));
}

void tst_ServiceLoad::keepsEveryAcknowledgedMessageOnceUnderLoad() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Short visits and short sessions, so answers, closes, leaves and late messages all happen
    // well within the bounded time, beside the steady polling.
    LoadSettings settings = shortVisits();
    settings.operators = 50;
    settings.visitors = 500;
    const Topology topology = *Topology::named("sqlite");

    const LoadTrial::Outcome outcome =
        LoadTrial(settings, dir.path(), topology, dir.filePath("load.db")).run();
    const QByteArray report = QByteArray::fromStdString(outcome.report());
    qInfo().noquote() << report;
    QVERIFY2(outcome.failure.empty(), report.constData());
    QVERIFY2(outcome.verdict.sound(), report.constData());

    // Before the kill the service answered everything, and every kind of request got through.
    const LatencyBook& book = outcome.book;
    QVERIFY2(book.total().unanswered == 0, report.constData());
    for (const RequestKind kind : AllRequestKinds) {
        const LatencyBook::Summary s = book.summary(kind);
        if (kind == RequestKind::LateMessage)
            QVERIFY2(s.answered > 0 && s.refused == s.answered, report.constData());
        else
            QVERIFY2(s.answered > s.refused, report.constData());
    }
    for (const RequestKind kind :
         {RequestKind::SignIn, RequestKind::GuestRecord, RequestKind::GuestList,
          RequestKind::Conversation, RequestKind::SessionState, RequestKind::Enter,
          RequestKind::VisitorPoll})
        QVERIFY2(book.summary(kind).refused == 0, report.constData());
    QVERIFY2(outcome.verdict.acknowledged >= size_t(settings.visitors), report.constData());
}

bool tst_ServiceLoad::nginxPresent() {
    if (QFile::exists("/usr/sbin/nginx"))
        return true;
    if (underCi())
        QTest::qFail("nginx is missing (/usr/sbin/nginx); scripts/setup installs it", __FILE__,
                     __LINE__);
    else
        QTest::qSkip("nginx is missing (/usr/sbin/nginx); scripts/setup installs it", __FILE__,
                     __LINE__);
    return false;
}

void tst_ServiceLoad::writesInHandOfADyingInstanceAreNotPassedOn_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("passedOn");

    QTest::newRow("operator's message: a GET that writes")
        << QByteArray("GET") << "/tellumo/v2/h_putmsg.asp?ID_ZADEDU=7&ID_SESSAO=S&MSG_CHAT=Oi"
        << false;
    QTest::newRow("operator's close: a GET that writes")
        << QByteArray("GET")
        << "/tellumo/v2/h_putmsg.asp?ID_ZADEDU=7&ID_SESSAO=S&DIRETIVA=FECHAR&SESSOES=ATUAL"
        << false;
    QTest::newRow("visitor's message: a POST")
        << QByteArray("POST") << "/tellumo/visitante/mensagem" << false;
    QTest::newRow("visitor's entry: a POST")
        << QByteArray("POST") << "/tellumo/visitante/entrar" << false;
    QTest::newRow("operator's read of a conversation")
        << QByteArray("GET") << "/tellumo/v2/h_getmsg.asp?ID_ZADEDU=7&ID_SESSAO=S" << true;
    QTest::newRow("visitor's read of a conversation")
        << QByteArray("GET") << "/tellumo/visitante/conversa?ID_SESSAO=S&DESDE=0" << true;
}

// The first instance of the upstream takes the request and dies with it. A read is passed on
// to the other instance; a write is not, since it may have been stored already: nginx answers
// 502 and the client is told. nginx starts afresh for each row, so its first choice is the
// first instance.
void tst_ServiceLoad::writesInHandOfADyingInstanceAreNotPassedOn() {
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(bool, passedOn);
    if (!nginxPresent())
        return;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DyingInstance dying;
    QVERIFY(dying.listen(QHostAddress::LocalHost));
    TestHttpServer other;
    NginxFront front(dir.path());
    const QString failure = front.start({dying.serverPort(), other.port()});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1%2").arg(front.port()).arg(target)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply* reply =
        manager.sendCustomRequest(request, method, method == "POST" ? "ID_SESSAO=S&MSG=Oi" : "");
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();

    QCOMPARE(dying.requests(), 1);
    QCOMPARE(status, passedOn ? 200 : 502);
    QCOMPARE(other.requests().size(), passedOn ? 1 : 0);
}

// A missing PostgreSQL server skips the case, or fails it under CI; an empty answer either way.
QString tst_ServiceLoad::freshDatabase(const Topology& topology, const QString& directory) {
    QString problem;
    const QString database = topology.freshDatabase(directory, &problem);
    if (database.isEmpty()) {
        const QByteArray text = problem.toUtf8();
        if (underCi() || !topology.postgres)
            QTest::qFail(text.constData(), __FILE__, __LINE__);
        else
            QTest::qSkip(text.constData(), __FILE__, __LINE__);
    }
    return database;
}

void tst_ServiceLoad::twoInstancesBehindNginxOutliveTheKillOfOne_data() {
    QTest::addColumn<QString>("topology");
    QTest::newRow("PostgreSQL") << "two-behind-nginx";
    // SQLite locks its file across processes: the same holds with no database server.
    QTest::newRow("one SQLite file") << "two-sqlite-behind-nginx";
}

// Two instances on one database behind nginx, one killed with SIGKILL at half time: nothing
// acknowledged is lost, nothing stored twice, and the operators carry on through the other.
void tst_ServiceLoad::twoInstancesBehindNginxOutliveTheKillOfOne() {
    QFETCH(QString, topology);
    if (!nginxPresent())
        return;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const LoadSettings settings = shortVisits();
    const Topology chosen = *Topology::named(topology.toStdString());
    const QString database = freshDatabase(chosen, dir.path());
    if (database.isEmpty())
        return;

    const LoadTrial::Outcome outcome = LoadTrial(settings, dir.path(), chosen, database).run();
    const QByteArray report = QByteArray::fromStdString(outcome.report());
    qInfo().noquote() << report;
    QVERIFY2(outcome.failure.empty(), report.constData());
    QVERIFY2(outcome.verdict.sound(), report.constData());
    QVERIFY2(outcome.verdict.acknowledged >= size_t(settings.visitors), report.constData());

    // Both halves carried traffic: the operators kept polling and writing after the kill.
    const LatencyBook& after = outcome.afterFault;
    for (const RequestKind kind :
         {RequestKind::GuestRecord, RequestKind::Conversation, RequestKind::OperatorMessage,
          RequestKind::VisitorMessage, RequestKind::VisitorPoll}) {
        QVERIFY2(after.summary(kind).answered > after.summary(kind).refused, report.constData());
    }
    // A write that reached the dying instance, or found it before nginx knew, is answered 502;
    // everything else goes through the other instance.
    QVERIFY2(outcome.operatorsAnsweredAfterFault() >= 0.9, report.constData());
}

QTEST_GUILESS_MAIN(tst_ServiceLoad)
#include "tst_service_load.moc"
