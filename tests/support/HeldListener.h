#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

// A TCP listener on 127.0.0.1 that can stop taking connections the way a congested service
// does: its accept queue is cut to one place and filled, so the kernel drops new connection
// attempts and the clients' own retries (one, three, seven seconds...) decide when they get
// through once it takes connections again. It may speak TLS. Lives in the thread that creates it.
class HeldListener : public QTcpServer {
public:
    explicit HeldListener(QObject* parent = nullptr);
    ~HeldListener() override;

    // Listens on `port` (0: any free port).
    bool listenOnLoopback(quint16 port = 0);
    void hold();
    void release();
    bool held() const { return m_filler >= 0; }
    // Connections taken from now on are TLS with this local certificate and key.
    void useTls(const QSslConfiguration& tls) { m_tls = tls; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslConfiguration m_tls;
    int m_fd = -1;
    int m_filler = -1;  // the connection that fills the accept queue while held
};
