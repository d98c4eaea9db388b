#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include "HostileServer.h"

class QTcpServer;
class QTcpSocket;

// The serving side of HostileServer, living in the server's thread. The settings and the log
// of requests are shared with the test's thread under a lock.
class HostileConnections : public QObject {
    Q_OBJECT

public:
    explicit HostileConnections(const QString& localFile);

    // Called in the server's thread.
    void listen();
    quint16 port() const;

    void setMode(HostileServer::Mode mode);
    void offerVisitor(const QString& name, const QString& session);
    QList<QByteArray> targets() const;
    void clearTargets();

private:
    struct Stream {  // a body sent bit by bit
        qint64 remaining = 0;
        QByteArray pending;
    };

    void accept();
    void readRequest(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& target);
    void answerSound(QTcpSocket* socket, const QString& path);
    void answerHostile(QTcpSocket* socket, HostileServer::Mode mode, const QByteArray& target,
                       bool xml);
    void resetMidReply(QTcpSocket* socket);
    void sendHuge(QTcpSocket* socket, bool xml);
    void feedHuge(QTcpSocket* socket);
    void trickle(QTcpSocket* socket, const QByteArray& body);
    static void send(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body,
                     const QByteArray& extraHeaders = {});

    QByteArray guestDocument() const;
    QByteArray scriptPage() const;

    const QString m_localFile;
    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, QByteArray> m_received;
    QHash<QTcpSocket*, Stream> m_streams;
    mutable QMutex m_lock;
    HostileServer::Mode m_mode = HostileServer::Mode::Sound;
    QString m_visitorName;
    QString m_visitorSession;
    QList<QByteArray> m_targets;
};
