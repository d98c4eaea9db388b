/*
 * Passes each accepted client connection through a RelayLink with its own socket to the service on
 * loopback. A link cuts the client's bytes into requests at their blank line and forwards them in
 * order, asking the relay whether a request line is to be slowed. Bytes from the service go back
 * as they arrive unless a reply hold runs. The one pending slowing and the log of forwarded lines
 * sit in the relay under a mutex, since tests call in from other threads.
 */
#include "ServiceRelay.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace {

// One client connection and its own connection to the service. The client's requests are
// taken apart at their ends (the console sends GETs: a request ends with its blank line), so
// that one of them can be held back; replies pass as they come unless held.
class RelayLink : public QObject {
public:
    // The link is a child of the relay and takes the client socket as its own child, so deleting
    // the relay ends every link; client bytes that come before the service connects wait in
    // m_fromClient until the connected signal flushes them.
    RelayLink(QTcpSocket* client, quint16 servicePort, ServiceRelay* relay)
        : QObject(relay), m_relay(relay), m_client(client), m_service(new QTcpSocket(this)) {
        client->setParent(this);
        connect(m_service, &QTcpSocket::connected, this, &RelayLink::toService);
        // A failure before the service connection is up, such as a refused connect, aborts the
        // client so it sees the failure too.
        connect(m_service, &QTcpSocket::errorOccurred, this, [this] {
            if (m_service->state() != QAbstractSocket::ConnectedState)
                m_client->abort();
        });
        connect(m_client, &QTcpSocket::readyRead, this, [this] {
            m_fromClient += m_client->readAll();
            toService();
        });
        connect(m_service, &QTcpSocket::readyRead, this, [this] {
            m_fromService += m_service->readAll();
            toClient();
        });
        connect(m_service, &QTcpSocket::disconnected, this, [this] {
            m_serviceClosed = true;
            toClient();
        });
        connect(m_client, &QTcpSocket::disconnected, this, [this] {
            m_service->disconnectFromHost();
            deleteLater();
        });
        m_service->connectToHost(QHostAddress::LocalHost, servicePort);
    }

private:
    // A Request slowing starts m_requestsHeld and loops back, so this request and all behind it
    // wait for a timer; slowingFor has already taken the slowing, so the same request then passes.
    // E.g. slowNext("X", Request, 2000) with "GET /X ..." buffered: held 2 s, then written and
    // logged. A Reply slowing lets the request through at once and starts m_repliesHeld instead.
    void toService() {
        if (m_service->state() != QAbstractSocket::ConnectedState)
            return;
        for (;;) {
            if (!m_requestsHeld.hasExpired()) {
                QTimer::singleShot(std::chrono::milliseconds(m_requestsHeld.remainingTime()), this,
                                   &RelayLink::toService);
                return;
            }
            const qsizetype end = m_fromClient.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray requestLine = m_fromClient.left(m_fromClient.indexOf("\r\n"));
            const std::optional<ServiceRelay::Slowing> slowing = m_relay->slowingFor(requestLine);
            if (slowing && slowing->where == ServiceRelay::Slowed::Request) {
                m_requestsHeld.setRemainingTime(slowing->delayMs);
                continue;
            }
            m_service->write(m_fromClient.left(end + 4));
            m_fromClient.remove(0, end + 4);
            m_relay->passed(requestLine);
            if (slowing)
                m_repliesHeld.setRemainingTime(slowing->delayMs);
        }
    }

    // Service bytes gathered during the hold go out in one write when it expires, and a close seen
    // meanwhile is passed on only after them.
    void toClient() {
        if (!m_repliesHeld.hasExpired()) {
            QTimer::singleShot(std::chrono::milliseconds(m_repliesHeld.remainingTime()), this,
                               &RelayLink::toClient);
            return;
        }
        m_client->write(std::exchange(m_fromService, {}));
        if (m_serviceClosed)
            m_client->disconnectFromHost();
    }

    ServiceRelay* m_relay;
    QTcpSocket* m_client;
    QTcpSocket* m_service;
    QByteArray m_fromClient;
    QByteArray m_fromService;
    QDeadlineTimer m_requestsHeld;  // expired: nothing held
    QDeadlineTimer m_repliesHeld;
    bool m_serviceClosed = false;
};

}  // namespace

ServiceRelay::ServiceRelay(quint16 servicePort, QObject* parent)
    : QObject(parent), m_servicePort(servicePort) {
    connect(&m_listener, &QTcpServer::newConnection, this, &ServiceRelay::relayNewConnections);
}

bool ServiceRelay::listen(quint16 port) {
    return m_listener.listenOnLoopback(port);
}

void ServiceRelay::slowNext(const QByteArray& marker, Slowed where, int delayMs) {
    const QMutexLocker lock(&m_mutex);
    m_slowing = Slowing{marker, where, delayMs};
}

QList<QByteArray> ServiceRelay::passedRequests() const {
    const QMutexLocker lock(&m_mutex);
    return m_passed;
}

// Matches by substring and takes the slowing out, so only the first matching request line, on
// whichever link, is slowed.
std::optional<ServiceRelay::Slowing> ServiceRelay::slowingFor(const QByteArray& requestLine) {
    const QMutexLocker lock(&m_mutex);
    if (!m_slowing || !requestLine.contains(m_slowing->marker))
        return std::nullopt;
    return std::exchange(m_slowing, std::nullopt);
}

void ServiceRelay::passed(const QByteArray& requestLine) {
    const QMutexLocker lock(&m_mutex);
    m_passed << requestLine;
}

// One newConnection signal may stand for several connections, so all pending ones are drained.
void ServiceRelay::relayNewConnections() {
    while (QTcpSocket* client = m_listener.nextPendingConnection())
        new RelayLink(client, m_servicePort, this);
}

// The relay is made by a call run on m_home, so it and its sockets live in m_thread; blocking
// makes m_listening and m_port ready when the constructor returns.
ThreadedServiceRelay::ThreadedServiceRelay(quint16 servicePort) : m_home(new QObject) {
    m_home->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_home,
        [this, servicePort] {
            m_relay = new ServiceRelay(servicePort);
            m_listening = m_relay->listen();
            m_port = m_relay->port();
        },
        Qt::BlockingQueuedConnection);
}

// The relay is deleted in its own thread before that thread stops; m_home only after wait(), when
// nothing runs there any more.
ThreadedServiceRelay::~ThreadedServiceRelay() {
    QMetaObject::invokeMethod(
        m_home, [this] { delete m_relay; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_home;
}
