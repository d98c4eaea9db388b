/*
 * Reads the service's replies. A sign-in is refused when its markup contains a fixed marker. Text
 * is cut to start at its XML declaration. The guest record and the session state are read from the
 * first child of the document element. The fetch functions load a URL, require a declaration in
 * the loaded text, and then read from the document; any XmlError becomes nullopt, so callers get
 * either a value or nothing.
 */
#include "Replies.h"

#include "XmlDocument.h"

namespace {

// The search is case-sensitive, so only this exact spelling counts as a refusal.
const QString RefusalMarker = QStringLiteral("Desculpe-nos");
const QString XmlStart = QStringLiteral("<?xml");
const QString SessionEndedState = QStringLiteral("ATENDIDO");
const QString SessionStateElement = QStringLiteral("SitSessao");

// The record element: the first child node of the document element, of whatever name.
std::optional<XmlNode> recordElement(const XmlDocument& document) {
    const XmlNode root = document.DocumentElement();
    if (root.isNull())
        return std::nullopt;
    const XmlNode record = root.First();
    if (record.isNull())
        return std::nullopt;
    return record;
}

}  // namespace

namespace Replies {

bool SignInRefused(const QString& markup) {
    return markup.contains(RefusalMarker, Qt::CaseSensitive);
}

std::optional<QString> XmlStartCut(const QString& xmlText) {
    const qsizetype start = xmlText.indexOf(XmlStart, 0, Qt::CaseSensitive);
    if (start < 0)
        return std::nullopt;
    // Drops whatever comes before the first declaration: "abc<?xml ..." yields "<?xml ...". Text
    // without a declaration gives nullopt.
    return xmlText.mid(start);
}

// A field that holds elements, or a record node that is not an element, makes the document
// raise; such a reply is malformed, and it is safer to read it as no reply than to show part
// of it.
std::optional<GuestRecord> ReadGuestRecord(XmlDocument& document) {
    try {
        std::optional<XmlNode> record = recordElement(document);
        if (!record)
            return std::nullopt;
        GuestRecord guest;
        guest.GuestSessao = record->ChildNodes(QStringLiteral("GuestSessao")).Text();
        guest.EmailGuestSessao =
            record->ChildNodes(QStringLiteral("EmailGuestSessao")).Text().toLower();
        guest.IPGuestSessao = record->ChildNodes(QStringLiteral("IPGuestSessao")).Text();
        guest.IDSessao = record->ChildNodes(QStringLiteral("IDSessao")).Text();
        guest.DTISessao = record->ChildNodes(QStringLiteral("DTISessao")).Text();
        guest.HRISessao = record->ChildNodes(QStringLiteral("HRISessao")).Text();
        return guest;
    } catch (const XmlError&) {
        return std::nullopt;
    }
}

std::optional<GuestRecord> FetchGuestRecord(XmlDocument& loader, XmlDocument& target,
                                            const QString& url) {
    try {
        // The loader keeps the raw text. The target is parsed again from the cut text, so bytes
        // before the declaration never reach the reader.
        loader.LoadFromFile(url);
        const std::optional<QString> kept = XmlStartCut(loader.XML());
        if (!kept)
            return std::nullopt;
        target.LoadFromXML(*kept);
        return ReadGuestRecord(target);
    } catch (const XmlError&) {
        return std::nullopt;
    }
}

std::optional<QString> ReadSessionState(XmlDocument& document) {
    try {
        std::optional<XmlNode> record = recordElement(document);
        if (!record)
            return std::nullopt;
        return record->ChildNodes(SessionStateElement).Text();
    } catch (const XmlError&) {
        return std::nullopt;
    }
}

std::optional<QString> FetchSessionState(XmlDocument& document, const QString& url) {
    try {
        document.LoadFromFile(url);
        // Here the cut is only checked, not re-parsed: the state is read from the document as it
        // was loaded.
        if (!XmlStartCut(document.XML()))
            return std::nullopt;
        return ReadSessionState(document);
    } catch (const XmlError&) {
        return std::nullopt;
    }
}

bool SessionEnded(const QString& sitSessao) {
    // An exact, case-sensitive comparison; any other state, the empty one included, counts as not
    // ended.
    return sitSessao == SessionEndedState;
}

}  // namespace Replies
