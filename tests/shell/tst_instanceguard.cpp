#include <cerrno>
#include <csignal>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

#include "CheckPrevious.h"

// The instance guard with real processes: copies of a small probe program (and of the client
// itself) started from temporary folders, so that every test has executable paths of its own.
class TestInstanceGuard : public QObject {
    Q_OBJECT

private slots:
    void recordName_data();
    void recordName();
    void recordNamesTellPathsApart_data();
    void recordNamesTellPathsApart();
    void secondStartEndsAndBringsTheFirstForward();
    void copiesInTwoFoldersBothRun_data();
    void copiesInTwoFoldersBothRun();
    void killedCopyNeverBlocksTheNextStart();
    void orderlyEndFreesTheSlot();
    void simultaneousStartsLetExactlyOneRun();
    void clientSecondStartEndsWithCodeZero();
    void clientWithoutARecordFolderSaysSoInABox();

private:
    QString copyOf(const QString& program, const QString& folder, const QString& name);
    std::unique_ptr<QProcess> start(const QString& path);
    QByteArray firstLine(QProcess& process);
    QJsonObject ask(QProcess& client, const QByteArray& command);

    QTemporaryDir m_root;
};

void TestInstanceGuard::recordName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("every slash escaped") << "/opt/atend/cliente"
                                         << "%2Fopt%2Fatend%2Fcliente";
    QTest::newRow("case and blanks kept") << "/home/Ana/Meu Cliente/tellumo"
                                          << "%2Fhome%2FAna%2FMeu Cliente%2Ftellumo";
    QTest::newRow("doubled slashes") << "//srv//x"
                                     << "%2F%2Fsrv%2F%2Fx";
    QTest::newRow("percent escaped") << "/opt/a%2Fb"
                                     << "%2Fopt%2Fa%252Fb";
}

// Two paths, two records: a name that dropped or replaced a character would let one copy
// block the other.
void TestInstanceGuard::recordNamesTellPathsApart_data() {
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("other");
    QTest::newRow("slash moved") << "/opt/a/bc/tellumo"
                                 << "/opt/ab/c/tellumo";
    QTest::newRow("slash doubled") << "/opt/a/b"
                                   << "/opt/a//b";
    QTest::newRow("escape typed in a folder name") << "/opt/a/b"
                                                   << "/opt/a%2Fb";
    QTest::newRow("escaped percent typed") << "/opt/a%2Fb"
                                           << "/opt/a%252Fb";
}

void TestInstanceGuard::recordNamesTellPathsApart() {
    QFETCH(QString, one);
    QFETCH(QString, other);
    QVERIFY(CheckPrevious::RecordName(one.toStdString()) !=
            CheckPrevious::RecordName(other.toStdString()));
}

void TestInstanceGuard::recordName() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(QString::fromStdString(CheckPrevious::RecordName(path.toStdString())), name);
}

QString TestInstanceGuard::copyOf(const QString& program, const QString& folder,
                                  const QString& name) {
    const QString dir = m_root.path() + QLatin1Char('/') + folder;
    QDir().mkpath(dir);
    const QString target = dir + QLatin1Char('/') + name;
    QFile::remove(target);
    if (!QFile::copy(program, target)) {
        return {};
    }
    QFile::setPermissions(target, QFile::permissions(program));
    return target;
}

std::unique_ptr<QProcess> TestInstanceGuard::start(const QString& path) {
    auto process = std::make_unique<QProcess>();
    process->start(path, {});
    process->waitForStarted();
    return process;
}

QByteArray TestInstanceGuard::firstLine(QProcess& process) {
    while (!process.canReadLine() && process.waitForReadyRead(10000)) {
    }
    return process.readLine().trimmed();
}

void TestInstanceGuard::secondStartEndsAndBringsTheFirstForward() {
    const QString probe = copyOf(GUARD_PROBE, "one", "probe");
    auto first = start(probe);
    QCOMPARE(firstLine(*first), QByteArray("RUNNING"));

    auto second = start(probe);
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(second->readAll().trimmed(), QByteArray("ENDED"));
    QCOMPARE(firstLine(*first), QByteArray("ACTIVATED"));

    first->write("quit\n");
    QVERIFY(first->waitForFinished(10000));
}

void TestInstanceGuard::copiesInTwoFoldersBothRun_data() {
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("other");
    QTest::newRow("side by side") << "a"
                                  << "b";
    QTest::newRow("same letters, slash moved") << "x/a/bc"
                                               << "x/ab/c";
    // Names too long for one file name are cut to their end: these share it.
    const QString deep = QStringList(6, QString(40, QLatin1Char('d'))).join(QLatin1Char('/'));
    QTest::newRow("long paths with one end") << "y1/" + deep << "y2/" + deep;
}

void TestInstanceGuard::copiesInTwoFoldersBothRun() {
    QFETCH(QString, one);
    QFETCH(QString, other);
    auto first = start(copyOf(GUARD_PROBE, one, "probe"));
    auto second = start(copyOf(GUARD_PROBE, other, "probe"));
    QCOMPARE(firstLine(*first), QByteArray("RUNNING"));
    QCOMPARE(firstLine(*second), QByteArray("RUNNING"));
    first->write("quit\n");
    second->write("quit\n");
    QVERIFY(first->waitForFinished(10000));
    QVERIFY(second->waitForFinished(10000));
}

