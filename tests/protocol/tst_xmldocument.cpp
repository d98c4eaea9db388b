/*
 * Tests XmlDocument with Qt Test. It parses text with LoadFromXML, reads fields through
 * DocumentElement().First().ChildNodes(name).Text(), and fetches documents over HTTP with
 * LoadFromFile from a TestHttpServer on loopback. Every failure surfaces as an XmlError, and
 * errorOf turns it into its message, so the checks compare error texts. The network cases check
 * that each load reaches the server, that neither cookies nor abandoned requests carry over to the
 * next load, that the Timeouts bounds hold, and that no queued event runs during a load. The last
 * two cases check entity declarations: no local file is read in, and nested expansion is refused.
 */
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "Requests.h"
#include "TestHttpServer.h"
#include "XmlDocument.h"

namespace {

// The record served by several cases: document element r, one record element g, and fields A (text
// "um") and an empty B. The declaration names UTF-8, which loadsAServedDocument expects to find
// again in XML().
const QByteArray Record = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><g><A>um</A><B/></g></r>";

// Answers the text of the XmlError that call throws, or an empty string when it returns normally.
// Exceptions of any other type are not caught and pass through to the test.
QString errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const XmlError& error) {
        return error.text();
    }
    return {};
}

// Status 200 unless given; the failure table passes 404 and 500.
TestHttpServer::Reply xmlReply(const QByteArray& body, int status = 200) {
    return TestHttpServer::Reply::xml(body, status);
}

}  // namespace

// Each private slot is one test case. A slot ending in _data fills the rows that its namesake then
// runs once per row.
class TestXmlDocument : public QObject {
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void childNodesCreatesAMissingElement();
    void firstOfAnEmptyElementIsNull();
    void xmlKeepsTheDeclaration();
    void nothingLoaded();
    void malformedTextRaisesAndEmptiesTheDocument();
    void loadsAServedDocument();
    void decodesByTheDeclaredEncoding();
    void everyLoadReachesTheServer();
    void noCookieTravelsToTheNextLoad();
    void loadsAfterATimeOutAreServed();
    void valuesArriveAsTyped_data();
    void valuesArriveAsTyped();
    void failedLoadsRaise_data();
    void failedLoadsRaise();
    void refusedConnectionRaises();
    void silentServerGivesUpAtTheBound();
    void defaultBoundIsTheNamedConstant();
    void oversizedReplyRaises();
    void followsARedirect();
    void processesNoWindowEventsWhileLoading();
    void externalEntityIsNotRead();
    void nestedEntityExpansionIsRefused();
};

// Each row pairs an element with the text Text() should give, or sets raises when Text() must
// throw. Only empty content or one text node passes (entities such as &amp; decode inside that
// node). A child element, text mixed with an element, text split by a comment, and a CDATA section
// all raise.
void TestXmlDocument::text_data() {
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("raises");
    QTest::newRow("single text node") << "<A>um dois</A>"
                                      << "um dois" << false;
    QTest::newRow("escaped characters") << "<A>a &amp; b &lt;c&gt;</A>"
                                        << "a & b <c>" << false;
    QTest::newRow("empty element") << "<A/>"
                                   << "" << false;
    QTest::newRow("child element") << "<A><b>x</b></A>"
                                   << "" << true;
    QTest::newRow("text and element") << "<A>x<b/></A>"
                                      << "" << true;
    QTest::newRow("text around a comment") << "<A>x<!--c-->y</A>"
                                           << "" << true;
    QTest::newRow("CDATA section") << "<A><![CDATA[x]]></A>"
                                   << "" << true;
}

void TestXmlDocument::text() {
    QFETCH(QString, element);
    QFETCH(QString, text);
    QFETCH(bool, raises);
    XmlDocument document;
    // The row's element becomes the only child of g, which is the first child of the document
    // element r, so the path below lands on it.
    document.LoadFromXML("<r><g>" + element + "</g></r>");
    XmlNode field = document.DocumentElement().First().ChildNodes("A");
    if (raises) {
        QCOMPARE(errorOf([&] { field.Text(); }),
                 QString("Element does not contain a single text node"));
    } else {
        QCOMPARE(field.Text(), text);
    }
}

