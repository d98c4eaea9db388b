/*
 * Starts one PostgreSQL server per process by running the installed initdb and pg_ctl as child
 * processes, then creates databases on it through libpq. The constructor stores the result of
 * start() in m_ready, stop() and createDatabase check that flag first, and each failing step
 * leaves its reason in m_problem. start() fixes the bin folder, temporary folder, data folder,
 * port and option string once, so pause() and resume() stop and restart the same cluster on the
 * same port. When the process exits, the function-local static in shared() is destroyed, which
 * stops the server.
 */
#include "PostgresServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback port nobody listens on now. Another process could take it before the server
// does; the server's start then fails and says so.
int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    // Port 0 in the zeroed address asks the kernel for any free port. getsockname then reads back
    // the port it chose, in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    // Closing the socket releases the port again. The answer is 0 when socket, bind or getsockname
    // fails.
    close(fd);
    return port;
}

// The newest installed server, e.g. /usr/lib/postgresql/15/bin.
QString serverBinDir() {
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    // Version folders are taken in reverse name order; the first one holding both initdb and
    // pg_ctl wins. An empty result means no folder qualified.
    const QStringList found =
        versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& version : found) {
        const QString bin = versions.filePath(version + "/bin");
        if (QFile::exists(bin + "/initdb") && QFile::exists(bin + "/pg_ctl"))
            return bin;
    }
    return {};
}

bool runningAsRoot() {
    return geteuid() == 0;
}

// Gives the folder to the postgres user, who runs the server.
bool handToPostgres(const QString& path) {
    // Fails when there is no postgres account or chown is refused; start() then reports that the
    // folder cannot be prepared.
    const passwd* user = getpwnam("postgres");
    if (!user)
        return false;
    return chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) == 0;
}

}  // namespace

PostgresServer& PostgresServer::shared() {
    // The standard guarantees this static is built once, even if several threads call shared(). A
    // failed start is not retried, because the instance keeps m_ready false.
    static PostgresServer server;
    return server;
}

PostgresServer::PostgresServer() {
    m_ready = start();
}

PostgresServer::~PostgresServer() {
    stop();
}

QString PostgresServer::toolPath(const QString& tool) const {
    return m_binDir + "/" + tool;
}

bool PostgresServer::runTool(const QString& tool, const QStringList& arguments, QString* output) {
    QProcess process;
    // Output and errors share one channel, so the text stored in m_problem carries both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_dir->path());
    if (runningAsRoot())
        process.start(QStringLiteral("runuser"),
                      QStringList{"-u", "postgres", "--", toolPath(tool)} + arguments);
    else
        process.start(toolPath(tool), arguments);
    // A tool fails when it does not start within 10 s, does not finish within 120 s, crashes, or
    // exits with a non-zero code.
    const bool finished = process.waitForStarted(10000) && process.waitForFinished(120000);
    const QString text = QString::fromLocal8Bit(process.readAll());
    if (output)
        *output = text;
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_problem = tool + " failed: " + text.trimmed();
        return false;
    }
    return true;
}

bool PostgresServer::start() {
    m_binDir = serverBinDir();
    if (m_binDir.isEmpty()) {
        m_problem = "no PostgreSQL server under /usr/lib/postgresql (scripts/setup installs it)";
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    // As root, the folder must belong to postgres, or initdb, run through runuser as that user,
    // could not write into it.
    if (!m_dir->isValid() || (runningAsRoot() && !handToPostgres(m_dir->path()))) {
        m_problem = "cannot prepare a folder for the server";
        return false;
    }
    m_dataDir = m_dir->filePath("data");
    // Trust authentication lets uri() connect as postgres without a password, and --no-sync skips
    // flushing the new cluster to disk.
    if (!runTool("initdb", {"-D", m_dataDir, "-U", "postgres", "-A", "trust", "-E", "UTF8",
                            "--locale=C", "--no-sync"}))
        return false;
    m_port = freeLoopbackPort();
    // A test server: nothing in it must outlive the test, so durability costs only time.
    m_serverOptions = QString(
                          "-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                          "-c synchronous_commit=off -c full_page_writes=off "
                          "-c max_connections=300")
                          .arg(m_port)
                          .arg(m_dir->path());
    // The server's own log is appended to the pg_ctl failure text, so the reason includes what the
    // server wrote before it stopped.
    if (!resume()) {
        QFile log(m_dir->filePath("server.log"));
        if (log.open(QIODevice::ReadOnly))
            m_problem += "\n" + QString::fromUtf8(log.readAll());
        return false;
    }
    return true;
}

void PostgresServer::stop() {
    // Acts only on a started server, and only once, because m_ready is cleared afterwards. Fast
    // mode disconnects clients instead of waiting for them.
    if (!m_ready)
        return;
    runTool("pg_ctl", {"-D", m_dataDir, "-m", "fast", "-w", "stop"});
    m_ready = false;
}

bool PostgresServer::pause() {
    // The same stop as stop(), but m_ready stays true, so createDatabase works again after
    // resume().
    return runTool("pg_ctl", {"-D", m_dataDir, "-m", "fast", "-w", "stop"});
}

bool PostgresServer::resume() {
    // Reuses the options that start() built, so the server returns on the same port and socket
    // folder. -w -t 60 waits up to 60 s until it accepts connections.
    return runTool("pg_ctl", {"-D", m_dataDir, "-l", m_dir->filePath("server.log"), "-o",
                              m_serverOptions, "-w", "-t", "60", "start"});
}

QString PostgresServer::uri(const QString& database) const {
    return QString("postgresql://postgres@127.0.0.1:%1/%2").arg(m_port).arg(database);
}

QString PostgresServer::createDatabase() {
    if (!m_ready)
        return {};
    // The name joins the process ID and a per-instance counter, for example tellumo_4242_1 and
    // then tellumo_4242_2, so each call gets a name not used before in this process.
    const QString name = QString("tellumo_%1_%2").arg(getpid()).arg(++m_databases);
    // Connects to the built-in postgres database to issue CREATE DATABASE. A failed connection or
    // a failed statement each sets m_problem, and the caller then receives an empty string.
    PGconn* connection = PQconnectdb(uri("postgres").toUtf8().constData());
    bool created = false;
    if (PQstatus(connection) == CONNECTION_OK) {
        // The name is ours (digits and a fixed prefix), so it is safe inside the statement.
        PGresult* result = PQexec(connection, ("CREATE DATABASE " + name).toUtf8().constData());
        created = PQresultStatus(result) == PGRES_COMMAND_OK;
        if (!created)
            m_problem = QString::fromUtf8(PQresultErrorMessage(result));
        PQclear(result);
    } else {
        m_problem = QString::fromUtf8(PQerrorMessage(connection));
    }
    // Runs on both paths, so a connection that failed is also released.
    PQfinish(connection);
    return created ? uri(name) : QString();
}
