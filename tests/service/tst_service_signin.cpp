/*
 * Runs the sign-in service as its own process and checks, over HTTP, how it throttles failed
 * password checks, how it stores passwords and how operators are added. For each test function,
 * init() creates a fresh temporary database and starts the service with --behind-proxy. It also
 * puts one visitor waiting and signs in operator 7 so its cookie can be reused, and cleanup()
 * requires the service to exit with code 0. Throttle cases are lists of Step: attempt() sends each
 * one through request() and classifies the answer with verdictOf(). A step with an empty page
 * instead calls ageThrottle(), which shifts the stored times back rather than waiting. Other cases
 * start more service instances or the add-operator command on the same database.
 */
#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>

#include <algorithm>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "ServiceCalls.h"
#include "ServiceProcess.h"
#include "TestStore.h"

namespace {

// Throttled can only be told apart on Login and GuestList; verdictOf maps a throttled XML record
// to Refused.
enum class Verdict { Accepted, Refused, Throttled };

// One request that checks a password, from one address (X-Real-IP, which the service started
// with --behind-proxy believes), or a pause of the clock.
struct Step {
    QString page;  // empty: move the throttle's times back by `times` seconds instead
    QString id;    // "{n}" becomes the repetition's number
    QString password;
    QString from;
    // The default lets a Step built from four fields, as in the concurrency, timing and restart
    // tests, expect a refusal.
    Verdict expected = Verdict::Refused;
    // For a request step, this is how many times it is sent, numbered from 1 in
    // throttlesFailedChecks. For an age() step, it is the seconds to move back.
    int times = 1;
};

using Steps = QList<Step>;

// Pages under /tellumo/v2/; request() gives Login and LoginRecord lower-case field names, and the
// other two upper-case ones.
const QString Login = "h_login.asp";
const QString LoginRecord = "h_loginxml.asp";
const QString GuestList = "h_getguest.asp";
const QString GuestRecord = "h_getguestxml.asp";

// The empty page is what marks a pause, and the seconds ride in times; for example, age(14 * 60)
// moves every stored time back 840 s.
Step age(int seconds) {
    return Step{{}, {}, {}, {}, Verdict::Refused, seconds};
}

// The sign-in page and the visitor list say which refusal it was; the XML records only answer
// an empty record for both.
Verdict verdictOf(const QString& page, int status, const QString& body) {
    // The throttle check must come first, since a throttled body also contains "Desculpe-nos" and
    // would otherwise read as Refused.
    if (page == Login || page == GuestList) {
        if (body.contains("muitas tentativas") && body.contains("Desculpe-nos"))
            return Verdict::Throttled;
        if (body.contains("Desculpe-nos"))
            return Verdict::Refused;
        // A body without either phrase is accepted only with status 200; any other status counts
        // as a refusal.
        return status == 200 ? Verdict::Accepted : Verdict::Refused;
    }
    // XML records are accepted only when the parsed record has a non-empty IDSessao, which is why
    // init() leaves a visitor waiting.
    return ServiceCalls::record(body.toUtf8()).value("IDSessao").isEmpty() ? Verdict::Refused
                                                                           : Verdict::Accepted;
}

const char* verdictName(Verdict v) {
    switch (v) {
        case Verdict::Accepted:
            return "accepted";
        case Verdict::Refused:
            return "refused";
        case Verdict::Throttled:
            return "throttled";
    }
    // Reached only for a value outside the three enumerators; it gives the function a return on
    // every path.
    return "?";
}

}  // namespace

// Lets QTest carry Steps as a column type in addColumn and QFETCH.
Q_DECLARE_METATYPE(Steps)

// Operators' passwords and sign-ins against the real service: what the database holds, how
// operators are added, and the limits on failed password checks.
class tst_ServiceSignIn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TELLUMO_REQUIRE_TEST_STORE(); }
    void init();
    void cleanup();

    void throttlesFailedChecks_data();
    void throttlesFailedChecks();
    void simultaneousGuessesAreCountedFirst_data();
    void simultaneousGuessesAreCountedFirst();
    void unknownIdCostsTheSameHash();
    void countsSurviveARestart();
    void realIpOnlyBehindTheProxy();
    void databaseHoldsNoPassword();
    void upgradesPlainPasswords();
    void addOperatorTakesThePasswordFromStandardInput();
    void addOperatorRefusesBadPasswords_data();
    void addOperatorRefusesBadPasswords();

