/*
 * Drives the service executable as child processes. addOperator runs it once with the add-operator
 * subcommand. start runs the server itself with its standard output sent to a log file, then
 * watches that file for the listening line. log and requests reread the file on every call. The
 * destructor kills a server that is still running.
 */
#include "ServiceOnPort.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

ServiceOnPort::ServiceOnPort(int port, const QString& databasePath)
    : m_port(port), m_databasePath(databasePath) {}

ServiceOnPort::~ServiceOnPort() {
    kill();
}

bool ServiceOnPort::addOperator(const QString& id, const QString& password, const QString& name) {
    QProcess add;
    add.start(QStringLiteral(TELLUMO_SERVICE_EXE),
              {QStringLiteral("add-operator"), QStringLiteral("--db"), m_databasePath, id, name});
    if (!add.waitForStarted(10000)) {
        return false;
    }
    // The password goes in on standard input, ended by a newline; closing the write channel then
    // ends the input.
    add.write(password.toUtf8() + '\n');
    add.closeWriteChannel();
    return add.waitForFinished(30000) && add.exitStatus() == QProcess::NormalExit &&
           add.exitCode() == 0;
}

bool ServiceOnPort::start(const QString& logPath, const QStringList& arguments) {
    m_logPath = logPath;
    // This must be set before start to apply, and each start may name its own file.
    m_process.setStandardOutputFile(m_logPath);
    m_process.start(
        QStringLiteral(TELLUMO_SERVICE_EXE),
        QStringList{"--port", QString::number(m_port), "--db", m_databasePath} + arguments);
    if (!m_process.waitForStarted(10000)) {
        return false;
    }
    const QString listening = QStringLiteral("listening on http://127.0.0.1:%1/").arg(m_port);
    QDeadlineTimer deadline(10000);
    // The result is false after 10 s, or sooner if the server exits before logging that line.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (log().contains(listening)) {
            return true;
        }
        QTest::qWait(20);
    }
    return false;
}

void ServiceOnPort::kill() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QString ServiceOnPort::log() const {
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QStringList ServiceOnPort::requests() const {
    QStringList lines;
    // Empty lines are skipped, and only lines that begin with GET or POST are kept; a log that
    // cannot be opened gives an empty list.
    for (const QString& line : log().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("GET ")) || line.startsWith(QLatin1String("POST "))) {
            lines << line;
        }
    }
    return lines;
}
