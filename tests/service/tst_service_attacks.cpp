#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

#include <memory>

#include "ServiceCalls.h"
#include "ServiceProcess.h"
#include "TestStore.h"

namespace {

// What the row finds in the service before its request. The subject is the visitor the attack
// is about; a bystander always enters after it, so every row can tell whether the subject
// holds the waiting queue.
enum class Setup {
    WaitingVisitor,
    ServedVisitor,
    // Waiting, with nothing asked by the visitor for ten minutes.
    AbandonedVisitor,
    // Waiting, with code points XML forbids already in the database (written before the entry
    // check existed, or by hand).
    ForbiddenTextStored,
    // Served, with 120 messages from the visitor (stored over hours: the service takes no more
    // than 20 a minute).
    FloodedConversation,
    // Waiting, from an address of its own (loopback is not limited), with 20 messages written
    // through the service within the last minute.
    VisitorAtTheMessageLimit,
    // Served, and the messages table is gone: every use of it fails inside SQLite.
    BrokenDatabase,
};

enum class QueueHead { Subject, Bystander };

// Who sends an operator's request in the binding rows: operator 7 ("Ana") serves the subject
// when it is served.
enum class Caller {
    SignedInAs7,
    SignedInAs8,
    NoCookie,
    // A cookie of the right shape that no sign-in gave.
    ForgedCookie,
    // Operator 7's cookie, after add-operator gave 7 a new password, or the same one again.
    CookieOfOldPassword,
    CookieOfSamePassword,
};

const QByteArray Operator = "ID_ZADEDU=7&PASS_ZADEDU=segredo";

QByteArray repeated(char c, int count) {
    return QByteArray(count, c);
}

// Valid UTF-8 holding only code points XML 1.0 allows.
bool xmlSafe(const QByteArray& body) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        if (c == 0xFFFE || c == 0xFFFF)
            return false;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (QChar::isSurrogate(c))
            return false;
    }
    return true;
}

QString sessionOf(const ServiceAnswer& entry) {
    return QJsonDocument::fromJson(entry.body).object().value("sessao").toString();
}

}  // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(QueueHead)
Q_DECLARE_METATYPE(Caller)

// The attacks an open-web visitor or a broken store can bring to the service, against the real
// process: each row is a request with the answer it must get and what must not be stored. After
// every row the guest record must still be well-formed and name the visitor who should be
// first in the queue.
class tst_ServiceAttacks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void attack_data();
    void attack();
    void visitorWhoPollsKeepsItsPlace();
    void operatorRequestNeedsItsSignIn_data();
    void operatorRequestNeedsItsSignIn();
    void signInCookieIsStrict();
    void waitingVisitorsPerAddressAreCapped();

private:
    QString prepare(Setup setup);
    void ageSessions(int seconds);
    void storeForbiddenText(const QString& sessionId);
    void storeVisitorMessages(const QString& sessionId, int count);
    // A visitor's entry from the address a proxy names; the reply's session ID, or nothing.
    ServiceAnswer enterFrom(const QString& address, const QString& name);
    int storedCount(const QString& marker);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_database;
    std::unique_ptr<ServiceProcess> m_service;
    std::unique_ptr<ServiceCalls> m_calls;
};

void tst_ServiceAttacks::initTestCase() {
    TELLUMO_REQUIRE_TEST_STORE();
}

void tst_ServiceAttacks::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_database = TestStore::freshDatabase(*m_dir, "chat.db");
    QVERIFY(!m_database.isEmpty());
    m_service = std::make_unique<ServiceProcess>(m_database, m_dir->filePath("service.log"));
    // Behind the proxy, so a row can come from an address of its own; the others come from
    // loopback.
    QVERIFY2(m_service->start(ServiceProcess::defaultOperators(), {"--behind-proxy"}),
             qPrintable(m_service->log()));
    m_calls = std::make_unique<ServiceCalls>(m_service->port());
    QVERIFY(m_calls->signIn("7", "segredo"));
}

void tst_ServiceAttacks::cleanup() {
    m_calls.reset();
    if (m_service)
        QCOMPARE(m_service->terminate(), 0);
    m_service.reset();
    m_dir.reset();
}

// Moves every time of every session back, as if that much time had passed with nothing done.
void tst_ServiceAttacks::ageSessions(int seconds) {
    const auto db = TestStore::open(m_database);
    for (const QString& column : TestStore::columns(*db, "sessions")) {
        if (!column.endsWith("_at"))
            continue;
        auto age = db->prepare(
            QString("UPDATE sessions SET %1 = %1 - ?1 WHERE %1 > 0").arg(column).toStdString());
        age.bind(1, std::int64_t{seconds}).run();
    }
}

