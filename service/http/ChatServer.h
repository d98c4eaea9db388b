#pragma once

#include <httplib.h>

#include <mutex>
#include <string>

#include "ChatStore.h"
#include "OperationsPages.h"
#include "OperatorRequests.h"
#include "VisitorRequests.h"
#include "WorkerProbe.h"

// The HTTP side of the service: routes, error pages, no-store replies and
// one log line per request.
class ChatServer {
public:
    // behindProxy: clients' addresses come from the proxy's X-Real-IP header.
    ChatServer(ChatStore& store, bool behindProxy);

    // Binds to the address; port 0 picks a free one. Answers the port, or -1.
    int bind(const std::string& address, int port);
    // Serves until stop(); false when it could not serve at all.
    bool run();
    void stop();
    // Whether the worker threads still take requests (the systemd watchdog asks).
    WorkerProbe& workerProbe() { return m_probe; }

private:
    void log(const httplib::Request& req, const httplib::Response& res);

    httplib::Server m_server;
    OperatorRequests m_operator;
    VisitorRequests m_visitor;
    OperationsPages m_operations;
    WorkerProbe m_probe;
    std::mutex m_logLock;
    // The socket the server listens on, kept to raise its backlog.
    socket_t m_listeningSocket = -1;
};
