#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

#include "LocalFiles.h"
#include "ServiceCalls.h"
#include "ServiceProcess.h"
#include "TestCertificates.h"
#include "TestHttpServer.h"
#include "TestStore.h"

namespace {

const QString NginxProgram = QStringLiteral("/usr/sbin/nginx");
const QByteArray SignIn = "/tellumo/v2/h_login.asp?id_zadedu=7&pass_zadedu=segredo";
constexpr qint64 HugeRequest = 200LL * 1024 * 1024;
const char SlowHeaders[] = "GET /tellumo/v2/ HTTP/1.1\r\nHost: 127.0.0.1\r\n";
// To a path without a rate limit of its own, so that only the limit on requests at once counts.
const char SlowBody[] =
    "POST /tellumo/visitante/sair HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 60000\r\n\r\n"
    "ID_SESSAO=X&MSG=";

bool underCi() {
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// Resident memory of a process, in KiB.
qint64 residentKib(qint64 pid) {
    const QByteArray status = readLocalFile(QString("/proc/%1/status").arg(pid));
    const auto match = QRegularExpression("VmRSS:\\s+(\\d+) kB").match(QString::fromLatin1(status));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

int requestLines(const QString& serviceLog, const QString& methodAndPath) {
    return int(serviceLog.split('\n').filter(methodAndPath + ' ').size());
}

struct RawReply {
    int status = 0;  // 0: no status line came back
    QByteArray head;
    QByteArray body;

    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

RawReply parseReply(const QByteArray& bytes) {
    RawReply reply;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    reply.head = end < 0 ? bytes : bytes.left(end);
    reply.body = end < 0 ? QByteArray() : bytes.mid(end + 4);
    const auto match =
        QRegularExpression("^HTTP/1\\.[01] (\\d{3}) ").match(QString::fromLatin1(reply.head));
    if (match.hasMatch())
        reply.status = match.captured(1).toInt();
    return reply;
}

// One request over a plain connection; the reply is read until the server closes it.
RawReply exchangePlain(int port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    QByteArray received;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        received += socket.readAll();
    received += socket.readAll();
    return parseReply(received);
}

// The shipped site file turned into a whole nginx configuration on loopback ports: only the
// addresses, the certificate, the log paths and the service's port change; every limit is the
// shipped one. Every replaced text must be found, so a change to the site file that the
// substitution no longer fits fails here instead of quietly testing something else.
class FrontProxy {
public:
    FrontProxy(const QString& folder, const QString& certificate, const QString& key)
        : m_folder(folder), m_certificate(certificate), m_key(key) {}
    ~FrontProxy() { stop(); }

    // The client's address taken from X-Test-Client, as a trusted proxy's header: the only
    // way to come from many IPv6 addresses on loopback. Set before start().
    void takeClientAddressFromHeader() { m_addressFromHeader = true; }

    // Empty when nginx runs in front of 127.0.0.1:upstreamPort; otherwise what went wrong.
    QString start(int upstreamPort) {
        m_tlsPort = freeLoopbackPort();
        m_redirectPort = freeLoopbackPort();
        QString site = QString::fromUtf8(readLocalFile(QStringLiteral(TELLUMO_NGINX_SITE)));
        const QList<std::pair<QString, QString>> substitutions = {
            {"listen 443 ssl http2;", QString("listen 127.0.0.1:%1 ssl http2;").arg(m_tlsPort)},
            {"listen [::]:443 ssl http2;", ""},
            {"listen 80;", QString("listen 127.0.0.1:%1;").arg(m_redirectPort)},
            {"listen [::]:80;", ""},
            {"/etc/letsencrypt/live/chat.example.com/fullchain.pem", m_certificate},
            {"/etc/letsencrypt/live/chat.example.com/privkey.pem", m_key},
            {"/var/log/nginx/", m_folder + '/'},
            {"http://127.0.0.1:8090;", QString("http://127.0.0.1:%1;").arg(upstreamPort)},
        };
        for (const auto& [from, to] : substitutions) {
            if (!site.contains(from))
                return "the site file no longer holds: " + from;
            site.replace(from, to);
        }
        const QString limitConn = "limit_conn tellumo_conn 32;";
        if (m_addressFromHeader && site.contains(limitConn))
            site.replace(limitConn, limitConn +
                                        "\n    set_real_ip_from 127.0.0.0/8;"
                                        "\n    real_ip_header X-Test-Client;");
        if (!writeLocalFile(m_folder + "/site.conf", site.toUtf8()) ||
            !writeLocalFile(m_folder + "/nginx.conf", mainConfiguration()))
            return "cannot write the configuration";
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(NginxProgram, {"-p", m_folder + '/', "-c", m_folder + "/nginx.conf", "-e",
                                       m_folder + "/nginx-error.log", "-g", "daemon off;"});
        return waitUntilListening();
    }

    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

    int tlsPort() const { return m_tlsPort; }
    int redirectPort() const { return m_redirectPort; }
    QByteArray accessLog() const { return readLocalFile(m_folder + "/tellumo-service.access.log"); }
    QByteArray errorLog() const {
        return readLocalFile(m_folder + "/nginx-error.log") +
               readLocalFile(m_folder + "/tellumo-service.error.log");
    }
    // Every log nginx writes: the site's, the http block's default access log, the start-up one.
    QByteArray allLogs() const {
        return readLocalFile(m_folder + "/access.log") + accessLog() + errorLog();
    }

private:
    // What Debian's nginx.conf gives the site, with the paths nginx writes to in the test's
    // folder. As root, the workers stay root so they can read the test's private folder.
    QByteArray mainConfiguration() const {
        const QString folder = m_folder;
        QString text;
        if (geteuid() == 0)
            text += "user root;\n";
        text +=
            "worker_processes 1;\n"
            "pid " +
            folder +
            "/nginx.pid;\n"
            "events { worker_connections 1024; }\n"
            "http {\n"
            "    include /etc/nginx/mime.types;\n"
            "    default_type application/octet-stream;\n"
            "    access_log " +
            folder +
            "/access.log;\n"
            "    client_body_temp_path " +
            folder +
            "/body;\n"
            "    proxy_temp_path " +
            folder +
            "/proxy;\n"
            "    fastcgi_temp_path " +
            folder +
            "/fastcgi;\n"
            "    uwsgi_temp_path " +
            folder +
            "/uwsgi;\n"
            "    scgi_temp_path " +
            folder +
            "/scgi;\n"
            "    include " +
            folder +
            "/site.conf;\n"
            "}\n";
        return text.toUtf8();
    }

    QString waitUntilListening() {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (m_process.state() == QProcess::NotRunning)
                return "nginx ended: " + QString::fromUtf8(m_process.readAll() + errorLog());
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(m_tlsPort));
            if (probe.waitForConnected(200))
                return {};
            QTest::qWait(50);
        }
        return "nginx did not listen: " + QString::fromUtf8(errorLog());
    }

    QString m_folder;
    QString m_certificate;
    QString m_key;
    QProcess m_process;
    int m_tlsPort = 0;
    int m_redirectPort = 0;
    bool m_addressFromHeader = false;
};

}  // namespace

// The production setup: the real nginx with the shipped site in front of the real service on
// loopback, attacked as clients on the web would. Each attack is also shown to reach nothing
// of the service, by its request log.
class tst_ServiceNginx : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void slowClientsDoNotStallTheService_data();
    void slowClientsDoNotStallTheService();
    void hugeHeadersNeverReachTheService_data();
    void hugeHeadersNeverReachTheService();
    void bodiesOverTheLimitAreRefused_data();
    void bodiesOverTheLimitAreRefused();
    void requestLinesUpToTheServiceLimitPass_data();
    void requestLinesUpToTheServiceLimitPass();
    void burstsOfSignInsAndEntriesAreLimited_data();
    void burstsOfSignInsAndEntriesAreLimited();
    void slowRequestsOfOneAddressAreCapped();
    void signInPassesWithoutItsPasswordInTheLog();
    void noPasswordInAnyLog();
    void limitsCountAnIpv6NetworkAsOneClient();
    void forwardsClientAddressSchemeAndCookies();
    void plainHttpIsRedirected();
    void figuresStayInside_data();
    void figuresStayInside();

private:
    QSslConfiguration clientTls() const;
    std::unique_ptr<QSslSocket> openTls(const QString& sourceAddress = "127.0.0.1");
    RawReply exchange(const QByteArray& request, const QString& sourceAddress = "127.0.0.1");
    RawReply streamUntilRefused(const QByteArray& start, const QByteArray& filler, qint64* sent);
    int normalRequestMs(QNetworkAccessManager& manager, const QUrl& url);

