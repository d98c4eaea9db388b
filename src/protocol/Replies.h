#pragma once

#include <optional>

#include <QString>

#include "GuestRecord.h"

class XmlDocument;

// Readers of the service's replies. They know nothing of widgets: the console decides what
// to do with what they return.
namespace Replies {

// The sign-in page refuses the operator when its markup holds "Desculpe-nos" anywhere.
bool SignInRefused(const QString& markup);

// The reply's XML text from its first "<?xml" to its end; nothing when there is none.
std::optional<QString> XmlStartCut(const QString& xmlText);

// The six guest fields of a loaded guest record document; nothing when the document has no
// record element or its shape is not the record's (a field holding elements, say).
std::optional<GuestRecord> ReadGuestRecord(XmlDocument& document);

// Loads `url` into `loader`, applies the XML start cut to its text, loads the kept text into
// `target` and reads the record from it. Nothing when the load fails, the cut finds no
// "<?xml" or the record cannot be read. `loader` and `target` may be the same document.
std::optional<GuestRecord> FetchGuestRecord(XmlDocument& loader, XmlDocument& target,
                                            const QString& url);

// The text of SitSessao in a loaded session-state document; nothing when it cannot be read.
std::optional<QString> ReadSessionState(XmlDocument& document);

// Loads `url` into `document` and reads SitSessao when the text passes the XML start cut.
std::optional<QString> FetchSessionState(XmlDocument& document, const QString& url);

// A served session is over when the service reports exactly "ATENDIDO".
bool SessionEnded(const QString& sitSessao);

}  // namespace Replies
