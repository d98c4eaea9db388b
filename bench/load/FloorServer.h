#pragma once

#include <httplib.h>

#include <thread>

// The load's floor: a bare cpp-httplib server, set up as the service's (16 workers, one request
// per connection, a listen backlog of 1024), answering every request with one fixed page. The
// same traffic against it measures what the library, loopback and the load's own clients cost,
// so the service's cost per request reads as a ratio to it.
class FloorServer {
public:
    FloorServer();
    ~FloorServer();
    FloorServer(const FloorServer&) = delete;
    FloorServer& operator=(const FloorServer&) = delete;

    // The port it listens on, on loopback; -1 when it could not.
    int start();

    // What each of the load's clients looks for in its own reply: a session, a message id, a
    // waiting visitor, a served state and the operators' success texts, so that every client
    // goes through the same steps as against the service.
    static const char* const Page;

private:
    httplib::Server m_server;
    int m_listeningSocket = -1;
    std::thread m_thread;
};