private:
    ServiceAnswer request(int port, const QString& page, const QString& id, const QString& password,
                          const QString& from);
    Verdict attempt(int port, const Step& step, int n);
    void ageThrottle(int seconds);
    QByteArray databaseBytes() const;
    QString dbPath() const { return m_database; }

    // Holds the database and the service log for one test function. cleanup() resets the service
    // before this, so the process has ended before the directory and its files are removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_database;
    std::unique_ptr<ServiceProcess> m_service;
    // Operator 7's sign-in cookie: the visitor list checks the password only for the operator
    // signed in on the console, so its rows send it, as the console does.
    QByteArray m_cookieOf7;
};

void tst_ServiceSignIn::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // An empty path means the store could not be prepared, and the test stops here.
    m_database = TestStore::freshDatabase(*m_dir, "chat.db");
    QVERIFY(!m_database.isEmpty());
    m_service = std::make_unique<ServiceProcess>(dbPath(), m_dir->filePath("service.log"));
    // On failure, the message carries both the service's log and its error output.
    QVERIFY2(m_service->start(ServiceProcess::defaultOperators(), {"--behind-proxy"}),
             qPrintable(m_service->log() + m_service->errorLog()));
    // A waiting visitor, so an accepted XML record is not empty.
    QVERIFY(!ServiceCalls(m_service->port()).enter("Rita", "rita@x.com").isEmpty());
    // Signs operator 7 in as the console would, so GuestList steps can send this cookie.
    ServiceCalls console(m_service->port());
    QVERIFY(console.signIn("7", "segredo"));
    m_cookieOf7 = console.cookie();
}

void tst_ServiceSignIn::cleanup() {
    // If init() failed before creating the service, there is nothing to stop. Otherwise a non-zero
    // exit, such as a crash during the test, fails it.
    if (m_service)
        QCOMPARE(m_service->terminate(), 0);
    m_service.reset();
    m_dir.reset();
}

ServiceAnswer tst_ServiceSignIn::request(int port, const QString& page, const QString& id,
                                         const QString& password, const QString& from) {
    // Only the field names differ by page; the id and password go in unchanged.
    const bool lower = page == Login || page == LoginRecord;
    const FormList values = {{lower ? "id_zadedu" : "ID_ZADEDU", id},
                             {lower ? "pass_zadedu" : "PASS_ZADEDU", password}};
    httplib::Client client("127.0.0.1", port);
    // The target is sent exactly as built from ServiceCalls::query, with no further encoding by
    // httplib.
    client.set_url_encode(false);
    httplib::Headers headers;
    // A step with no address sends no X-Real-IP header at all.
    if (!from.isEmpty())
        headers.emplace("X-Real-IP", from.toStdString());
    // The cookie is always operator 7's, whatever id the step names, so a GuestList step checks
    // that password against the console's sign-in.
    if (page == GuestList)
        headers.emplace("Cookie", m_cookieOf7.toStdString());
    const auto target = "/tellumo/v2/" + page.toUtf8() + '?' + ServiceCalls::query(values);
    const auto result = client.Get(target.toStdString(), headers);
    ServiceAnswer answer;
    // With no reply, the answer keeps its default status and body.
    if (result) {
        answer.status = result->status;
        answer.body = QByteArray::fromStdString(result->body);
    }
    return answer;
}

Verdict tst_ServiceSignIn::attempt(int port, const Step& step, int n) {
    // For example, "x{n}" on repetition 3 becomes "x3", so twenty repetitions spread over twenty
    // different IDs.
    const QString id = QString(step.id).replace("{n}", QString::number(n));
    const ServiceAnswer answer = request(port, step.page, id, step.password, step.from);
    return verdictOf(step.page, answer.status, answer.text());
}

// Moves every time the throttle keeps back, as if that much time had passed.
void tst_ServiceSignIn::ageThrottle(int seconds) {
    const auto db = TestStore::open(dbPath());
    // Both tables store times that the throttle compares with the clock; subtracting from them
    // looks to the service like that much time passing.
    auto failures = db->prepare("UPDATE signin_failures SET window_start = window_start - ?1");
    failures.bind(1, std::int64_t{seconds}).run();
    auto successes = db->prepare("UPDATE signin_successes SET last_success = last_success - ?1");
    successes.bind(1, std::int64_t{seconds}).run();
}

