/*
 * Runs Weston's headless back end as a child process, with the test folder as its runtime
 * directory. start waits for the Wayland socket and, when asked, for the X display that XWayland
 * names in the log. sessionEnvironment then hands the resulting variables to other programs. X
 * geometry is read by running xwininfo and parsing its text, and the work area is written with
 * xprop. Both tools are aimed at the captured display, so they depend on start having found one.
 * The destructor terminates Weston and kills it only if it has not ended after 10 s.
 */
#include "HeadlessWeston.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString SocketName = QStringLiteral("tellumo-test");

// Looks for the label, a colon and an optionally signed integer: "Width: 1280" gives 1280 and
// "Absolute upper-left X:  -5" gives -5. A missing label gives 0, which cannot be told apart from
// a real zero.
int numberAfter(const QString& text, const QString& label) {
    const QRegularExpression pattern(QRegularExpression::escape(label) +
                                     QStringLiteral(":\\s*(-?\\d+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

}  // namespace

QString HeadlessWeston::program() {
    return QStringLiteral("/usr/bin/weston");
}

HeadlessWeston::HeadlessWeston(const QString& folder) : m_folder(folder) {}

HeadlessWeston::~HeadlessWeston() {
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // Terminated rather than killed, so that Weston ends its XWayland too.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool HeadlessWeston::start(bool withXWayland) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The outer session's WAYLAND_DISPLAY and DISPLAY are removed, so Weston and its XWayland see
    // none of the desktop the tests were started from.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder);
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    m_process.setProcessEnvironment(environment);
    QStringList arguments{QStringLiteral("--backend=headless-backend.so"),
                          QStringLiteral("--socket=") + SocketName,
                          QStringLiteral("--width=1280"),
                          QStringLiteral("--height=800"),
                          QStringLiteral("--no-config"),
                          QStringLiteral("--log=") + QDir(m_folder).filePath("weston.log")};
    if (withXWayland) {
        arguments << QStringLiteral("--xwayland");
    }
    // Weston's standard output and standard error both go to weston.out; the messages parsed below
    // come from the separate --log file.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(QDir(m_folder).filePath("weston.out"));
    m_process.start(program(), arguments);
    if (!m_process.waitForStarted(10000)) {
        return false;
    }
    // Weston takes the first free X display and names it in its log.
    const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
    QDeadlineTimer deadline(20000);
    // The whole log is reread every 20 ms. The loop ends on success, after 20 s, or when Weston
    // exits.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        const QRegularExpressionMatch display = listening.match(log());
        if (display.hasMatch()) {
            m_x11Display = display.captured(1);
        }
        // Without XWayland the socket file alone is enough; with XWayland the X display must have
        // been found as well.
        if (QFile::exists(QDir(m_folder).filePath(SocketName)) &&
            (!withXWayland || !m_x11Display.isEmpty())) {
            return true;
        }
        QTest::qWait(20);
    }
    return false;
}

QProcessEnvironment HeadlessWeston::sessionEnvironment() const {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder);
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), SocketName);
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    // This stays empty unless start found XWayland's display, so a session without XWayland sets
    // no DISPLAY.
    if (!m_x11Display.isEmpty()) {
        environment.insert(QStringLiteral("DISPLAY"), m_x11Display);
    }
    return environment;
}

QString HeadlessWeston::log() const {
    QFile file(QDir(m_folder).filePath("weston.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool HeadlessWeston::publishWorkArea(const QRect& area) {
    // XWayland starts with its first client, and Weston's window manager then writes its own
    // root properties: the work area goes on after them.
    if (xScreen().isEmpty()) {
        return false;
    }
    QDeadlineTimer deadline(10000);
    // The whole log is polled every 20 ms for the window manager's line, and the method returns
    // false after 10 s.
    while (!log().contains(QStringLiteral("created wm"))) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(20);
    }
    // Example: QRect(0, 30, 1280, 770) gives "0, 30, 1280, 770", the list xprop sets as four
    // 32-bit cardinals under format 32c.
    const QString value = QStringLiteral("%1, %2, %3, %4")
                              .arg(area.x())
                              .arg(area.y())
                              .arg(area.width())
                              .arg(area.height());
    // No output is wanted, only the exit status, so nullptr is passed.
    return runX11Tool(
        QStringLiteral("xprop"),
        {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_WORKAREA"),
         QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_NET_WORKAREA"), value},
        nullptr);
}

QRect HeadlessWeston::xScreen() const {
    return xwininfo({QStringLiteral("-root")});
}

QRect HeadlessWeston::xWindow(qint64 id) const {
    return xwininfo({QStringLiteral("-id"), QString::number(id)});
}

QRect HeadlessWeston::xwininfo(const QStringList& arguments) const {
    QString text;
    if (!runX11Tool(QStringLiteral("xwininfo"), arguments, &text)) {
        return {};
    }
    // Left and top come from the absolute upper-left lines, so the rectangle is in root
    // coordinates; width and height are the window's own size.
    return {numberAfter(text, QStringLiteral("Absolute upper-left X")),
            numberAfter(text, QStringLiteral("Absolute upper-left Y")),
            numberAfter(text, QStringLiteral("Width")),
            numberAfter(text, QStringLiteral("Height"))};
}

bool HeadlessWeston::runX11Tool(const QString& program, const QStringList& arguments,
                                QString* output) const {
    QProcess tool;
    // Every tool gets -display with the captured display, placed before the caller's arguments.
    tool.start(program, QStringList{QStringLiteral("-display"), m_x11Display} + arguments);
    // A failure to start, a timeout after 10 s, a crash or a nonzero exit all return false and
    // leave output untouched.
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        return false;
    }
    if (output) {
        *output = QString::fromUtf8(tool.readAllStandardOutput());
    }
    return true;
}