    std::unique_ptr<TestCertificates> m_certificates;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<ServiceCalls> m_calls;
    std::unique_ptr<FrontProxy> m_proxy;
};

void tst_ServiceNginx::initTestCase() {
    TELLUMO_REQUIRE_TEST_STORE();
    if (!QFile::exists(NginxProgram)) {
        if (underCi())
            QFAIL("nginx is missing (/usr/sbin/nginx); scripts/setup installs it");
        QSKIP("nginx is missing (/usr/sbin/nginx); scripts/setup installs it");
    }
    m_certificates = std::make_unique<TestCertificates>("Tellumo nginx test CA");
    QVERIFY(m_certificates->made());
}

void tst_ServiceNginx::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QSslConfiguration server = m_certificates->serverConfiguration();
    QVERIFY(writeLocalFile(m_dir->filePath("server.pem"), server.localCertificate().toPem()));
    QVERIFY(writeLocalFile(m_dir->filePath("server.key"), server.privateKey().toPem()));
    m_service = std::make_unique<ServiceProcess>(TestStore::freshDatabase(*m_dir, "chat.db"),
                                                 m_dir->filePath("service.log"));
    QVERIFY2(m_service->start(), qPrintable(m_service->log()));
    m_calls = std::make_unique<ServiceCalls>(m_service->port());
    m_proxy = std::make_unique<FrontProxy>(m_dir->path(), m_dir->filePath("server.pem"),
                                           m_dir->filePath("server.key"));
    const QString failure = m_proxy->start(m_service->port());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void tst_ServiceNginx::cleanup() {
    if (QTest::currentTestFailed() && m_proxy)
        qInfo().noquote() << "nginx's error log:\n" << m_proxy->errorLog();
    m_proxy.reset();
    m_calls.reset();
    if (m_service)
        QCOMPARE(m_service->terminate(), 0);
    m_service.reset();
    m_dir.reset();
}