void TestXmlDocument::childNodesCreatesAMissingElement() {
    XmlDocument document;
    document.LoadFromXML("<r><g><A>um</A></g></r>");
    XmlNode record = document.DocumentElement().First();
    QCOMPARE(record.ChildNodes("a").Text(), QString());  // names keep their letter case
    QCOMPARE(record.ChildNodes("A").Text(), QString("um"));
    // A second request for the same missing name reuses the element made above: the serialized
    // document holds a single <a/>, placed after A.
    record.ChildNodes("a");
    QCOMPARE(document.XML(), QString("<r><g><A>um</A><a/></g></r>"));
}

// An element with no children gives a null node from First() rather than an error, so callers test
// isNull() before descending.
void TestXmlDocument::firstOfAnEmptyElementIsNull() {
    XmlDocument document;
    document.LoadFromXML("<r/>");
    QCOMPARE(document.DocumentElement().nodeName(), QString("r"));
    QVERIFY(document.DocumentElement().First().isNull());
}

void TestXmlDocument::xmlKeepsTheDeclaration() {
    XmlDocument document;
    document.LoadFromXML("<?xml version=\"1.0\"?>\n<r>\n  <g/>\n</r>");
    // The declaration comes back with single-quoted attributes. The whitespace between elements
    // does not become the first child, because First() still finds g.
    QVERIFY2(document.XML().startsWith("<?xml version='1.0'?>"), qPrintable(document.XML()));
    QCOMPARE(document.DocumentElement().First().nodeName(), QString("g"));
    // A later load without a declaration leaves none behind, so the declaration of an earlier load
    // does not carry over.
    document.LoadFromXML("<r/>");
    QVERIFY(!document.XML().contains("<?xml"));
}

// The same state that a failed load leaves: empty, an empty serialization, and a null document
// element.
void TestXmlDocument::nothingLoaded() {
    XmlDocument document;
    QVERIFY(document.isEmpty());
    QCOMPARE(document.XML(), QString());
    QVERIFY(document.DocumentElement().isNull());
}

void TestXmlDocument::malformedTextRaisesAndEmptiesTheDocument() {
    XmlDocument document;
    document.LoadFromXML("<r><g/></r>");
    // A load that fails to parse throws and also discards the document loaded before it.
    QVERIFY(errorOf([&] { document.LoadFromXML("<r><g></r>"); }).startsWith("Malformed XML"));
    QVERIFY(document.isEmpty());
    QCOMPARE(document.XML(), QString());
}

void TestXmlDocument::loadsAServedDocument() {
    TestHttpServer server;
    // The reply is registered at the path that WaitingVisitorRecord is expected to build under the
    // base URL.
    server.setReply("/tellumo/v2/h_getguestxml.asp", xmlReply(Record));
    XmlDocument document;
    document.LoadFromFile(Requests::WaitingVisitorRecord(server.baseUrl(), "7", "s"));
    QCOMPARE(document.DocumentElement().First().ChildNodes("A").Text(), QString("um"));
    QVERIFY(document.XML().startsWith("<?xml version='1.0' encoding='UTF-8'?>"));
}

// The declared encoding decides, and survives the round trip through XML() and LoadFromXML.
void TestXmlDocument::decodesByTheDeclaredEncoding() {
    TestHttpServer server;
    server.setDefaultReply(
        xmlReply("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><g><A>Jo\xe3o</A></g></r>"));
    XmlDocument loader;
    loader.LoadFromFile(server.baseUrl() + "/x.asp");
    QCOMPARE(loader.DocumentElement().First().ChildNodes("A").Text(), QString("João"));
    XmlDocument copy;
    copy.LoadFromXML(loader.XML());
    QCOMPARE(copy.DocumentElement().First().ChildNodes("A").Text(), QString("João"));
}

