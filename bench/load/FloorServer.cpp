#include "FloorServer.h"

#include <sys/socket.h>

#include <chrono>

const char* const FloorServer::Page =
    "{\"sessao\":\"PISO\",\"estado\":\"AGUARDANDO\",\"id\":1}\n"
    "<Guests><Guest><IDSessao>PISO</IDSessao></Guest></Guests>\n"
    "<Sessoes><Sessao><SitSessao>EMATENDIMENTO</SitSessao></Sessao></Sessoes>\n"
    "Atendimento iniciado. Mensagem enviada. Atendimento encerrado.\n";

FloorServer::FloorServer() {
    m_server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    m_server.set_keep_alive_max_count(1);
    m_server.set_socket_options([this](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        m_listeningSocket = socket;
    });
    const auto answer = [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(Page, "text/plain; charset=utf-8");
    };
    m_server.Get(".*", answer);
    m_server.Post(".*", answer);
}

FloorServer::~FloorServer() {
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

int FloorServer::start() {
    const int port = m_server.bind_to_any_port("127.0.0.1");
    if (port < 0 || ::listen(m_listeningSocket, 1024) != 0)
        return -1;
    // The socket listens from here on: connections wait in its queue until the thread accepts.
    // The server is only stopped once it runs, so the wait is for the destructor's sake.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    for (int waited = 0; !m_server.is_running() && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_server.is_running() ? port : -1;
}
