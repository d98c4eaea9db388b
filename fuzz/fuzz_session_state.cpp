// The session-state path of the polling cycle, fed arbitrary reply text.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "FuzzCheck.h"
#include "Replies.h"
#include "XmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    XmlDocument document;
    try {
        document.LoadFromXML(reply);
    } catch (const XmlError&) {
        fuzzCheck(document.isEmpty(), "a failed load leaves no document");
        return 0;
    }
    if (!Replies::XmlStartCut(document.XML()))
        return 0;
    const std::optional<QString> state = Replies::ReadSessionState(document);
    if (!state)
        return 0;
    if (Replies::SessionEnded(*state) != (*state == QStringLiteral("ATENDIDO")))
        fuzzFail("only the exact state ends a served session", *state);
    // Reading the same document twice gives the same answer: the reader's own additions
    // (a missing field appended empty) must not change it.
    if (Replies::ReadSessionState(document) != state)
        fuzzFail("a second reading agrees", *state);
    return 0;
}
