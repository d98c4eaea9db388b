#include "ServiceRelay.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

// Either side's data goes to the other; when one side closes, the other is closed once what it
// was given has been written.
void pipe(QTcpSocket* from, QTcpSocket* to) {
    QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
    QObject::connect(from, &QTcpSocket::disconnected, to, [from, to] {
        to->write(from->readAll());
        to->disconnectFromHost();
    });
    QObject::connect(from, &QTcpSocket::disconnected, from, &QObject::deleteLater);
}

}  // namespace

ServiceRelay::ServiceRelay(quint16 servicePort, QObject* parent)
    : QObject(parent), m_servicePort(servicePort) {
    connect(&m_listener, &QTcpServer::newConnection, this, &ServiceRelay::relayNewConnections);
}

bool ServiceRelay::listen(quint16 port) {
    return m_listener.listenOnLoopback(port);
}

void ServiceRelay::relayNewConnections() {
    while (QTcpSocket* client = m_listener.nextPendingConnection()) {
        auto* service = new QTcpSocket(this);
        client->setParent(this);
        // What the client sent before the service connection is up waits in its buffer.
        connect(service, &QTcpSocket::connected, client, [client, service] {
            pipe(client, service);
            pipe(service, client);
            service->write(client->readAll());
        });
        connect(service, &QTcpSocket::errorOccurred, client, [client, service] {
            if (service->state() != QAbstractSocket::ConnectedState)
                client->abort();
        });
        service->connectToHost(QHostAddress::LocalHost, m_servicePort);
    }
}
