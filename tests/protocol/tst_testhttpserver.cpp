/*
 * Exercises TestHttpServer over raw sockets: replies chosen by path or by default, the log of
 * requests with decoded path, query and headers, requests written in pieces, pipelined requests,
 * delayed and silent replies, refusal of non-HTTP input, and pausing the taking of connections.
 * RawClient writes exactly the bytes a test gives it and blocks while it waits, and readToClose
 * gathers a reply until the server closes. Each test builds its own server, so the request log
 * starts empty in every test.
 */
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include "TestHttpServer.h"

namespace {

// A raw client: the test decides how the request bytes are cut up. Blocking calls are fine
// here, since the server answers from a thread of its own.
class RawClient {
public:
    // The connection is started here without waiting; connected() waits up to five seconds for it.
    explicit RawClient(quint16 port) { m_socket.connectToHost(QHostAddress::LocalHost, port); }
    bool connected() { return m_socket.waitForConnected(5000); }
    void send(const QByteArray& bytes) {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(5000);
    }
    // Everything the server sends until it closes the connection.
    QByteArray readToClose() {
        // Keeps waiting in five-second steps while the socket stays connected, then returns every
        // byte buffered, including any that came with the close.
        while (m_socket.state() == QAbstractSocket::ConnectedState)
            m_socket.waitForReadyRead(5000);
        return m_socket.readAll();
    }
    QTcpSocket& socket() { return m_socket; }

private:
    QTcpSocket m_socket;
};

QByteArray get(const QByteArray& target) {
    // The empty line after Host ends the header; there is no body.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

}  // namespace

class TestTestHttpServer : public QObject {
    Q_OBJECT

private slots:
    void answersWithTheReplyOfThePath();
    void recordsDecodedQuery();
    void readsARequestSentInPieces();
    void answersPipelinedRequestsInOrder();
    void delayedReplyComesLater();
    void silentReplyKeepsTheConnectionUntilTheServerGoes();
    void refusesGarbage();
    void takesNoConnectionsWhileHeld();
};

void TestTestHttpServer::answersWithTheReplyOfThePath() {
    TestHttpServer server;
    // Replies are chosen by path alone, so a.asp?X=1 below gets this 404 despite its query.
    server.setReply("/tellumo/v2/a.asp", TestHttpServer::Reply::html("nada", 404));
    server.setDefaultReply(TestHttpServer::Reply::xml("<r/>"));
    RawClient first(server.port());
    QVERIFY(first.connected());
    first.send(get("/tellumo/v2/a.asp?X=1"));
    const QByteArray notFound = first.readToClose();
    QVERIFY2(notFound.startsWith("HTTP/1.1 404 "), notFound);
    // 4 is the byte count of "nada".
    QVERIFY(notFound.contains("Content-Length: 4\r\n"));
    QVERIFY(notFound.contains("Connection: close\r\n"));
    QVERIFY(notFound.endsWith("\r\n\r\nnada"));

    RawClient second(server.port());
    QVERIFY(second.connected());
    second.send(get("/other"));
    const QByteArray other = second.readToClose();
    QVERIFY2(other.startsWith("HTTP/1.1 200 OK\r\n"), other);
    QVERIFY(other.contains("Content-Type: text/xml\r\n"));
    QVERIFY(other.endsWith("<r/>"));
    // Both requests are logged whichever reply they got; requestsTo filters the log by path.
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requestsTo("/tellumo/v2/a.asp").size(), 1);
}

void TestTestHttpServer::recordsDecodedQuery() {
    TestHttpServer server;
    RawClient client(server.port());
    QVERIFY(client.connected());
    // The target has encoded bytes in the path, an encoded '&' and '=' in a value, a '+', an
    // encoded line break and an empty value.
    client.send(get("/p%C3%A1gina.asp?B=x%26y%3Dz&A=um+dois%0A%C3%A9&C="));
    client.readToClose();
    const QList<TestHttpServer::Request> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    const TestHttpServer::Request& request = requests.first();
    QCOMPARE(request.method, QByteArray("GET"));
    // The target is stored raw; path() and queryValue() do the decoding.
    QCOMPARE(request.target, QByteArray("/p%C3%A1gina.asp?B=x%26y%3Dz&A=um+dois%0A%C3%A9&C="));
    QCOMPARE(request.path(), QString("/página.asp"));
    QCOMPARE(request.queryKeys(), QStringList({"B", "A", "C"}));
    QCOMPARE(request.queryValue("B"), QString("x&y=z"));
    // Here '+' is read as a space and %0A as a line break.
    QCOMPARE(request.queryValue("A"), QString("um dois\né"));
    // An empty value compares equal to QString().
    QCOMPARE(request.queryValue("C"), QString());
    QCOMPARE(request.query().queryItemValue("B", QUrl::FullyDecoded), QString("x&y=z"));
    // The header is looked up by its lowercase name although the request sent "Host".
    QCOMPARE(request.header("host"), QByteArray("127.0.0.1"));
    server.clearRequests();
    QVERIFY(server.requests().isEmpty());
}