// U+FFFF, U+0001, U+FFFE, U+001B and, in SQLite, a lone surrogate (bytes ED A0 80):
// PostgreSQL refuses to hold one at all.
void tst_ServiceAttacks::storeForbiddenText(const QString& sessionId) {
    const auto db = TestStore::open(m_database);
    const QString chr = TestStore::postgres() ? "chr" : "char";
    const QString surrogate = TestStore::postgres() ? "" : " || char(55296)";
    auto name = db->prepare(
        QString("UPDATE sessions SET visitor_name = 'Rita' || %1(65535) || %1(1) WHERE id = ?1")
            .arg(chr)
            .toStdString());
    name.bind(1, sessionId.toStdString()).run();
    auto message =
        db->prepare(QString("INSERT INTO messages(session_id, author, talker, kind, body, sent_at) "
                            "VALUES (?1, 'INTERNAUTA', 'Rita' || %1(65534), 'MENSAGEM', "
                            "'antes' || %1(65534) || %1(27)%2 || 'depois', ?2)")
                        .arg(chr, surrogate)
                        .toStdString());
    message.bind(1, sessionId.toStdString());
    message.bind(2, static_cast<std::int64_t>(QDateTime::currentSecsSinceEpoch())).run();
}

void tst_ServiceAttacks::storeVisitorMessages(const QString& sessionId, int count) {
    const auto db = TestStore::open(m_database);
    for (int n = 1; n <= count; ++n) {
        auto message = db->prepare(
            "INSERT INTO messages(session_id, author, talker, kind, body, sent_at) "
            "VALUES (?1, 'INTERNAUTA', 'Rita', 'MENSAGEM', ?2, ?3)");
        message.bind(1, sessionId.toStdString());
        message.bind(2, QString("mensagem %1").arg(n).toStdString());
        message.bind(3, static_cast<std::int64_t>(QDateTime::currentSecsSinceEpoch() - 3600)).run();
    }
}

int tst_ServiceAttacks::storedCount(const QString& marker) {
    const auto db = TestStore::open(m_database);
    auto count = db->prepare(
        "SELECT (SELECT count(*) FROM sessions WHERE " + TestStore::contains("visitor_name") +
        " OR " + TestStore::contains("email") + ") + (SELECT count(*) FROM messages WHERE " +
        TestStore::contains("body") + " OR " + TestStore::contains("talker") + ")");
    count.bind(1, marker.toStdString());
    return count.step() ? static_cast<int>(count.integer(0)) : -1;
}

ServiceAnswer tst_ServiceAttacks::enterFrom(const QString& address, const QString& name) {
    httplib::Client client("127.0.0.1", m_service->port());
    const httplib::Headers headers{{"X-Real-IP", address.toStdString()}};
    const std::string body = "NOME=" + name.toStdString() + "&EMAIL=a%40x.com";
    const auto result = client.Post("/tellumo/visitante/entrar", headers, body,
                                    "application/x-www-form-urlencoded");
    ServiceAnswer answer;
    if (result) {
        answer.status = result->status;
        answer.body = QByteArray::fromStdString(result->body);
    }
    return answer;
}

QString tst_ServiceAttacks::prepare(Setup setup) {
    const QString id = setup == Setup::VisitorAtTheMessageLimit
                           ? sessionOf(enterFrom("198.51.100.20", "Rita"))
                           : m_calls->enter("Rita", "rita@x.com");
    const auto answer = [&] {
        return m_calls
            ->page("h_putmsg.asp", {{"ID_ZADEDU", "7"},
                                    {"ID_SESSAO", id},
                                    {"MSG_CHAT", "Olá"},
                                    {"TALKER_CHAT", "ANA"},
                                    {"ESTACAO_SESSAO", "01"},
                                    {"DIRETIVA", "ATENDER"}})
            .status;
    };
    switch (setup) {
        case Setup::WaitingVisitor:
            break;
        case Setup::ServedVisitor:
            if (answer() != 200)
                return {};
            break;
        case Setup::AbandonedVisitor:
            ageSessions(600);
            break;
        case Setup::ForbiddenTextStored:
            storeForbiddenText(id);
            break;
        case Setup::FloodedConversation:
            if (answer() != 200)
                return {};
            storeVisitorMessages(id, 120);
            break;
        case Setup::VisitorAtTheMessageLimit:
            for (int n = 1; n <= 20; ++n) {
                if (m_calls->say(id, QString("mensagem %1").arg(n)).status != 200)
                    return {};
            }
            break;
        case Setup::BrokenDatabase:
            if (answer() != 200)
                return {};
            TestStore::open(m_database)->exec("DROP TABLE messages");
            break;
    }
    return id;
}