void TestXmlDocument::everyLoadReachesTheServer() {
    TestHttpServer server;
    server.setDefaultReply(xmlReply(Record));
    XmlDocument document;
    const QString url = Requests::SessionState(server.baseUrl(), "S1");
    // Three loads of one URL must give three requests, so a repeat is never answered without
    // reaching the server.
    for (int i = 0; i < 3; ++i)
        document.LoadFromFile(url);
    QCOMPARE(server.requests().size(), 3);
}

// Loads share one network manager: what a reply sets must not come back with the next request.
void TestXmlDocument::noCookieTravelsToTheNextLoad() {
    TestHttpServer server;
    TestHttpServer::Reply withCookie = xmlReply(Record);
    withCookie.headers.append(
        std::pair<QByteArray, QByteArray>("Set-Cookie", "SESSAO=abc123; Path=/"));
    server.setDefaultReply(withCookie);
    XmlDocument document;
    const QString url = Requests::SessionState(server.baseUrl(), "S1");
    document.LoadFromFile(url);
    document.LoadFromFile(url);
    const QList<TestHttpServer::Request> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    // The second request must carry no cookie value, although the first reply set one.
    QCOMPARE(requests.at(1).header("Cookie"), QByteArray());
}

// A load given up on must not leave the shared loader stuck or answering with the old reply.
void TestXmlDocument::loadsAfterATimeOutAreServed() {
    TestHttpServer silent;
    silent.setDefaultReply(TestHttpServer::Reply::silence());
    TestHttpServer sound;
    sound.setDefaultReply(xmlReply(Record));
    XmlDocument document(300);
    // Two rounds: the second time-out must still come, and the load after each time-out must get
    // the answering server's reply, not a leftover of the abandoned request.
    for (int round = 0; round < 2; ++round) {
        const QString raised = errorOf([&] { document.LoadFromFile(silent.baseUrl() + "/x.asp"); });
        QVERIFY2(raised.contains("No reply within 300 ms"), qPrintable(raised));
        document.LoadFromFile(sound.baseUrl() + "/x.asp");
        QVERIFY(!document.isEmpty());
    }
    // Each round reaches the answering server exactly once.
    QCOMPARE(sound.requests().size(), 2);
}

void TestXmlDocument::valuesArriveAsTyped_data() {
    QTest::addColumn<QString>("message");
    QTest::newRow("reserved characters") << "Pedido #12 & 50% + frete?x=1";
    // This message looks like a second parameter. Unescaped, it would reach the server as an extra
    // DIRETIVA key.
    QTest::newRow("injected directive") << "tchau&DIRETIVA=FECHAR";
    QTest::newRow("line breaks") << "linha 1\r\nlinha 2\nfim";
    QTest::newRow("accented letters") << "Olá, você está aí? é í ç";
    QTest::newRow("percent escapes as text") << "%41%2B%%";
    QTest::newRow("empty") << "";
}

void TestXmlDocument::valuesArriveAsTyped() {
    QFETCH(QString, message);
    TestHttpServer server;
    server.setDefaultReply(xmlReply(Record));
    XmlDocument document;
    document.LoadFromFile(Requests::Hold(server.baseUrl(), "7", "S1", message, "MARIA"));
    QCOMPARE(server.requests().size(), 1);
    const TestHttpServer::Request request = server.requests().first();
    // The keys must be exactly these five in this order, MSG_CHAT must come back unchanged, and
    // DIRETIVA must stay ESPERA whatever the message holds.
    QCOMPARE(request.queryKeys(),
             QStringList({"ID_ZADEDU", "ID_SESSAO", "MSG_CHAT", "TALKER_CHAT", "DIRETIVA"}));
    QCOMPARE(request.queryValue("MSG_CHAT"), message);
    QCOMPARE(request.queryValue("DIRETIVA"), QString("ESPERA"));
}

