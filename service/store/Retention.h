#pragma once

#include <cstdint>
#include <string>

class SqlConnection;

// Deletion of visitors' personal data: the sessions row holds the visitor's name, e-mail and
// address, the messages what was said. Each call is one transaction, and on SQLite what it
// deletes is wiped from the file, not only freed.
class Retention {
public:
    struct Removed {
        std::int64_t conversations = 0;
        std::int64_t messages = 0;
    };

    explicit Retention(SqlConnection& db) : m_db(db) {}

    // Ended conversations that ended before `cutoff` (seconds since the epoch). Open ones stay,
    // however old: their visitor or operator is still in them.
    Removed purgeEndedBefore(std::int64_t cutoff);
    // Every conversation of the e-mail address (letter case ignored, as the history does), open
    // ones included.
    Removed forgetVisitor(const std::string& email);

private:
    // Deletes the sessions the condition selects (parameter ?1 bound to `value`) and their
    // messages.
    template <typename Value>
    Removed removeSessions(const std::string& condition, const Value& value);

    SqlConnection& m_db;
};
