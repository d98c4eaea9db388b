#pragma once

class SqlConnection;

// A writing transaction from construction; rolls back unless commit() was called.
class Transaction {
public:
    explicit Transaction(SqlConnection& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    SqlConnection& m_db;
    bool m_done = false;
};