void tst_ServiceSignIn::throttlesFailedChecks_data() {
    QTest::addColumn<Steps>("steps");

    const Verdict ok = Verdict::Accepted;
    const Verdict no = Verdict::Refused;
    const Verdict held = Verdict::Throttled;
    // a and b are strangers. own is the address from which operator 7 signs in successfully first,
    // in the rows that test its exemption.
    const QString a = "198.51.100.1";
    const QString b = "198.51.100.2";
    const QString own = "198.51.100.9";

    // The ID's limit is five failures, so four wrong passwords still leave the right one accepted
    // from another address.
    QTest::newRow("four wrong passwords hold nothing")
        << Steps{{Login, "7", "errada", a, no, 4}, {Login, "7", "segredo", b, ok}};
    // The fifth failure holds ID 7 for every address, yet ID 8 is still accepted from b.
    QTest::newRow("five wrong passwords hold the ID, the right one too, from anywhere")
        << Steps{{Login, "7", "errada", a, no, 5},
                 {Login, "7", "segredo", b, held},
                 {Login, "7", "segredo", a, held},
                 {Login, "8", "outra", b, ok}};
    // An address with an earlier success for ID 7 passes the ID's hold, on Login and GuestRecord
    // alike, while b is still held.
    QTest::newRow("the operator's own address is not held by the ID's limit")
        << Steps{{Login, "7", "segredo", own, ok},
                 {Login, "7", "errada", a, no, 5},
                 {Login, "7", "segredo", own, ok},
                 {GuestRecord, "7", "segredo", own, ok},
                 {Login, "7", "segredo", b, held}};
    // The counts 1 + 1 + 3 reach five across three pages. Afterwards the XML records can only
    // answer an empty record, read as Refused, while GuestList with the console's cookie is still
    // accepted.
    QTest::newRow("every page that checks a password counts, and is held")
        << Steps{{Login, "7", "errada", a, no},          {LoginRecord, "7", "errada", a, no},
                 {GuestRecord, "7", "errada", a, no, 3}, {Login, "7", "segredo", b, held},
                 {LoginRecord, "7", "segredo", b, no},   {GuestRecord, "7", "segredo", b, no},
                 {GuestList, "7", "segredo", b, ok}};
    // Before, the operator's own address was never held by the ID's limit, and each of the
    // console's polls cleared the address's failures: a neighbour behind the same router (or
    // another operator) guessed without end between them.
    QTest::newRow("a neighbour of a polling console guesses through the XML polls")
        << Steps{{Login, "7", "segredo", own, ok},       {GuestRecord, "7", "errada", own, no, 4},
                 {GuestRecord, "7", "segredo", own, ok}, {GuestRecord, "7", "errada", own, no},
                 {Login, "7", "segredo", own, held},     {Login, "7", "errada", own, held},
                 {Login, "7", "segredo", b, held},       {GuestList, "7", "segredo", own, ok}};
    // Five failures for ID 7 from own hold 7 even there, while ID 8 keeps signing in from the same
    // address.
    QTest::newRow("another operator guesses from the same address")
        << Steps{{Login, "7", "segredo", own, ok},   {Login, "8", "outra", own, ok},
                 {Login, "7", "errada", own, no, 5}, {Login, "8", "outra", own, ok},
                 {Login, "7", "segredo", own, held}, {GuestList, "7", "segredo", own, ok}};
    // The address is held after twenty failures, but the console's existing sign-in still passes
    // GuestList.
    QTest::newRow("the console's sign-in is never held")
        << Steps{{Login, "x{n}", "errada", a, no, 20},
                 {Login, "7", "segredo", a, held},
                 {GuestList, "7", "segredo", a, ok}};
    // After one wrong password on GuestList, the right one no longer passes there either.
    QTest::newRow("a wrong password with the console's sign-in ends it")
        << Steps{{GuestList, "7", "errada", a, no}, {GuestList, "7", "segredo", a, no}};
    // The address's limit is twenty failures over any IDs. It holds ID 8 from a, where the XML
    // record reads as Refused, but not from b.
    QTest::newRow("twenty failures over many IDs hold the address")
        << Steps{{Login, "x{n}", "errada", a, no, 20},
                 {Login, "8", "outra", a, held},
                 {GuestRecord, "8", "outra", a, no},
                 {Login, "8", "outra", b, ok}};
    // An earlier success from a does not exempt it from the address's own limit.
    QTest::newRow("the address's limit holds the operator's own address too")
        << Steps{{Login, "7", "segredo", a, ok},
                 {Login, "x{n}", "errada", a, no, 20},
                 {Login, "7", "segredo", a, held}};
    // Nineteen failures and a success leave the count at nineteen, so the twentieth failure holds
    // the address.
    QTest::newRow("a success clears no failures") << Steps{{Login, "x{n}", "errada", a, no, 19},
                                                           {Login, "8", "outra", a, ok},
                                                           {Login, "y", "errada", a, no},
                                                           {Login, "8", "outra", a, held}};
    // An unknown ID never reaches Throttled: five failures for "ninguem" from a, and the next from
    // b, are still plain refusals.
    QTest::newRow("unknown IDs are not held by an ID's limit")
        << Steps{{Login, "ninguem", "errada", a, no, 5}, {Login, "ninguem", "errada", b, no}};
    // The window is fifteen minutes: 840 s after the fifth failure the ID is still held, and at
    // 900 s it is accepted.
    QTest::newRow("the hold ends with its window") << Steps{{Login, "7", "errada", a, no, 5},
                                                            {Login, "7", "segredo", b, held},
                                                            age(14 * 60),
                                                            {Login, "7", "segredo", b, held},
                                                            age(60),
                                                            {Login, "7", "segredo", b, ok}};
    // The first four failures fall out of the window before the next four, so no window ever holds
    // five.
    QTest::newRow("failures spread over more than a window hold nothing")
        << Steps{{Login, "7", "errada", a, no, 4},
                 age(15 * 60),
                 {Login, "7", "errada", a, no, 4},
                 {Login, "7", "segredo", b, ok}};
    // After twelve hours, the earlier success from own no longer exempts it from the ID's hold.
    QTest::newRow("an old sign-in no longer vouches for the address")
        << Steps{{Login, "7", "segredo", own, ok},
                 age(12 * 60 * 60),
                 {Login, "7", "errada", a, no, 5},
                 {Login, "7", "segredo", own, held}};
}

