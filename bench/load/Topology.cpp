#include "Topology.h"

const std::vector<Topology>& Topology::all() {
    static const std::vector<Topology> topologies = {
        {"sqlite", 1, false},
        {"postgres", 1, true},
        {"two-behind-nginx", 2, true},
        // Two processes on one SQLite file: SQLite locks across them, so this works, one
        // writer at a time; it needs no database server.
        {"two-sqlite-behind-nginx", 2, false},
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
