/*
 * Tests the reading side of the protocol: Replies functions that judge sign-in markup, cut text at
 * the XML declaration, read a guest record or a session state from an XmlDocument, and fetch those
 * over HTTP. Pure readers are checked row by row against literal strings loaded into a fresh
 * XmlDocument. Fetch functions are checked against TestHttpServer replies with varied status and
 * body, and against the request the server recorded. GuestRecord and Reply are registered as
 * metatypes so they can serve as data columns.
 */
#include <QTest>

#include "Replies.h"
#include "Requests.h"
#include "TestHttpServer.h"
#include "XmlDocument.h"

// QTest::addColumn and QFETCH need these types registered with the meta-type system.
Q_DECLARE_METATYPE(GuestRecord)
Q_DECLARE_METATYPE(TestHttpServer::Reply)

namespace {

// Rows that leave this prefix off check that readers refuse a reply without a declaration.
const QString Declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

QString record(const QString& fields) {
    // e.g. record("<IDSessao>1</IDSessao>") gives the declaration followed by
    // "<GuestList><Guest><IDSessao>1</IDSessao></Guest></GuestList>".
    return Declaration + "<GuestList><Guest>" + fields + "</Guest></GuestList>";
}

// The e-mail is in mixed case so the lower-casing done by the reader shows up against ana().
const QString FullFields = QStringLiteral(
    "<GuestSessao>ANA SILVA</GuestSessao><EmailGuestSessao>Ana.Silva@Exemplo.COM.br"
    "</EmailGuestSessao><IPGuestSessao>10.0.0.7</IPGuestSessao><IDSessao>ab12</IDSessao>"
    "<DTISessao>05/03/2024</DTISessao><HRISessao>14:02:11</HRISessao>");

GuestRecord ana() {
    // Holds the values of FullFields in the order of its elements, with the e-mail lower-cased.
    return {"ANA SILVA", "ana.silva@exemplo.com.br", "10.0.0.7", "ab12", "05/03/2024", "14:02:11"};
}

}  // namespace

class TestReplies : public QObject {
    Q_OBJECT

private slots:
    void signInVerdict_data();
    void signInVerdict();
    void xmlStartCut_data();
    void xmlStartCut();
    void guestRecord_data();
    void guestRecord();
    void sessionState_data();
    void sessionState();
    void sessionEnded_data();
    void sessionEnded();
    void fetchGuestRecord_data();
    void fetchGuestRecord();
    void fetchGuestRecordIntoAnotherDocument();
    void fetchSessionState_data();
    void fetchSessionState();
};

void TestReplies::signInVerdict_data() {
    QTest::addColumn<QString>("markup");
    QTest::addColumn<bool>("refused");
    // The marker is matched anywhere in the raw markup, inside attributes and comments too, but
    // only in its exact letter case.
    QTest::newRow("marker in text")
        << "<html><body>Desculpe-nos, senha errada</body></html>" << true;
    QTest::newRow("marker inside a tag") << "<div title=\"Desculpe-nos\"></div>" << true;
    QTest::newRow("marker in a comment") << "<!-- Desculpe-nos -->" << true;
    QTest::newRow("other letter case") << "<p>desculpe-nos</p><p>DESCULPE-NOS</p>" << false;
    QTest::newRow("welcome page") << "<html><body>Bem-vindo</body></html>" << false;
    QTest::newRow("empty markup") << "" << false;
}

void TestReplies::signInVerdict() {
    QFETCH(QString, markup);
    QFETCH(bool, refused);
    QCOMPARE(Replies::SignInRefused(markup), refused);
}

void TestReplies::xmlStartCut_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("kept");
    // The cut keeps everything from the first "<?xml" on, e.g. "x<?xml a?><?xml b?>" keeps "<?xml
    // a?><?xml b?>"; the match is case-sensitive, so "<?XML" is not found, and nothing found gives
    // no value.
    QTest::newRow("at the start") << "<?xml version='1.0'?><a/>" << true
                                  << "<?xml version='1.0'?><a/>";
    QTest::newRow("after junk") << "garbage\r\n<?xml version='1.0'?><a/>" << true
                                << "<?xml version='1.0'?><a/>";
    QTest::newRow("first of two") << "x<?xml a?><?xml b?>" << true << "<?xml a?><?xml b?>";
    QTest::newRow("no declaration") << "<a><b>1</b></a>" << false << "";
    QTest::newRow("upper-case declaration") << "<?XML version='1.0'?><a/>" << false << "";
    QTest::newRow("empty") << "" << false << "";
}

void TestReplies::xmlStartCut() {
    QFETCH(QString, text);
    QFETCH(bool, found);
    QFETCH(QString, kept);
    const std::optional<QString> cut = Replies::XmlStartCut(text);
    QCOMPARE(cut.has_value(), found);
    if (found)
        QCOMPARE(*cut, kept);
}

