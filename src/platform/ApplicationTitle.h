#pragma once

#include <QString>

// The program's name for the operator: the main window's caption, the caption of plain
// message boxes and the tip of the notification-area icon. Not set as Qt's application
// display name, which Linux desktops would append to every window's caption.
inline const QString ApplicationTitle = QStringLiteral("Brivanto Tellumo 1.0");
