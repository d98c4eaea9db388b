#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// One statement of a back end, parameters bound by position from 1. Text and integers are all
// the store stores.
class SqlQuery {
public:
    virtual ~SqlQuery() = default;
    virtual void bind(int index, std::string_view value) = 0;
    virtual void bind(int index, std::int64_t value) = 0;
    // Runs the statement at the first call; then true while a row is available.
    virtual bool step() = 0;
    // Rows the statement inserted, changed or deleted; valid once it has run.
    virtual std::int64_t changes() const = 0;
    // A NULL reads as an empty text or 0.
    virtual std::string text(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
};

// A statement as the store uses it.
class Statement {
public:
    explicit Statement(std::unique_ptr<SqlQuery> query) : m_query(std::move(query)) {}

    Statement& bind(int index, std::string_view value) {
        m_query->bind(index, value);
        return *this;
    }
    Statement& bind(int index, std::int64_t value) {
        m_query->bind(index, value);
        return *this;
    }
    bool step() { return m_query->step(); }
    // Runs to the end; answers the rows changed.
    std::int64_t run() {
        while (step()) {
        }
        return m_query->changes();
    }
    std::string text(int column) const { return m_query->text(column); }
    std::int64_t integer(int column) const { return m_query->integer(column); }

private:
    std::unique_ptr<SqlQuery> m_query;
};

// The few places where the two back ends' SQL differs. Everything else the store writes once:
// placeholders are ?1, ?2… (the PostgreSQL connection turns them into $1, $2…).
struct SqlDialect {
    // The type of the messages' id column: ascending, never reused.
    const char* messageId;
    // The type of the sessions' arrival column, and the expression that numbers a new session.
    const char* arrivalColumn;
    const char* nextArrival;
    // Added to a SELECT that takes a session's row for the rest of the transaction.
    const char* forUpdate;
    // A SELECT of one text parameter that keeps every other transaction taking the same text
    // waiting until this one ends.
    const char* lockText;
};

// One connection to the database. Not thread-safe: a connection serves one request at a time
// (ConnectionPool hands them out).
class SqlConnection {
public:
    virtual ~SqlConnection() = default;

    // Statements without parameters, several separated by ';'.
    virtual void exec(std::string_view sql) = 0;
    virtual Statement prepare(std::string_view sql) = 0;
    // Starts a transaction that writes; Transaction commits or rolls it back.
    virtual void begin() = 0;
    // Keeps other instances out of the schema while this one creates or upgrades it; held until
    // the transaction ends.
    virtual void lockSchema() = 0;
    virtual bool hasColumn(const std::string& table, const std::string& column) = 0;
    // Around overwriting old secrets: while on, what a write replaces is wiped, not just freed;
    // off again, no copy of it stays anywhere in the database's files.
    virtual void wipeReplaced(bool on) = 0;
    virtual const SqlDialect& dialect() const = 0;
};

// A PostgreSQL database for a postgresql:// or postgres:// URI, a SQLite file for anything else.
bool isPostgresUri(const std::string& database);
std::unique_ptr<SqlConnection> openConnection(const std::string& database);
