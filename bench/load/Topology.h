#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

// How the service runs under the load: one instance, or two on one database behind nginx; or
// no service at all, a bare server answering a fixed page (the floor).
struct Topology {
    std::string name;
    // 1: killed at the end of the traffic and restarted on its database. 2: behind nginx, one
    // of them killed at half time while the traffic goes on through the other. 0: the floor.
    int instances = 1;
    bool postgres = false;

    // A fresh database for it: a SQLite file in the folder, or a new database on the process's
    // own PostgreSQL server; empty, with the reason in problem, when none can be had.
    QString freshDatabase(const QString& directory, QString* problem) const;

    static const std::vector<Topology>& all();
    static std::optional<Topology> named(const std::string& name);
};
