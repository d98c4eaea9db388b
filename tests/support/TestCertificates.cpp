/*
 * Makes a throwaway authority and a server certificate it signed by running openssl once, in the
 * constructor, inside a temporary folder that goes with the object. made() tells whether the
 * folder and every step worked. The accessors read the files anew on each call, so after a failure
 * they give null certificates and keys. trustInWebEngine stands apart and only writes an NSS
 * database with certutil.
 */
#include "TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslKey>

namespace {

// Runs in `folder`, so the relative file names of the openssl steps land there; merged channels
// make a failure log both streams. A minute is allowed per run.
bool run(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(' ') << "failed:" << process.readAll();
        return false;
    }
    return true;
}

// True only when the file opens and every byte is written.
bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// make is skipped when the temporary folder could not be made.
TestCertificates::TestCertificates(const QString& authorityName) {
    m_made = m_dir.isValid() && make(authorityName);
}

// Short-lived, with the names and uses a browser insists on: the authority marked as one, the
// server's address in its subjectAltName.
bool TestCertificates::make(const QString& authorityName) {
    const QString folder = m_dir.path();
    const QString openssl = QStringLiteral("openssl");
    // The steps run in order and the first failure ends the chain: extension file, self-signed
    // authority, server key and request, then the signature that applies server.ext. -nodes leaves
    // the keys unencrypted, so they load with no passphrase.
    return writeFile(m_dir.filePath("server.ext"),
                     "basicConstraints=critical,CA:FALSE\n"
                     "keyUsage=critical,digitalSignature,keyEncipherment\n"
                     "extendedKeyUsage=serverAuth\n"
                     "subjectAltName=IP:127.0.0.1\n") &&
           run(openssl,
               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
                "ca.pem", "-days", "2", "-subj", "/CN=" + authorityName, "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"},
               folder) &&
           run(openssl,
               {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
                "server.csr", "-subj", "/CN=127.0.0.1"},
               folder) &&
           run(openssl,
               {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"},
               folder);
}

QString TestCertificates::authorityFile() const {
    return m_dir.filePath("ca.pem");
}

QSslCertificate TestCertificates::authority() const {
    return QSslCertificate(readFile(authorityFile()));
}

QSslConfiguration TestCertificates::serverConfiguration() const {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(readFile(m_dir.filePath("server.pem"))));
    tls.setPrivateKey(QSslKey(readFile(m_dir.filePath("server.key")), QSsl::Rsa));
    // The server does not ask clients for a certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

bool TestCertificates::trustInWebEngine(const QString& home, const QStringList& authorityFiles) {
    const QString database = home + QStringLiteral("/.pki/nssdb");
    // -N creates the database with no password.
    if (!QDir().mkpath(database) ||
        !run(QStringLiteral("certutil"), {"-N", "-d", "sql:" + database, "--empty-password"}, home))
        return false;
    // Each authority is added with trust "C,," and named after its file's folder; the first
    // failure returns false, and those already added stay.
    for (const QString& file : authorityFiles) {
        if (!run(QStringLiteral("certutil"),
                 {"-A", "-d", "sql:" + database, "-t", "C,,", "-n", QFileInfo(file).path(), "-i",
                  file},
                 home))
            return false;
    }
    return true;
}
