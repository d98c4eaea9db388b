#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

#include "ProfileFile.h"

// A copy of the end-to-end build of the client in a folder of its own, with its profile and ring
// beside it, run headless and driven through its automation input (see AutomationHook).
class ClientProcess {
public:
    explicit ClientProcess(const QString& folder);
    ~ClientProcess();

    // Copies the executable and the ring into the folder and writes the profile.
    bool install(const ProfileFile::Values& profile);
    QString executable() const;

    // `environment` adds to or replaces variables of the test's own environment, and the
    // variables named in `unset` are taken out of it (QT_QPA_PLATFORM, to let the client choose).
    // The client's configuration folders are "config" (the user's) and "xdg" (the system's) in
    // its folder.
    bool start(const QProcessEnvironment& environment = {}, const QStringList& unset = {});
    // Waits until the main window is shown, answering the start-up's notice about a missing
    // sound device on the way (machines without one show it at every start).
    bool waitUntilShown();

    // Sends one command and waits for its answer; an empty object when none came.
    QJsonObject command(const QString& line);
    QJsonObject state() { return command(QStringLiteral("state")); }
    QString field(const QString& name);
    QString mode() { return state().value("LABEL_RECEP").toString(); }
    bool button(const QString& name);
    bool windowVisible(const QString& name);
    QString page(const QString& view);

    // SIGTERM, then the exit code once the process ended; -1 when it did not end normally.
    int terminate();
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QString errors() const;

private:
    QString m_folder;
    QProcess m_process;
    QByteArray m_output;
};
