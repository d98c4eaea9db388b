#pragma once

#include <QByteArray>
#include <QString>

// Small helpers for the tests and benchmarks that write configuration for real servers (nginx,
// the service) into a scratch folder.
QByteArray readLocalFile(const QString& path);
bool writeLocalFile(const QString& path, const QByteArray& text);
// A loopback port nobody listens on right now; the server that is given it takes it a moment
// later.
int freeLoopbackPort();
