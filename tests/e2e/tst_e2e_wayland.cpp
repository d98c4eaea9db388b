// The real client on a Wayland desktop (a headless Weston) against the real service: with the
// X server the desktop offers beside it, the call alert, the history and the about windows are
// where the console puts them, as the X server sees them; with none, the console still signs
// in and polls, and says once in its log that the desktop places its windows.

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ClientProcess.h"
#include "HeadlessWeston.h"
#include "ServiceCalls.h"
#include "ServiceOnPort.h"

namespace {

constexpr int Port = TELLUMO_E2E_PORT;
// A polling cycle comes every six seconds; a visitor may need two of them to be announced.
constexpr int CycleTimeout = 20000;
// On the headless output a window just shown was seen to take until the console next drew
// (up to a polling cycle) to be put in its place.
constexpr int PlacementTimeout = CycleTimeout;
// Weston's panel takes the top of its screen. Its X window manager places a window that asks for
// 0,0 as it would one that asks for nothing, so the history window (at the work area's corner)
// is only seen where the console puts it below a panel, as on the desktops of KDE and GNOME.
const QRect WorkArea(0, 32, 1280, 768);
// A window manager may keep a window's decoration on screen, so a window is in its corner when
// its client area is within a frame's thickness of it.
constexpr int FrameAllowance = 40;

const QString WaylandNote = QStringLiteral("tellumo: running on Wayland");

ProfileFile::Values operatorProfile() {
    return {QStringLiteral("e2e"),       QStringLiteral("segredo"), QStringLiteral("02"),
            QStringLiteral("Ana Teste"), QStringLiteral("Olá"),     QStringLiteral("Até logo")};
}

bool underCi() {
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

bool nearTopRight(const QRect& window, const QRect& area) {
    const int fromRight = area.right() - window.right();
    const int fromTop = window.top() - area.top();
    return fromRight >= 0 && fromRight <= FrameAllowance && fromTop >= 0 &&
           fromTop <= FrameAllowance;
}

bool nearTopLeft(const QRect& window, const QRect& area) {
    const int fromLeft = window.left() - area.left();
    const int fromTop = window.top() - area.top();
    return fromLeft >= 0 && fromLeft <= FrameAllowance && fromTop >= 0 && fromTop <= FrameAllowance;
}

bool centredOn(const QRect& window, const QRect& under) {
    const QPoint offset = window.center() - under.center();
    return !window.isEmpty() && qAbs(offset.x()) <= FrameAllowance &&
           qAbs(offset.y()) <= FrameAllowance;
}

QString describe(const QRect& rect) {
    return QStringLiteral("%1x%2+%3+%4")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y());
}

}  // namespace

class tst_E2eWayland : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void withXWaylandTheWindowsAreWhereTheConsolePutsThem();
    void withoutAnXServerTheConsoleSignsInPollsAndSaysSoOnce();

private:
    bool startClientIn(const HeadlessWeston& session, const QStringList& unset);
    QRect onX(const QString& window);
    QString clientLog() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HeadlessWeston> m_weston;
    std::unique_ptr<ServiceOnPort> m_service;
    std::unique_ptr<ClientProcess> m_client;
    std::unique_ptr<ServiceCalls> m_visitor;
};

void tst_E2eWayland::initTestCase() {
    if (!QFile::exists(HeadlessWeston::program())) {
        if (underCi())
            QFAIL("weston is missing; scripts/setup installs it with xwayland and qt6-wayland");
        QSKIP("weston is missing; scripts/setup installs it with xwayland and qt6-wayland");
    }
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, Port);
    QVERIFY2(
        !probe.waitForConnected(2000),
        qPrintable(
            QStringLiteral("port %1 is in use; build with another TELLUMO_E2E_PORT").arg(Port)));
}