void tst_ServiceAttacks::attack_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("target");  // a POST when there is a body; {ID}: the subject
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answerMatches");  // a regular expression
    QTest::addColumn<QString>("answerLacks");    // empty: nothing
    QTest::addColumn<QString>("notStored");      // empty: nothing to look for
    QTest::addColumn<QueueHead>("queueHead");
    QTest::addColumn<QString>("errorLogged");  // on the service's standard error

    const QByteArray enter = "/tellumo/visitante/entrar";
    const QByteArray say = "/tellumo/visitante/mensagem";
    const QByteArray put = "/tellumo/v2/h_putmsg.asp?ID_ZADEDU=7&ID_SESSAO={ID}&TALKER_CHAT=ANA";
    const QString refusedCharacter = "^\\{\"erro\":\"[^\"]*caractere";
    const QString refusedCharacterPage = "Pedido inválido: [^<]*caractere";

    // Code points XML 1.0 forbids, at entry.
    QTest::newRow("U+FFFF in the visitor's name")
        << Setup::WaitingVisitor << enter << QByteArray("NOME=Ataque%EF%BF%BF&EMAIL=a@x.com") << 400
        << refusedCharacter << ""
        << "Ataque" << QueueHead::Subject << "";
    QTest::newRow("U+FFFE in the visitor's e-mail")
        << Setup::WaitingVisitor << enter << QByteArray("NOME=Ana&EMAIL=Ataque%EF%BF%BE@x.com")
        << 400 << refusedCharacter << ""
        << "Ataque" << QueueHead::Subject << "";
    QTest::newRow("U+FFFE in the visitor's message")
        << Setup::WaitingVisitor << say << QByteArray("ID_SESSAO={ID}&MSG=Ataque%EF%BF%BE") << 400
        << refusedCharacter << ""
        << "Ataque" << QueueHead::Subject << "";
    QTest::newRow("U+FFFF in the operator's message")
        << Setup::ServedVisitor << put + "&MSG_CHAT=Ataque%EF%BF%BF" << QByteArray() << 400
        << refusedCharacterPage << ""
        << "Ataque" << QueueHead::Bystander << "";
    QTest::newRow("U+FFFE in the operator's name")
        << Setup::ServedVisitor
        << QByteArray(put).replace("ANA", "ANA%EF%BF%BE") + "&MSG_CHAT=Ataque" << QByteArray()
        << 400 << refusedCharacterPage << ""
        << "Ataque" << QueueHead::Bystander << "";
    // A NUL would cut a text short on its way into PostgreSQL, where nothing could store it.
    QTest::newRow("NUL in the visitor's name")
        << Setup::WaitingVisitor << enter << QByteArray("NOME=Ataque%00Oculto&EMAIL=a@x.com")
        << 400 << refusedCharacter << ""
        << "Ataque" << QueueHead::Subject << "";
    QTest::newRow("NUL in the visitor's message")
        << Setup::WaitingVisitor << say << QByteArray("ID_SESSAO={ID}&MSG=Ataque%00Oculto") << 400
        << refusedCharacter << ""
        << "Ataque" << QueueHead::Subject << "";
    QTest::newRow("NUL in the operator's message")
        << Setup::ServedVisitor << put + "&MSG_CHAT=Ataque%00Oculto" << QByteArray() << 400
        << refusedCharacterPage << ""
        << "Ataque" << QueueHead::Bystander << "";
    QTest::newRow("U+FFFF in the welcome of an answer")
        << Setup::WaitingVisitor << put + "&MSG_CHAT=Ataque%EF%BF%BF&DIRETIVA=ATENDER"
        << QByteArray() << 400 << refusedCharacterPage << ""
        << "Ataque" << QueueHead::Subject << "";

    // The same code points already stored never reach a reply.
    QTest::newRow("stored forbidden text: waiting-visitor record")
        << Setup::ForbiddenTextStored << "/tellumo/v2/h_getguestxml.asp?" + Operator << QByteArray()
        << 200 << "<GuestSessao>Rita"
        << ""
        << "" << QueueHead::Subject << "";
    QTest::newRow("stored forbidden text: visitor list")
        << Setup::ForbiddenTextStored << "/tellumo/v2/h_getguest.asp?" + Operator << QByteArray()
        << 200 << "Rita"
        << ""
        << "" << QueueHead::Subject << "";
    QTest::newRow("stored forbidden text: conversation page")
        << Setup::ForbiddenTextStored
        << QByteArray("/tellumo/v2/h_getmsg.asp?ID_ZADEDU=7&ID_SESSAO={ID}") << QByteArray() << 200
        << "antes.*depois"
        << ""
        << "" << QueueHead::Subject << "";
    QTest::newRow("stored forbidden text: history page")
        << Setup::ForbiddenTextStored
        << QByteArray("/tellumo/adm/conversas_hist.asp?ID=7&EMAILGUEST_SESSAO=rita@x.com")
        << QByteArray() << 200 << "antes.*depois"
        << ""
        << "" << QueueHead::Subject << "";

    // A visitor who has gone does not hold the queue.
    QTest::newRow("abandoned waiting visitor: visitor list")
        << Setup::AbandonedVisitor << "/tellumo/v2/h_getguest.asp?" + Operator << QByteArray()
        << 200 << "Caio"
        << "Rita"
        << "" << QueueHead::Bystander << "";
    QTest::newRow("abandoned waiting visitor: its own late poll")
        << Setup::AbandonedVisitor << QByteArray("/tellumo/visitante/conversa?ID_SESSAO={ID}")
        << QByteArray() << 200 << "\"estado\":\"ENCERRADO\",\"motivo\":\"EXPIRADO\""
        << ""
        << "" << QueueHead::Bystander << "";
    QTest::newRow("abandoned waiting visitor: an operator answers it")
        << Setup::AbandonedVisitor << put + "&MSG_CHAT=Ataque&DIRETIVA=ATENDER" << QByteArray()
        << 409 << "encerrada"
        << ""
        << "Ataque" << QueueHead::Bystander << "";

    // Session IDs: at least 96 bits from 34 symbols is 19 characters; the service gives 20.
    QTest::newRow("session ID too short to resist guessing")
        << Setup::WaitingVisitor << enter << QByteArray("NOME=Ana&EMAIL=ana@x.com") << 200
        << "^\\{\"sessao\":\"[0-9A-HJ-NP-Z]{20}\""
        << ""
        << "" << QueueHead::Subject << "";

    // Volume.
    QTest::newRow("100 KB message with its Content-Length")
        << Setup::WaitingVisitor << say << "ID_SESSAO={ID}&MSG=Ataque" + repeated('a', 100 * 1024)
        << 413 << "^\\{\"erro\":\"[^\"]*grande demais"
        << ""
        << "Ataque" << QueueHead::Subject << "";
    QTest::newRow("100 KB body after an entry in the query string")
        << Setup::WaitingVisitor << enter + "?NOME=Ataque&EMAIL=ataque@x.com"
        << "X=" + repeated('x', 100 * 1024) << 413 << "^\\{\"erro\":\"[^\"]*grande demais"
        << ""
        << "Ataque" << QueueHead::Subject << "";
    QTest::newRow("visitor's message over 4,000 characters")
        << Setup::WaitingVisitor << say << "ID_SESSAO={ID}&MSG=Ataque" + repeated('a', 4000) << 400
        << "^\\{\"erro\":\"[^\"]*longa demais"
        << ""
        << "Ataque" << QueueHead::Subject << "";
    QTest::newRow("operator's message over 4,000 characters")
        << Setup::ServedVisitor << put + "&MSG_CHAT=Ataque" + repeated('a', 4000) << QByteArray()
        << 400 << "Pedido inválido: [^<]*longa demais"
        << ""
        << "Ataque" << QueueHead::Bystander << "";
    QTest::newRow("flooded conversation page")
        << Setup::FloodedConversation
        << QByteArray("/tellumo/v2/h_getmsg.asp?ID_ZADEDU=7&ID_SESSAO={ID}") << QByteArray() << 200
        << "71 mensagem\\(ns\\) anterior.*>mensagem 71<.*>mensagem 120<"
        << ">mensagem 70<"
        << "" << QueueHead::Bystander << "";
    // 800 messages of 4,000 characters took 0.8 s, and each read without DESDE answered them
    // all (19 MB): now 20 a minute, and a read answers 50 at most.
    QTest::newRow("a visitor's 21st message within a minute")
        << Setup::VisitorAtTheMessageLimit << say << QByteArray("ID_SESSAO={ID}&MSG=Ataque") << 429
        << "^\\{\"erro\":\"Muitas mensagens"
        << ""
        << "Ataque" << QueueHead::Subject << "";
    QTest::newRow("a flooded conversation read without DESDE")
        << Setup::FloodedConversation << QByteArray("/tellumo/visitante/conversa?ID_SESSAO={ID}")
        << QByteArray() << 200 << "\"mensagem 71\".*\"mensagem 120\""
        << "\"mensagem 70\""
        << "" << QueueHead::Bystander << "";
    // The welcome and the first 49: the page reads on from the last at its next poll.
    QTest::newRow("a flooded conversation read from its start")
        << Setup::FloodedConversation
        << QByteArray("/tellumo/visitante/conversa?ID_SESSAO={ID}&DESDE=0") << QByteArray() << 200
        << "\"BOASVINDAS\".*\"mensagem 1\".*\"mensagem 49\""
        << "\"mensagem 50\""
        << "" << QueueHead::Bystander << "";

    // Passwords: checked exactly, on every page that takes one. One failure from this address
    // holds nothing, so the queue check after the row still signs in.
    QTest::newRow("another operator's password on the visitor list")
        << Setup::WaitingVisitor
        << QByteArray("/tellumo/v2/h_getguest.asp?ID_ZADEDU=7&PASS_ZADEDU=outra") << QByteArray()
        << 403 << "Desculpe-nos"
        << "Rita"
        << "" << QueueHead::Subject << "";
    QTest::newRow("the password with its case changed on the sign-in page")
        << Setup::WaitingVisitor
        << QByteArray("/tellumo/v2/h_login.asp?id_zadedu=7&pass_zadedu=SEGREDO") << QByteArray()
        << 200 << "Desculpe-nos"
        << "Bem-vindo"
        << "" << QueueHead::Subject << "";
    QTest::newRow("the stored hash given as the password")
        << Setup::WaitingVisitor
        << QByteArray("/tellumo/v2/h_getguestxml.asp?ID_ZADEDU=7&PASS_ZADEDU=%24argon2id%24v%3D19")
        << QByteArray() << 200 << "<IDSessao></IDSessao>"
        << "Rita"
        << "" << QueueHead::Subject << "";
    QTest::newRow("no password at all on the sign-in record")
        << Setup::WaitingVisitor << QByteArray("/tellumo/v2/h_loginxml.asp?id_zadedu=7")
        << QByteArray() << 200 << "<IDSessao></IDSessao>"
        << "Rita"
        << "" << QueueHead::Subject << "";

    // Internal errors stay inside: in the log, in the store's own words, never in the reply.
    const QString missingTable =
        TestStore::postgres() ? "relation \"messages\" does not exist" : "no such table: messages";
    const QString storeWords = TestStore::postgres() ? "does not exist" : "no such table";
    QTest::newRow("store failure behind an operator's page")
        << Setup::BrokenDatabase
        << QByteArray("/tellumo/v2/h_getmsg.asp?ID_ZADEDU=7&ID_SESSAO={ID}") << QByteArray() << 500
        << "Erro interno" << storeWords << "" << QueueHead::Bystander << missingTable;
    QTest::newRow("store failure behind a visitor's message")
        << Setup::BrokenDatabase << say << QByteArray("ID_SESSAO={ID}&MSG=Oi") << 500
        << "^\\{\"erro\":\"Erro interno" << storeWords << "" << QueueHead::Bystander
        << missingTable;
}