void tst_ServiceSignIn::throttlesFailedChecks() {
    QFETCH(Steps, steps);
    for (const Step& step : steps) {
        // A step with an empty page only ages the stored times and sends nothing.
        if (step.page.isEmpty()) {
            ageThrottle(step.times);
            continue;
        }
        // Each repetition must match the expected verdict; the message names the page, id,
        // address, repetition and the verdict seen.
        for (int n = 1; n <= step.times; ++n) {
            const Verdict seen = attempt(m_service->port(), step, n);
            const QString where =
                QString("%1 %2 from %3, #%4: %5")
                    .arg(step.page, step.id, step.from, QString::number(n), verdictName(seen));
            QVERIFY2(seen == step.expected, qPrintable(where));
        }
    }
}

// With two instances on one database, the count must be shared through the store for the limit to
// hold.
void tst_ServiceSignIn::simultaneousGuessesAreCountedFirst_data() {
    QTest::addColumn<int>("instances");
    QTest::newRow("one instance") << 1;
    QTest::newRow("two instances on one database") << 2;
}

// 32 wrong passwords for one ID from one address, all at once (within nginx's 32 requests at a
// time): 20 were verified against a limit of 5 while the check, the hash and the count were
// separate steps. Each is now counted before its hash runs.
void tst_ServiceSignIn::simultaneousGuessesAreCountedFirst() {
    QFETCH(int, instances);
    QList<int> ports{m_service->port()};
    // Constructed in every row but started only for two instances, and terminated only then.
    ServiceProcess second(dbPath(), m_dir->filePath("second.log"));
    if (instances == 2) {
        QVERIFY2(second.start({}, {"--behind-proxy"}), qPrintable(second.errorLog()));
        ports << second.port();
    }
    constexpr int Guesses = 32;
    std::vector<Verdict> seen(Guesses, Verdict::Accepted);
    // Each thread waits at arrive_and_wait until all 32 have arrived, so every request leaves at
    // nearly the same moment.
    std::latch start(Guesses);
    std::vector<std::thread> guessers;
    for (int n = 0; n < Guesses; ++n) {
        guessers.emplace_back([&, n] {
            // Distinct wrong passwords, one ID and one address, so only the ID's limit of five
            // applies.
            const Step guess{Login, "7", QString("errada%1").arg(n), "198.51.100.1"};
            start.arrive_and_wait();
            // With two ports, even n go to the first instance and odd n to the second. Each thread
            // writes only its own slot, and all are joined before counting.
            seen[n] = attempt(ports[n % ports.size()], guess, n);
        });
    }
    for (std::thread& guesser : guessers)
        guesser.join();
    const auto checked = std::count(seen.begin(), seen.end(), Verdict::Refused);
    const auto held = std::count(seen.begin(), seen.end(), Verdict::Throttled);
    // Exactly five reach the password check and are refused; the other 27 must be throttled.
    QCOMPARE(checked, 5);
    QCOMPARE(held, Guesses - 5);
    if (instances == 2)
        QCOMPARE(second.terminate(), 0);
}

