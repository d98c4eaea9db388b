#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

// A certificate authority of the tests' own, and a server certificate for 127.0.0.1 that it
// signed, made by the openssl command in a temporary folder. Nothing trusts the authority until
// a test says so.
class TestCertificates {
public:
    explicit TestCertificates(const QString& authorityName);

    bool made() const { return m_made; }
    QString authorityFile() const;
    QSslCertificate authority() const;
    // What a TLS server presents: the server certificate and its key.
    QSslConfiguration serverConfiguration() const;

    // Makes `home`/.pki/nssdb, the user's certificate database that the web engine reads, with
    // these authorities trusted for servers.
    static bool trustInWebEngine(const QString& home, const QStringList& authorityFiles);

private:
    bool make(const QString& authorityName);

    QTemporaryDir m_dir;
    bool m_made = false;
};