void tst_ServiceAttacks::attack() {
    QFETCH(Setup, setup);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, answerMatches);
    QFETCH(QString, answerLacks);
    QFETCH(QString, notStored);
    QFETCH(QueueHead, queueHead);
    QFETCH(QString, errorLogged);

    const QString subject = prepare(setup);
    QVERIFY(!subject.isEmpty());
    const QString bystander = m_calls->enter("Caio", "caio@x.com");
    QVERIFY(!bystander.isEmpty());

    target.replace("{ID}", subject.toUtf8());
    body.replace("{ID}", subject.toUtf8());
    const ServiceAnswer reply =
        body.isEmpty() ? m_calls->get(target) : m_calls->postBody(target, body);

    QCOMPARE(reply.status, status);
    const QRegularExpression expected(answerMatches,
                                      QRegularExpression::DotMatchesEverythingOption);
    QVERIFY2(expected.match(reply.text()).hasMatch(), qPrintable(reply.text().left(2000)));
    if (!answerLacks.isEmpty())
        QVERIFY2(!reply.text().contains(answerLacks), qPrintable(reply.text().left(2000)));
    if (!reply.contentType.startsWith("application/json"))
        QVERIFY2(xmlSafe(reply.body), reply.body.left(2000).constData());
    if (!notStored.isEmpty())
        QCOMPARE(storedCount(notStored), 0);
    if (!errorLogged.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(m_service->errorLog().contains(errorLogged), 5000);

    const auto record = m_calls->guestRecord("7", "segredo");
    QCOMPARE(record.size(), 6);
    QCOMPARE(record.value("IDSessao"), queueHead == QueueHead::Subject ? subject : bystander);
}

