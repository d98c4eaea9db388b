/*
 * Chooses the back end by the database string's prefix. An empty string or any file path opens
 * SQLite.
 */
#include "SqlConnection.h"

#include "PostgresConnection.h"
#include "SqliteConnection.h"

bool isPostgresUri(const std::string& database) {
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

std::unique_ptr<SqlConnection> openConnection(const std::string& database) {
    if (isPostgresUri(database))
        return std::make_unique<PostgresConnection>(database);
    return std::make_unique<SqliteConnection>(database);
}
