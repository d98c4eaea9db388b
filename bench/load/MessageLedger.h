#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

// Every text the load sent, with what the service said about it, and the sessions it opened.
// Each text is unique, so counting it in the stored conversations shows whether the service
// kept it once, lost it, or stored it twice.
class MessageLedger {
public:
    enum class Fate {
        Acknowledged,  // 200 with the success reply: must be stored exactly once
        Refused,       // a definite answer that it was not taken: must not be stored
        Unknown,       // no answer (in flight at the kill): stored at most once
    };

    struct Verdict {
        size_t acknowledged = 0;
        size_t refused = 0;
        size_t unknown = 0;
        size_t unknownStored = 0;
        size_t stored = 0;
        std::vector<std::string> lost;           // acknowledged, not stored
        std::vector<std::string> duplicated;     // stored more than once
        std::vector<std::string> refusedStored;  // refused, yet stored
        std::vector<std::string> strays;         // stored, never sent, or in another session
        std::vector<std::string> unreadable;     // sessions whose conversation could not be read

        bool sound() const;
        std::string describe() const;
    };

    // What a reply says of a text: success is whether the body carried the success reply.
    static Fate fateOf(int status, bool success);

    void openedSession(const std::string& sessionId);
    void sent(const std::string& sessionId, const std::string& text, Fate fate);

    std::vector<std::string> sessions() const;
    size_t count(Fate fate) const;

    // stored: each session's conversation as read back, or no entry when it could not be read.
    Verdict verify(const std::map<std::string, std::vector<std::string>>& stored) const;

private:
    struct Entry {
        std::string sessionId;
        Fate fate;
    };

    mutable std::mutex m_lock;
    std::vector<std::string> m_sessions;
    std::map<std::string, Entry> m_texts;
};
