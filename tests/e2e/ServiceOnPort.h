#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The real tellumo-service on the fixed loopback port the end-to-end client was built for.
// Each start writes its standard output (one line per request) to its own log file.
class ServiceOnPort {
public:
    ServiceOnPort(int port, const QString& databasePath);
    ~ServiceOnPort();

    // Runs add-operator on the database, the password on standard input; true when it was done.
    bool addOperator(const QString& id, const QString& password, const QString& name);
    // Starts the service and waits for its "listening" line.
    bool start(const QString& logPath, const QStringList& arguments = {});
    void kill();

    QString log() const;
    // The request lines ("GET /tellumo/v2/h_getmsg.asp 200") logged so far.
    QStringList requests() const;

private:
    QProcess m_process;
    int m_port;
    QString m_databasePath;
    QString m_logPath;
};
