#include "ChatServer.h"

#include <sys/socket.h>

#include <cstdio>

#include "OperatorPages.h"
#include "Reply.h"
#include "RequestInput.h"
#include "ServiceLog.h"

namespace {

// Enough workers for the requests in progress at once (not for idle connections: see below).
constexpr size_t WorkerCount = 16;

// cpp-httplib listens with a backlog of 5, fixed when the library was built. Hundreds of clients
// opening a connection per request overflow it whenever the accepting thread falls behind for a
// moment; the kernel then drops their connection requests, which costs a retry a second later or
// the request itself. Listening again on the bound socket raises it.
constexpr int ListenBacklog = 1024;

std::string errorText(int status) {
    switch (status) {
        case 400:
            return "Pedido inválido.";
        case 404:
            return "Página não encontrada.";
        case 405:
            return "Método não permitido.";
        case 413:
            return "Pedido grande demais.";
        case 414:
            return "Endereço longo demais: a mensagem excede o limite do serviço.";
        default:
            return "Erro " + std::to_string(status) + ".";
    }
}

}  // namespace

ChatServer::ChatServer(ChatStore& store, bool behindProxy)
    : m_operator(store, behindProxy), m_visitor(store, behindProxy), m_operations(store) {
    m_server.new_task_queue = [this] { return new WorkerProbe::Queue(m_probe, WorkerCount); };
    // A worker stays with its connection while the connection is kept alive, idle or not, so
    // a few dozen browsers and consoles polling every second would hold every worker and
    // leave the others waiting for seconds. One request per connection keeps the workers for
    // requests; reconnecting costs little next to that.
    m_server.set_keep_alive_max_count(1);
    m_server.set_socket_options([this](socket_t socket) {
        // Only SO_REUSEADDR: the library's defaults add SO_REUSEPORT, with which a second
        // service on the same port would quietly take half of the connections.
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        m_listeningSocket = socket;
    });
    m_server.set_default_headers({{"Cache-Control", "no-store"}});
    m_server.set_payload_max_length(RequestInput::MaxBody);
    m_server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            Reply::html(res, res.status, OperatorPages::notice("Tellumo", errorText(res.status)));
    });
    // The last net, for what escapes the handlers' own: without it the library would put the
    // exception's text in a header of the reply.
    m_server.set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
            ServiceLog::internalError(req, error);
            Reply::html(res, 500, OperatorPages::notice("Tellumo", InternalErrorText));
        });
    m_server.set_logger(
        [this](const httplib::Request& req, const httplib::Response& res) { log(req, res); });
    m_operator.install(m_server);
    m_visitor.install(m_server);
    m_operations.install(m_server);
}

int ChatServer::bind(const std::string& address, int port) {
    const int bound = port == 0 ? m_server.bind_to_any_port(address)
                                : (m_server.bind_to_port(address, port) ? port : -1);
    if (bound >= 0 && ::listen(m_listeningSocket, ListenBacklog) != 0)
        return -1;
    return bound;
}

bool ChatServer::run() {
    return m_server.listen_after_bind();
}

void ChatServer::stop() {
    m_server.stop();
}

// The path only: query strings carry passwords.
void ChatServer::log(const httplib::Request& req, const httplib::Response& res) {
    const std::string line = ServiceLog::printable(req.method) + " " +
                             ServiceLog::printable(req.path) + " " + std::to_string(res.status) +
                             "\n";
    std::lock_guard guard(m_logLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}
