/*
 * Drives the chat service's executable the way an administrator would. Each test gets a fresh
 * database, and most start the service on it, then act as visitors and operators through
 * ServiceCalls. The same executable's commands (operator administration, purge, forget-visitor,
 * backup) then run with --db naming that database, and the test checks their output, their exit
 * code and the rows left behind. The free helpers read the database directly through TestStore,
 * and their SQL branches on TestStore::postgres() between PostgreSQL and SQLite. init makes the
 * directory and database, and cleanup stops the service, so no state carries from one test row to
 * the next.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <httplib.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <thread>

#include "PostgresServer.h"
#include "ServiceCalls.h"
#include "ServiceProcess.h"
#include "TestStore.h"

namespace {

// Result of one run of the service executable as a command; the defaults stay when the run times
// out or crashes, so callers see exit code -1 and empty output.
struct CommandRun {
    int exitCode = -1;
    QString output;  // standard output and error together
};

// Runs the service executable with the given arguments and waits up to 30 seconds for it to
// finish.
CommandRun runCommand(const QStringList& arguments) {
    QProcess command;
    // Merged channels, so a message is found whether the command prints it to standard output or
    // to standard error.
    command.setProcessChannelMode(QProcess::MergedChannels);
    command.start(QStringLiteral(TELLUMO_SERVICE_EXE), arguments);
    // Closes standard input at once, so a command that reads it sees end of input instead of
    // waiting.
    command.closeWriteChannel();
    // A hang past the timeout or an abnormal exit returns the default CommandRun; the tests'
    // checks on the message and exit code then fail.
    if (!command.waitForFinished(30000) || command.exitStatus() != QProcess::NormalExit)
        return {};
    return {command.exitCode(), QString::fromUtf8(command.readAll())};
}

// Forwards to TestStore::columns; placesHolding casts every column it gets to TEXT, so the columns
// may be of any type.
QStringList textColumns(SqlConnection& db, const QString& table) {
    return TestStore::columns(db, table);
}

// Lists the user tables on either store: on PostgreSQL only the current schema, on SQLite without
// the internal sqlite_ tables.
QStringList tables(SqlConnection& db) {
    auto query =
        db.prepare(TestStore::postgres() ? "SELECT table_name FROM information_schema.tables "
                                           "WHERE table_schema = current_schema()"
                                         : "SELECT name FROM sqlite_master WHERE type = 'table' "
                                           "AND name NOT LIKE 'sqlite_%'");
    QStringList names;
    while (query.step())
        names << QString::fromStdString(query.text(0));
    return names;
}

// Every table and column of the database that holds the text anywhere, as "table.column".
QStringList placesHolding(SqlConnection& db, const QString& text) {
    // Every column of every table is searched, so text left in any place the test did not think of
    // is still caught.
    QStringList places;
    for (const QString& table : tables(db)) {
        for (const QString& column : textColumns(db, table)) {
            const std::string cast = "CAST(" + column.toStdString() + " AS TEXT)";
            auto query = db.prepare("SELECT count(*) FROM " + table.toStdString() +
                                    " WHERE replace(" + cast + ", ?1, '') <> " + cast);
            query.bind(1, text.toStdString());
            query.step();
            if (query.integer(0) > 0)
                places << table + "." + column;
        }
    }
    return places;
}

// "id name enabled" of every operator, in ID order.
QString operatorRows(SqlConnection& db) {
    // The enabled flag is read as a number, so an enabled operator shows as "7 Ana 1" and a
    // disabled one ends in 0.
    auto query = db.prepare("SELECT id, name, enabled FROM operators ORDER BY id");
    QStringList rows;
    while (query.step()) {
        rows << QString::fromStdString(query.text(0) + " " + query.text(1) + " " +
                                       std::to_string(query.integer(2)));
    }
    return rows.join(", ");
}

// The visitor's name of every session, in name order.
QString sessionNames(SqlConnection& db) {
    // Ordered by name rather than ID, so the expected list does not depend on the order in which
    // the conversations were created.
    auto query = db.prepare("SELECT visitor_name FROM sessions ORDER BY visitor_name");
    QStringList names;
    while (query.step())
        names << QString::fromStdString(query.text(0));
    return names.join(", ");
}

// Returns the first column of the first row; callers pass a query that yields a single number,
// such as a count.
std::int64_t countOf(SqlConnection& db, const std::string& sql) {
    auto query = db.prepare(sql);
    query.step();
    return query.integer(0);
}

// Posts to the operator's message page with the operator's ID as the first field, followed by the
// given fields.
ServiceAnswer putMessage(ServiceCalls& calls, const QString& operatorId, const FormList& values) {
    return calls.page("h_putmsg.asp", FormList{{"ID_ZADEDU", operatorId}} + values);
}

// The value of one series on the figures page; -1 when it is absent.
qint64 figure(const QString& page, const QString& series) {
    // Each line of the page is "series value"; the trailing space keeps a series from matching a
    // longer one that starts with the same name. For example, "tellumo_waiting_visitors 2" gives
    // 2.
    for (const QString& line : page.split('\n')) {
        if (line.startsWith(series + " "))
            return line.mid(series.size() + 1).toLongLong();
    }
    return -1;
}

// Seconds in a day, used to move stored timestamps back by a number of days.
constexpr qint64 Day = 24 * 60 * 60;

}  // namespace

// The administrator's side of the service: operator administration, retention and erasure,
// backup, the health and figures pages, and what the service tells systemd.
class tst_ServiceOperations : public QObject {
    Q_OBJECT

private slots:
    // Skips or fails the whole test case when no test store is available.
    void initTestCase();
    void init();
    void cleanup();

    // Rows give the command's arguments (without --db), the expected exit code, a piece of its
    // output, and the operators table afterwards.
    void operatorCommands_data();
    void operatorCommands();
    void disabledOperatorRefusedEverywhere();
    // Rows give the command, its exit code, a piece of its output, the visitor names left, and
    // texts that must be gone.
    void retention_data();
    void retention();
    void backupWhileWriting();
    void healthFollowsTheDatabase();
    void figuresCountRequests();
    void notifiesSystemd();

private:
    // The service on a fresh database, operators 7 (Ana) and 8 (Bia).
    void startService();
    // Inserts --db and the test's database path after the command name.
    QStringList withDb(QStringList arguments) const;

    // Recreated in init for every test and every data row, so each row works in its own directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_database;
    // Reset in cleanup, so the service stops after each test even when a check returned early.
    std::unique_ptr<ServiceProcess> m_service;
};

void tst_ServiceOperations::initTestCase() {
    TELLUMO_REQUIRE_TEST_STORE();
}

void tst_ServiceOperations::init() {
    // A new directory and database per row, so a row that removes or disables operators never
    // affects the next one.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_database = TestStore::freshDatabase(*m_dir, "chat.db");
    // An empty path means the store could not create the database, and the row fails here, before
    // any service starts.
    QVERIFY(!m_database.isEmpty());
}

void tst_ServiceOperations::cleanup() {
    m_service.reset();
}

void tst_ServiceOperations::startService() {
    // Each service writes its own log in the test's directory, next to its database.
    m_service = std::make_unique<ServiceProcess>(m_database, m_dir->filePath("service.log"));
    QVERIFY(m_service->start());
}

// The command's name first, then --db, then the rest.
QStringList tst_ServiceOperations::withDb(QStringList arguments) const {
    // For example, {"disable-operator", "8"} becomes {"disable-operator", "--db", path, "8"}.
    arguments.insert(1, "--db");
    arguments.insert(2, m_database);
    return arguments;
}

void tst_ServiceOperations::operatorCommands_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("operatorsAfter");

    // The operators table as it stands when a command changes nothing.
    const QString both = "7 Ana 1, 8 Bia 1";
    // In these rows a successful change exits 0, bad usage exits 2, an unknown ID exits 3, and a
    // refused removal exits 4.
    QTest::newRow("disable") << QStringList{"disable-operator", "8"} << 0 << "operator 8 disabled"
                             << "7 Ana 1, 8 Bia 0";
    QTest::newRow("enable an enabled one")
        << QStringList{"enable-operator", "8"} << 0 << "operator 8 was already enabled" << both;
    QTest::newRow("remove one who never served")
        << QStringList{"remove-operator", "8"} << 0 << "operator 8 removed"
        << "7 Ana 1";
    // Operator 7 takes a conversation in the test itself, so removing 7 is refused and the row
    // expects the table unchanged.
    QTest::newRow("remove one who served: refused")
        << QStringList{"remove-operator", "7"} << 4 << "disable the operator instead" << both;
    QTest::newRow("disable unknown")
        << QStringList{"disable-operator", "99"} << 3 << "no operator with ID 99" << both;
    QTest::newRow("enable unknown")
        << QStringList{"enable-operator", "99"} << 3 << "no operator with ID 99" << both;
    QTest::newRow("remove unknown")
        << QStringList{"remove-operator", "99"} << 3 << "no operator with ID 99" << both;
    QTest::newRow("no ID") << QStringList{"disable-operator"} << 2
                           << "disable-operator needs the operator's ID" << both;
    QTest::newRow("two IDs") << QStringList{"remove-operator", "7", "8"} << 2
                             << "unexpected argument: 8" << both;
}

// Operator 7 served a conversation; 8 never did. Each command runs while the service runs.
void tst_ServiceOperations::operatorCommands() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(QString, operatorsAfter);

    // The service runs throughout, so the commands act on a database the service holds open.
    startService();
    ServiceCalls calls(m_service->port());
    const QString session = calls.enter("Maria", "maria@x.com");
    QVERIFY(calls.signIn("7", "segredo"));
    // Taking the conversation (ATENDER) is what gives operator 7 a served conversation; operator 8
    // never takes one.
    QCOMPARE(putMessage(calls, "7", {{"DIRETIVA", "ATENDER"}, {"ID_SESSAO", session}}).status, 200);

    const CommandRun run = runCommand(withDb(arguments));
    // The output is checked before the exit code, so a failure prints the command's full output.
    QVERIFY2(run.output.contains(says), qPrintable(run.output));
    QCOMPARE(run.exitCode, exitCode);
    auto db = TestStore::open(m_database);
    QCOMPARE(operatorRows(*db), operatorsAfter);

    // Every row also lists the operators afterwards; the listing must never print a stored Argon2
    // password hash.
    const CommandRun list = runCommand(withDb({"list-operators"}));
    QCOMPARE(list.exitCode, 0);
    QVERIFY2(!list.output.contains("$argon2"), qPrintable(list.output));
    // Multiline mode lets ^ and $ match each line, so the tab-separated row of operator 7 with its
    // timestamp may be any line of the listing.
    QVERIFY2(QRegularExpression("^7\tAna\tyes\t\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$",
                                QRegularExpression::MultilineOption)
                 .match(list.output)
                 .hasMatch(),
             qPrintable(list.output));
}

// Bia is signed in (a cookie, and a console polling with the password) when she is disabled:
// from then on every request of hers is refused, the open sign-in included; the history still
// names her; enabled again, she signs in as before.
void tst_ServiceOperations::disabledOperatorRefusedEverywhere() {
    startService();
    ServiceCalls visitor(m_service->port());
    const QString session = visitor.enter("Maria", "maria@x.com");
    ServiceCalls bia(m_service->port());
    // Operator 8 signs in and takes the conversation with a greeting, so the history later names
    // her.
    QVERIFY(bia.signIn("8", "outra"));
    QCOMPARE(
        putMessage(bia, "8", {{"DIRETIVA", "ATENDER"}, {"ID_SESSAO", session}, {"MSG_CHAT", "Olá"}})
            .status,
        200);

    // The command runs while the service holds operator 8's sign-in; the refusals below show that
    // the service checks the flag on each request.
    const CommandRun disable = runCommand(withDb({"disable-operator", "8"}));
    QCOMPARE(disable.exitCode, 0);

    QCOMPARE(bia.page("h_getmsg.asp", {{"ID_ZADEDU", "8"}, {"ID_SESSAO", session}}).status, 403);
    QCOMPARE(putMessage(bia, "8", {{"ID_SESSAO", session}, {"MSG_CHAT", "ainda?"}}).status, 403);
    // Even polling with the correct password is refused once the operator is disabled.
    QCOMPARE(bia.page("h_getguest.asp", {{"ID_ZADEDU", "8"}, {"PASS_ZADEDU", "outra"}}).status,
             403);
    // A new visitor arrives after the disable, so the guest record and the sign-in record both
    // have a session they could offer; both must leave IDSessao empty.
    visitor.enter("Rui", "rui@x.com");
    QVERIFY(bia.guestRecord("8", "outra").value("IDSessao").isEmpty());
    const QString loginRecord =
        bia.page("h_loginxml.asp", {{"id_zadedu", "8"}, {"pass_zadedu", "outra"}}).text();
    QVERIFY(ServiceCalls::record(loginRecord.toUtf8()).value("IDSessao").isEmpty());
    ServiceCalls fresh(m_service->port());
    QVERIFY(!fresh.signIn("8", "outra"));
    // The history page is refused to the disabled operator herself.
    QCOMPARE(bia.get("/tellumo/adm/conversas_hist.asp?ID=8&EMAILGUEST_SESSAO=maria%40x.com").status,
             403);

    ServiceCalls ana(m_service->port());
    // Operator 7 reads the same history; it still names operator 8, so disabling removes no past
    // messages.
    QVERIFY(ana.signIn("7", "segredo"));
    const ServiceAnswer history =
        ana.get("/tellumo/adm/conversas_hist.asp?ID=7&EMAILGUEST_SESSAO=maria%40x.com");
    QCOMPARE(history.status, 200);
    QVERIFY2(history.text().contains("Bia"), qPrintable(history.text()));

    // Enabling again lets the fresh client, which was refused before, sign in and read the
    // conversation.
    QCOMPARE(runCommand(withDb({"enable-operator", "8"})).exitCode, 0);
    QVERIFY(fresh.signIn("8", "outra"));
    QCOMPARE(fresh.page("h_getmsg.asp", {{"ID_ZADEDU", "8"}, {"ID_SESSAO", session}}).status, 200);
}

void tst_ServiceOperations::retention_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("sessionsAfter");
    // Texts that must be nowhere in the database afterwards.
    QTest::addColumn<QStringList>("erased");

    // The fixture: Maria's old ended and old open conversations, João's old and recent ended
    // ones, Rita waiting now.
    const QString all = "João antigo, João recente, Maria aberta, Maria antiga, Rita";
    // Only ended conversations older than 30 days go: "Maria antiga" and "João antigo", each with
    // 3 messages, so 2 and 6. "Maria aberta" is 60 days old but still open, so it stays.
    QTest::newRow("purge 30 days")
        << QStringList{"purge", "--older-than", "30"} << 0
        << "removed 2 conversation(s) and 6 message(s)"
        << "João recente, Maria aberta, Rita" << QStringList{"Maria antiga", "João antigo"};
    // All three ended conversations go, 3 messages each, so 3 and 9; the open one stays because it
    // never ended.
    QTest::newRow("purge 0 days: every ended one")
        << QStringList{"purge", "--older-than", "0"} << 0
        << "removed 3 conversation(s) and 9 message(s)"
        << "Maria aberta, Rita" << QStringList{"João", "joao@y.com"};
    // The address matches both of Maria's conversations whatever the letter case: the ended one
    // has 3 messages and the open one 2 (no closing), so 2 and 5.
    QTest::newRow("forget an address, any letter case")
        << QStringList{"forget-visitor", "MARIA@X.com"} << 0
        << "removed 2 conversation(s) and 5 message(s)"
        << "João antigo, João recente, Rita" << QStringList{"maria@x.com", "Maria@X.com", "Maria"};
    QTest::newRow("forget an unknown address")
        << QStringList{"forget-visitor", "ninguem@x.com"} << 0
        << "removed 0 conversation(s) and 0 message(s)" << all << QStringList();
    // The failing rows leave everything in place; the test also checks that the message count is
    // unchanged.
    QTest::newRow("purge without days")
        << QStringList{"purge"} << 2 << "purge needs --older-than DAYS" << all << QStringList();
    QTest::newRow("purge negative days") << QStringList{"purge", "--older-than", "-1"} << 2
                                         << "invalid number of days" << all << QStringList();
    QTest::newRow("purge days not a number") << QStringList{"purge", "--older-than", "30d"} << 2
                                             << "invalid number of days" << all << QStringList();
}

// Each conversation has the visitor's message and the operator's welcome; the ended ones the
// closing message too. Ages are set in the database after the conversations happened.
void tst_ServiceOperations::retention() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(QString, sessionsAfter);
    QFETCH(QStringList, erased);

    startService();
    ServiceCalls calls(m_service->port());
    QVERIFY(calls.signIn("7", "segredo"));
    struct Conversation {
        QString name;
        QString email;
        qint64 ageDays;
        bool ended;
    };
    // Two addresses differ only in letter case, which the forget-visitor row relies on.
    const QList<Conversation> conversations{{"Maria antiga", "maria@x.com", 40, true},
                                            {"Maria aberta", "Maria@X.com", 60, false},
                                            {"João antigo", "joao@y.com", 40, true},
                                            {"João recente", "joao@y.com", 10, true}};
    auto db = TestStore::open(m_database);
    for (const Conversation& c : conversations) {
        const QString id = calls.enter(c.name, c.email);
        // The visitor's text contains the conversation's name, so an erased name must be gone from
        // the messages too, not just from the session row.
        QCOMPARE(calls.say(id, c.ended ? "antiga de " + c.name : "aberta de " + c.name).status,
                 200);
        QCOMPARE(putMessage(calls, "7",
                            {{"DIRETIVA", "ATENDER"}, {"ID_SESSAO", id}, {"MSG_CHAT", "Olá"}})
                     .status,
                 200);
        if (c.ended) {
            // Closing (FECHAR) adds the third message and sets the end time that purge looks at.
            QCOMPARE(putMessage(calls, "7",
                                {{"DIRETIVA", "FECHAR"},
                                 {"SESSOES", "ATUAL"},
                                 {"ID_SESSAO", id},
                                 {"MSG_CHAT", "Até logo"}})
                         .status,
                     200);
        }
        // Moves the start back by the age, and the end too when the conversation has ended; an
        // open one keeps ended_at at 0, so purge never sees it as ended. For example, 40 days
        // moves both back by 3,456,000 seconds.
        auto age = db->prepare(
            "UPDATE sessions SET started_at = started_at - ?2, "
            "ended_at = CASE WHEN ended_at > 0 THEN ended_at - ?2 ELSE 0 END WHERE id = ?1");
        age.bind(1, id.toStdString()).bind(2, std::int64_t{c.ageDays * Day}).run();
    }
    // Rita enters after the aging and is never aged, so she is a current waiting visitor that
    // every row keeps.
    QVERIFY(!calls.enter("Rita", "rita@z.com").isEmpty());
    // Counted before the command, so a failing row can show it removed no messages.
    const std::int64_t messagesBefore = countOf(*db, "SELECT count(*) FROM messages");

    const CommandRun run = runCommand(withDb(arguments));
    QVERIFY2(run.output.contains(says), qPrintable(run.output));
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(sessionNames(*db), sessionsAfter);
    // No message may be left pointing to a removed conversation.
    QCOMPARE(countOf(*db,
                     "SELECT count(*) FROM messages WHERE session_id NOT IN "
                     "(SELECT id FROM sessions)"),
             std::int64_t{0});
    if (exitCode != 0)
        QCOMPARE(countOf(*db, "SELECT count(*) FROM messages"), messagesBefore);
    for (const QString& text : erased) {
        QCOMPARE(placesHolding(*db, text), QStringList());
        // The file scan below reads the SQLite database file and its write-ahead log, so it is
        // skipped on PostgreSQL.
        if (TestStore::postgres())
            continue;
        // Deleted, and wiped from the file: no free page nor log keeps a copy.
        for (const QString& file : {m_database, m_database + "-wal"}) {
            // A missing -wal file fails to open and is skipped.
            QFile bytes(file);
            if (bytes.open(QIODevice::ReadOnly))
                QVERIFY2(!bytes.readAll().contains(text.toUtf8()), qPrintable(file + ": " + text));
        }
    }
    // The service goes on with what is left.
    QCOMPARE(calls.get("/tellumo/saude").status, 200);
}

// Visitors write without pause while the backup copies: the copy is the database at one
// moment (every message up to its newest one, none missing in between), and a service started
// on it serves what it holds.
void tst_ServiceOperations::backupWhileWriting() {
    startService();
    const QString target = m_dir->filePath("copy.db");
    // On PostgreSQL the backup command exits 2, names pg_dump in its output and creates no file.
    if (TestStore::postgres()) {
        const CommandRun refused = runCommand(withDb({"backup", "--to", target}));
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.output.contains("pg_dump"), qPrintable(refused.output));
        QVERIFY(!QFile::exists(target));
        return;
    }
    ServiceCalls calls(m_service->port());
    const QString session = calls.enter("Maria", "maria@x.com");
    QVERIFY(calls.signIn("7", "segredo"));
    QCOMPARE(putMessage(calls, "7", {{"DIRETIVA", "ATENDER"}, {"ID_SESSAO", session}}).status, 200);
    // Fifty messages are written before the copy starts, so the copy must hold them all.
    for (int i = 0; i < 50; ++i)
        QCOMPARE(calls.say(session, QString("antes %1").arg(i)).status, 200);

    std::atomic<bool> writing = true;
    std::atomic<int> written = 0;
    // The writer has its own ServiceCalls, so the main thread's client is not shared between
    // threads. It counts only accepted messages.
    std::thread writer([&] {
        ServiceCalls own(m_service->port());
        while (writing) {
            if (own.say(session, QString("durante %1").arg(written.load())).status == 200)
                ++written;
        }
    });
    const CommandRun backup = runCommand(withDb({"backup", "--to", target}));
    // A snapshot of the count when the backup command returns; the wait below needs five more than
    // this.
    const int writtenDuringBackup = written;
    // A few more after the copy, so the writer is seen to go on.
    const QDeadlineTimer deadline(30000);
    // Bounded by the deadline, so a service that stopped accepting messages can't hang the test.
    while (written < writtenDuringBackup + 5 && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    writing = false;
    // Joined before any check; a check that returns early would otherwise destroy a thread that is
    // still running.
    writer.join();
    QVERIFY2(backup.exitCode == 0, qPrintable(backup.output));

    auto copy = TestStore::open(target);
    auto original = TestStore::open(m_database);
    QCOMPARE(countOf(*copy, "SELECT count(*) FROM operators"), std::int64_t{2});
    // The copy is taken at one moment if the original has exactly as many messages with IDs up to
    // the copy's newest as the copy has, with none missing in between.
    const std::int64_t newest = countOf(*copy, "SELECT max(id) FROM messages");
    auto sameUpTo = original->prepare("SELECT count(*) FROM messages WHERE id <= ?1");
    sameUpTo.bind(1, newest).step();
    QCOMPARE(countOf(*copy, "SELECT count(*) FROM messages"), sameUpTo.integer(0));
    QVERIFY(countOf(*copy, "SELECT count(*) FROM messages") >= 51);
    const std::int64_t copied = countOf(*copy, "SELECT count(*) FROM messages");
    // The original must have more messages than the copy, which shows writing went on past the
    // moment of the copy.
    QVERIFY(countOf(*original, "SELECT count(*) FROM messages") > copied);
    // Closes the test's connection to the copy before the command and the restored service use
    // that file.
    copy.reset();

    // A second backup to an existing file fails with exit code 1 rather than overwriting it.
    const CommandRun again = runCommand(withDb({"backup", "--to", target}));
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.output.contains("already exists"), qPrintable(again.output));

    // The restore: the copy in place of the database, the service started on it.
    m_service.reset();
    ServiceProcess restored(target, m_dir->filePath("restored.log"));
    QVERIFY(restored.start({}));
    ServiceCalls after(restored.port());
    QVERIFY(after.signIn("7", "segredo"));
    QCOMPARE(after.page("h_getmsg.asp", {{"ID_ZADEDU", "7"}, {"ID_SESSAO", session}}).status, 200);
    // Only this one conversation exists, so each message in the copy belongs to it and the
    // conversation must list exactly that many.
    QCOMPARE(after.conversation(session).value("mensagens").toArray().size(), copied);
}

// The health page answers from the database each time: PostgreSQL stopped, 503; back, 200.
void tst_ServiceOperations::healthFollowsTheDatabase() {
    startService();
    ServiceCalls calls(m_service->port());
    const QString session = calls.enter("Maria", "maria@x.com");
    ServiceAnswer health = calls.get("/tellumo/saude");
    QCOMPARE(health.status, 200);
    // The page must not reveal the visitor's name or session ID, and it must not be cached.
    QVERIFY(!health.text().contains("maria") && !health.text().contains(session));
    QVERIFY(health.cacheControl.contains("no-store"));
    // The checks above run on both stores; only PostgreSQL can be stopped from the test.
    if (!TestStore::postgres())
        QSKIP("PostgreSQL only: stopping the database server");

    QVERIFY(PostgresServer::shared().pause());
    health = calls.get("/tellumo/saude");
    // Resumed before the status is checked, so a failed check still leaves the shared server
    // running for the tests that follow.
    const bool resumed = PostgresServer::shared().resume();
    QCOMPARE(health.status, 503);
    QVERIFY(resumed);
    QCOMPARE(calls.get("/tellumo/saude").status, 200);
    // The session created before the stop is still waiting after the server returns.
    QCOMPARE(calls.sitSessao(session), QString("AGUARDANDO"));

    // A restart nobody asked during: the connections the server closed meanwhile are opened
    // again before the first request uses them, instead of failing it.
    QVERIFY(PostgresServer::shared().pause());
    QVERIFY(PostgresServer::shared().resume());
    // The service's error log is printed if the first request after the restart fails.
    QVERIFY2(calls.sitSessao(session) == "AGUARDANDO", qPrintable(m_service->errorLog()));
    QCOMPARE(calls.get("/tellumo/saude").status, 200);
}

// A known set of requests, then the figures: each count as it happened, and the page refused
// to a request that came through a proxy.
void tst_ServiceOperations::figuresCountRequests() {
    startService();
    ServiceCalls calls(m_service->port());
    QStringList sessions;
    for (int i = 0; i < 3; ++i)
        sessions << calls.enter(QString("Visitante %1").arg(i), "v@x.com");
    // An unknown session adds the single visitor 404; together with the three entries that makes 4
    // timed visitor requests.
    QCOMPARE(calls.say("NAOEXISTE", "oi").status, 404);
    // Five wrong passwords for 8 hold the sixth check (the sign-in limits).
    for (int i = 0; i < 6; ++i)
        QVERIFY(!calls.signIn("8", "errada"));
    QVERIFY(calls.signIn("7", "segredo"));
    // Taking one of the three sessions leaves 2 waiting and 1 open conversation.
    QCOMPARE(putMessage(calls, "7", {{"DIRETIVA", "ATENDER"}, {"ID_SESSAO", sessions[0]}}).status,
             200);

    const ServiceAnswer scraped = calls.get("/tellumo/metricas");
    QCOMPARE(scraped.status, 200);
    QVERIFY(scraped.contentType.startsWith("text/plain; version=0.0.4"));
    const QString page = scraped.text();
    QCOMPARE(figure(page, R"(tellumo_requests_total{kind="visitor",status="200"})"), 3);
    QCOMPARE(figure(page, R"(tellumo_requests_total{kind="visitor",status="404"})"), 1);
    QCOMPARE(figure(page, R"(tellumo_requests_total{kind="operator",status="200"})"), 8);
    QCOMPARE(figure(page, R"(tellumo_request_duration_seconds_count{kind="visitor"})"), 4);
    // The +Inf bucket holds every timed request, so it equals the count of 4.
    QCOMPARE(figure(page, R"(tellumo_request_duration_seconds_bucket{kind="visitor",le="+Inf"})"),
             4);
    QCOMPARE(figure(page, "tellumo_signin_failures_total"), 5);
    QCOMPARE(figure(page, "tellumo_signin_throttled_total"), 1);
    QCOMPARE(figure(page, "tellumo_waiting_visitors"), 2);
    QCOMPARE(figure(page, "tellumo_open_conversations"), 1);
    // The figures must not carry any visitor's address or name.
    QVERIFY2(!page.contains("v@x.com") && !page.contains("Visitante"), qPrintable(page));

    httplib::Client outside("127.0.0.1", m_service->port());
    // A request carrying X-Real-IP counts as having come through a proxy, and the figures page
    // answers it 404.
    const auto proxied = outside.Get("/tellumo/metricas", {{"X-Real-IP", "203.0.113.9"}});
    QVERIFY(proxied);
    QCOMPARE(proxied->status, 404);
}

// systemd's side of the notify protocol: a datagram socket named by NOTIFY_SOCKET. READY=1
// comes once the service answers, then WATCHDOG=1 while its workers answer, STOPPING=1 at the
// end.
void tst_ServiceOperations::notifiesSystemd() {
    const QString socketPath = m_dir->filePath("notify");
    // A datagram socket, as the notify protocol uses; close-on-exec keeps it from being inherited
    // by the service process.
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = socketPath.toUtf8();
    // The path must fit with room for the terminating zero, which the zero-initialised address
    // already holds.
    QVERIFY(static_cast<size_t>(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), path.size());
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Waits up to 10 seconds for one datagram and returns it; on a timeout or an empty read it
    // returns an empty array, which fails the comparison that follows.
    auto receive = [listener]() -> QByteArray {
        pollfd ready{listener, POLLIN, 0};
        if (::poll(&ready, 1, 10000) != 1)
            return {};
        char buffer[256];
        const ssize_t size = ::recv(listener, buffer, sizeof buffer, 0);
        return size > 0 ? QByteArray(buffer, size) : QByteArray();
    };

    QProcess service;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NOTIFY_SOCKET", socketPath);
    // A watchdog interval of 300000 microseconds, so several WATCHDOG=1 messages arrive within the
    // test's waits.
    environment.insert("WATCHDOG_USEC", "300000");
    service.setProcessEnvironment(environment);
    service.setStandardOutputFile(m_dir->filePath("notify.log"));
    // Port 0 lets the system choose the port; the service's log line reveals which one it got.
    service.start(QStringLiteral(TELLUMO_SERVICE_EXE), {"--port", "0", "--db", m_database});
    QVERIFY(service.waitForStarted(10000));

    QCOMPARE(receive(), QByteArray("READY=1"));
    QFile log(m_dir->filePath("notify.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The log is read only after READY=1, by which time the listening line should already be
    // written.
    const auto port =
        QRegularExpression("listening on http://[^:]+:(\\d+)/").match(log.readAll()).captured(1);
    QVERIFY(!port.isEmpty());
    QCOMPARE(ServiceCalls(port.toInt()).get("/tellumo/saude").status, 200);
    QCOMPARE(receive(), QByteArray("WATCHDOG=1"));
    QCOMPARE(receive(), QByteArray("WATCHDOG=1"));

    // Watchdog messages may still arrive after the terminate; they are skipped until STOPPING=1,
    // which must come next.
    service.terminate();
    QByteArray message = receive();
    while (message == "WATCHDOG=1")
        message = receive();
    QCOMPARE(message, QByteArray("STOPPING=1"));
    QVERIFY(service.waitForFinished(10000));
    // A terminate must end the service with exit code 0.
    QCOMPARE(service.exitCode(), 0);
    ::close(listener);
}

QTEST_GUILESS_MAIN(tst_ServiceOperations)
#include "tst_service_operations.moc"
