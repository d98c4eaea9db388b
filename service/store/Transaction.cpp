#include "Transaction.h"

#include "SqlConnection.h"

Transaction::Transaction(SqlConnection& db) : m_db(db) {
    m_db.begin();
}

Transaction::~Transaction() {
    if (!m_done) {
        try {
            m_db.exec("ROLLBACK");
        } catch (...) {
            // Nothing more can be done for a transaction that is already gone.
        }
    }
}

void Transaction::commit() {
    m_db.exec("COMMIT");
    m_done = true;
}
