// The guest-record path of the polling cycle, fed arbitrary reply text: the start cut, the
// document that receives the kept text and the reader of the six fields.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "FuzzCheck.h"
#include "Replies.h"
#include "XmlDocument.h"

namespace {

void checkRecord(const std::optional<GuestRecord>& guest) {
    if (!guest)
        return;
    if (guest->EmailGuestSessao != guest->EmailGuestSessao.toLower())
        fuzzFail("the e-mail field reads lower-cased", guest->EmailGuestSessao);
}

// A document the client wrote out and could load again must read as the same record: the
// cycle reads the loader's text back through a second document. The parser refuses some of
// its own output (a processing instruction whose name it took with U+FFFD in it): the second
// load then fails and the reply counts as no record, which is safe. The start cut is left out
// here: a "<?xml" inside a processing instruction or a comment legitimately moves it.
void checkRewrite(XmlDocument& loader) {
    const QString text = loader.XML();
    XmlDocument target;
    try {
        target.LoadFromXML(text);
    } catch (const XmlError&) {
        return;
    }
    if (Replies::ReadGuestRecord(loader) != Replies::ReadGuestRecord(target))
        fuzzFail("the rewritten document reads as the same record", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    const std::optional<QString> kept = Replies::XmlStartCut(reply);
    fuzzCheck(kept.has_value() == reply.contains(QStringLiteral("<?xml")),
              "the start cut keeps text exactly when the reply has a declaration");
    if (kept) {
        fuzzCheck(kept->startsWith(QStringLiteral("<?xml")) && reply.endsWith(*kept),
                  "the kept text is the reply's tail from its declaration");
        XmlDocument target;
        try {
            target.LoadFromXML(*kept);
            checkRecord(Replies::ReadGuestRecord(target));
        } catch (const XmlError&) {
        }
    }

    XmlDocument loader;
    try {
        loader.LoadFromXML(reply);
    } catch (const XmlError&) {
        fuzzCheck(loader.isEmpty() && loader.XML().isEmpty(), "a failed load leaves no document");
        return 0;
    }
    checkRecord(Replies::ReadGuestRecord(loader));
    checkRewrite(loader);
    return 0;
}
