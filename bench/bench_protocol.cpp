/*
 * Qt Test benchmarks of the client's request builders and of reading the guest record, run without
 * a GUI. Each slot times its QBENCHMARK body and then checks one property of the last result, so
 * the timed result is used and a wrong builder fails the run. The record slots parse GuestReply
 * once outside the loop; the last one parses it again inside.
 */
#include <QTest>

#include "Replies.h"
#include "Requests.h"
#include "XmlDocument.h"

namespace {

// Only a prefix for the built strings: no request is sent, so nothing has to listen on it.
const QString Base = QStringLiteral("http://127.0.0.1:8090/tellumo/v2");

// The email is in mixed case and the prologue ends in CRLF, which the last slot's parse and its
// check go through.
const QString GuestReply = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<GuestList><Guest>"
    "<GuestSessao>ANA SILVA</GuestSessao><EmailGuestSessao>Ana.Silva@Exemplo.COM.br"
    "</EmailGuestSessao><IPGuestSessao>10.0.0.7</IPGuestSessao><IDSessao>AB12</IDSessao>"
    "<DTISessao>05/03/2024</DTISessao><HRISessao>14:02:11</HRISessao></Guest></GuestList>");

}  // namespace

class BenchProtocol : public QObject {
    Q_OBJECT

private slots:
    void chatMessage_data();
    void chatMessage();
    void everyRequest();
    void turnAway();
    void readGuestRecord();
    void parseAndReadGuestRecord();
};

void BenchProtocol::chatMessage_data() {
    QTest::addColumn<QString>("message");
    QTest::newRow("short plain") << "Bom dia";
    QTest::newRow("short hostile") << "Pedido #12 & 50% + frete?";
    // Rows: a short plain text, one with characters that a query string must escape (#, &, %, +,
    // ?), and the accented sentence repeated 50 times.
    QTest::newRow("1000 letters with accents") << QString("Olá, você está aí? ").repeated(50);
}

void BenchProtocol::chatMessage() {
    QFETCH(QString, message);
    QString url;
    QBENCHMARK {
        url = Requests::ChatMessage(Base, "OP7", "AB12", message, "MARIA");
    }
    QVERIFY(url.contains("MSG_CHAT="));
}

// One polling cycle's worth and the actions: all fourteen builders once.
void BenchProtocol::everyRequest() {
    qsizetype total = 0;
    // Each URL's length is added so that every builder's result is used; the check only shows the
    // loop ran.
    QBENCHMARK {
        total += Requests::SignInPage(Base, "OP7", "segredo").size();
        total += Requests::SignInRecord(Base, "OP7", "segredo").size();
        total += Requests::ConversationRefresh(Base, "OP7", "AB12").size();
        total += Requests::VisitorList(Base, "OP7", "segredo").size();
        total += Requests::WaitingVisitorRecord(Base, "OP7", "segredo").size();
        total += Requests::SessionState(Base, "AB12").size();
        total += Requests::ChatMessage(Base, "OP7", "AB12", "Bom dia", "MARIA").size();
        total += Requests::Answer(Base, "OP7", "AB12", "Bem-vindo!", "MARIA", "01").size();
        total += Requests::Hold(Base, "OP7", "AB12", "Um momento", "MARIA").size();
        total +=
            Requests::CloseCurrent(Base, "OP7", "AB12", "Obrigado", "MARIA", "01", "ATUAL").size();
        total += Requests::TurnAway(Base, "OP7", "AB12", "01", "MARIA").size();
        total += Requests::CloseAll(Base, "OP7").size();
        total += Requests::HistoryPage(Base, "OP7", "ana@exemplo.com.br").size();
        total += Requests::Documentation(Base).size();
    }
    QVERIFY(total > 0);
}

void BenchProtocol::turnAway() {
    QString url;
    QBENCHMARK {
        url = Requests::TurnAway(Base, "OP7", "AB12", "01", "MARIA");
    }
    // The URL has to end with the session state it sets.
    QVERIFY(url.endsWith("SIT_SESSAO=NAOATENDIDO"));
}

// The six fields of a document already parsed.
void BenchProtocol::readGuestRecord() {
    XmlDocument document;
    document.LoadFromXML(GuestReply);
    std::optional<GuestRecord> guest;
    QBENCHMARK {
        guest = Replies::ReadGuestRecord(document);
    }
    QVERIFY(guest && guest->IDSessao == "AB12");
}

// What a polling cycle does after the load: XML text, start cut, re-parse, read.
void BenchProtocol::parseAndReadGuestRecord() {
    XmlDocument loaded;
    loaded.LoadFromXML(GuestReply);
    std::optional<GuestRecord> guest;
    // A new document each iteration, so parsing the cut text is timed along with the read.
    QBENCHMARK {
        XmlDocument document;
        document.LoadFromXML(*Replies::XmlStartCut(loaded.XML()));
        guest = Replies::ReadGuestRecord(document);
    }
    // The email in GuestReply is in mixed case, so this check passes only if the cut, parse and
    // read lower-case it.
    QVERIFY(guest && guest->EmailGuestSessao == "ana.silva@exemplo.com.br");
}

QTEST_GUILESS_MAIN(BenchProtocol)
#include "bench_protocol.moc"
