// The choice of the platform the console runs on: environment and arguments in, platform out.

#include <QTest>

#include "DisplayPlatform.h"

namespace {

// Builds an environment from "NAME=value" strings, split at the first '=' only, so a value may
// itself hold '='. "DISPLAY=" gives a DISPLAY that is set but empty, which the row "Wayland,
// DISPLAY empty" relies on.
QProcessEnvironment environmentOf(const QStringList& assignments) {
    QProcessEnvironment environment;
    for (const QString& assignment : assignments) {
        environment.insert(assignment.section(QLatin1Char('='), 0, 0),
                           assignment.section(QLatin1Char('='), 1));
    }
    return environment;
}

}  // namespace

class tst_DisplayPlatform : public QObject {
    Q_OBJECT

private slots:
    void choose_data();
    void choose();
    void leavesPlacementToDesktop_data();
    void leavesPlacementToDesktop();
};

// The expected platform is either empty, meaning Choose names none and Qt picks its own, or
// "xcb;wayland". Every row expecting the latter has both a sign of Wayland (WAYLAND_DISPLAY or
// XDG_SESSION_TYPE=wayland) and a non-empty DISPLAY, with no platform chosen by environment or
// argument.
void tst_DisplayPlatform::choose_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("platform");

    // An empty byte array: Choose makes no choice of its own.
    const QByteArray qtChooses;
    const QByteArray x11 = "xcb;wayland";
    QTest::newRow("X11 session") << QStringList{"DISPLAY=:0", "XDG_SESSION_TYPE=x11"}
                                 << QStringList{} << qtChooses;
    QTest::newRow("Wayland session with XWayland")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "XDG_SESSION_TYPE=wayland"}
        << QStringList{} << x11;
    QTest::newRow("Wayland display without a session type")
        << QStringList{"WAYLAND_DISPLAY=wayland-1", "DISPLAY=:1"} << QStringList{} << x11;
    QTest::newRow("Wayland session type, default Wayland display")
        << QStringList{"XDG_SESSION_TYPE=wayland", "DISPLAY=:0"} << QStringList{} << x11;
    // Wayland alone, with no DISPLAY: no X server to fall back on, so no choice is made.
    QTest::newRow("Wayland without an X server")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"} << QStringList{}
        << qtChooses;
    QTest::newRow("Wayland, DISPLAY empty")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY="} << QStringList{} << qtChooses;
    // An X server is named, but a tty session type is not Wayland, so nothing is forced.
    QTest::newRow("tty session with an X server named")
        << QStringList{"XDG_SESSION_TYPE=tty", "DISPLAY=:0"} << QStringList{} << qtChooses;
    QTest::newRow("no display at all") << QStringList{} << QStringList{} << qtChooses;
    QTest::newRow("person chose wayland")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland"}
        << QStringList{} << qtChooses;
    QTest::newRow("person chose offscreen")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=offscreen"}
        << QStringList{} << qtChooses;
    // An empty QT_QPA_PLATFORM is treated as unset, so the Wayland-with-X rule applies as if it
    // were absent.
    QTest::newRow("QT_QPA_PLATFORM empty counts as unset")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM="}
        << QStringList{} << x11;
    QTest::newRow("-platform argument") << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"}
                                        << QStringList{"-platform", "wayland"} << qtChooses;
    QTest::newRow("--platform argument") << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"}
                                         << QStringList{"--platform", "wayland"} << qtChooses;
    // "-platform" as the last argument, with no name after it, does not count as a choice.
    QTest::newRow("-platform without a name is no choice")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"} << QStringList{"-platform"}
        << x11;
    // "platform" without a leading dash here only follows another option's value, so it is not
    // taken as the option.
    QTest::newRow("platform as the value of another option is no choice")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"}
        << QStringList{"-style", "fusion", "platform"} << x11;
}

void tst_DisplayPlatform::choose() {
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, platform);
    // Compares the result for the environment and arguments of the row.
    QCOMPARE(DisplayPlatform::Choose(environmentOf(environment), arguments), platform);
}

// Only the two Wayland names expect placement to be left to the desktop; xcb and offscreen do not.
void tst_DisplayPlatform::leavesPlacementToDesktop_data() {
    QTest::addColumn<QString>("platformName");
    QTest::addColumn<bool>("leaves");
    QTest::newRow("xcb") << "xcb" << false;
    QTest::newRow("wayland") << "wayland" << true;
    QTest::newRow("wayland-egl") << "wayland-egl" << true;
    QTest::newRow("offscreen") << "offscreen" << false;
}

void tst_DisplayPlatform::leavesPlacementToDesktop() {
    QFETCH(QString, platformName);
    QFETCH(bool, leaves);
    QCOMPARE(DisplayPlatform::LeavesPlacementToDesktop(platformName), leaves);
}

// Runs with a core application and no windowing system, since both functions under test only read
// strings.
QTEST_GUILESS_MAIN(tst_DisplayPlatform)
#include "tst_displayplatform.moc"
