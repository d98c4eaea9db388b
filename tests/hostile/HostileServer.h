#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <memory>

class QThread;
class HostileConnections;

// An HTTP server on 127.0.0.1 (random port) that answers the console's requests as a broken or
// malicious service would. In Sound mode it answers as a working service does, so a test can
// bring the console into a state, turn hostile, and turn sound again. It serves from a thread of
// its own: the console's XML loads block the main thread.
class HostileServer {
public:
    enum class Mode {
        Sound,
        Silent,          // reads the request and never answers
        ResetMidReply,   // half a reply, then a TCP reset
        ServerError,     // HTTP 500
        RedirectLoop,    // every request is redirected to itself
        HugeBody,        // a 200 MB body, sent as fast as the client takes it
        Trickle,         // a whole document, one byte per second
        InvalidUtf8,     // documents declared UTF-8 with bytes that are not
        BillionLaughs,   // nested internal entities
        ExternalEntity,  // an external entity naming a local file
        HugeFields,      // a guest record (and state, and pages) with 1 MB fields
        ScriptPage,      // pages whose script tries to read a local file and send it back
    };

    // `localFile` is the file the external entity and the page script try to read.
    explicit HostileServer(const QString& localFile);
    ~HostileServer();

    QString baseUrl() const;  // "http://127.0.0.1:<port>/tellumo/v2"
    void setMode(Mode mode);
    // The visitor the sound guest record names; an empty name offers none.
    void offerVisitor(const QString& name, const QString& session);

    // Request targets (path and query, as sent) in their order of arrival.
    QList<QByteArray> targets() const;
    void clearTargets();

private:
    std::unique_ptr<QThread> m_thread;
    HostileConnections* m_connections;  // lives in m_thread
};