// A wrong password took 117 ms for an existing ID and 6 ms for an unknown one, which told the
// IDs apart. Both now run one Argon2 verification; the margin leaves room for a loaded machine.
void tst_ServiceSignIn::unknownIdCostsTheSameHash() {
    // Three LoginRecord attempts, each from its own address, 198.51.100.(round * 3 + n). Round 1
    // uses .3 to .5 and round 2 uses .6 to .8, so no address and no ID reaches a limit that would
    // change the timing. The median is the middle of the three sorted times.
    const auto medianMs = [this](const QString& id, int round) {
        std::vector<qint64> times;
        for (int n = 0; n < 3; ++n) {
            const Step step{LoginRecord, id, "errada", QString("198.51.100.%1").arg(round * 3 + n)};
            QElapsedTimer timer;
            timer.start();
            attempt(m_service->port(), step, n);
            times.push_back(timer.elapsed());
        }
        std::sort(times.begin(), times.end());
        return times[1];
    };
    const qint64 known = medianMs("7", 1);
    const qint64 unknown = medianMs("ninguem", 2);
    // The unknown ID must take at least half as long as the known one.
    QVERIFY2(unknown * 2 >= known,
             qPrintable(QString("unknown ID %1 ms, known ID %2 ms").arg(unknown).arg(known)));
}

// Five failures are stored, then the service restarts on the same database. The right password
// from a new address is still held, so the counts are not kept only in memory.
void tst_ServiceSignIn::countsSurviveARestart() {
    const Step wrong{Login, "7", "errada", "198.51.100.1"};
    for (int n = 0; n < 5; ++n)
        QCOMPARE(attempt(m_service->port(), wrong, n), Verdict::Refused);
    QCOMPARE(m_service->terminate(), 0);
    // Restarted with no operator list, so operator 7 comes from the database.
    QVERIFY(m_service->start({}, {"--behind-proxy"}));
    const Step right{Login, "7", "segredo", "198.51.100.2"};
    QCOMPARE(attempt(m_service->port(), right, 0), Verdict::Throttled);
}