void TestXmlDocument::failedLoadsRaise_data() {
    QTest::addColumn<TestHttpServer::Reply>("reply");
    QTest::addColumn<QString>("error");
    // A failing status raises with its code even when the body is a well-formed document.
    // Malformed, non-XML and empty bodies raise as parse errors.
    QTest::newRow("server error with a document") << xmlReply(Record, 500) << "HTTP status 500";
    QTest::newRow("not found") << xmlReply("", 404) << "HTTP status 404";
    QTest::newRow("malformed") << xmlReply("<?xml version=\"1.0\"?><r><g></r>") << "Malformed XML";
    QTest::newRow("not XML") << TestHttpServer::Reply::html("<html><body>oi</body>")
                             << "Malformed XML";
    QTest::newRow("empty reply") << xmlReply("") << "Malformed XML";
}

void TestXmlDocument::failedLoadsRaise() {
    QFETCH(TestHttpServer::Reply, reply);
    QFETCH(QString, error);
    TestHttpServer server;
    server.setDefaultReply(reply);
    XmlDocument document;
    // A document is loaded first, so the isEmpty() check shows that the failed load cleared it.
    document.LoadFromXML("<old/>");
    const QString raised = errorOf([&] { document.LoadFromFile(server.baseUrl() + "/x.asp"); });
    QVERIFY2(raised.contains(error), qPrintable(raised));
    QVERIFY(document.isEmpty());
}

void TestXmlDocument::refusedConnectionRaises() {
    quint16 closedPort;
    {
        TestHttpServer gone;
        closedPort = gone.port();
    }
    XmlDocument document;
    const QString raised = errorOf(
        [&] { document.LoadFromFile(QString("http://127.0.0.1:%1/x.asp").arg(closedPort)); });
    QVERIFY2(raised.startsWith("No reply from"), qPrintable(raised));
}

void TestXmlDocument::silentServerGivesUpAtTheBound() {
    TestHttpServer server;
    server.setDefaultReply(TestHttpServer::Reply::silence());
    XmlDocument document(300);
    QElapsedTimer clock;
    clock.start();
    const QString raised = errorOf([&] { document.LoadFromFile(server.baseUrl() + "/x.asp"); });
    QVERIFY2(raised.contains("No reply within 300 ms"), qPrintable(raised));
    // The bound is checked from both sides: the message names 300 ms, at least 300 ms have passed,
    // and the request was sent once with no retry.
    QVERIFY(clock.elapsed() >= 300);
    QCOMPARE(server.requests().size(), 1);
}

void TestXmlDocument::defaultBoundIsTheNamedConstant() {
    TestHttpServer server;
    TestHttpServer::Reply late = xmlReply(Record);
    // The reply comes 2 s after Timeouts::XmlLoadMs, so a default-constructed document must give
    // up first, and its message must name that constant. The case therefore takes at least
    // XmlLoadMs to run.
    late.delayMs = Timeouts::XmlLoadMs + 2000;
    server.setDefaultReply(late);
    XmlDocument document;
    const QString raised = errorOf([&] { document.LoadFromFile(server.baseUrl() + "/x.asp"); });
    QVERIFY2(raised.contains(QString("No reply within %1 ms").arg(Timeouts::XmlLoadMs)),
             qPrintable(raised));
}

void TestXmlDocument::oversizedReplyRaises() {
    TestHttpServer server;
    QByteArray body = "<?xml version=\"1.0\"?><r><g><A>";
    // The field text alone is Timeouts::XmlReplyMaxBytes bytes long, so the whole reply exceeds
    // the limit by the length of the surrounding markup.
    body += QByteArray(Timeouts::XmlReplyMaxBytes, 'x');
    body += "</A></g></r>";
    server.setDefaultReply(xmlReply(body));
    XmlDocument document;
    const QString raised = errorOf([&] { document.LoadFromFile(server.baseUrl() + "/x.asp"); });
    QVERIFY2(raised.contains("Reply larger than"), qPrintable(raised));
}

