#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The real tellumo-service on a free loopback port with a given database.
// Its standard output and error go to files (the log's path, and the same
// with ".err"), so a long run never fills a pipe.
class ServiceProcess {
public:
    ServiceProcess(const QString& databasePath, const QString& logPath);
    ~ServiceProcess();

    // Starts the service and waits for the line naming its port.
    bool start(const QStringList& extraArguments = defaultOperators());
    void kill();
    // SIGTERM, then the exit code (-1 when it did not end cleanly).
    int terminate();

    int port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    QString log() const;
    QString errorLog() const;

    static QStringList defaultOperators();

private:
    QString errorLogPath() const;
    static QString readFile(const QString& path);

    QProcess m_process;
    QString m_databasePath;
    QString m_logPath;
    int m_port = 0;
};
