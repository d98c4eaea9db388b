/*
 * Adds the enabled and last_signin_at operator columns when missing, lists operators by ID, and
 * enables, disables or removes one operator. Each change runs in one transaction that first reads
 * the operator's row with the dialect's locking suffix, so concurrent changes to the same operator
 * take turns.
 */
#include "OperatorAdmin.h"

#include "SqlConnection.h"
#include "Transaction.h"

// Each column is added only when absent, so this can run on every start; existing operators get
// enabled 1 and last_signin_at 0.
void OperatorAdmin::addColumns(SqlConnection& db) {
    if (!db.hasColumn("operators", "enabled"))
        db.exec("ALTER TABLE operators ADD COLUMN enabled BIGINT NOT NULL DEFAULT 1");
    if (!db.hasColumn("operators", "last_signin_at"))
        db.exec("ALTER TABLE operators ADD COLUMN last_signin_at BIGINT NOT NULL DEFAULT 0");
}

std::vector<OperatorAdmin::Operator> OperatorAdmin::list() {
    auto query =
        m_db.prepare("SELECT id, name, enabled, last_signin_at FROM operators ORDER BY id");
    std::vector<Operator> operators;
    while (query.step())
        operators.push_back(
            {query.text(0), query.text(1), query.integer(2) != 0, query.integer(3)});
    return operators;
}

OperatorAdmin::Result OperatorAdmin::setEnabled(const std::string& id, bool enabled) {
    Transaction tx(m_db);
    auto current = m_db.prepare(std::string("SELECT enabled FROM operators WHERE id = ?1") +
                                m_db.dialect().forUpdate);
    current.bind(1, id);
    if (!current.step())
        return Result::UnknownOperator;
    // Asking for the state already stored writes nothing and answers Unchanged.
    if ((current.integer(0) != 0) == enabled)
        return Result::Unchanged;
    auto update = m_db.prepare("UPDATE operators SET enabled = ?2 WHERE id = ?1");
    update.bind(1, id).bind(2, std::int64_t{enabled}).run();
    // Disabling also deletes the operator's sign-ins in the same transaction, so no open token
    // keeps a row.
    if (!enabled) {
        auto signOut = m_db.prepare("DELETE FROM signins WHERE operator_id = ?1");
        signOut.bind(1, id).run();
    }
    tx.commit();
    return Result::Done;
}

OperatorAdmin::Result OperatorAdmin::remove(const std::string& id) {
    Transaction tx(m_db);
    auto current = m_db.prepare(std::string("SELECT 1 FROM operators WHERE id = ?1") +
                                m_db.dialect().forUpdate);
    current.bind(1, id);
    if (!current.step())
        return Result::UnknownOperator;
    auto served = m_db.prepare("SELECT 1 FROM sessions WHERE operator_id = ?1 LIMIT 1");
    served.bind(1, id);
    // Any session naming the operator, whatever its state, blocks removal.
    if (served.step())
        return Result::HasConversations;
    // Rows naming the operator go first, then the operator itself, all committed together.
    for (const char* sql : {"DELETE FROM signins WHERE operator_id = ?1",
                            "DELETE FROM signin_successes WHERE operator_id = ?1",
                            "DELETE FROM operators WHERE id = ?1"}) {
        auto remove = m_db.prepare(sql);
        remove.bind(1, id).run();
    }
    tx.commit();
    return Result::Done;
}