void TestReplies::guestRecord_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("read");
    QTest::addColumn<GuestRecord>("expected");

    // Fields are picked by exact element name in any order within the first record; a missing one
    // reads as empty; nesting depth and indentation do not matter; the e-mail is lower-cased,
    // accented letters included.
    QTest::newRow("well-formed record, e-mail lower-cased") << record(FullFields) << true << ana();
    QTest::newRow("elements in another order")
        << record(
               "<HRISessao>14:02:11</HRISessao><IDSessao>ab12</IDSessao>"
               "<DTISessao>05/03/2024</DTISessao><IPGuestSessao>10.0.0.7</IPGuestSessao>"
               "<EmailGuestSessao>ANA.SILVA@EXEMPLO.COM.BR</EmailGuestSessao>"
               "<GuestSessao>ANA SILVA</GuestSessao>")
        << true << ana();
    QTest::newRow("missing element reads as empty")
        << record("<GuestSessao>ANA SILVA</GuestSessao><IDSessao>ab12</IDSessao>") << true
        << GuestRecord{"ANA SILVA", "", "", "ab12", "", ""};
    QTest::newRow("empty name with a session")
        << record(
               "<GuestSessao/><EmailGuestSessao></EmailGuestSessao><IPGuestSessao/>"
               "<IDSessao>77</IDSessao><DTISessao/><HRISessao/>")
        << true << GuestRecord{"", "", "", "77", "", ""};
    QTest::newRow("names compared with their letter case")
        << record("<guestsessao>X</guestsessao><GuestSessao>Y</GuestSessao>") << true
        << GuestRecord{"Y", "", "", "", "", ""};
    QTest::newRow("indented record")
        << Declaration + "\n<r>\n  <g>\n    <GuestSessao>Zé</GuestSessao>\n  </g>\n</r>\n"
        << true << GuestRecord{"Zé", "", "", "", "", ""};
    QTest::newRow("accented letters kept")
        << record("<GuestSessao>JOÃO</GuestSessao><EmailGuestSessao>JOÃO@Á.BR</EmailGuestSessao>")
        << true << GuestRecord{"JOÃO", "joão@á.br", "", "", "", ""};
    QTest::newRow("only the first record counts")
        << Declaration + "<r><g><IDSessao>1</IDSessao></g><g><IDSessao>2</IDSessao></g></r>" << true
        << GuestRecord{"", "", "", "1", "", ""};
    // A field holding an element is a reply of another shape: no reply, not a partial record.
    QTest::newRow("field holding an element")
        << record("<GuestSessao><b>ANA</b></GuestSessao><IDSessao>ab12</IDSessao>") << false
        << GuestRecord{};
    QTest::newRow("field holding text and an element")
        << record("<IDSessao>ab<b/>12</IDSessao>") << false << GuestRecord{};
    QTest::newRow("field holding a CDATA section")
        << record("<GuestSessao><![CDATA[ANA]]></GuestSessao>") << false << GuestRecord{};
    QTest::newRow("empty document element")
        << Declaration + "<GuestList/>" << false << GuestRecord{};
    QTest::newRow("document element holding text only")
        << Declaration + "<GuestList>nada</GuestList>" << false << GuestRecord{};
    // A comment ahead of the first record is enough to make the read fail.
    QTest::newRow("comment before the record")
        << Declaration + "<r><!-- x --><g><IDSessao>1</IDSessao></g></r>" << false << GuestRecord{};
}

void TestReplies::guestRecord() {
    QFETCH(QString, xml);
    QFETCH(bool, read);
    QFETCH(GuestRecord, expected);
    XmlDocument document;
    // The load result is not checked; the reader itself must judge whatever document the load
    // produced.
    document.LoadFromXML(xml);
    const std::optional<GuestRecord> guest = Replies::ReadGuestRecord(document);
    QCOMPARE(guest.has_value(), read);
    if (read)
        QCOMPARE(*guest, expected);
}

void TestReplies::sessionState_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("state");
    // Same reading rules as the guest record: a missing field reads as empty, no record or a field
    // holding an element gives no value.
    QTest::newRow("served") << Declaration + "<s><r><SitSessao>ATENDIDO</SitSessao></r></s>" << true
                            << "ATENDIDO";
    QTest::newRow("among other fields")
        << Declaration + "<s><r><IDSessao>1</IDSessao><SitSessao>ESPERA</SitSessao></r></s>" << true
        << "ESPERA";
    QTest::newRow("missing reads as empty") << Declaration + "<s><r><X>1</X></r></s>" << true << "";
    QTest::newRow("no record") << Declaration + "<s/>" << false << "";
    QTest::newRow("holding an element")
        << Declaration + "<s><r><SitSessao><b/></SitSessao></r></s>" << false << "";
}

void TestReplies::sessionState() {
    QFETCH(QString, xml);
    QFETCH(bool, read);
    QFETCH(QString, state);
    XmlDocument document;
    document.LoadFromXML(xml);
    const std::optional<QString> sitSessao = Replies::ReadSessionState(document);
    QCOMPARE(sitSessao.has_value(), read);
    if (read)
        QCOMPARE(*sitSessao, state);
}

