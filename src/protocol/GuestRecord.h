#pragma once

#include <QString>

// The visitor the service offers next, as the guest record document names it.
struct GuestRecord {
    QString GuestSessao;       // visitor's name
    QString EmailGuestSessao;  // e-mail, lower-cased by the reader
    QString IPGuestSessao;
    QString IDSessao;   // session identifier
    QString DTISessao;  // date the call began
    QString HRISessao;  // time the call began

    bool operator==(const GuestRecord&) const = default;
};
