#include "OperationsPages.h"

#include <chrono>
#include <ctime>

#include "ServiceLog.h"
#include "ServiceMetrics.h"

namespace {

using Clock = std::chrono::steady_clock;

// When the request on this worker thread was routed. The reply is counted on the same thread
// just before it is written; a request refused before routing (a malformed one) finds it unset.
thread_local Clock::time_point routedAt{};

void text(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "text/plain; charset=utf-8");
}

// Waiting sessions whose visitor has gone end at the next request that looks at sessions; until
// then they are not counted as waiting.
std::int64_t waitingVisitors(SqlConnection& db) {
    auto query =
        db.prepare("SELECT count(*) FROM sessions WHERE state = ?1 AND visitor_seen_at >= ?2");
    query.bind(1, SessionState::Waiting);
    query.bind(2, static_cast<std::int64_t>(std::time(nullptr)) - ChatStore::VisitorGoneSeconds);
    query.step();
    return query.integer(0);
}

std::int64_t openConversations(SqlConnection& db) {
    auto query = db.prepare("SELECT count(*) FROM sessions WHERE state IN (?1, ?2)");
    query.bind(1, SessionState::Served).bind(2, SessionState::OnHold);
    query.step();
    return query.integer(0);
}

}  // namespace

void OperationsPages::install(httplib::Server& server) {
    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        routedAt = Clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Before the reply leaves, not after (as the logger runs): a client that has its answer
    // finds it counted.
    server.set_post_routing_handler(
        [](const httplib::Request& req, httplib::Response& res) { countRequest(req, res); });
    server.Get("/tellumo/saude",
               [this](const httplib::Request& req, httplib::Response& res) { health(req, res); });
    server.Get("/tellumo/metricas", [this](const httplib::Request& req, httplib::Response& res) {
        // A request a proxy passed on came from outside this machine: the figures
        // are not for it, whatever the proxy's own rules say.
        if (req.has_header("X-Real-IP") || req.has_header("X-Forwarded-For"))
            res.status = 404;
        else
            metrics(res);
    });
}

void OperationsPages::countRequest(const httplib::Request& req, const httplib::Response& res) {
    double seconds = -1;
    if (routedAt != Clock::time_point{})
        seconds = std::chrono::duration<double>(Clock::now() - routedAt).count();
    routedAt = {};
    ServiceMetrics::process().countRequest(req.path, res.status, seconds);
}

// One trivial statement: cheap enough for a check every few seconds, and it fails as every
// request would while the database does not answer.
void OperationsPages::health(const httplib::Request& req, httplib::Response& res) {
    try {
        auto db = m_store.pool().take();
        auto probe = db->prepare("SELECT 1");
        if (probe.step() && probe.integer(0) == 1) {
            text(res, 200, "ok\n");
            return;
        }
    } catch (const std::exception& e) {
        ServiceLog::internalError(req, e.what());
    }
    text(res, 503, "database unavailable\n");
}

void OperationsPages::metrics(httplib::Response& res) {
    auto db = m_store.pool().take();
    const std::int64_t waiting = waitingVisitors(*db);
    const std::int64_t open = openConversations(*db);
    res.status = 200;
    res.set_content(ServiceMetrics::process().render(waiting, open),
                    "text/plain; version=0.0.4; charset=utf-8");
}