QSslConfiguration tst_ServiceNginx::clientTls() const {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({m_certificates->authority()});
    return tls;
}

// A verified TLS connection to nginx from the given loopback address.
std::unique_ptr<QSslSocket> tst_ServiceNginx::openTls(const QString& sourceAddress) {
    auto socket = std::make_unique<QSslSocket>();
    socket->setSslConfiguration(clientTls());
    if (!socket->bind(QHostAddress(sourceAddress)))
        return {};
    socket->connectToHostEncrypted("127.0.0.1", quint16(m_proxy->tlsPort()));
    if (!socket->waitForEncrypted(10000))
        return {};
    return socket;
}

// One request over its own TLS connection; the reply is read until nginx closes it.
RawReply tst_ServiceNginx::exchange(const QByteArray& request, const QString& sourceAddress) {
    const auto socket = openTls(sourceAddress);
    if (!socket)
        return {};
    socket->write(request);
    QByteArray received;
    QDeadlineTimer deadline(20000);
    while (socket->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        received += socket->readAll();
    }
    received += socket->readAll();
    return parseReply(received);
}

// Sends `start`, then `filler` again and again, up to 200 MB in all, until nginx answers or
// closes the connection.
RawReply tst_ServiceNginx::streamUntilRefused(const QByteArray& start, const QByteArray& filler,
                                              qint64* sent) {
    *sent = 0;
    const auto socket = openTls();
    if (!socket)
        return {};
    QByteArray chunk = start;
    while (*sent < HugeRequest && socket->state() == QAbstractSocket::ConnectedState &&
           socket->bytesAvailable() == 0) {
        socket->write(chunk);
        *sent += chunk.size();
        socket->waitForBytesWritten(5000);
        chunk = filler;
    }
    QByteArray received;
    QDeadlineTimer deadline(10000);
    while (socket->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        received += socket->readAll();
        socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    received += socket->readAll();
    return parseReply(received);
}

// Milliseconds until a fresh connection got its 200, or -1 when none came within 1 s.
int tst_ServiceNginx::normalRequestMs(QNetworkAccessManager& manager, const QUrl& url) {
    manager.clearConnectionCache();
    QNetworkRequest request(url);
    request.setSslConfiguration(clientTls());
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    const bool answered = finished.wait(1000) && reply->error() == QNetworkReply::NoError &&
                          reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    const int ms = int(clock.elapsed());
    reply->abort();
    reply->deleteLater();
    return answered ? ms : -1;
}

void tst_ServiceNginx::slowClientsDoNotStallTheService_data() {
    QTest::addColumn<bool>("throughNginx");
    QTest::addColumn<int>("holdMs");
    QTest::newRow("through nginx") << true << 10000;
    // The same attack straight at the service stalls it: what nginx is there for.
    QTest::newRow("straight at the service") << false << 3000;
}

// 200 connections that send nothing, 16 that send one more header line every 2 s and 16 that
// send ten more bytes of a body every 2 s, held while a normal request is made on a fresh
// connection about once a second.
void tst_ServiceNginx::slowClientsDoNotStallTheService() {
    QFETCH(bool, throughNginx);
    QFETCH(int, holdMs);

    const int port = throughNginx ? m_proxy->tlsPort() : m_service->port();
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int n = 0; n < 200; ++n) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY(idle.back()->waitForConnected(5000));
    }
    // Sixteen trickle header lines, sixteen a body.
    std::vector<std::unique_ptr<QTcpSocket>> trickling;
    for (int n = 0; n < 32; ++n) {
        if (throughNginx) {
            trickling.push_back(openTls());
        } else {
            trickling.push_back(std::make_unique<QTcpSocket>());
            trickling.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
            trickling.back()->waitForConnected(5000);
        }
        QVERIFY(trickling.back() && trickling.back()->state() == QAbstractSocket::ConnectedState);
        trickling.back()->write(n < 16 ? QByteArray(SlowHeaders) : QByteArray(SlowBody));
    }
    int line = 0;
    QTimer trickle;
    connect(&trickle, &QTimer::timeout, this, [&] {
        ++line;
        for (size_t n = 0; n < trickling.size(); ++n)
            trickling[n]->write(n < 16 ? "X-Slow-" + QByteArray::number(line) + ": x\r\n"
                                       : QByteArray("aaaaaaaaaa"));
    });
    trickle.start(2000);
    // Time for every connection to be taken up by the service's workers or by nginx.
    QTest::qWait(300);

    const QUrl url(throughNginx
                       ? QString("https://127.0.0.1:%1/tellumo/v2/").arg(m_proxy->tlsPort())
                       : QString("http://127.0.0.1:%1/tellumo/v2/").arg(m_service->port()));
    QNetworkAccessManager manager;
    QList<int> times;
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < holdMs) {
        times << normalRequestMs(manager, url);
        QTest::qWait(qMax(0, int(times.size() * 1000 - held.elapsed())));
    }
    trickle.stop();
    QVERIFY(line >= holdMs / 2000 - 1);

    qInfo() << "normal requests (ms, -1: none within 1 s):" << times;
    if (throughNginx)
        QVERIFY2(!times.contains(-1), qPrintable(m_proxy->errorLog()));
    else
        QCOMPARE(times.count(-1), times.size());
}