// Without the option anyone could name any address in the header: it is ignored, for the
// counts and for the visitor's recorded address.
void tst_ServiceSignIn::realIpOnlyBehindTheProxy() {
    const QString directDatabase = TestStore::freshDatabase(*m_dir, "direct.db");
    QVERIFY(!directDatabase.isEmpty());
    ServiceProcess direct(directDatabase, m_dir->filePath("direct.log"));
    // Started without --behind-proxy, so X-Real-IP is ignored.
    QVERIFY2(direct.start(), qPrintable(direct.log() + direct.errorLog()));
    // Every request here comes from the loopback address whatever the header says. Twenty failures
    // over it reach the address's limit, and the next attempt is throttled.
    for (int n = 1; n <= 20; ++n) {
        const Step spread{Login, "x", "errada", QString("203.0.113.%1").arg(n)};
        QCOMPARE(attempt(direct.port(), spread, n), Verdict::Refused);
    }
    const Step fresh{Login, "7", "segredo", "203.0.113.99"};
    QCOMPARE(attempt(direct.port(), fresh, 0), Verdict::Throttled);
    // Behind the proxy the same spread counts per address.
    for (int n = 1; n <= 20; ++n) {
        const Step spread{Login, "x", "errada", QString("203.0.113.%1").arg(n)};
        QCOMPARE(attempt(m_service->port(), spread, n), Verdict::Refused);
    }
    QCOMPARE(attempt(m_service->port(), fresh, 0), Verdict::Accepted);

    // Posts a visitor's entry with the given X-Real-IP and returns the status, or 0 when nothing
    // answered.
    const auto enterFrom = [](int port, const QByteArray& header) {
        httplib::Client client("127.0.0.1", port);
        const httplib::Headers headers{{"X-Real-IP", header.toStdString()}};
        const auto result =
            client.Post("/tellumo/visitante/entrar", headers, "NOME=Lia&EMAIL=lia%40x.com",
                        "application/x-www-form-urlencoded");
        return result ? result->status : 0;
    };
    const auto recordedAddress = [](const QString& path) {
        const auto db = TestStore::open(path);
        auto query = db->prepare("SELECT ip FROM sessions WHERE visitor_name = 'Lia'");
        return query.step() ? QString::fromStdString(query.text(0)) : QString();
    };
    QCOMPARE(enterFrom(direct.port(), "203.0.113.7"), 200);
    // Without the option, the visitor's address is the connection's own.
    QCOMPARE(recordedAddress(directDatabase), QString("127.0.0.1"));
    QCOMPARE(direct.terminate(), 0);
    QCOMPARE(enterFrom(m_service->port(), "2001:DB8::0:7"), 200);
    // Behind the proxy, the header's address is recorded in normalized form: "2001:DB8::0:7"
    // becomes "2001:db8::7".
    QCOMPARE(recordedAddress(dbPath()), QString("2001:db8::7"));
}

