#include "ConnectionPool.h"

namespace {

// As many as the HTTP server has worker threads (ChatServer::WorkerCount).
constexpr std::size_t PostgresConnections = 16;

}  // namespace

ConnectionPool::ConnectionPool(const std::string& database)
    : m_database(database), m_limit(isPostgresUri(database) ? PostgresConnections : 1) {
    // The first connection opens at once, so a database that cannot be opened stops the start.
    m_idle.push_back(openConnection(m_database));
    m_opened = 1;
}

ConnectionPool::Lease ConnectionPool::take() {
    std::unique_lock guard(m_lock);
    m_returned.wait(guard, [this] { return !m_idle.empty() || m_opened < m_limit; });
    if (!m_idle.empty()) {
        auto connection = std::move(m_idle.back());
        m_idle.pop_back();
        return Lease(*this, std::move(connection));
    }
    ++m_opened;
    guard.unlock();
    try {
        return Lease(*this, openConnection(m_database));
    } catch (...) {
        std::lock_guard again(m_lock);
        --m_opened;
        m_returned.notify_one();
        throw;
    }
}

void ConnectionPool::giveBack(std::unique_ptr<SqlConnection> connection) {
    {
        std::lock_guard guard(m_lock);
        if (connection)
            m_idle.push_back(std::move(connection));
        else
            --m_opened;
    }
    m_returned.notify_one();
}
