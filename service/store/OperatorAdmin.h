#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SqlConnection;

// The administrator's view of the operators: who they are, whether they may sign in, and the
// removal of one who never served anyone. No password hash ever leaves the store through it.
class OperatorAdmin {
public:
    struct Operator {
        std::string id;
        std::string name;
        bool enabled = true;
        std::int64_t lastSignIn = 0;  // seconds since the epoch; 0: never
    };

    enum class Result {
        Done,
        // Already in the state asked for; nothing changed.
        Unchanged,
        UnknownOperator,
        // The operator served conversations: the history names them, so only disabling is open.
        HasConversations,
    };

    // The operators' columns this concern adds. Databases of earlier versions get them at the
    // first start: every operator enabled, none signed in yet.
    static void addColumns(SqlConnection& db);

    explicit OperatorAdmin(SqlConnection& db) : m_db(db) {}

    std::vector<Operator> list();
    // Disabling ends every sign-in of the operator in the same transaction.
    Result setEnabled(const std::string& id, bool enabled);
    Result remove(const std::string& id);

private:
    SqlConnection& m_db;
};