void tst_ServiceNginx::hugeHeadersNeverReachTheService_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("filler");
    QTest::addColumn<int>("status");

    const QByteArray get = "GET /tellumo/v2/ HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    QTest::newRow("200 MB of header lines")
        << get << QByteArray("X-Filler: " + QByteArray(990, 'a') + "\r\n") << 400;
    QTest::newRow("one header line of 200 MB")
        << get + "X-Filler: " << QByteArray(64 * 1024, 'a') << 400;
    QTest::newRow("a request line of 200 MB")
        << QByteArray("GET /tellumo/v2/?x=") << QByteArray(64 * 1024, 'a') << 414;
}

void tst_ServiceNginx::hugeHeadersNeverReachTheService() {
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, filler);
    QFETCH(int, status);

    const qint64 before = residentKib(m_service->processId());
    QVERIFY(before > 0);
    qint64 sent = 0;
    const RawReply reply = streamUntilRefused(start, filler, &sent);

    qInfo() << "sent before nginx refused:" << sent << "bytes; status" << reply.status;
    QVERIFY2(sent > 64 * 1024 && sent < 16 * 1024 * 1024, qPrintable(QString::number(sent)));
    // Once nginx has answered and closed, the answer may be lost to the reset our next write
    // brings; when it arrives, it is the refusal.
    if (reply.status != 0)
        QCOMPARE(reply.status, status);
    QCOMPARE(requestLines(m_service->log(), "GET /tellumo/v2/"), 0);
    const qint64 after = residentKib(m_service->processId());
    QVERIFY2(after - before < 5 * 1024, qPrintable(QString("%1 -> %2 KiB").arg(before).arg(after)));
    // The service still answers.
    QCOMPARE(m_calls->get("/tellumo/v2/").status, 200);
}

