/*
 * Picks the storage back end for a test from the environment and hides the difference between
 * SQLite and PostgreSQL. Each function checks postgres() again on every call.
 */
#include "TestStore.h"

#include "PostgresServer.h"

namespace TestStore {

bool postgres() {
    return qEnvironmentVariable("TELLUMO_TEST_STORE") == QLatin1String("postgres");
}

QString backendName() {
    return postgres() ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
}

bool available(QString* problem) {
    if (!postgres())
        return true;
    const PostgresServer& server = PostgresServer::shared();
    // problem is written only when the server is not ready and a pointer was given.
    if (!server.ready() && problem)
        *problem = "no PostgreSQL for the tests: " + server.problem();
    return server.ready();
}

bool mustRun() {
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

QString freshDatabase(const QTemporaryDir& dir, const QString& name) {
    if (!postgres())
        return dir.filePath(name);
    // Each call makes a new database on the shared server; the SQLite path is only named here, not
    // created.
    return PostgresServer::shared().createDatabase();
}

std::unique_ptr<SqlConnection> open(const QString& database) {
    return openConnection(database.toStdString());
}

QStringList columns(SqlConnection& db, const QString& table) {
    auto query = db.prepare(postgres() ? "SELECT column_name FROM information_schema.columns "
                                         "WHERE table_schema = current_schema() AND table_name = ?1"
                                       : "SELECT name FROM pragma_table_info(?1)");
    query.bind(1, table.toStdString());
    QStringList names;
    while (query.step())
        names << QString::fromStdString(query.text(0));
    return names;
}

std::string contains(const std::string& column) {
    // replace removes every occurrence of ?1, so any change means the column held it. For example,
    // "abcXdef" with "X" gives "abcdef", which differs. A NULL column yields NULL and is never
    // counted.
    return "replace(" + column + ", ?1, '') <> " + column;
}

}  // namespace TestStore