void tst_E2eWayland::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir("client"));
    QVERIFY(QDir(m_dir->path()).mkdir("session"));
    // The compositor insists on a runtime folder only its user can enter.
    QVERIFY(QFile::setPermissions(m_dir->filePath("session"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_weston = std::make_unique<HeadlessWeston>(m_dir->filePath("session"));
    m_service = std::make_unique<ServiceOnPort>(Port, m_dir->filePath("chat.db"));
    m_visitor = std::make_unique<ServiceCalls>(Port);
    const ProfileFile::Values profile = operatorProfile();
    QVERIFY(m_service->addOperator(profile.operatorId, profile.password, profile.operatorName));
    QVERIFY(m_service->start(m_dir->filePath("service.log")));
}

void tst_E2eWayland::cleanup() {
    if (QTest::currentTestFailed()) {
        qWarning().noquote() << "client state:" << (m_client ? m_client->state() : QJsonObject())
                             << "\nclient log:\n"
                             << clientLog().right(4000) << "\nweston log:\n"
                             << m_weston->log().right(3000) << "\nservice requests:\n"
                             << m_service->requests().filter("/tellumo/v2/").join('\n');
    }
    m_client.reset();
    m_weston.reset();
    m_service.reset();
    m_visitor.reset();
    m_dir.reset();
}

bool tst_E2eWayland::startClientIn(const HeadlessWeston& session, const QStringList& unset) {
    m_client = std::make_unique<ClientProcess>(m_dir->filePath("client"));
    // No platform chosen: the client decides as it does in a desktop session.
    return m_client->install(operatorProfile()) &&
           m_client->start(session.sessionEnvironment(),
                           QStringList{QStringLiteral("QT_QPA_PLATFORM")} + unset) &&
           m_client->waitUntilShown();
}

// Where the X server has the client's window of that name.
QRect tst_E2eWayland::onX(const QString& window) {
    const qint64 id = m_client->state()
                          .value("windows")
                          .toObject()
                          .value(window)
                          .toObject()
                          .value("id")
                          .toInteger();
    return id == 0 ? QRect() : m_weston->xWindow(id);
}

// The client's whole standard error: the note comes at the start, before the web engine's lines.
QString tst_E2eWayland::clientLog() const {
    QFile file(QDir(m_dir->filePath("client")).filePath("client.err"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void tst_E2eWayland::withXWaylandTheWindowsAreWhereTheConsolePutsThem() {
    QVERIFY(m_weston->start(true));
    QCOMPARE(m_weston->xScreen(), QRect(0, 0, 1280, 800));
    QVERIFY(m_weston->publishWorkArea(WorkArea));
    QVERIFY(startClientIn(*m_weston, {}));
    // The console is an X client: the X server knows its main window.
    QVERIFY2(!onX("FZADEDU").isEmpty(), "the main window is not on the X server");

    QVERIFY(!m_visitor->enter("Maria Souza", "maria@example.com").isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_client->windowVisible("FCHAMA"), CycleTimeout);
    QRect alert;
    QTRY_VERIFY2_WITH_TIMEOUT((alert = onX("FCHAMA"), nearTopRight(alert, WorkArea)),
                              qPrintable(QStringLiteral("alert at %1 in a work area of %2")
                                             .arg(describe(alert), describe(WorkArea))),
                              PlacementTimeout);

    // The visitor waiting gives the history its e-mail address.
    QVERIFY(
        m_client->command("trigger ExibirHistricodasConversasdoInternauta1").value("ok").toBool());
    QTRY_VERIFY(m_client->windowVisible("FHISTORICO"));
    QRect history;
    QTRY_VERIFY2_WITH_TIMEOUT((history = onX("FHISTORICO"), nearTopLeft(history, WorkArea)),
                              qPrintable(QStringLiteral("history at %1 in a work area of %2")
                                             .arg(describe(history), describe(WorkArea))),
                              PlacementTimeout);

    // The about window comes centred on the console.
    QVERIFY(m_client->command("trigger SobreoQuindle1").value("ok").toBool());
    QTRY_VERIFY(m_client->windowVisible("FSOBRE"));
    const QRect console = onX("FZADEDU");
    QRect about;
    QTRY_VERIFY2_WITH_TIMEOUT((about = onX("FSOBRE"), centredOn(about, console)),
                              qPrintable(QStringLiteral("about at %1 over the console at %2")
                                             .arg(describe(about), describe(console))),
                              PlacementTimeout);

    QVERIFY2(!clientLog().contains(WaylandNote), qPrintable(clientLog().right(2000)));
}

void tst_E2eWayland::withoutAnXServerTheConsoleSignsInPollsAndSaysSoOnce() {
    QVERIFY(m_weston->start(false));
    QVERIFY(startClientIn(*m_weston, {QStringLiteral("DISPLAY")}));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_service->requests().contains(QStringLiteral("GET /tellumo/v2/h_login.asp 200")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_service->requests().contains(QStringLiteral("GET /tellumo/v2/h_getmsg.asp 200")),
        CycleTimeout);

    // A visitor is still announced.
    const QString session = m_visitor->enter("Maria Souza", "maria@example.com");
    QVERIFY(!session.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_client->field("EDIT_RECEPSESSAO"), session.toUpper(), CycleTimeout);
    QVERIFY(m_client->windowVisible("FCHAMA"));

    QCOMPARE(clientLog().count(WaylandNote), 1);
}

QTEST_GUILESS_MAIN(tst_E2eWayland)
#include "tst_e2e_wayland.moc"
