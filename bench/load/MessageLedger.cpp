/*
 * Keeps, under one mutex, every session the load opened and every text it sent with its fate, then
 * checks them against the conversations read back from the service. Agent threads call
 * openedSession and sent while the traffic runs; sessions and verify come afterwards. verify sorts
 * the texts into lost, duplicated, refused yet stored and stray, and sets apart the sessions that
 * could not be read.
 */
#include "MessageLedger.h"

#include <stdexcept>

namespace {

// Lists at most the first ten items, with " ..." when there are more; an empty list gives no line
// at all.
std::string list(const char* title, const std::vector<std::string>& items) {
    if (items.empty())
        return {};
    std::string text = std::string(title) + " (" + std::to_string(items.size()) + "):";
    for (size_t i = 0; i < items.size() && i < 10; ++i)
        text += " [" + items[i] + "]";
    return text + (items.size() > 10 ? " ...\n" : "\n");
}

}  // namespace

bool MessageLedger::Verdict::sound() const {
    // The counts, unknownStored included, never make a verdict unsound; only the lists do.
    return lost.empty() && duplicated.empty() && refusedStored.empty() && strays.empty() &&
           unreadable.empty();
}

std::string MessageLedger::Verdict::describe() const {
    std::string text = "acknowledged " + std::to_string(acknowledged) + ", refused " +
                       std::to_string(refused) + ", unanswered " + std::to_string(unknown) +
                       " (of which stored " + std::to_string(unknownStored) + "), stored " +
                       std::to_string(stored) + "\n";
    text += list("LOST", lost);
    text += list("DUPLICATED", duplicated);
    text += list("REFUSED BUT STORED", refusedStored);
    text += list("STRAY", strays);
    text += list("UNREADABLE SESSION", unreadable);
    return text;
}

// A proxy's 502 or 504 comes from nginx, not from the service: the instance may have stored
// the text before it died or went silent, so it says no more than no reply at all.
MessageLedger::Fate MessageLedger::fateOf(int status, bool success) {
    // Example: 200 without the success reply, or a 500, is Refused, while 502 or 0 is Unknown.
    if (status == 0 || status == 502 || status == 504)
        return Fate::Unknown;
    return status == 200 && success ? Fate::Acknowledged : Fate::Refused;
}

void MessageLedger::openedSession(const std::string& sessionId) {
    std::lock_guard guard(m_lock);
    m_sessions.push_back(sessionId);
}

void MessageLedger::sent(const std::string& sessionId, const std::string& text, Fate fate) {
    std::lock_guard guard(m_lock);
    // A text used twice would make the count meaningless: that is a fault of the load itself.
    if (!m_texts.emplace(text, Entry{sessionId, fate}).second)
        throw std::logic_error("text sent twice by the load: " + text);
}

std::vector<std::string> MessageLedger::sessions() const {
    std::lock_guard guard(m_lock);
    return m_sessions;
}

// Scans every text, so each call is one pass over the whole ledger.
size_t MessageLedger::count(Fate fate) const {
    std::lock_guard guard(m_lock);
    size_t n = 0;
    for (const auto& [text, entry] : m_texts)
        n += entry.fate == fate;
    return n;
}

MessageLedger::Verdict MessageLedger::verify(
    const std::map<std::string, std::vector<std::string>>& stored) const {
    std::lock_guard guard(m_lock);
    Verdict verdict;
    // times counts each text found in the session it was sent in; strays stay out of it but still
    // add to stored.
    std::map<std::string, int> times;
    for (const std::string& session : m_sessions) {
        const auto conversation = stored.find(session);
        if (conversation == stored.end()) {
            verdict.unreadable.push_back(session);
            continue;
        }
        for (const std::string& text : conversation->second) {
            ++verdict.stored;
            const auto entry = m_texts.find(text);
            if (entry == m_texts.end() || entry->second.sessionId != session)
                verdict.strays.push_back(session + ": " + text);
            else
                ++times[text];
        }
    }
    // Every text adds to the fate counts; those of an unreadable session are then skipped, so they
    // are never judged lost, duplicated or refused-stored.
    for (const auto& [text, entry] : m_texts) {
        verdict.acknowledged += entry.fate == Fate::Acknowledged;
        verdict.refused += entry.fate == Fate::Refused;
        verdict.unknown += entry.fate == Fate::Unknown;
        // Nothing is known of a session that could not be read: it is reported as such.
        if (!stored.count(entry.sessionId))
            continue;
        const int n = times.count(text) ? times.at(text) : 0;
        // An Unknown text stored twice is both duplicated and counted in unknownStored; an
        // Acknowledged one stored twice is duplicated but not lost.
        if (n > 1)
            verdict.duplicated.push_back(text + " x" + std::to_string(n));
        if (entry.fate == Fate::Acknowledged && n == 0)
            verdict.lost.push_back(text);
        if (entry.fate == Fate::Refused && n > 0)
            verdict.refusedStored.push_back(text);
        if (entry.fate == Fate::Unknown && n > 0)
            ++verdict.unknownStored;
    }
    return verdict;
}