void TestInstanceGuard::killedCopyNeverBlocksTheNextStart() {
    const QString probe = copyOf(GUARD_PROBE, "killed", "probe");
    auto first = start(probe);
    QCOMPARE(firstLine(*first), QByteArray("RUNNING"));
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(10000));

    auto next = start(probe);
    QCOMPARE(firstLine(*next), QByteArray("RUNNING"));
    next->write("quit\n");
    QVERIFY(next->waitForFinished(10000));
}

void TestInstanceGuard::orderlyEndFreesTheSlot() {
    const QString probe = copyOf(GUARD_PROBE, "orderly", "probe");
    for (int run = 0; run < 2; ++run) {
        auto process = start(probe);
        QCOMPARE(firstLine(*process), QByteArray("RUNNING"));
        process->write("quit\n");
        QVERIFY(process->waitForFinished(10000));
        QCOMPARE(process->exitCode(), 0);
    }
}

void TestInstanceGuard::simultaneousStartsLetExactlyOneRun() {
    const QString probe = copyOf(GUARD_PROBE, "race", "probe");
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < 6; ++i) {
        auto process = std::make_unique<QProcess>();
        process->start(probe, {});
        processes.push_back(std::move(process));
    }
    int running = 0;
    int ended = 0;
    for (auto& process : processes) {
        const QByteArray line = firstLine(*process);
        running += line == "RUNNING";
        ended += line == "ENDED";
    }
    QCOMPARE(running, 1);
    QCOMPARE(ended, 5);
    for (auto& process : processes) {
        process->write("quit\n");
        process->closeWriteChannel();
        QVERIFY(process->waitForFinished(10000));
    }
}

void TestInstanceGuard::clientSecondStartEndsWithCodeZero() {
    // The real client, copied so that its record is this test's own. Its service address is
    // not served here: the client still comes up, shows its window and waits.
    const QString client = copyOf(CLIENT_PROGRAM, "client", "tellumo");
    QVERIFY(!client.isEmpty());
    auto first = start(client);
    // The first copy takes its slot before anything else; give it a moment to get there.
    QTest::qWait(1500);
    QCOMPARE(first->state(), QProcess::Running);

    auto second = start(client);
    QVERIFY(second->waitForFinished(20000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);

    // SIGTERM ends the program through its ordinary end, with exit code 0.
    first->terminate();
    QVERIFY(first->waitForFinished(30000));
    QCOMPARE(first->exitStatus(), QProcess::NormalExit);
    QCOMPARE(first->exitCode(), 0);

    auto again = start(client);
    QTest::qWait(1500);
    QCOMPARE(again->state(), QProcess::Running);
    again->terminate();
    QVERIFY(again->waitForFinished(30000));
}

// One command to the automation input of the client's test build, and its answer.
QJsonObject TestInstanceGuard::ask(QProcess& client, const QByteArray& command) {
    client.write(command + '\n');
    for (;;) {
        const QByteArray line = firstLine(client);
        if (line.isEmpty())
            return {};
        if (line.startsWith("e2e> "))
            return QJsonDocument::fromJson(line.mid(5)).object();
    }
}

void TestInstanceGuard::clientWithoutARecordFolderSaysSoInABox() {
    // A mount namespace of the client's own, where the runtime folders are read-only: the
    // guard finds no folder for its record, and nothing outside this test sees the change.
    // The client runs from a copy outside them, since the build itself may live in /tmp.
    const QString masked = QStringLiteral(
        "mount -t tmpfs tmpfs /mnt && cp \"$0\" /mnt/tellumo || exit 3;"
        " for d in /run/user /tmp; do"
        " if [ -d $d ]; then mount -t tmpfs -o ro tmpfs $d || exit 3; fi; done;"
        " exec /mnt/tellumo");
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {"--map-root-user", "--mount", "sh", "-c", "exit 0"});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        QSKIP("this system lets no test make a mount namespace (unshare)");

    QProcess client;
    client.start(QStringLiteral("unshare"),
                 {"--map-root-user", "--mount", "sh", "-c", masked, CLIENT_TEST_BUILD});
    QVERIFY(client.waitForStarted());
    QJsonObject state;
    QTRY_VERIFY_WITH_TIMEOUT((state = ask(client, "state")).value("box").isString(), 20000);

    const QString reason = QString::fromLocal8Bit(std::strerror(EROFS));
    QCOMPARE(state.value("boxTitle").toString(), QStringLiteral("Brivanto Tellumo 1.0"));
    QCOMPARE(state.value("box").toString(),
             QStringLiteral("System Error.  Code: %1.\n/tmp/tellumo-0: ").arg(EROFS) + reason);
    // No window of the program was made; the start ends once the operator has read the box.
    QCOMPARE(state.value("windows").toObject().value("FZADEDU").toObject().value("visible"),
             QJsonValue(false));
    QCOMPARE(ask(client, "answer OK").value("box").toString(), state.value("box").toString());
    QVERIFY(client.waitForFinished(20000));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 1);
}

QTEST_GUILESS_MAIN(TestInstanceGuard)
#include "tst_instanceguard.moc"
