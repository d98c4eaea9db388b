/*
 * Serves HTTP/1.1 from a thread of its own: a HeldListener accepts sockets there, and a Connection
 * per socket parses requests from its buffer, records each and writes the reply set for its path.
 * Replies, the default reply and recorded requests sit in Shared under one mutex, so the test's
 * thread reads and sets them while the serving thread answers. The listener is made, held,
 * released and deleted by blocking calls run in the serving thread through a context object.
 */
#include "TestHttpServer.h"

#include "HeldListener.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

// Longest request head accepted; a client that sends more is cut off.
constexpr qsizetype MaxHeadBytes = 64 * 1024;

// Codes not listed get the word "Status"; the status line still carries the real number.
QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Form decoding as a web service does it: '+' is a blank, %XX are UTF-8 bytes.
QString formDecode(QByteArray raw) {
    // '+' becomes a blank before percent decoding, so an encoded plus survives: "a+b%2B" gives "a
    // b+".
    raw.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
}

// Splits what follows the first '?' at '&', keeping order and duplicates; empty pieces are skipped
// and a piece without '=' gets an empty value, so "?A=1&&B" gives (A, 1) and (B, "").
QList<std::pair<QString, QString>> decodedItems(const QByteArray& target) {
    QList<std::pair<QString, QString>> items;
    const qsizetype mark = target.indexOf('?');
    if (mark < 0)
        return items;
    const QByteArray query = target.mid(mark + 1);
    for (const QByteArray& pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            items.append({formDecode(pair), QString()});
        else
            items.append({formDecode(pair.left(eq)), formDecode(pair.mid(eq + 1))});
    }
    return items;
}

// One parsed request head plus the length of the whole request (head and body) in the buffer.
struct ParsedRequest {
    TestHttpServer::Request request;
    qsizetype length = 0;
};

enum class ParseResult { Complete, NeedMore, Bad };

// NeedMore until the blank line arrives, Bad once more than MaxHeadBytes have come without it.
// Lines split at '\n' are trimmed, which drops the '\r'. The request line needs exactly three
// parts, the last starting "HTTP/", and each header a name before its colon. The body is only
// counted: with the head ending at 40 and Content-Length 10, the request is complete at 40 + 4 +
// 10 = 54 bytes.
ParseResult parseRequest(const QByteArray& buffer, ParsedRequest& out) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return buffer.size() > MaxHeadBytes ? ParseResult::Bad : ParseResult::NeedMore;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/"))
        return ParseResult::Bad;
    out.request = {};
    out.request.method = requestLine.at(0);
    out.request.target = requestLine.at(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return ParseResult::Bad;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        out.request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            contentLength = value.toLongLong(&ok);
            if (!ok || contentLength < 0)
                return ParseResult::Bad;
        }
    }
    const qsizetype total = headEnd + 4 + contentLength;
    if (buffer.size() < total)
        return ParseResult::NeedMore;
    out.length = total;
    return ParseResult::Complete;
}

}  // namespace

TestHttpServer::Reply TestHttpServer::Reply::html(const QByteArray& body, int status) {
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

TestHttpServer::Reply TestHttpServer::Reply::xml(const QByteArray& body, int status) {
    Reply reply = html(body, status);
    reply.contentType = "text/xml";
    return reply;
}

TestHttpServer::Reply TestHttpServer::Reply::silence() {
    Reply reply;
    reply.silent = true;
    return reply;
}

// Only the part before '?' is percent-decoded, and '+' stays as it is here, unlike in the query:
// "/a%20b?x" gives "/a b".
QString TestHttpServer::Request::path() const {
    const qsizetype mark = target.indexOf('?');
    return QString::fromUtf8(
        QByteArray::fromPercentEncoding(mark < 0 ? target : target.left(mark)));
}

// Decoded keys and values are percent-encoded again before QUrlQuery gets them, so a '&' or '='
// that decoding produced is not read as a separator.
QUrlQuery TestHttpServer::Request::query() const {
    QUrlQuery result;
    for (const auto& [key, value] : decodedItems(target))
        result.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                            QString::fromLatin1(QUrl::toPercentEncoding(value)));
    return result;
}