void TestXmlDocument::followsARedirect() {
    TestHttpServer server;
    TestHttpServer::Reply moved = xmlReply("", 302);
    // velho.asp answers 302 pointing to novo.asp, which serves Record. loop.asp redirects to
    // itself, so following it never ends in a document.
    moved.headers = {{"Location", "/tellumo/v2/novo.asp"}};
    server.setReply("/tellumo/v2/velho.asp", moved);
    server.setReply("/tellumo/v2/novo.asp", xmlReply(Record));
    TestHttpServer::Reply loop = xmlReply("", 302);
    loop.headers = {{"Location", "/tellumo/v2/loop.asp"}};
    server.setReply("/tellumo/v2/loop.asp", loop);

    XmlDocument document;
    document.LoadFromFile(server.baseUrl() + "/velho.asp");
    QCOMPARE(document.DocumentElement().First().ChildNodes("A").Text(), QString("um"));
    // Any error text is accepted for the loop; the case checks only that the load raises and
    // leaves the document empty.
    QVERIFY(!errorOf([&] { document.LoadFromFile(server.baseUrl() + "/loop.asp"); }).isEmpty());
    QVERIFY(document.isEmpty());
}

// A load runs while the console's timers are armed; none of them may run inside it.
void TestXmlDocument::processesNoWindowEventsWhileLoading() {
    TestHttpServer server;
    TestHttpServer::Reply late = xmlReply(Record);
    // The 200 ms delay keeps the load waiting long enough that a zero-delay timer and a queued
    // call would run if the load spun the ordinary event loop.
    late.delayMs = 200;
    server.setDefaultReply(late);
    bool timerRan = false;
    bool queuedCallRan = false;
    // Their context ends with this test, so a call still pending after a failed check never
    // writes into a later test's frame.
    QObject context;
    QTimer::singleShot(0, &context, [&] { timerRan = true; });
    QMetaObject::invokeMethod(
        &context, [&] { queuedCallRan = true; }, Qt::QueuedConnection);
    XmlDocument document;
    document.LoadFromFile(server.baseUrl() + "/x.asp");
    QVERIFY(!timerRan);
    QVERIFY(!queuedCallRan);
    // Once control is back in the event loop, both must run, so they were deferred rather than
    // lost.
    QTRY_VERIFY(timerRan && queuedCallRan);
}

void TestXmlDocument::externalEntityIsNotRead() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile secret(folder.filePath("secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("segredo-local");
    secret.close();
    // The entity points at the scratch file through a file: URL.
    const QByteArray url = QUrl::fromLocalFile(secret.fileName()).toEncoded();
    const QByteArray reply = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"" + url +
                             "\">]><r><g><A>&x;</A></g></r>";
    TestHttpServer server;
    server.setDefaultReply(xmlReply(reply));
    XmlDocument document;
    // Refusing the document would be as safe as leaving the entity unexpanded.
    errorOf([&] { document.LoadFromFile(server.baseUrl() + "/x.asp"); });
    QString field;
    // Text() may throw if an entity node is left unexpanded. Only what reaches the serialized
    // document and the field is checked.
    errorOf([&] { field = document.DocumentElement().First().ChildNodes("A").Text(); });
    QVERIFY(!document.XML().contains("segredo"));
    QVERIFY(!field.contains("segredo"));
}

void TestXmlDocument::nestedEntityExpansionIsRefused() {
    QByteArray reply = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e0 \"lol\">";
    // Ten levels, each entity holding ten references to the level below. e9 would expand to 10^9
    // copies of the three letters of e0, about 3×10^9 characters, so the load must refuse it and
    // leave the document empty.
    for (int level = 1; level <= 9; ++level) {
        reply += "<!ENTITY e" + QByteArray::number(level) + " \"" +
                 QByteArray("&e" + QByteArray::number(level - 1) + ";").repeated(10) + "\">";
    }
    reply += "]><r><g><A>&e9;</A></g></r>";
    XmlDocument document;
    QVERIFY(errorOf([&] {
                document.LoadFromXML(QString::fromLatin1(reply));
            }).startsWith("Malformed XML"));
    QVERIFY(document.isEmpty());
}

// Creates a console application object, without widgets, so timers and network replies still have
// an event loop.
QTEST_GUILESS_MAIN(TestXmlDocument)
#include "tst_xmldocument.moc"