// The other side of the abandoned visitor: one whose page keeps asking stays first in the
// queue however long it waits, and the operator can still answer it.
void tst_ServiceAttacks::visitorWhoPollsKeepsItsPlace() {
    const QString id = m_calls->enter("Rita", "rita@x.com");
    const QByteArray poll = "/tellumo/visitante/conversa?ID_SESSAO=" + id.toUtf8();
    for (int round = 0; round < 3; ++round) {
        ageSessions(100);
        QCOMPARE(m_calls->get(poll).status, 200);
    }
    QCOMPARE(m_calls->guestRecord("7", "segredo").value("IDSessao"), id);
    // A message counts as a visit too.
    ageSessions(100);
    QCOMPARE(m_calls->say(id, "ainda aqui").status, 200);
    ageSessions(100);
    QCOMPARE(m_calls->conversation(id).value("estado").toString(), QString("AGUARDANDO"));
    QCOMPARE(m_calls
                 ->page("h_putmsg.asp", {{"ID_ZADEDU", "7"},
                                         {"ID_SESSAO", id},
                                         {"MSG_CHAT", "Olá"},
                                         {"TALKER_CHAT", "ANA"},
                                         {"ESTACAO_SESSAO", "01"},
                                         {"DIRETIVA", "ATENDER"}})
                 .status,
             200);
    // Once served, silence no longer ends the session: the operator closes it.
    ageSessions(600);
    QCOMPARE(m_calls->sitSessao(id), QString("EMATENDIMENTO"));
}

