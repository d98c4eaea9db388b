#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

struct ServiceOperator {
    QString id;
    QString password;
    QString name;  // empty: none given
};

// The real tellumo-service on a free loopback port with a given database: a SQLite file path
// or a postgresql:// URI.
// Its standard output and error go to files (the log's path, and the same
// with ".err"), so a long run never fills a pipe.
class ServiceProcess {
public:
    ServiceProcess(const QString& database, const QString& logPath);
    ~ServiceProcess();

    // Adds the operators (add-operator, the password on standard input), then starts the
    // service and waits for the line naming its port.
    bool start(const QList<ServiceOperator>& operators = defaultOperators(),
               const QStringList& extraArguments = {});
    // Runs add-operator on the database; answers its exit code (-1 when it did not end).
    int addOperator(const ServiceOperator& op, QString* output = nullptr);
    void kill();
    // SIGTERM, then the exit code (-1 when it did not end cleanly).
    int terminate();

    int port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    QString log() const;
    QString errorLog() const;

    // 7 "segredo" (Ana) and 8 "outra" (Bia).
    static QList<ServiceOperator> defaultOperators();
    // add-operator's arguments, without the password.
    QStringList addOperatorArguments(const ServiceOperator& op) const;

private:
    QString errorLogPath() const;
    static QString readFile(const QString& path);

    QProcess m_process;
    QString m_database;
    QString m_logPath;
    int m_port = 0;
};