void TestTestHttpServer::readsARequestSentInPieces() {
    TestHttpServer server;
    RawClient client(server.port());
    QVERIFY(client.connected());
    const QByteArray request =
        "GET /slow.asp?A=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
    // last is the index of the final byte: every byte before it goes in five-byte pieces, and then
    // the final body byte goes alone. With Content-Length 3 the body belongs to the request, so no
    // reply may come even after the header is complete.
    const qsizetype last = request.size() - 1;
    for (qsizetype i = 0; i < last; i += 5) {
        client.send(request.mid(i, qMin<qsizetype>(5, last - i)));
        // A 20 ms wait after each piece shows that nothing is answered early.
        QVERIFY(!client.socket().waitForReadyRead(20));  // nothing before the whole request
    }
    client.send(request.right(1));
    QVERIFY(client.readToClose().startsWith("HTTP/1.1 200 OK"));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().queryValue("A"), QString("1"));
}

void TestTestHttpServer::answersPipelinedRequestsInOrder() {
    TestHttpServer server;
    TestHttpServer::Reply first = TestHttpServer::Reply::html("first");
    // The first reply waits 50 ms while the second is ready at once; replies must still follow
    // request order.
    first.delayMs = 50;
    server.setReply("/a", first);
    server.setReply("/b", TestHttpServer::Reply::html("second"));
    RawClient client(server.port());
    QVERIFY(client.connected());
    client.send(get("/a") + get("/b"));
    const QByteArray replies = client.readToClose();
    QVERIFY2(replies.indexOf("first") < replies.indexOf("second"), replies);
    QCOMPARE(replies.count("HTTP/1.1 200 OK"), 2);
    // Every reply but the last keeps the connection open; the last one closes it.
    QVERIFY(replies.contains("Connection: keep-alive"));
    QVERIFY(replies.endsWith("Connection: close\r\n\r\nsecond"));
    QCOMPARE(server.requests().size(), 2);
}

void TestTestHttpServer::delayedReplyComesLater() {
    TestHttpServer server;
    TestHttpServer::Reply late = TestHttpServer::Reply::html("late");
    late.delayMs = 300;
    server.setReply("/late", late);
    // While this reply waits 300 ms, a second connection is answered, so a delay holds up only its
    // own connection.
    RawClient lateClient(server.port());
    QVERIFY(lateClient.connected());
    lateClient.send(get("/late"));
    RawClient quick(server.port());
    QVERIFY(quick.connected());
    quick.send(get("/quick"));
    QVERIFY(quick.readToClose().startsWith("HTTP/1.1 200"));
    // The quick reply is complete before any byte of the late one arrives.
    QCOMPARE(lateClient.socket().bytesAvailable(), 0);
    QVERIFY(lateClient.readToClose().endsWith("late"));
}

void TestTestHttpServer::silentReplyKeepsTheConnectionUntilTheServerGoes() {
    // Held by a pointer so the server can be destroyed partway through the test.
    auto server = std::make_unique<TestHttpServer>();
    server->setReply("/mute", TestHttpServer::Reply::silence());
    RawClient mute(server->port());
    QVERIFY(mute.connected());
    mute.send(get("/mute"));
    // Waits until the silent request is logged before the other connection is tried.
    QVERIFY(server->waitForRequests(1));
    RawClient other(server->port());
    QVERIFY(other.connected());
    other.send(get("/other"));
    QVERIFY(other.readToClose().startsWith("HTTP/1.1 200"));
    // A silent reply sends nothing and leaves the connection open.
    QVERIFY(!mute.socket().waitForReadyRead(100));
    QCOMPARE(mute.socket().state(), QAbstractSocket::ConnectedState);

    // Destroying the server closes the held connection without any bytes.
    server.reset();
    QVERIFY(mute.readToClose().isEmpty());
    QCOMPARE(mute.socket().state(), QAbstractSocket::UnconnectedState);
}

void TestTestHttpServer::refusesGarbage() {
    TestHttpServer server;
    RawClient client(server.port());
    QVERIFY(client.connected());
    client.send("NOT HTTP\r\n\r\n");
    // A first line that is not a request gets 400 and is not logged.
    QVERIFY(client.readToClose().startsWith("HTTP/1.1 400"));
    QVERIFY(server.requests().isEmpty());
}

QTEST_GUILESS_MAIN(TestTestHttpServer)
// A connection attempt made while the server is held gets no connection until it takes
// connections again; the attempt's own retries then get through and it is answered.
void TestTestHttpServer::takesNoConnectionsWhileHeld() {
    TestHttpServer server;
    server.stopTakingConnections();
    RawClient client(server.port());
    QTcpSocket& socket = client.socket();
    // Two and a half seconds outlast the first two retries of the attempt.
    QVERIFY(
        !QTest::qWaitFor([&] { return socket.state() != QAbstractSocket::ConnectingState; }, 2500));
    server.takeConnectionsAgain();
    // Once connections are taken again, the socket's retries reach the server within ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, 10000);
    client.send(get("/tellumo/v2/h_getmsg.asp"));
    QVERIFY(client.readToClose().startsWith("HTTP/1.1 200 "));
    QCOMPARE(server.requests().size(), 1);

    // A connection started after resuming is taken as usual.
    RawClient later(server.port());
    QVERIFY(later.connected());
}

#include "tst_testhttpserver.moc"