void tst_ServiceAttacks::operatorRequestNeedsItsSignIn_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Caller>("caller");
    QTest::addColumn<QByteArray>("target");  // {ID}: the subject
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answerMatches");  // a regular expression
    QTest::addColumn<QString>("stateAfter");     // the subject's SitSessao after the request
    QTest::addColumn<QString>("notStored");      // empty: nothing to look for

    const QByteArray answer =
        "/tellumo/v2/h_putmsg.asp?ID_ZADEDU=7&ID_SESSAO={ID}&MSG_CHAT=Intruso&TALKER_CHAT=X"
        "&ESTACAO_SESSAO=01&DIRETIVA=ATENDER";
    const QByteArray say =
        "/tellumo/v2/h_putmsg.asp?ID_ZADEDU=7&ID_SESSAO={ID}&MSG_CHAT=Intruso&TALKER_CHAT=X";
    const QByteArray closeAll = "/tellumo/v2/h_putmsg.asp?ID_ZADEDU=7&SESSOES=TODAS&DIRETIVA=FECHAR";
    const QByteArray read = "/tellumo/v2/h_getmsg.asp?ID_ZADEDU=7&ID_SESSAO={ID}";
    const QString notSignedIn = "não está conectado";
    const QString otherOperator = "outro atendente";

    QTest::newRow("answer without a sign-in")
        << Setup::WaitingVisitor << Caller::NoCookie << answer << 403 << notSignedIn
        << "AGUARDANDO" << "Intruso";
    QTest::newRow("answer with a forged cookie")
        << Setup::WaitingVisitor << Caller::ForgedCookie << answer << 403 << notSignedIn
        << "AGUARDANDO" << "Intruso";
    QTest::newRow("answer in another operator's name")
        << Setup::WaitingVisitor << Caller::SignedInAs8 << answer << 403 << otherOperator
        << "AGUARDANDO" << "Intruso";
    QTest::newRow("message into a served session without a sign-in")
        << Setup::ServedVisitor << Caller::NoCookie << say << 403 << notSignedIn
        << "EMATENDIMENTO" << "Intruso";
    QTest::newRow("message as its operator from another sign-in")
        << Setup::ServedVisitor << Caller::SignedInAs8 << say << 403 << otherOperator
        << "EMATENDIMENTO" << "Intruso";
    QTest::newRow("message into another operator's session")
        << Setup::ServedVisitor << Caller::SignedInAs8
        << QByteArray(say).replace("ID_ZADEDU=7", "ID_ZADEDU=8") << 409 << "outro atendente"
        << "EMATENDIMENTO" << "Intruso";
    QTest::newRow("close all without a sign-in")
        << Setup::ServedVisitor << Caller::NoCookie << closeAll << 403 << notSignedIn
        << "EMATENDIMENTO" << "";
    QTest::newRow("close all after the password changed")
        << Setup::ServedVisitor << Caller::CookieOfOldPassword << closeAll << 403 << notSignedIn
        << "EMATENDIMENTO" << "";
    QTest::newRow("close all after the same password was set again")
        << Setup::ServedVisitor << Caller::CookieOfSamePassword << closeAll << 200
        << "1 sessão" << "ATENDIDO" << "";
    QTest::newRow("reading a served conversation without a sign-in")
        << Setup::ServedVisitor << Caller::NoCookie << read << 403 << notSignedIn
        << "EMATENDIMENTO" << "";
    QTest::newRow("reading another operator's conversation")
        << Setup::ServedVisitor << Caller::SignedInAs8
        << QByteArray(read).replace("ID_ZADEDU=7", "ID_ZADEDU=8") << 403 << otherOperator
        << "EMATENDIMENTO" << "";
    QTest::newRow("reading a waiting visitor, as any signed-in operator")
        << Setup::WaitingVisitor << Caller::SignedInAs8
        << QByteArray(read).replace("ID_ZADEDU=7", "ID_ZADEDU=8") << 200 << "Rita"
        << "AGUARDANDO" << "";
    QTest::newRow("visitor list without a sign-in")
        << Setup::WaitingVisitor << Caller::NoCookie
        << QByteArray("/tellumo/v2/h_getguest.asp?ID_ZADEDU=7&PASS_ZADEDU=segredo") << 403
        << notSignedIn << "AGUARDANDO" << "";
    // The history page once told known IDs (200) from unknown ones (403).
    QTest::newRow("history without a sign-in, known ID")
        << Setup::ServedVisitor << Caller::NoCookie
        << QByteArray("/tellumo/adm/conversas_hist.asp?ID=7&EMAILGUEST_SESSAO=rita@x.com") << 403
        << notSignedIn << "EMATENDIMENTO" << "";
    QTest::newRow("history without a sign-in, unknown ID")
        << Setup::ServedVisitor << Caller::NoCookie
        << QByteArray("/tellumo/adm/conversas_hist.asp?ID=77&EMAILGUEST_SESSAO=rita@x.com")
        << 403 << notSignedIn << "EMATENDIMENTO" << "";
    QTest::newRow("history in another operator's name")
        << Setup::ServedVisitor << Caller::SignedInAs8
        << QByteArray("/tellumo/adm/conversas_hist.asp?ID=7&EMAILGUEST_SESSAO=rita@x.com") << 403
        << otherOperator << "EMATENDIMENTO" << "";
    QTest::newRow("its own operator, for contrast")
        << Setup::ServedVisitor << Caller::SignedInAs7 << say << 200 << "Mensagem enviada"
        << "EMATENDIMENTO" << "";
}

