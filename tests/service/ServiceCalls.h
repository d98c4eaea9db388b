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
    QByteArray setCookie;

    QString text() const { return QString::fromUtf8(body); }
};

using FormList = QList<QPair<QString, QString>>;

// HTTP calls to a running service, with values percent-encoded as UTF-8 the
// way the operator's console encodes them. Like the console's web views, it keeps
// the sign-in cookie the service sets and sends it with every later request.
// One instance per thread (and per signed-in operator).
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

    // The sign-in page, as the console opens it; answers whether the service took it (the
    // cookie is kept either way, as a browser would).
    bool signIn(const QString& operatorId, const QString& password);
    // "name=value" of the kept sign-in cookie; empty before a sign-in.
    QByteArray cookie() const { return m_cookie; }
    void setCookie(const QByteArray& cookie) { m_cookie = cookie; }

    // The visitor's side; enter() answers the session ID, or nothing.
    QString enter(const QString& name, const QString& email);
    ServiceAnswer say(const QString& sessionId, const QString& text);
    // The whole conversation, read page by page.
    QJsonObject conversation(const QString& sessionId);

    // The children of the record element (the document element's first child).
    static QMap<QString, QString> record(const QByteArray& xml);
    QMap<QString, QString> guestRecord(const QString& operatorId, const QString& password);
    QString sitSessao(const QString& sessionId);

private:
    ServiceAnswer keep(const ServiceAnswer& answer);

    std::unique_ptr<httplib::Client> m_client;
    QByteArray m_cookie;
};
