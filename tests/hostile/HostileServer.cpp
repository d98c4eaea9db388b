/*
 * Runs HostileConnections on a thread of its own and forwards each call to it. The constructor
 * moves the object into the thread, starts it and blocks until listen has run there, so baseUrl
 * already has a port. The destructor stops the thread and waits for it.
 */
#include "HostileServer.h"

#include <QThread>

#include "HostileConnections.h"

HostileServer::HostileServer(const QString& localFile)
    : m_thread(std::make_unique<QThread>()), m_connections(new HostileConnections(localFile)) {
    m_connections->moveToThread(m_thread.get());
    // deleteLater on finished frees the object as its thread stops.
    QObject::connect(m_thread.get(), &QThread::finished, m_connections, &QObject::deleteLater);
    m_thread->start();
    QMetaObject::invokeMethod(m_connections, &HostileConnections::listen,
                              Qt::BlockingQueuedConnection);
}

HostileServer::~HostileServer() {
    m_thread->quit();
    m_thread->wait();
}

QString HostileServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/tellumo/v2").arg(m_connections->port());
}

void HostileServer::setMode(Mode mode) {
    m_connections->setMode(mode);
}

void HostileServer::offerVisitor(const QString& name, const QString& session) {
    m_connections->offerVisitor(name, session);
}

QList<QByteArray> HostileServer::targets() const {
    return m_connections->targets();
}

void HostileServer::clearTargets() {
    m_connections->clearTargets();
}
