#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "SqlConnection.h"

// The back end a test run stores in: SQLite files by default, PostgreSQL (a fresh database on
// the process's PostgresServer per call) when TELLUMO_TEST_STORE=postgres. Each suite runs once
// per back end from the same code and tables.
namespace TestStore {

bool postgres();
QString backendName();
// Whether the back end can be used; when not, why. A missing PostgreSQL is a failure on CI
// (CI=true) and a skip elsewhere: TELLUMO_REQUIRE_TEST_STORE says which.
bool available(QString* problem);
bool mustRun();

// A new, empty database for a test: `name` in `dir` for SQLite, a new database for PostgreSQL.
// Empty when it could not be made.
QString freshDatabase(const QTemporaryDir& dir, const QString& name);

// SQL on a test's database, either back end, through the service's own connection; for tests
// that age times, look at rows or break the database behind the service's back.
std::unique_ptr<SqlConnection> open(const QString& database);
// The names of a table's columns.
QStringList columns(SqlConnection& db, const QString& table);
// A condition true when the column holds the text bound as ?1 (exactly, case and all).
std::string contains(const std::string& column);

}  // namespace TestStore

// In initTestCase: the whole suite fails or is skipped when its back end is missing.
#define TELLUMO_REQUIRE_TEST_STORE()                                             \
    do {                                                                         \
        QString storeProblem;                                                    \
        if (!TestStore::available(&storeProblem)) {                              \
            if (TestStore::mustRun())                                            \
                QFAIL(qPrintable(storeProblem));                                 \
            QSKIP(qPrintable(storeProblem));                                     \
        }                                                                        \
    } while (false)

// For a check that only one back end can make: skips with the reason on the other.
#define TELLUMO_SQLITE_ONLY(reason)                                              \
    do {                                                                         \
        if (TestStore::postgres())                                               \
            QSKIP("SQLite only: " reason);                                       \
    } while (false)
