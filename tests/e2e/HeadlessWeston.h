#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>

// A Wayland desktop without a screen: Weston's headless back end in a runtime folder of its own,
// optionally with XWayland, the X server a Wayland desktop offers beside itself. The client runs
// in it as in a desktop session; where it put its windows is asked of the X server.
class HeadlessWeston {
public:
    static QString program();

    // `folder` holds the compositor's socket and its log; it must be private to the user (0700).
    explicit HeadlessWeston(const QString& folder);
    ~HeadlessWeston();

    // Starts the compositor and waits for its socket and, with XWayland, for its X display.
    bool start(bool withXWayland);
    // What a program started in this session sees: the runtime folder, the Wayland socket and,
    // with XWayland, DISPLAY.
    QProcessEnvironment sessionEnvironment() const;
    QString log() const;

    // Tells X clients the part of the screen free of panels, as the X window managers of KDE and
    // GNOME do and Weston's does not; false when the X server could not be reached.
    bool publishWorkArea(const QRect& area);

    // The X server's screen, and a window's rectangle on it (client area, in root coordinates);
    // an empty rectangle when the X server does not know the window.
    QRect xScreen() const;
    QRect xWindow(qint64 id) const;

private:
    QRect xwininfo(const QStringList& arguments) const;
    bool runX11Tool(const QString& program, const QStringList& arguments, QString* output) const;

    QString m_folder;
    QString m_x11Display;
    QProcess m_process;
};