void tst_ServiceAttacks::operatorRequestNeedsItsSignIn() {
    QFETCH(Setup, setup);
    QFETCH(Caller, caller);
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QString, answerMatches);
    QFETCH(QString, stateAfter);
    QFETCH(QString, notStored);

    const QString subject = prepare(setup);
    QVERIFY(!subject.isEmpty());
    ServiceCalls calls(m_service->port());
    switch (caller) {
        case Caller::SignedInAs7:
            QVERIFY(calls.signIn("7", "segredo"));
            break;
        case Caller::SignedInAs8:
            QVERIFY(calls.signIn("8", "outra"));
            break;
        case Caller::NoCookie:
            break;
        case Caller::CookieOfOldPassword:
            QVERIFY(calls.signIn("7", "segredo"));
            QCOMPARE(m_service->addOperator({"7", "nova-senha", ""}), 0);
            break;
        case Caller::CookieOfSamePassword:
            QVERIFY(calls.signIn("7", "segredo"));
            QCOMPARE(m_service->addOperator({"7", "segredo", ""}), 0);
            break;
        case Caller::ForgedCookie:
            calls.setCookie("tellumo_sessao=" + QByteArray(64, 'a'));
            break;
    }
    const ServiceAnswer reply = calls.get(target.replace("{ID}", subject.toUtf8()));
    QCOMPARE(reply.status, status);
    const QRegularExpression expected(answerMatches);
    QVERIFY2(expected.match(reply.text()).hasMatch(), qPrintable(reply.text().left(2000)));
    QCOMPARE(m_calls->sitSessao(subject), stateAfter);
    if (!notStored.isEmpty())
        QCOMPARE(storedCount(notStored), 0);
}

