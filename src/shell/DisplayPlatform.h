#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Which of Qt's platform plugins the console runs on. Under Wayland a program can neither place
// its own windows nor raise itself, and the console depends on both: the call alert sits in the
// screen's top-right corner, the history window top-left, and a second start brings the console
// forward. So where a Wayland session also offers an X server (XWayland), the console runs on
// that, unless the person chose a platform themselves.
namespace DisplayPlatform {

// The platforms to ask Qt for, in the order Qt tries them ("xcb;wayland"), from the environment
// and the program's arguments (argv[0] excluded); empty leaves the choice to Qt.
QByteArray Choose(const QProcessEnvironment& environment, const QStringList& arguments);

// True for the platforms on which window placement and raising are left to the desktop.
bool LeavesPlacementToDesktop(const QString& platformName);

}  // namespace DisplayPlatform
