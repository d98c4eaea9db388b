/*
 * File and port helpers: a read that gives empty bytes when the file cannot be opened, a write
 * that succeeds only when every byte is written, and a loopback port probe that answers 0 on
 * failure.
 */
#include "LocalFiles.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

QByteArray readLocalFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeLocalFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

int freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