void TestReplies::sessionEnded_data() {
    QTest::addColumn<QString>("sitSessao");
    QTest::addColumn<bool>("ended");
    // Only the exact upper-case word counts as ended; case, trailing blanks or a similar word do
    // not.
    QTest::newRow("ATENDIDO") << "ATENDIDO" << true;
    QTest::newRow("lower case") << "atendido" << false;
    QTest::newRow("trailing blank") << "ATENDIDO " << false;
    QTest::newRow("other state") << "ATENDENDO" << false;
    QTest::newRow("empty") << "" << false;
}

void TestReplies::sessionEnded() {
    QFETCH(QString, sitSessao);
    QFETCH(bool, ended);
    QCOMPARE(Replies::SessionEnded(sitSessao), ended);
}

void TestReplies::fetchGuestRecord_data() {
    QTest::addColumn<TestHttpServer::Reply>("reply");
    QTest::addColumn<bool>("read");

    // Fetching is stricter than the reader: the declaration must open the body, a CR LF before it
    // is refused, and an error status rejects even a well-formed record.
    QTest::newRow("record") << TestHttpServer::Reply::xml(record(FullFields).toUtf8()) << true;
    QTest::newRow("blank line before the declaration: not well-formed")
        << TestHttpServer::Reply::xml("\r\n" + record(FullFields).toUtf8()) << false;
    QTest::newRow("well-formed without declaration")
        << TestHttpServer::Reply::xml("<GuestList><Guest>" + FullFields.toUtf8() +
                                      "</Guest></GuestList>")
        << false;
    QTest::newRow("malformed") << TestHttpServer::Reply::xml(Declaration.toUtf8() + "<a><b></a>")
                               << false;
    QTest::newRow("server error") << TestHttpServer::Reply::xml(record(FullFields).toUtf8(), 500)
                                  << false;
    QTest::newRow("field holding an element")
        << TestHttpServer::Reply::xml(record("<IDSessao><x/></IDSessao>").toUtf8()) << false;
}

void TestReplies::fetchGuestRecord() {
    QFETCH(TestHttpServer::Reply, reply);
    QFETCH(bool, read);
    TestHttpServer server;
    server.setDefaultReply(reply);
    XmlDocument document;
    const std::optional<GuestRecord> guest = Replies::FetchGuestRecord(
        document, document, Requests::WaitingVisitorRecord(server.baseUrl(), "7", "s"));
    // Exactly one request for every row, including the failing ones: a bad reply is not fetched
    // again.
    QCOMPARE(server.requestsTo("/tellumo/v2/h_getguestxml.asp").size(), 1);
    QCOMPARE(guest.has_value(), read);
    if (read)
        QCOMPARE(*guest, ana());
}

void TestReplies::fetchGuestRecordIntoAnotherDocument() {
    TestHttpServer server;
    server.setDefaultReply(TestHttpServer::Reply::xml(record(FullFields).toUtf8()));
    XmlDocument signInRecord;
    XmlDocument guestDocument;
    // With two distinct documents, the reply ends up in the second, as the check on
    // guestDocument.XML() shows.
    const std::optional<GuestRecord> guest = Replies::FetchGuestRecord(
        signInRecord, guestDocument, Requests::SignInRecord(server.baseUrl(), "7", "s"));
    QVERIFY(guest.has_value());
    QCOMPARE(*guest, ana());
    QVERIFY(guestDocument.XML().contains("ANA SILVA"));
}

void TestReplies::fetchSessionState_data() {
    QTest::addColumn<TestHttpServer::Reply>("reply");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("state");
    const QByteArray served = "<s><r><SitSessao>ATENDIDO</SitSessao></r></s>";
    QTest::newRow("served") << TestHttpServer::Reply::xml(Declaration.toUtf8() + served) << true
                            << "ATENDIDO";
    QTest::newRow("no declaration") << TestHttpServer::Reply::xml(served) << false << "";
    QTest::newRow("not found") << TestHttpServer::Reply::xml(Declaration.toUtf8() + served, 404)
                               << false << "";
    QTest::newRow("malformed") << TestHttpServer::Reply::xml(Declaration.toUtf8() + "<s>") << false
                               << "";
}

void TestReplies::fetchSessionState() {
    QFETCH(TestHttpServer::Reply, reply);
    QFETCH(bool, read);
    QFETCH(QString, state);
    TestHttpServer server;
    server.setDefaultReply(reply);
    XmlDocument document;
    const std::optional<QString> sitSessao =
        Replies::FetchSessionState(document, Requests::SessionState(server.baseUrl(), "AB12"));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().queryValue("ID_SESSAO"), QString("AB12"));
    QCOMPARE(sitSessao.has_value(), read);
    if (read)
        QCOMPARE(*sitSessao, state);
}

// QTEST_GUILESS_MAIN creates only a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestReplies)
#include "tst_replies.moc"
