// The program entry: the instance guard, the windows in their order and the message loop.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include "CaretRest.h"
#include "CheckPrevious.h"
#include "Desktop.h"
#include "DisplayPlatform.h"
#include "MessageBoxes.h"
#include "ProgramEnd.h"
#include "RingPlayer.h"
#include "ServiceAddress.h"
#include "ServiceSetting.h"
#include "SystemTray.h"
#include "TFCHAMA.h"
#include "TFHISTORICO.h"
#include "TFSOBRE.h"
#include "TFZADEDU.h"
#include "TFZADEDU_REG.h"

namespace {

int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    // At once, also while the interface thread is blocked in an XML load: that load gives up,
    // and nothing more is sent from here on.
    ProgramEnd::begin();
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(terminationPipe[1], &byte, 1);
}

// SIGTERM is how a Linux desktop ends a session's programs: it ends the program through its
// ordinary end, like the session manager's own request.
void routeTerminationTo(TFZADEDU* console, QObject* owner) {
    if (pipe2(terminationPipe, O_CLOEXEC) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, console, [console] {
        char byte;
        [[maybe_unused]] const ssize_t bytes = read(terminationPipe[0], &byte, 1);
        console->WMQueryEndSession();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

// A second start of the program connects to the activation socket: bring the console forward.
void listenForSecondStarts(TFZADEDU* console, QObject* owner) {
    const int fd = CheckPrevious::ActivationSocket();
    if (fd < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, console, [console, fd] {
        const int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            close(connection);
            console->bringForward();
        }
    });
}

// The program's arguments with the platform the console runs on, where it chooses one. An
// argument rather than QT_QPA_PLATFORM, so that the choice stays with this process and does not
// reach the programs it starts, such as the desktop's web browser.
class PlatformArguments {
public:
    PlatformArguments(int argc, char* argv[]) : m_platform(choose(argc, argv)) {
        m_argv.assign(argv, argv + argc);
        // Qt reads its options after the program's name, which a start without any argument
        // (argc 0) does not have.
        if (!m_platform.isEmpty() && argc > 0) {
            m_argv.insert(m_argv.begin() + 1, {m_option.data(), m_platform.data()});
        }
        m_argc = static_cast<int>(m_argv.size());
        m_argv.push_back(nullptr);
    }

    // QApplication keeps both and takes its own arguments out of them.
    int& argc() { return m_argc; }
    char** argv() { return m_argv.data(); }

private:
    static QByteArray choose(int argc, char* argv[]) {
        QStringList arguments;
        for (int i = 1; i < argc; ++i) {
            arguments << QString::fromLocal8Bit(argv[i]);
        }
        return DisplayPlatform::Choose(QProcessEnvironment::systemEnvironment(), arguments);
    }

    QByteArray m_option = QByteArrayLiteral("-platform");
    QByteArray m_platform;
    std::vector<char*> m_argv;
    int m_argc = 0;
};

// Said once, at the start, in the log rather than in a box: the operator can do nothing about
// it, and whoever set up the desktop can read it there.
void notePlacementLeftToDesktop() {
    if (DisplayPlatform::LeavesPlacementToDesktop(QGuiApplication::platformName())) {
        qInfo(
            "tellumo: running on Wayland: the desktop, not the console, places its windows "
            "(the call alert, the history) and decides whether they come forward; on an X "
            "server (XWayland) they keep their places");
    }
}

// The guard cannot work at all (no folder for its record): the start ends, and the operator is
// told why in a box, since a program started from the desktop menu has no visible stderr.
int reportGuardFailure(int argc, char* argv[], const std::system_error& error) {
    const QString text = QStringLiteral("System Error.  Code: %1.\n").arg(error.code().value()) +
                         QString::fromLocal8Bit(error.what());
    std::fprintf(stderr, "%s\n", qPrintable(text));
    QApplication app(argc, argv);
    QtMessageBoxes().applicationError(nullptr, text);
    return 1;
}

// The address the administrator or the user set, else the one built in. One that is not a
// service address stops the start with a box naming the file: the console must not talk to a
// service nobody chose. The address in use is said whenever a file chose it.
std::optional<QString> serviceBaseUrl() {
    const ServiceSetting::Result address =
        ServiceSetting::Resolve(ServiceSetting::ConfigFolders(), QString::fromUtf8(ServiceBaseUrl));
    if (address.refused()) {
        std::fprintf(stderr, "tellumo: %s\n", qPrintable(ServiceSetting::RefusalText(address)));
        QtMessageBoxes().error(nullptr, ServiceSetting::RefusalText(address));
        return std::nullopt;
    }
    if (!address.file.isEmpty())
        std::fprintf(stderr, "tellumo: serviço em %s (de %s)\n", qPrintable(address.url),
                     qPrintable(address.file));
    return address.url;
}

// Leaves the message loop and every modal box, dialog or wait the program may be in, however
// deeply nested: each of their event loops returns, and one opened later returns at once. The
// program ends at once, also during the start-up, before the message loop runs.
void endProgram() {
    QCoreApplication::exit(0);
}

}  // namespace

int main(int argc, char* argv[]) {
    PlatformArguments arguments(argc, argv);
    try {
        if (CheckPrevious::CheckInstanceLimit(1)) {
            return 0;
        }
    } catch (const std::system_error& error) {
        return reportGuardFailure(arguments.argc(), arguments.argv(), error);
    }

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(arguments.argc(), arguments.argv());
    notePlacementLeftToDesktop();
    QApplication::setApplicationName(QStringLiteral("tellumo"));
    // Hidden windows and the notification area keep the program alive; only FormClose ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/tellumo.png")));
    const CaretRest caretRest;
    const std::optional<QString> serviceUrl = serviceBaseUrl();
    if (!serviceUrl) {
        CheckPrevious::ReleaseInstanceSlot();
        return 1;
    }

    QtMessageBoxes boxes;
    RingPlayer ring;
    SystemTray tray;
    SystemDesktop desktop;
    const ConsoleServices services{
        boxes,   ring,        tray,
        desktop, *serviceUrl, QCoreApplication::applicationDirPath() + QLatin1Char('/')};

    auto FZADEDU = std::make_unique<TFZADEDU>(services);
    QObject::connect(FZADEDU.get(), &TFZADEDU::programEnd, &app, &endProgram);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, FZADEDU.get(),
                     [&FZADEDU](QSessionManager&) { FZADEDU->WMQueryEndSession(); });
    routeTerminationTo(FZADEDU.get(), &app);
    listenForSecondStarts(FZADEDU.get(), &app);

    FZADEDU->FormCreate();
    auto FZADEDU_REG =
        std::make_unique<TFZADEDU_REG>(services.executableFolder, boxes, FZADEDU.get());
    auto FSOBRE = std::make_unique<TFSOBRE>(desktop);
    auto FCHAMA =
        std::make_unique<TFCHAMA>(FZADEDU.get(), FZADEDU->EDIT_RECEPNOME, FZADEDU->BTN_ATENDER);
    auto FHISTORICO = std::make_unique<TFHISTORICO>();
    FZADEDU->attachWindows(FZADEDU_REG.get(), FSOBRE.get(), FCHAMA.get(), FHISTORICO.get());

    // The start-up itself may have ended the program (the desktop session ended during it).
    if (!FZADEDU->programEnded()) {
        app.exec();
    }

    CheckPrevious::ReleaseInstanceSlot();
    FHISTORICO.reset();
    FCHAMA.reset();
    FSOBRE.reset();
    FZADEDU_REG.reset();
    FZADEDU.reset();
    return 0;
}
