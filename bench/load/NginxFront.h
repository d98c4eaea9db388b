#pragma once

#include <QList>
#include <QProcess>
#include <QString>

// The real nginx with the shipped site in front of several instances of the service, on
// loopback and in plain HTTP: the site's proxy settings, time-outs and size limits as shipped,
// its proxy_pass turned into an upstream of the instances, writes never retried on the other
// instance. What is dropped, and why, is in siteFor().
class NginxFront {
public:
    explicit NginxFront(const QString& folder);
    ~NginxFront();

    // Empty when nginx listens in front of the instances on 127.0.0.1; otherwise what went wrong.
    QString start(const QList<int>& instancePorts);
    void stop();

    int port() const { return m_port; }
    QString errorLog() const;

    // The shipped site turned into the one under load. Every text it changes must be found, so
    // a change to the shipped file that no longer fits fails here instead of quietly measuring
    // something else; failure says which.
    static QString siteFor(const QString& shipped, int port, int redirectPort,
                           const QString& folder, const QList<int>& instancePorts,
                           QString* failure);

private:
    QString mainConfiguration() const;
    QString waitUntilListening();

    QString m_folder;
    QProcess m_process;
    int m_port = 0;
};