void tst_ServiceNginx::bodiesOverTheLimitAreRefused_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<int>("status");

    const QByteArray entry = "NOME=Ataque&EMAIL=ataque@x.com&X=";
    QTest::newRow("100 KB entry with its Content-Length")
        << QByteArray("/tellumo/visitante/entrar") << entry + QByteArray(100 * 1024, 'x') << false
        << 413;
    QTest::newRow("100 KB entry in chunks") << QByteArray("/tellumo/visitante/entrar")
                                            << entry + QByteArray(100 * 1024, 'x') << true << 413;
    QTest::newRow("100 KB message with its Content-Length")
        << QByteArray("/tellumo/visitante/mensagem")
        << "ID_SESSAO=X&MSG=Ataque" + QByteArray(100 * 1024, 'x') << false << 413;
    // Just under the service's own limit, in values each within the service's 256 bytes: nginx
    // hands it on, and the entry is made.
    QByteArray wholeEntry = "NOME=Ataque&EMAIL=ataque@x.com";
    for (int n = 0; wholeEntry.size() < 63 * 1024; ++n)
        wholeEntry += "&X" + QByteArray::number(n) + '=' + QByteArray(200, 'x');
    QTest::newRow("63 KB entry") << QByteArray("/tellumo/visitante/entrar") << wholeEntry << false
                                 << 200;
}

