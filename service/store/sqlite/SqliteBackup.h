#pragma once

#include <string>

// A consistent copy of a SQLite database that may be in use: SQLite's online backup copies the
// pages under one read transaction, so writers go on and the copy is the database as it was at
// one moment, never a file torn between two.
class SqliteBackup {
public:
    struct Copy {
        bool done = false;
        // What went wrong, when not done.
        std::string problem;
        int pages = 0;
    };

    // Writes `target`, which must not exist yet; the source must exist. A failed copy leaves no
    // target behind.
    static Copy copy(const std::string& source, const std::string& target);
};
