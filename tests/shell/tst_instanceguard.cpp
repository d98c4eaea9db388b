#include <csignal>

#include <QDir>
#include <QFile>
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
    void secondStartEndsAndBringsTheFirstForward();
    void copiesInTwoFoldersBothRun();
    void killedCopyNeverBlocksTheNextStart();
    void orderlyEndFreesTheSlot();
    void simultaneousStartsLetExactlyOneRun();
    void clientSecondStartEndsWithCodeZero();

private:
    QString copyOf(const QString& program, const QString& folder, const QString& name);
    std::unique_ptr<QProcess> start(const QString& path);
    QByteArray firstLine(QProcess& process);

    QTemporaryDir m_root;
};

void TestInstanceGuard::recordName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("every slash removed") << "/opt/atend/cliente" << "optatendcliente";
    QTest::newRow("case and blanks kept") << "/home/Ana/Meu Cliente/tellumo"
                                          << "homeAnaMeu Clientetellumo";
    QTest::newRow("doubled slashes") << "//srv//x" << "srvx";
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

void TestInstanceGuard::copiesInTwoFoldersBothRun() {
    auto first = start(copyOf(GUARD_PROBE, "a", "probe"));
    auto second = start(copyOf(GUARD_PROBE, "b", "probe"));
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

QTEST_GUILESS_MAIN(TestInstanceGuard)
#include "tst_instanceguard.moc"
