#include "NginxFront.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include "LocalFiles.h"

namespace {

const QString NginxProgram = QStringLiteral("/usr/sbin/nginx");

// Where the upstream's retry rules go: right after the site's catch-all location.
const QString CatchAll = QStringLiteral(
    "    location / {\n"
    "        proxy_pass http://tellumo_service;\n"
    "    }\n");

// An operator's message, answer or close is a GET that writes. When the instance dies with it
// in hand, nothing tells whether it was stored: passed on to the other instance it could be
// stored twice. nginx answers 502 instead and the console tells the operator.
const QString WriteLocation = QStringLiteral(
    "\n"
    "    location = /tellumo/v2/h_putmsg.asp {\n"
    "        proxy_next_upstream off;\n"
    "        proxy_pass http://tellumo_service;\n"
    "    }\n");

// Lines dropped from the shipped site, by how they start. TLS: the bench speaks plain HTTP on
// loopback, so that the figures show the service and the extra hop, not the handshakes. The
// per-address limits: every client of the load comes from 127.0.0.1, where an office of a few
// hundred would come from many addresses.
const QStringList DroppedLines = {"ssl_", "add_header Strict-Transport-Security",
                                  "limit_req zone=", "limit_conn tellumo_conn"};

QString upstream(const QList<int>& instancePorts) {
    QString text = "upstream tellumo_service {\n";
    for (const int port : instancePorts)
        text += QString("    server 127.0.0.1:%1;\n").arg(port);
    return text + "}\n\n";
}

QString withoutLines(const QString& site, QString* failure) {
    QStringList kept;
    QList<bool> found(DroppedLines.size(), false);
    for (const QString& line : site.split('\n')) {
        const QString trimmed = line.trimmed();
        bool drop = false;
        for (qsizetype i = 0; i < DroppedLines.size(); ++i) {
            if (trimmed.startsWith(DroppedLines[i])) {
                found[i] = true;
                drop = true;
            }
        }
        if (!drop)
            kept << line;
    }
    for (qsizetype i = 0; i < DroppedLines.size(); ++i) {
        if (!found[i])
            *failure = "the site file no longer holds: " + DroppedLines[i];
    }
    return kept.join('\n');
}

}  // namespace

NginxFront::NginxFront(const QString& folder) : m_folder(folder) {}

NginxFront::~NginxFront() {
    stop();
}

QString NginxFront::siteFor(const QString& shipped, int port, int redirectPort,
                            const QString& folder, const QList<int>& instancePorts,
                            QString* failure) {
    QString site = shipped;
    const QList<std::pair<QString, QString>> substitutions = {
        {"listen 443 ssl http2;", QString("listen 127.0.0.1:%1;").arg(port)},
        {"listen [::]:443 ssl http2;", ""},
        {"listen 80;", QString("listen 127.0.0.1:%1;").arg(redirectPort)},
        {"listen [::]:80;", ""},
        {"/var/log/nginx/", folder + '/'},
        {"proxy_pass http://127.0.0.1:8090;", "proxy_pass http://tellumo_service;"},
    };
    for (const auto& [from, to] : substitutions) {
        if (!site.contains(from)) {
            *failure = "the site file no longer holds: " + from;
            return {};
        }
        site.replace(from, to);
    }
    site = withoutLines(site, failure);
    if (!site.contains(CatchAll)) {
        *failure = "the site file no longer holds its catch-all location";
        return {};
    }
    site.replace(CatchAll, CatchAll + WriteLocation);
    return failure->isEmpty() ? upstream(instancePorts) + site : QString();
}

QString NginxFront::start(const QList<int>& instancePorts) {
    m_port = freeLoopbackPort();
    QString failure;
    const QString site = siteFor(QString::fromUtf8(readLocalFile(QStringLiteral(TELLUMO_NGINX_SITE))),
                                 m_port, freeLoopbackPort(), m_folder, instancePorts, &failure);
    if (!failure.isEmpty())
        return failure;
    if (!writeLocalFile(m_folder + "/site.conf", site.toUtf8()) ||
        !writeLocalFile(m_folder + "/nginx.conf", mainConfiguration().toUtf8()))
        return "cannot write nginx's configuration in " + m_folder;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(NginxProgram, {"-p", m_folder + '/', "-c", m_folder + "/nginx.conf", "-e",
                                   m_folder + "/nginx-error.log", "-g", "daemon off;"});
    return waitUntilListening();
}

void NginxFront::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(10000);
}

QString NginxFront::errorLog() const {
    return QString::fromUtf8(readLocalFile(m_folder + "/nginx-error.log") +
                             readLocalFile(m_folder + "/tellumo-service.error.log"));
}

// Debian's nginx.conf around the site, with the paths nginx writes to in the run's folder and
// room for every client of the load and its connection to an instance at once (Debian's 768
// connections a worker would not hold 550 clients). As root, the workers stay root so they can
// read the run's private folder.
QString NginxFront::mainConfiguration() const {
    QString text = geteuid() == 0 ? "user root;\n" : "";
    text += "worker_processes auto;\n";
    text += "worker_rlimit_nofile 16384;\n";
    text += "pid " + m_folder + "/nginx.pid;\n";
    text += "events { worker_connections 4096; }\n";
    text += "http {\n";
    text += "    include /etc/nginx/mime.types;\n";
    text += "    default_type application/octet-stream;\n";
    text += "    access_log " + m_folder + "/access.log;\n";
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        text += QString("    %1_temp_path %2/%1;\n").arg(kind, m_folder);
    text += "    include " + m_folder + "/site.conf;\n";
    text += "}\n";
    return text;
}

QString NginxFront::waitUntilListening() {
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_process.waitForFinished(50) || m_process.state() == QProcess::NotRunning)
            return "nginx ended: " + QString::fromUtf8(m_process.readAll()) + errorLog();
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (probe.waitForConnected(200))
            return {};
    }
    return "nginx did not listen: " + errorLog();
}
