/*
 * Runs a private copy of the client under QProcess and talks to it one line at a time. install
 * copies the binary and the ring file and writes the profile. start launches the client headless
 * with its own configuration folders. command writes one command to the client's standard input
 * and scans its standard output for the reply mark. state, field, button, windowVisible and page
 * all go through command, so each call is a full round trip. waitUntilShown polls state until the
 * main window appears, and terminate and the destructor end the process.
 */
#include "ClientProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace {

// Marks the start of an answer; anything the client prints before it on standard output is
// skipped.
const QByteArray ReplyMark = "e2e> ";

}  // namespace

ClientProcess::ClientProcess(const QString& folder) : m_folder(folder) {}

// A client that is still running, for instance after a failed check, is killed and reaped with a
// bounded wait.
ClientProcess::~ClientProcess() {
    if (running()) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QString ClientProcess::executable() const {
    return QDir(m_folder).filePath(QStringLiteral("tellumo"));
}

bool ClientProcess::install(const ProfileFile::Values& profile) {
    const QDir folder(m_folder);
    // QFile::copy does not overwrite an existing file, so install succeeds only once per folder.
    if (!QFile::copy(QStringLiteral(TELLUMO_E2E_CLIENT), executable()) ||
        !QFile::copy(QStringLiteral(TELLUMO_RING_FILE), folder.filePath("telefone.wav"))) {
        return false;
    }
    QFile file(ProfileFile::PathIn(m_folder));
    // The write counts as done only when every byte of the composed profile went out.
    return file.open(QIODevice::WriteOnly) &&
           file.write(ProfileFile::Compose(profile)) == ProfileFile::Compose(profile).size();
}

bool ClientProcess::start(const QProcessEnvironment& environment, const QStringList& unset) {
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    all.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    all.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // No service address set on this machine reaches the client unless a test puts it there.
    all.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(m_folder).filePath("config"));
    all.insert(QStringLiteral("XDG_CONFIG_DIRS"), QDir(m_folder).filePath("xdg"));
    all.insert(environment);
    for (const QString& name : unset) {
        all.remove(name);
    }
    m_process.setProcessEnvironment(all);
    m_process.setWorkingDirectory(m_folder);
    m_process.setStandardErrorFile(QDir(m_folder).filePath("client.err"));
    m_process.start(executable(), {});
    return m_process.waitForStarted(10000);
}

bool ClientProcess::waitUntilShown() {
    // Each pass costs one state round trip. A sound card notice is answered with OK and polling
    // goes on, so repeated notices are handled. The result is false after 30 s or once the client
    // has exited.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && running()) {
        const QJsonObject now = state();
        if (now.value("box").toString().contains(QStringLiteral("Placa de som"))) {
            command(QStringLiteral("answer OK"));
        } else if (now.value("windows")
                       .toObject()
                       .value("FZADEDU")
                       .toObject()
                       .value("visible")
                       .toBool()) {
            return true;
        }
        QTest::qWait(100);
    }
    return false;
}

QJsonObject ClientProcess::command(const QString& line) {
    // Output left over from earlier commands is dropped here and on the next line, so the answer
    // found below belongs to this command.
    m_output.clear();
    m_process.readAllStandardOutput();
    m_process.write(line.toUtf8() + '\n');
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && running()) {
        m_output += m_process.readAllStandardOutput();
        // Example: a buffer "log\ne2e> {"ok":true}\n" gives mark 4 and end 20, so json is the 11
        // bytes starting at 9, {"ok":true}.
        const qsizetype mark = m_output.indexOf(ReplyMark);
        const qsizetype end = mark < 0 ? -1 : m_output.indexOf('\n', mark);
        if (end >= 0) {
            const QByteArray json =
                m_output.mid(mark + ReplyMark.size(), end - mark - ReplyMark.size());
            // Text that is not valid JSON yields an empty object, the same result as a timeout.
            return QJsonDocument::fromJson(json).object();
        }
        // Only the first mark is searched; an answer still missing its newline waits here for more
        // output.
        m_process.waitForReadyRead(100);
    }
    return {};
}

QString ClientProcess::field(const QString& name) {
    return state().value("fields").toObject().value(name).toString();
}

bool ClientProcess::button(const QString& name) {
    return state().value("buttons").toObject().value(name).toBool();
}

bool ClientProcess::windowVisible(const QString& name) {
    const QJsonObject window = state().value("windows").toObject().value(name).toObject();
    // A shown window that is minimised counts as not visible.
    return window.value("visible").toBool() && !window.value("minimized").toBool();
}

QString ClientProcess::page(const QString& view) {
    return command(QStringLiteral("page ") + view).value("text").toString();
}

int ClientProcess::terminate() {
    m_process.terminate();
    // A crash and a hang past 20 s both give -1, so a caller comparing with 0 sees either one as a
    // failure.
    if (!m_process.waitForFinished(20000) || m_process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return m_process.exitCode();
}

QString ClientProcess::errors() const {
    QFile file(QDir(m_folder).filePath("client.err"));
    // Only the last 4000 bytes are kept, which keeps failure reports short.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(4000))
                                          : QString();
}
