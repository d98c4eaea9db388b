#include "DisplayPlatform.h"

namespace DisplayPlatform {

namespace {

// Qt reads an empty QT_QPA_PLATFORM as unset, and so does this choice.
bool isSet(const QProcessEnvironment& environment, const QString& name) {
    return !environment.value(name).isEmpty();
}

// Qt takes "-platform NAME", also written with two dashes.
bool namesPlatform(const QStringList& arguments) {
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("-platform") ||
            arguments[i] == QLatin1String("--platform")) {
            return true;
        }
    }
    return false;
}

// The Wayland client library connects to "wayland-0" when WAYLAND_DISPLAY is unset, so a
// session that calls itself Wayland counts as one without it.
bool isWaylandSession(const QProcessEnvironment& environment) {
    return isSet(environment, QStringLiteral("WAYLAND_DISPLAY")) ||
           environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
}

}  // namespace

QByteArray Choose(const QProcessEnvironment& environment, const QStringList& arguments) {
    if (isSet(environment, QStringLiteral("QT_QPA_PLATFORM")) || namesPlatform(arguments)) {
        return {};
    }
    // Wayland stays as the fallback: an X server named but not answering (a stale DISPLAY)
    // must not keep the console from starting.
    if (isWaylandSession(environment) && isSet(environment, QStringLiteral("DISPLAY"))) {
        return QByteArrayLiteral("xcb;wayland");
    }
    return {};
}

bool LeavesPlacementToDesktop(const QString& platformName) {
    return platformName.startsWith(QLatin1String("wayland"));
}

}  // namespace DisplayPlatform
