#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ChatRecords.h"

// One page of a visitor's history, with what the page needs to link to its neighbours.
struct HistoryPage {
    std::string operatorId;
    std::string email;
    std::int64_t number = 1;  // from 1
    std::vector<HistoryEntry> entries;
    // The first conversation of the page began on the page before.
    bool continuesEarlier = false;
    bool hasNext = false;
};

// The HTML pages and XML documents of the operator's requests. Every text
// that came from a visitor or an operator is escaped here.
class OperatorPages {
public:
    static std::string page(const std::string& title, const std::string& body);
    static std::string notice(const std::string& title, const std::string& text);

    static std::string loginWelcome(const OperatorRecord& op);
    // throttled: refused unseen after too many failures (SignInThrottle).
    static std::string loginRefused(bool throttled);
    static std::string refusalText(bool throttled);

    // An empty record when no session is given.
    static std::string guestRecord(const std::optional<SessionRecord>& session);
    static std::string sessionState(const std::optional<SessionRecord>& session);

    // One block per visitor, for a view as narrow as the console's, and a line with how many
    // more wait than the queue's head holds.
    static std::string guestList(const WaitingQueue& queue);
    // The end of the conversation, newest message at the bottom and scrolled
    // to it, with a note of the earlier messages left out; a banner on top
    // when one is given.
    static std::string conversation(const SessionRecord& session, const RecentMessages& recent,
                                    const std::string& banner = std::string());
    static std::string history(const HistoryPage& history);

    static std::string stateLabel(const SessionRecord& session);
    static std::string outcomeText(Outcome outcome);

private:
    static std::string messageList(const std::vector<MessageRecord>& messages);
    static std::string historyLink(const HistoryPage& history, std::int64_t number,
                                   const char* label);
};
