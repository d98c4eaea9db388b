#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSslConfiguration>
#include <QString>
#include <QUrlQuery>

#include <memory>
#include <utility>

class QThread;

// A small HTTP/1.1 server on 127.0.0.1 with a random port for tests. It records every request
// and answers as the test says: a canned page, a status, a delay, or silence. It serves from a
// thread of its own, because the XML loads of the console block the main thread.
class TestHttpServer {
public:
    struct Reply {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        int delayMs = 0;      // wait before answering
        bool silent = false;  // accept the connection and the request, never answer
        QList<std::pair<QByteArray, QByteArray>> headers;  // further response headers

        // Shorthands; set delayMs or headers on the result when needed.
        static Reply html(const QByteArray& body, int status = 200);
        static Reply xml(const QByteArray& body, int status = 200);  // "text/xml"
        static Reply silence();
    };

    struct Request {
        QByteArray method;
        QByteArray target;  // path and query exactly as sent, e.g. "/tellumo/v2/h_getmsg.asp?A=1"
        QString path() const;                              // decoded path without the query
        QUrlQuery query() const;                           // decoded query items in their order
        QString queryValue(const QString& key) const;      // fully decoded value (UTF-8)
        QStringList queryKeys() const;                     // keys in their order
        QList<std::pair<QByteArray, QByteArray>> headers;  // request headers as sent
        QByteArray header(const QByteArray& name) const;   // first of that name, any case
    };

    // Listens on `port` of 127.0.0.1; 0 takes a free port. With a TLS configuration (local
    // certificate and key) it serves HTTPS, and baseUrl() says so.
    explicit TestHttpServer(quint16 port = 0, const QSslConfiguration& tls = QSslConfiguration());
    ~TestHttpServer();

    quint16 port() const;
    // "http://127.0.0.1:<port>/tellumo/v2", or https
    QString baseUrl() const;

    // Answer for one path (without query), e.g. "/tellumo/v2/h_login.asp".
    void setReply(const QString& path, const Reply& reply);
    // Answer for every path without a reply of its own (default: 200, empty page).
    void setDefaultReply(const Reply& reply);

    QList<Request> requests() const;
    QList<Request> requestsTo(const QString& path) const;
    void clearRequests();

    // Stops taking connections as a congested service does (see HeldListener), and takes them
    // again; requests already on their way are still answered.
    void stopTakingConnections();
    void takeConnectionsAgain();
    // Processes events while waiting until at least `count` requests have arrived.
    bool waitForRequests(int count, int timeoutMs = 10000) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
