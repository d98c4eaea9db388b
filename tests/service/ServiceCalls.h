#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <memory>

namespace httplib {
class Client;
}

struct ServiceAnswer {
    int status = 0;  // 0: no answer at all
    QByteArray body;
    QByteArray contentType;
    QByteArray cacheControl;

    QString text() const { return QString::fromUtf8(body); }
};

using FormList = QList<QPair<QString, QString>>;

// HTTP calls to a running service, with values percent-encoded as UTF-8 the
// way the operator's console encodes them. One instance per thread.
class ServiceCalls {
public:
    explicit ServiceCalls(int port);
    ~ServiceCalls();

    ServiceAnswer get(const QByteArray& target);
    // GET <base>/<page>?<values> under the operator's base path.
    ServiceAnswer page(const QString& name, const FormList& values);
    ServiceAnswer post(const QByteArray& path, const FormList& values);
    // An urlencoded body sent as given, with its Content-Length.
    ServiceAnswer postBody(const QByteArray& target, const QByteArray& body);
    static QByteArray query(const FormList& values);

    // The visitor's side; enter() answers the session ID, or nothing.
    QString enter(const QString& name, const QString& email);
    ServiceAnswer say(const QString& sessionId, const QString& text);
    QJsonObject conversation(const QString& sessionId);

    // The children of the record element (the document element's first child).
    static QMap<QString, QString> record(const QByteArray& xml);
    QMap<QString, QString> guestRecord(const QString& operatorId, const QString& password);
    QString sitSessao(const QString& sessionId);

private:
    std::unique_ptr<httplib::Client> m_client;
};
