#pragma once

#include <chrono>

// The shape of one load run: how many operators and visitors, at what pace, for how long.
struct LoadSettings {
    int operators = 50;
    int visitors = 500;
    // Traffic runs this long; the service is killed while it still flows.
    std::chrono::milliseconds duration{60000};
    // The first part of the traffic is left out of the figures: the sign-ins' password hashing
    // and every visitor entering at once are a start-up burst, not the steady load.
    std::chrono::milliseconds warmUp{0};
    std::chrono::milliseconds operatorTick{1000};
    std::chrono::milliseconds visitorMessageEvery{4000};
    std::chrono::milliseconds visitorPollEvery{2000};
    // A visitor leaves after this many messages and comes back as a new visitor.
    int messagesPerVisit = 10;
    // An operator closes a session after sending this many messages in it.
    int operatorMessagesPerSession = 3;
    // Sessions an operator serves at once before leaving new visitors to the others.
    int sessionsPerOperator = 12;
    // Kept-alive connections, as browsers and the console use; off opens one per request.
    bool keepAlive = true;
};
