/*
 * Runs the service executable as a child process for the tests. start first runs add-operator once
 * per operator, each as a separate short process that reads its password from standard input. It
 * then launches the long-running service on port 0, with its output sent to files, and polls the
 * standard-output file until the listening line gives the real port. log and errorLog reread those
 * files on every call. kill and terminate stop the child, and the destructor kills it if it is
 * still running.
 */
#include "ServiceProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

ServiceProcess::ServiceProcess(const QString& database, const QString& logPath)
    : m_database(database), m_logPath(logPath) {}

ServiceProcess::~ServiceProcess() {
    if (m_process.state() != QProcess::NotRunning)
        kill();
}

QList<ServiceOperator> ServiceProcess::defaultOperators() {
    return {{"7", "segredo", "Ana"}, {"8", "outra", "Bia"}};
}

QStringList ServiceProcess::addOperatorArguments(const ServiceOperator& op) const {
    QStringList arguments{"add-operator", "--db", m_database, op.id};
    if (!op.name.isEmpty())
        arguments << op.name;
    return arguments;
}

int ServiceProcess::addOperator(const ServiceOperator& op, QString* output) {
    QProcess add;
    add.start(QStringLiteral(TELLUMO_SERVICE_EXE), addOperatorArguments(op));
    if (!add.waitForStarted(10000))
        return -1;
    // The password ends with a newline, and closing the write channel marks the end of input, so
    // the child does not sit waiting for more until the 30-second limit.
    add.write(op.password.toUtf8() + '\n');
    add.closeWriteChannel();
    // A timeout or a crash gives -1, which callers can tell apart from any real exit code.
    if (!add.waitForFinished(30000) || add.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = QString::fromUtf8(add.readAllStandardOutput() + add.readAllStandardError());
    return add.exitCode();
}

bool ServiceProcess::start(const QList<ServiceOperator>& operators,
                           const QStringList& extraArguments) {
    for (const ServiceOperator& op : operators) {
        if (addOperator(op) != 0)
            return false;
    }
    // The port is reset so that a failed start leaves port() at 0 rather than at an earlier run's
    // port.
    QFile::remove(m_logPath);
    m_port = 0;
    QFile::remove(errorLogPath());
    m_process.setStandardOutputFile(m_logPath);
    m_process.setStandardErrorFile(errorLogPath());
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral(TELLUMO_SERVICE_EXE),
                    QStringList{"--port", "0", "--db", m_database} + extraArguments);
    if (!m_process.waitForStarted(10000))
        return false;
    const QRegularExpression listening(QStringLiteral("listening on http://[^:]+:(\\d+)/"));
    QDeadlineTimer deadline(10000);
    // If the service exits before printing the line, the loop ends early and start fails.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        const auto match = listening.match(log());
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return true;
        }
        QTest::qWait(10);
    }
    return false;
}

void ServiceProcess::kill() {
    m_process.kill();
    m_process.waitForFinished(10000);
}

int ServiceProcess::terminate() {
    m_process.terminate();
    // This also answers -1 when the signal ends the process without a normal exit.
    if (!m_process.waitForFinished(10000) || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

QString ServiceProcess::log() const {
    return readFile(m_logPath);
}

QString ServiceProcess::errorLog() const {
    return readFile(errorLogPath());
}

QString ServiceProcess::errorLogPath() const {
    return m_logPath + ".err";
}

QString ServiceProcess::readFile(const QString& path) {
    QFile file(path);
    // Before the service writes its log the file may not exist, so the start loop reads empty and
    // keeps polling.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