QByteArray tst_ServiceSignIn::databaseBytes() const {
    QByteArray bytes;
    // The main file and the write-ahead log together. A file that does not exist adds nothing.
    for (const char* suffix : {"", "-wal"}) {
        QFile file(dbPath() + suffix);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

void tst_ServiceSignIn::databaseHoldsNoPassword() {
    ServiceCalls calls(m_service->port());
    // Checks operator 7's password through the service first, so that path has run before the
    // bytes are examined.
    QCOMPARE(calls.guestRecord("7", "segredo").value("GuestSessao"), QString("Rita"));
    // Stopped before the files are read, so no write is in progress.
    QCOMPARE(m_service->terminate(), 0);
    // The bytes of a PostgreSQL database are the server's, in no file of ours.
    if (!TestStore::postgres()) {
        const QByteArray bytes = databaseBytes();
        QVERIFY(bytes.contains("$argon2id$"));
        QVERIFY(!bytes.contains("segredo"));
        // Neither plain password, "segredo" for 7 or "outra" for 8, appears anywhere in the bytes.
        QVERIFY(!bytes.contains("outra"));
    }
    const auto db = TestStore::open(dbPath());
    auto stored = db->prepare("SELECT count(*) FROM operators WHERE password LIKE '$argon2id$%'");
    QVERIFY(stored.step());
    // Both operators are stored as Argon2id hashes.
    QCOMPARE(stored.integer(0), std::int64_t{2});
    // Started again so that cleanup() finds a running service to terminate.
    QVERIFY(m_service->start({}, {"--behind-proxy"}));
}

// A database of the version that stored passwords as typed.
void tst_ServiceSignIn::upgradesPlainPasswords() {
    const QString path = TestStore::freshDatabase(*m_dir, "earlier.db");
    QVERIFY(!path.isEmpty());
    {
        const auto db = TestStore::open(path);
        // Operator 7 has a plain password; operator 9's value begins with "$argon2" but not
        // "$argon2id$".
        db->exec(
            "CREATE TABLE operators (id TEXT PRIMARY KEY, password TEXT NOT NULL, "
            "name TEXT NOT NULL DEFAULT '');"
            "INSERT INTO operators VALUES ('7', 'velha-senha-7', 'Ana'), "
            "('9', '$argon2 parece hash', 'Zé');");
    }
    ServiceProcess upgraded(path, m_dir->filePath("earlier.log"));
    // Started with an empty operator list, so only the rows written above exist.
    QVERIFY2(upgraded.start({}), qPrintable(upgraded.log() + upgraded.errorLog()));
    // The plain password still signs in and the page shows the name; a wrong one is refused.
    QVERIFY(request(upgraded.port(), Login, "7", "velha-senha-7", {}).text().contains("Ana"));
    QVERIFY(request(upgraded.port(), Login, "7", "velha", {}).text().contains("Desculpe-nos"));
    QCOMPARE(upgraded.terminate(), 0);

    if (!TestStore::postgres()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("velha-senha-7"));
    }
    const auto db = TestStore::open(path);
    auto stored = db->prepare("SELECT id FROM operators WHERE password LIKE '$argon2id$%'");
    QStringList hashed;
    while (stored.step())
        hashed << QString::fromStdString(stored.text(0));
    // Only 7 is now hashed; row 9's value, which only looks like a hash, is not among them.
    QCOMPARE(hashed, QStringList{"7"});
}

void tst_ServiceSignIn::addOperatorTakesThePasswordFromStandardInput() {
    QProcess add;
    const ServiceOperator op{"9", "só-na-entrada", "Zé"};
    add.start(QStringLiteral(TELLUMO_SERVICE_EXE), m_service->addOperatorArguments(op));
    QVERIFY(add.waitForStarted(10000));
    // It waits for the password; meanwhile its arguments are there for every user to read.
    QTest::qWait(200);
    QCOMPARE(add.state(), QProcess::Running);
    // /proc/<pid>/cmdline holds the arguments separated by NUL bytes; a contains check works
    // across them.
    QFile cmdline(QString("/proc/%1/cmdline").arg(add.processId()));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QByteArray arguments = cmdline.readAll();
    QVERIFY2(arguments.contains("add-operator"), arguments.constData());
    QVERIFY(!arguments.contains(op.password.toUtf8()));
    add.write(op.password.toUtf8() + "\n");
    // Closing the channel ends the input after the single line.
    add.closeWriteChannel();
    QVERIFY(add.waitForFinished(30000));
    QCOMPARE(add.exitCode(), 0);
    QCOMPARE(add.readAllStandardOutput(), QByteArray("operator 9 added\n"));
    // The new operator can sign in through the already running service.
    QVERIFY(request(m_service->port(), Login, "9", op.password, {}).text().contains("Zé"));

    QString output;
    // The same id again with no name changes only the password; with a name, it changes both.
    QCOMPARE(m_service->addOperator({"9", "nova", {}}, &output), 0);
    QCOMPARE(output, QString("operator 9: password changed\n"));
    QCOMPARE(m_service->addOperator({"9", "nova", "José"}, &output), 0);
    QCOMPARE(output, QString("operator 9: password and name changed\n"));
    // The running service sees the change at once, though it had verified the old password.
    QVERIFY(request(m_service->port(), Login, "9", op.password, {}).text().contains("Desculpe"));
    QVERIFY(request(m_service->port(), Login, "9", "nova", {}).text().contains("José"));
}

void tst_ServiceSignIn::addOperatorRefusesBadPasswords_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("error");

    QTest::newRow("nothing") << QByteArray() << "empty password";
    QTest::newRow("empty line") << QByteArray("\n") << "empty password";
    // Here 257 bytes of 'a' plus a newline: one byte over the limit.
    QTest::newRow("257 bytes") << QByteArray(257, 'a') + '\n' << "password longer than 256";
    // A lone 0xff byte cannot occur in UTF-8.
    QTest::newRow("not UTF-8") << QByteArray("sen\xffha\n") << "not valid UTF-8";
}

void tst_ServiceSignIn::addOperatorRefusesBadPasswords() {
    QFETCH(QByteArray, input);
    QFETCH(QString, error);

    QProcess add;
    add.start(QStringLiteral(TELLUMO_SERVICE_EXE),
              m_service->addOperatorArguments({"9", {}, "Zé"}));
    QVERIFY(add.waitForStarted(10000));
    add.write(input);
    add.closeWriteChannel();
    QVERIFY(add.waitForFinished(30000));
    // Exit code 2 with the reason on standard error, and no row for operator 9 is written.
    QCOMPARE(add.exitCode(), 2);
    const QString text = QString::fromUtf8(add.readAllStandardError());
    QVERIFY2(text.contains(error), qPrintable(text));
    const auto db = TestStore::open(dbPath());
    auto count = db->prepare("SELECT count(*) FROM operators WHERE id = '9'");
    QVERIFY(count.step());
    QCOMPARE(count.integer(0), std::int64_t{0});
}

// A GUI-less main: the service is reached only over HTTP and through child processes.
QTEST_GUILESS_MAIN(tst_ServiceSignIn)
#include "tst_service_signin.moc"
