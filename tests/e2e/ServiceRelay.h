#pragma once

#include <QObject>

#include "HeldListener.h"

// Stands on the port the client talks to and passes every connection through to the service on
// another port, byte for byte. Holding it makes the service look congested to the client: new
// connections are not taken (see HeldListener), those already open go on.
class ServiceRelay : public QObject {
public:
    explicit ServiceRelay(quint16 servicePort, QObject* parent = nullptr);

    bool listen(quint16 port);
    void hold() { m_listener.hold(); }
    void release() { m_listener.release(); }

private:
    void relayNewConnections();

    quint16 m_servicePort;
    HeldListener m_listener;
};