void tst_ServiceNginx::bodiesOverTheLimitAreRefused() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, chunked);
    QFETCH(int, status);

    QByteArray request = "POST " + path +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                         "Content-Type: application/x-www-form-urlencoded\r\n";
    if (chunked) {
        request += "Transfer-Encoding: chunked\r\n\r\n";
        for (qsizetype at = 0; at < body.size(); at += 4096) {
            const QByteArray piece = body.mid(at, 4096);
            request += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        request += "0\r\n\r\n";
    } else {
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    const RawReply reply = exchange(request);

    QCOMPARE(reply.status, status);
    const auto record = m_calls->guestRecord("7", "segredo");
    if (status == 413) {
        QCOMPARE(requestLines(m_service->log(), "POST " + path), 0);
        QCOMPARE(record.value("IDSessao"), QString());
    } else {
        QCOMPARE(requestLines(m_service->log(), "POST " + path), 1);
        QCOMPARE(record.value("GuestSessao"), QString("Ataque"));
    }
}

void tst_ServiceNginx::requestLinesUpToTheServiceLimitPass_data() {
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("fromService");

    // The operator is unknown, so the service answers with its refusal page once it reads the
    // request.
    QTest::newRow("8,000 bytes: read by the service") << 8000 << 403 << true;
    QTest::newRow("12,000 bytes: the service's own refusal") << 12000 << 414 << true;
    QTest::newRow("20,000 bytes: refused by nginx") << 20000 << 414 << false;
}

// The console's longest requests are GETs with a message of up to 4,000 characters, six bytes
// each when accented; the service reads request lines up to 8 KiB and explains its refusal of
// longer ones. nginx must not cut below that.
void tst_ServiceNginx::requestLinesUpToTheServiceLimitPass() {
    QFETCH(int, lineLength);
    QFETCH(int, status);
    QFETCH(bool, fromService);

    QByteArray line = "GET /tellumo/v2/h_putmsg.asp?ID_ZADEDU=9&MSG_CHAT=";
    const QByteArray tail = " HTTP/1.1";
    while (line.size() + 6 + tail.size() <= lineLength)
        line += "%C3%A1";
    line += QByteArray(lineLength - line.size() - tail.size(), 'a') + tail;
    QCOMPARE(line.size(), lineLength);
    const RawReply reply = exchange(line + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");

    QCOMPARE(reply.status, status);
    // Every reply of the service says no-store; nginx's own pages say nothing of the kind.
    QCOMPARE(reply.header("Cache-Control") == "no-store", fromService);
}

void tst_ServiceNginx::burstsOfSignInsAndEntriesAreLimited_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<int>("passed");  // the service's answer to the requests nginx passes on
    QTest::addColumn<int>("burst");   // the site's limit_req for the path
    QTest::addColumn<int>("perMinute");

    const auto get = [](const QByteArray& target) {
        return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    };
    const auto post = [](const QByteArray& path, const QByteArray& body) {
        return "POST " + path +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    QTest::newRow("sign-in page") << get(SignIn) << "GET /tellumo/v2/h_login.asp" << 200 << 20
                                  << 20;
    QTest::newRow("sign-in record")
        << get("/tellumo/v2/h_loginxml.asp?id_zadedu=7&pass_zadedu=errada")
        << "GET /tellumo/v2/h_loginxml.asp" << 200 << 20 << 20;
    // The polls carry the password too; before, nothing limited guesses sent through them.
    QTest::newRow("guest record poll")
        << get("/tellumo/v2/h_getguestxml.asp?ID_ZADEDU=7&PASS_ZADEDU=errada")
        << "GET /tellumo/v2/h_getguestxml.asp" << 200 << 60 << 120;
    QTest::newRow("visitor list poll")
        << get("/tellumo/v2/h_getguest.asp?ID_ZADEDU=7&PASS_ZADEDU=errada")
        << "GET /tellumo/v2/h_getguest.asp" << 403 << 60 << 120;
    QTest::newRow("visitor entry") << post("/tellumo/visitante/entrar", "NOME=Ana&EMAIL=ana@x.com")
                                   << "POST /tellumo/visitante/entrar" << 200 << 10 << 12;
    QTest::newRow("visitor message")
        << post("/tellumo/visitante/mensagem", "ID_SESSAO=NENHUMA&MSG=Oi")
        << "POST /tellumo/visitante/mensagem" << 404 << 30 << 60;
}

// Requests from one address in a row: the first ones pass, as an office signing in or a few
// visitors behind one address would; then they are refused with 429 before the service sees
// them. Another address is not held back by that.
void tst_ServiceNginx::burstsOfSignInsAndEntriesAreLimited() {
    QFETCH(QByteArray, request);
    QFETCH(QString, logged);
    QFETCH(int, passed);
    QFETCH(int, burst);
    QFETCH(int, perMinute);

    // Requests in a row until twenty in all were refused (at most 400: a fast limit refills
    // while a loaded machine makes its TLS handshakes); the passed ones may not exceed the
    // burst and what the rate gave back meanwhile.
    QList<int> statuses;
    QElapsedTimer elapsed;
    elapsed.start();
    while (statuses.count(429) < 20 && statuses.size() < 400)
        statuses << exchange(request).status;
    const qint64 refilled = 1 + perMinute * elapsed.elapsed() / 60000;

    qInfo() << statuses.size() << "requests in" << elapsed.elapsed() << "ms:" << statuses;
    for (int n = 0; n < 10; ++n)
        QCOMPARE(statuses.at(n), passed);
    QCOMPARE(statuses.count(429), 20);
    QVERIFY(statuses.count(passed) <= burst + 1 + refilled);
    QCOMPARE(statuses.count(passed) + statuses.count(429), statuses.size());
    QCOMPARE(requestLines(m_service->log(), logged), statuses.count(passed));
    QCOMPARE(exchange(request, "127.0.0.2").status, passed);
}

// One address with 40 bodies on their way at once: nginx holds 32 and refuses the rest, and
// that address's next request, with 429; another address is still answered.
void tst_ServiceNginx::slowRequestsOfOneAddressAreCapped() {
    std::vector<std::unique_ptr<QSslSocket>> held;
    for (int n = 0; n < 40; ++n) {
        held.push_back(openTls());
        QVERIFY(held.back());
        held.back()->write(SlowBody);
        QVERIFY(held.back()->waitForBytesWritten(5000));
    }
    const QByteArray request =
        "GET /tellumo/v2/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    QTRY_COMPARE_WITH_TIMEOUT(exchange(request).status, 429, 5000);
    int refused = 0;
    for (const auto& socket : held) {
        socket->waitForReadyRead(100);
        refused += parseReply(socket->readAll()).status == 429 ? 1 : 0;
    }
    QCOMPARE(refused, 40 - 32);
    QCOMPARE(exchange(request, "127.0.0.2").status, 200);
    held.clear();
    QTRY_COMPARE_WITH_TIMEOUT(exchange(request).status, 200, 5000);
}

void tst_ServiceNginx::signInPassesWithoutItsPasswordInTheLog() {
    const RawReply reply =
        exchange("GET " + SignIn + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");

    QCOMPARE(reply.status, 200);
    QVERIFY2(reply.body.contains("Ana"), reply.body.constData());
    QVERIFY(!reply.body.contains("Desculpe-nos"));
    // Whatever session cookie the service sets reaches the console, and as secure since the
    // service is told the request came over TLS.
    const RawReply direct = exchangePlain(
        m_service->port(),
        "GET " + SignIn + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QCOMPARE(direct.status, 200);
    const QByteArray directCookie = direct.header("Set-Cookie");
    const QByteArray cookie = reply.header("Set-Cookie");
    if (directCookie.isEmpty()) {
        QVERIFY2(cookie.isEmpty(), cookie.constData());
    } else {
        QCOMPARE(cookie.left(cookie.indexOf('=')), directCookie.left(directCookie.indexOf('=')));
        QVERIFY2(cookie.contains("Secure"), cookie.constData());
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_proxy->accessLog().contains("GET /tellumo/v2/h_login.asp "), 5000);
    QVERIFY(!m_proxy->accessLog().contains("segredo"));
}

// A console's polls while the service is down were written with their password to the error log,
// and a sign-in over plain http:// to the default access log. Now: the service down, the limit
// exceeded, plain HTTP; every log nginx writes is searched for the password.
void tst_ServiceNginx::noPasswordInAnyLog() {
    const QByteArray poll = "/tellumo/v2/h_getguestxml.asp?ID_ZADEDU=7&PASS_ZADEDU=segredo";
    const auto get = [](const QByteArray& target) {
        return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    };
    QList<int> statuses;
    for (int n = 0; n < 25; ++n)
        statuses << exchange(get(SignIn)).status;
    QCOMPARE(statuses.last(), 429);
    QCOMPARE(exchangePlain(m_proxy->redirectPort(), get(SignIn)).status, 301);

    m_proxy->stop();
    const QString failure = m_proxy->start(freeLoopbackPort());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    for (const QByteArray& target :
         {poll, SignIn, QByteArray("/tellumo/v2/h_getguest.asp?ID_ZADEDU=7&PASS_ZADEDU=segredo")})
        QCOMPARE(exchange(get(target)).status, 502);
    // The error log still tells of the service being down, from a request without a password.
    QCOMPARE(exchange(get("/tellumo/v2/")).status, 502);
    QTRY_VERIFY_WITH_TIMEOUT(m_proxy->errorLog().contains("connect() failed"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_proxy->accessLog().contains("GET /tellumo/v2/h_getguestxml.asp "),
                             5000);
    const QByteArray logs = m_proxy->allLogs();
    QVERIFY2(!logs.contains("segredo"), logs.constData());
}

// A client holding an IPv6 /64 draws a fresh address for every request: the limits count the
// network, written however nginx writes the address.
void tst_ServiceNginx::limitsCountAnIpv6NetworkAsOneClient() {
    m_proxy->stop();
    m_proxy->takeClientAddressFromHeader();
    const QString failure = m_proxy->start(m_service->port());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const auto signInFrom = [this](const QString& address) {
        return exchange("GET " + SignIn +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                        "X-Test-Client: " +
                        address.toLatin1() + "\r\n\r\n")
            .status;
    };
    const QStringList sameNetwork = {"2001:db8:0:7::%1", "2001:db8:0:7:%1::", "2001:db8:0:7:%1::1",
                                     "2001:db8:0:7:1:%1:0:0"};
    QList<int> statuses;
    for (int n = 1; n <= 40; ++n)
        statuses << signInFrom(sameNetwork[n % sameNetwork.size()].arg(n, 0, 16));
    qInfo() << statuses;
    QCOMPARE(statuses.first(), 200);
    QCOMPARE(statuses.last(), 429);
    QCOMPARE(statuses.count(200) + statuses.count(429), statuses.size());
    QVERIFY(statuses.count(200) <= 25);
    // Zeros in the network part, which nginx writes as "::".
    statuses.clear();
    for (int n = 1; n <= 40; ++n)
        statuses << signInFrom(QString(n % 2 ? "2001:db8::%1" : "2001:db8:0:0:%1::").arg(n, 0, 16));
    QCOMPARE(statuses.last(), 429);
    QVERIFY(statuses.count(200) <= 25);
    QCOMPARE(signInFrom("2001:db8:0:8::1"), 200);
    QCOMPARE(signInFrom("198.51.100.7"), 200);
}

// What nginx tells the service, seen by a recording server in its place: the client's own
// address and the scheme, whatever the client claims in the same headers, and the cookies both
// ways byte for byte.
void tst_ServiceNginx::forwardsClientAddressSchemeAndCookies() {
    TestHttpServer upstream;
    TestHttpServer::Reply page = TestHttpServer::Reply::html("<p>Bem-vinda</p>");
    const QByteArray setCookie =
        "tellumo_sessao=K7Q2; Path=/tellumo/v2; HttpOnly; Secure; SameSite=Strict";
    page.headers = {{"Set-Cookie", setCookie}};
    upstream.setDefaultReply(page);
    m_proxy->stop();
    const QString failure = m_proxy->start(upstream.port());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    const RawReply reply = exchange(
        "GET /tellumo/v2/h_getguest.asp?ID_ZADEDU=7 HTTP/1.1\r\n"
        "Host: 127.0.0.1\r\nConnection: close\r\n"
        "Cookie: tellumo_sessao=K7Q2; outro=1\r\n"
        "X-Real-IP: 203.0.113.9\r\n"
        "X-Forwarded-Proto: http\r\n\r\n",
        "127.0.0.3");

    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("Set-Cookie"), setCookie);
    QVERIFY(upstream.waitForRequests(1));
    const TestHttpServer::Request seen = upstream.requests().first();
    QCOMPARE(seen.target, QByteArray("/tellumo/v2/h_getguest.asp?ID_ZADEDU=7"));
    QCOMPARE(seen.header("X-Real-IP"), QByteArray("127.0.0.3"));
    QCOMPARE(seen.header("X-Forwarded-Proto"), QByteArray("https"));
    QCOMPARE(seen.header("Cookie"), QByteArray("tellumo_sessao=K7Q2; outro=1"));
    int realIpHeaders = 0;
    for (const auto& [name, value] : seen.headers)
        realIpHeaders += name.compare("X-Real-IP", Qt::CaseInsensitive) == 0 ? 1 : 0;
    QCOMPARE(realIpHeaders, 1);
}

void tst_ServiceNginx::plainHttpIsRedirected() {
    const RawReply reply = exchangePlain(
        m_proxy->redirectPort(),
        "GET " + SignIn + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");

    QCOMPARE(reply.status, 301);
    QCOMPARE(reply.header("Location"), "https://chat.example.com" + SignIn);
    QCOMPARE(requestLines(m_service->log(), "GET /tellumo/v2/h_login.asp"), 0);
}

void tst_ServiceNginx::figuresStayInside_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("the path") << QByteArray("/tellumo/metricas");
    QTest::newRow("a letter escaped") << QByteArray("/tellumo/%6Detricas");
    QTest::newRow("a doubled slash") << QByteArray("/tellumo//metricas");
    QTest::newRow("a dot segment") << QByteArray("/tellumo/./metricas");
    QTest::newRow("a query") << QByteArray("/tellumo/metricas?formato=texto");
}

// The service's figures are for a scraper on its own machine: no spelling of their path
// reaches the service through the site, while the health page does.
void tst_ServiceNginx::figuresStayInside() {
    QFETCH(QByteArray, target);
    const RawReply figures = exchange(
        "GET " + target + " HTTP/1.1\r\nHost: chat.example.com\r\nConnection: close\r\n\r\n");
    QCOMPARE(figures.status, 404);
    QVERIFY(!figures.body.contains("tellumo_"));
    QCOMPARE(requestLines(m_service->log(), "GET /tellumo/metricas"), 0);

    const RawReply health = exchange(
        "GET /tellumo/saude HTTP/1.1\r\nHost: chat.example.com\r\nConnection: close\r\n\r\n");
    QCOMPARE(health.status, 200);
    QCOMPARE(health.body, QByteArray("ok\n"));
}

QTEST_GUILESS_MAIN(tst_ServiceNginx)
#include "tst_service_nginx.moc"
