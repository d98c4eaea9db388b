#include "SqliteBackup.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int BusyMilliseconds = 5000;

// Owns one SQLite handle.
class Handle {
public:
    Handle(const std::string& path, int flags) {
        m_status = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    }
    ~Handle() { sqlite3_close(m_db); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool opened() const { return m_status == SQLITE_OK; }
    sqlite3* get() const { return m_db; }
    std::string error() const { return m_db ? sqlite3_errmsg(m_db) : "out of memory"; }

private:
    sqlite3* m_db = nullptr;
    int m_status = SQLITE_ERROR;
};

SqliteBackup::Copy failed(const std::string& problem) {
    return {false, problem, 0};
}

// All pages in one step: one read transaction, hence one moment of the source. A writer holding
// the lock for a moment (a checkpoint) makes the step wait as a query would.
SqliteBackup::Copy copyPages(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        return failed(sqlite3_errmsg(to));
    int status = sqlite3_backup_step(backup, -1);
    for (int waited = 0;
         (status == SQLITE_BUSY || status == SQLITE_LOCKED) && waited < BusyMilliseconds;
         waited += 50) {
        sqlite3_sleep(50);
        status = sqlite3_backup_step(backup, -1);
    }
    const int pages = sqlite3_backup_pagecount(backup);
    sqlite3_backup_finish(backup);
    if (status != SQLITE_DONE)
        return failed(sqlite3_errstr(status));
    return {true, {}, pages};
}

}  // namespace

SqliteBackup::Copy SqliteBackup::copy(const std::string& source, const std::string& target) {
    if (::access(target.c_str(), F_OK) == 0)
        return failed(target + " already exists; a backup never overwrites a file");
    Copy result;
    {
        // Read-write without create: a missing source is an error, not a new empty database
        // (the WAL's shared-memory index needs write access even to read).
        Handle from(source, SQLITE_OPEN_READWRITE);
        if (!from.opened())
            return failed("cannot open " + source + ": " + from.error());
        sqlite3_busy_timeout(from.get(), BusyMilliseconds);
        Handle to(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!to.opened())
            return failed("cannot create " + target + ": " + to.error());
        result = copyPages(from.get(), to.get());
    }
    if (!result.done)
        std::remove(target.c_str());
    return result;
}
