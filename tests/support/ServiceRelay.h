#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QThread>

#include "HeldListener.h"

// Stands on the port the client talks to and passes every connection through to the service on
// another port, byte for byte: the network between a console and its service, where requests
// are slowed, reordered by the slowing, or not taken at all.
// - Holding it makes the service look congested to the client: new connections are not taken
//   (see HeldListener), those already open go on.
// - slowNext slows one chosen request, as a lost packet or a slow link does: either the request
//   reaches the service later, or its reply reaches the client later.
class ServiceRelay : public QObject {
public:
    enum class Slowed { Request, Reply };

    explicit ServiceRelay(quint16 servicePort, QObject* parent = nullptr);

    // Listens on `port` of 127.0.0.1 (0: any free port).
    bool listen(quint16 port = 0);
    quint16 port() const { return m_listener.serverPort(); }
    void hold() { m_listener.hold(); }
    void release() { m_listener.release(); }

    // The next request whose request line ("GET /tellumo/v2/h_putmsg.asp?... HTTP/1.1")
    // contains `marker` is slowed by `delayMs`; later ones on its connection wait behind it.
    // These two may be called from any thread.
    void slowNext(const QByteArray& marker, Slowed where, int delayMs);
    // Request lines as the service got them, in that order.
    QList<QByteArray> passedRequests() const;

    // For the connections: the slowing that applies to this request line, taken once.
    struct Slowing {
        QByteArray marker;
        Slowed where;
        int delayMs;
    };
    std::optional<Slowing> slowingFor(const QByteArray& requestLine);
    void passed(const QByteArray& requestLine);

private:
    void relayNewConnections();

    quint16 m_servicePort;
    HeldListener m_listener;
    mutable QMutex m_mutex;  // guards the two below
    std::optional<Slowing> m_slowing;
    QList<QByteArray> m_passed;
};

// A relay serving from a thread of its own, for a console in the test's own process: the
// console's XML loads block the main thread.
class ThreadedServiceRelay {
public:
    explicit ThreadedServiceRelay(quint16 servicePort);
    ~ThreadedServiceRelay();

    bool listening() const { return m_listening; }
    quint16 port() const { return m_port; }
    ServiceRelay& relay() { return *m_relay; }

private:
    QThread m_thread;
    QObject* m_home;  // lives in m_thread: the relay is made and ended there
    ServiceRelay* m_relay = nullptr;
    bool m_listening = false;
    quint16 m_port = 0;
};
