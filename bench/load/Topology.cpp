#include "Topology.h"

#include <QDir>
#include <QFile>

#include "PostgresServer.h"

QString Topology::freshDatabase(const QString& directory, QString* problem) const {
    if (!postgres) {
        // A folder kept from an earlier run (--keep) must not lend its messages to this one.
        const QString path = QDir(directory).filePath(QString::fromStdString(name) + ".db");
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + suffix);
        return path;
    }
    PostgresServer& server = PostgresServer::shared();
    if (!server.ready()) {
        *problem = "no PostgreSQL server: " + server.problem();
        return {};
    }
    const QString uri = server.createDatabase();
    if (uri.isEmpty())
        *problem = "cannot create a database: " + server.problem();
    return uri;
}

const std::vector<Topology>& Topology::all() {
    static const std::vector<Topology> topologies = {
        {"sqlite", 1, false},
        {"postgres", 1, true},
        {"two-behind-nginx", 2, true},
        // Two processes on one SQLite file: SQLite locks across them, so this works, one
        // writer at a time; it needs no database server.
        {"two-sqlite-behind-nginx", 2, false},
        {"floor", 0, false},
    };
    return topologies;
}

std::optional<Topology> Topology::named(const std::string& name) {
    for (const Topology& topology : all()) {
        if (topology.name == name)
            return topology;
    }
    return std::nullopt;
}
