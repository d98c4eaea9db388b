#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SqlConnection.h"

// Connections to one database, opened as requests need them up to a limit; a request takes one
// for its whole work and gives it back. A SQLite file gets one (its writers take turns anyway),
// a PostgreSQL server one per worker thread of the HTTP server.
class ConnectionPool {
public:
    class Lease {
    public:
        Lease(ConnectionPool& pool, std::unique_ptr<SqlConnection> connection)
            : m_pool(pool), m_connection(std::move(connection)) {}
        ~Lease() { m_pool.giveBack(std::move(m_connection)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        SqlConnection& operator*() const { return *m_connection; }
        SqlConnection* operator->() const { return m_connection.get(); }

    private:
        ConnectionPool& m_pool;
        std::unique_ptr<SqlConnection> m_connection;
    };

    explicit ConnectionPool(const std::string& database);

    Lease take();

private:
    void giveBack(std::unique_ptr<SqlConnection> connection);

    std::string m_database;
    std::size_t m_limit;
    std::size_t m_opened = 0;
    std::mutex m_lock;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<SqlConnection>> m_idle;
};
