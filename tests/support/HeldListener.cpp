/*
 * Runs a loopback TCP server whose accepting can be held and released. hold() listens again with a
 * backlog of 0 and fills the one queue place with its own connection, so clients that connect
 * meanwhile are left waiting. release() restores the backlog, closes the filler and resumes
 * accepting. With m_tls set, each accepted connection becomes a QSslSocket that starts the server
 * handshake. hold() does nothing until listenOnLoopback has succeeded and stored m_fd.
 */
#include "HeldListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSslSocket>

namespace {

// Used for the first listen, and again on release.
constexpr int OpenBacklog = 128;

sockaddr_in loopback(quint16 port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

HeldListener::HeldListener(QObject* parent) : QTcpServer(parent) {}

HeldListener::~HeldListener() {
    if (m_filler >= 0)
        ::close(m_filler);
}

// Builds the socket by hand and keeps its descriptor in m_fd, so hold() and release() can call
// ::listen on it again. If any step fails, the descriptor is closed and false returned.
bool HeldListener::listenOnLoopback(quint16 port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    const sockaddr_in address = loopback(port);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, OpenBacklog) != 0 || !setSocketDescriptor(fd)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

// A listening socket's backlog may be changed by listening again. With a backlog of 0 the
// queue holds one connection; the filler takes that place.
void HeldListener::hold() {
    if (held() || m_fd < 0)
        return;
    // Stops Qt accepting before the queue shrinks, so the filler stays queued instead of being
    // accepted.
    pauseAccepting();
    ::listen(m_fd, 0);
    // Non-blocking, so connect returns at once without waiting for an accept that never comes.
    m_filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_in address = loopback(serverPort());
    ::connect(m_filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// Without TLS settings, the base class handles the connection unchanged.
void HeldListener::incomingConnection(qintptr descriptor) {
    if (m_tls.isNull()) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(m_tls);
    // A client that refuses the certificate ends the handshake; the socket then just closes.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
    // Queued before the handshake ends, so nextPendingConnection hands the socket out at once.
    addPendingConnection(socket);
}

void HeldListener::release() {
    if (!held())
        return;
    ::listen(m_fd, OpenBacklog);
    ::close(m_filler);
    // -1 is what the destructor checks, so the filler is never closed twice.
    m_filler = -1;
    resumeAccepting();
}
