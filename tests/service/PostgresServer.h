#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A throwaway PostgreSQL server for the tests: initdb into a temporary folder (as the
// unprivileged postgres user when the tests run as root, since the server refuses root), started
// on a free loopback port with fsync off, stopped and removed when the test process ends. One
// per test process; every test case takes a fresh empty database on it.
class PostgresServer {
public:
    // The process's server, started at the first call. Check ready() before use.
    static PostgresServer& shared();

    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool ready() const { return m_ready; }
    // Why the server did not start: a missing package, a failed initdb, a server that died.
    QString problem() const { return m_problem; }
    int port() const { return m_port; }

    // A new empty database; answers its postgresql:// URI, or an empty string on failure.
    QString createDatabase();
    // The URI of a database on this server.
    QString uri(const QString& database) const;

    // Stops the server and starts it again on the same port and data, for tests of a service
    // whose database stops answering and comes back.
    bool pause();
    bool resume();

private:
    PostgresServer();
    bool start();
    void stop();
    // Runs one of the server's programs, as the postgres user when we are root.
    bool runTool(const QString& tool, const QStringList& arguments, QString* output = nullptr);
    QString toolPath(const QString& tool) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_binDir;
    QString m_dataDir;
    QString m_serverOptions;
    int m_port = 0;
    int m_databases = 0;
    bool m_ready = false;
    QString m_problem;
};