// The cookie a sign-in sets: out of the pages' scripts, never sent from another site's page,
// and a new one at every sign-in; a refused sign-in sets none.
void tst_ServiceAttacks::signInCookieIsStrict() {
    ServiceCalls calls(m_service->port());
    QVERIFY(!calls.signIn("7", "errada"));
    QCOMPARE(calls.cookie(), QByteArray());
    const ServiceAnswer first =
        calls.page("h_login.asp", {{"id_zadedu", "7"}, {"pass_zadedu", "segredo"}});
    QVERIFY2(QRegularExpression("^tellumo_sessao=[0-9a-f]{64}; Path=/tellumo; HttpOnly; "
                                "SameSite=Strict$")
                 .match(QString::fromLatin1(first.setCookie))
                 .hasMatch(),
             first.setCookie.constData());
    const QByteArray firstCookie = calls.cookie();
    QVERIFY(calls.signIn("7", "segredo"));
    QVERIFY(calls.cookie() != firstCookie);
    // Both sign-ins stay good: the operator may have the console open on two machines.
    ServiceCalls other(m_service->port());
    other.setCookie(firstCookie);
    QCOMPARE(other.page("h_getmsg.asp", {{"ID_ZADEDU", "7"}, {"ID_SESSAO", ""}}).status, 200);
    // The database holds no token a copy of it could use.
    const auto db = TestStore::open(m_database);
    auto stored =
        db->prepare("SELECT count(*) FROM signins WHERE " + TestStore::contains("token_hash"));
    stored.bind(1, firstCookie.mid(firstCookie.indexOf('=') + 1).toStdString());
    QVERIFY(stored.step());
    QCOMPARE(stored.integer(0), std::int64_t{0});
    // Behind the TLS proxy the cookie is for TLS only.
    httplib::Client tls("127.0.0.1", m_service->port());
    const auto viaProxy = tls.Get("/tellumo/v2/h_login.asp?id_zadedu=7&pass_zadedu=segredo",
                                  {{"X-Forwarded-Proto", "https"}});
    QVERIFY(viaProxy);
    QVERIFY(QByteArray::fromStdString(viaProxy->get_header_value("Set-Cookie"))
                .endsWith("; Secure"));
}

// One address filled the operator's list of twenty with visitors it kept alive; now it has five
// waiting at most (an IPv6 address counts as its /64), and a visitor from elsewhere still gets
// in and heads the list after them.
void tst_ServiceAttacks::waitingVisitorsPerAddressAreCapped() {
    QStringList first;
    for (int n = 1; n <= 5; ++n) {
        const ServiceAnswer entry = enterFrom("198.51.100.7", QString("Ataque%1").arg(n));
        QCOMPARE(entry.status, 200);
        first << sessionOf(entry);
        QCOMPARE(enterFrom(QString("2001:db8::%1").arg(n), "Seis").status, 200);
    }
    const ServiceAnswer refused = enterFrom("198.51.100.7", "Ataque6");
    QCOMPARE(refused.status, 429);
    QVERIFY2(refused.text().contains("Muitos internautas"), qPrintable(refused.text()));
    QCOMPARE(enterFrom("2001:db8::ffff:1", "Seis").status, 429);
    QCOMPARE(storedCount("Ataque6"), 0);

    QCOMPARE(enterFrom("198.51.100.8", "Maria").status, 200);
    const ServiceAnswer list =
        m_calls->page("h_getguest.asp", {{"ID_ZADEDU", "7"}, {"PASS_ZADEDU", "segredo"}});
    QVERIFY2(list.text().contains("Maria"), qPrintable(list.text()));

    // A place comes free when one of the address's visitors is no longer waiting.
    QCOMPARE(m_calls->post("/tellumo/visitante/sair", {{"ID_SESSAO", first.first()}}).status, 200);
    QCOMPARE(enterFrom("198.51.100.7", "Ataque7").status, 200);
    QCOMPARE(enterFrom("198.51.100.7", "Ataque8").status, 429);
}

QTEST_GUILESS_MAIN(tst_ServiceAttacks)
#include "tst_service_attacks.moc"
