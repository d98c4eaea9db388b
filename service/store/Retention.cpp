/*
 * Deletes the sessions a condition selects, and their messages, in one transaction, with wiping of
 * replaced data switched on around it. The two public calls differ only in the condition and the
 * value bound to ?1.
 */
#include "Retention.h"

#include "ChatRecords.h"
#include "SqlConnection.h"
#include "Transaction.h"
#include "Utf8.h"

namespace {

// Sessions ended by an earlier version may lack their end time; their start stands for it.
std::string endedBefore() {
    // Example: ended_at 0, started_at 1000, cutoff 2000. The CASE takes 1000, which is below 2000,
    // so the session goes.
    return std::string("state = '") + SessionState::Ended +
           "' AND (CASE WHEN ended_at > 0 THEN ended_at ELSE started_at END) < ?1";
}

}  // namespace

template <typename Value>
Retention::Removed Retention::removeSessions(const std::string& condition, const Value& value) {
    m_db.wipeReplaced(true);
    Removed removed;
    {
        Transaction tx(m_db);
        // Messages go first because their subquery finds sessions by the same condition. Deleting
        // the sessions first would leave their messages behind.
        auto messages = m_db.prepare(
            "DELETE FROM messages WHERE session_id IN (SELECT id FROM sessions WHERE " + condition +
            ")");
        removed.messages = messages.bind(1, value).run();
        auto sessions = m_db.prepare("DELETE FROM sessions WHERE " + condition);
        removed.conversations = sessions.bind(1, value).run();
        tx.commit();
    }
    m_db.wipeReplaced(false);
    return removed;
}

Retention::Removed Retention::purgeEndedBefore(std::int64_t cutoff) {
    return removeSessions(endedBefore(), cutoff);
}

Retention::Removed Retention::forgetVisitor(const std::string& email) {
    return removeSessions("email_key = ?1", Utf8::caseKey(email));
}