// The first item with that key; a missing key and an empty value both give an empty string.
QString TestHttpServer::Request::queryValue(const QString& key) const {
    for (const auto& [itemKey, value] : decodedItems(target)) {
        if (itemKey == key)
            return value;
    }
    return {};
}

QStringList TestHttpServer::Request::queryKeys() const {
    QStringList keys;
    for (const auto& item : decodedItems(target))
        keys << item.first;
    return keys;
}

// The first header whose name matches in any case; empty when none does.
QByteArray TestHttpServer::Request::header(const QByteArray& name) const {
    for (const auto& [headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

namespace {

// State shared by the test's thread and the serving thread; everything here is read and
// written under the mutex.
struct Shared {
    mutable QMutex mutex;
    QMap<QString, TestHttpServer::Reply> replies;
    TestHttpServer::Reply defaultReply;
    QList<TestHttpServer::Request> requests;

    // Recording and lookup share one lock. The lookup uses the decoded path and falls back to the
    // default reply.
    TestHttpServer::Reply replyFor(const TestHttpServer::Request& request) {
        QMutexLocker lock(&mutex);
        requests.append(request);
        return replies.value(request.path(), defaultReply);
    }
};

// Lives in the serving thread: accepts connections and answers them.
class Connection : public QObject {
public:
    // A child of its socket, so it goes when the socket is deleted after disconnecting; sockets
    // are children of the listener, so none outlives the server and its Shared.
    Connection(QTcpSocket* socket, Shared& shared)
        : QObject(socket), m_socket(socket), m_shared(shared) {
        connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void onReadyRead();
    void serveNext();
    void answer(const TestHttpServer::Reply& reply);
    void finishAnswer(const TestHttpServer::Reply& reply);
    void sendBadRequest();

    QTcpSocket* m_socket;
    Shared& m_shared;
    QByteArray m_buffer;
    bool m_busy = false;  // a reply is pending (delayed or silent)
    bool m_closing = false;
};

// Once a close has begun, later bytes are dropped.
void Connection::onReadyRead() {
    if (m_closing)
        return;
    m_buffer.append(m_socket->readAll());
    serveNext();
}

// Requests are answered strictly in their order; one that arrives while a reply is still
// pending waits in the buffer.
void Connection::serveNext() {
    // Each complete request leaves the buffer before it is answered; the loop stops when a reply
    // is left pending, when the connection closes, or when no whole request remains.
    while (!m_busy && !m_closing) {
        ParsedRequest parsed;
        switch (parseRequest(m_buffer, parsed)) {
            case ParseResult::NeedMore:
                return;
            case ParseResult::Bad:
                sendBadRequest();
                return;
            case ParseResult::Complete:
                break;
        }
        m_buffer.remove(0, parsed.length);
        answer(m_shared.replyFor(parsed.request));
    }
}

void Connection::answer(const TestHttpServer::Reply& reply) {
    // m_busy is not cleared for a silent reply, so later requests on this connection wait
    // unanswered.
    if (reply.silent) {
        m_busy = true;  // the socket stays open until the server goes
        return;
    }
    if (reply.delayMs <= 0) {
        finishAnswer(reply);
        return;
    }
    m_busy = true;
    // The timer is tied to this object, so it does not fire after the connection is gone, and it
    // holds its own copy of the reply; when it fires, requests buffered meanwhile are served in
    // turn.
    QTimer::singleShot(reply.delayMs, this, [this, reply] {
        m_busy = false;
        finishAnswer(reply);
        serveNext();
    });
}

// The connection closes after a reply unless a further request is already fully buffered
// (a pipelining client); those are answered in turn.
void Connection::finishAnswer(const TestHttpServer::Reply& reply) {
    // Keep-alive only when the next request is already whole in the buffer; otherwise the socket
    // closes after the write, which Qt lets finish first. Extra headers follow Content-Type and
    // Content-Length as given.
    ParsedRequest next;
    const bool more = parseRequest(m_buffer, next) == ParseResult::Complete;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += more ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    m_socket->write(head + reply.body);
    if (!more) {
        m_closing = true;
        m_socket->disconnectFromHost();
    }
}

void Connection::sendBadRequest() {
    // m_closing is set first so onReadyRead and serveNext stop; the rest of the buffer is never
    // looked at.
    m_closing = true;
    m_socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    m_socket->disconnectFromHost();
}

}  // namespace

struct TestHttpServer::Impl {
    Shared shared;
    QThread thread;
    // Made without a parent so that it can be moved to the thread.
    QObject* context = new QObject;  // moved to `thread`; the calls made there go through it
    HeldListener* server = nullptr;  // lives in `thread`
    quint16 port = 0;
    bool tls = false;
};

TestHttpServer::TestHttpServer(quint16 port, const QSslConfiguration& tls)
    : d(std::make_unique<Impl>()) {
    d->tls = !tls.isNull();
    d->thread.setObjectName(QStringLiteral("TestHttpServer"));
    d->context->moveToThread(&d->thread);
    d->thread.start();
    // The listener is made in the serving thread so its sockets live there, and its newConnection
    // handler runs there too. Blocking until it returns makes d->port ready below, where 0 means
    // listening failed and the test aborts.
    QMetaObject::invokeMethod(
        d->context,
        [this, port, tls] {
            d->server = new HeldListener;
            d->server->useTls(tls);
            QObject::connect(d->server, &QTcpServer::newConnection, d->server, [this] {
                while (QTcpSocket* socket = d->server->nextPendingConnection())
                    new Connection(socket, d->shared);
            });
            if (d->server->listenOnLoopback(port))
                d->port = d->server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    if (d->port == 0)
        qFatal("TestHttpServer: cannot listen on 127.0.0.1");
}

TestHttpServer::~TestHttpServer() {
    // Sockets are children of the server, so silent and delayed connections close here.
    QMetaObject::invokeMethod(
        d->context, [this] { delete d->server; }, Qt::BlockingQueuedConnection);
    d->context->deleteLater();  // runs as the thread finishes
    d->thread.quit();
    d->thread.wait();
}

quint16 TestHttpServer::port() const {
    return d->port;
}

QString TestHttpServer::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2/tellumo/v2")
        .arg(d->tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(d->port);
}

// Keyed by the decoded path, as Request::path() gives it; a later reply for the same path replaces
// the earlier one.
void TestHttpServer::setReply(const QString& path, const Reply& reply) {
    QMutexLocker lock(&d->shared.mutex);
    d->shared.replies.insert(path, reply);
}

void TestHttpServer::setDefaultReply(const Reply& reply) {
    QMutexLocker lock(&d->shared.mutex);
    d->shared.defaultReply = reply;
}

QList<TestHttpServer::Request> TestHttpServer::requests() const {
    QMutexLocker lock(&d->shared.mutex);
    return d->shared.requests;
}

QList<TestHttpServer::Request> TestHttpServer::requestsTo(const QString& path) const {
    QList<Request> matching;
    for (const Request& request : requests()) {
        if (request.path() == path)
            matching.append(request);
    }
    return matching;
}

void TestHttpServer::clearRequests() {
    QMutexLocker lock(&d->shared.mutex);
    d->shared.requests.clear();
}

// Runs hold in the serving thread; the blocking call means the listener is held when this returns.
void TestHttpServer::stopTakingConnections() {
    QMetaObject::invokeMethod(
        d->context, [this] { d->server->hold(); }, Qt::BlockingQueuedConnection);
}

void TestHttpServer::takeConnectionsAgain() {
    QMetaObject::invokeMethod(
        d->context, [this] { d->server->release(); }, Qt::BlockingQueuedConnection);
}

// Counts requests since start or the last clearRequests, processing this thread's events between
// checks; false when timeoutMs passes first.
bool TestHttpServer::waitForRequests(int count, int timeoutMs) const {
    return QTest::qWaitFor([&] { return requests().size() >= count; }, timeoutMs);
}
