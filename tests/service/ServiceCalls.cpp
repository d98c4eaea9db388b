/*
 * Drives a running service over HTTP with cpp-httplib and turns each reply into a ServiceAnswer.
 * get, post and postBody all pass through keep(), the only place where the cookie changes, so
 * every later request carries the last cookie the service set. page, signIn, guestRecord and
 * sitSessao build on get, while enter and say build on post. conversation reads a visitor's
 * conversation page after page, and record flattens the fields of an XML record into a map.
 */
#include "ServiceCalls.h"

#include <httplib.h>

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace {

ServiceAnswer answerOf(const httplib::Result& result) {
    ServiceAnswer answer;
    // A failed request, such as no connection or a time-out, leaves status 0 and every field
    // empty. A missing header reads as an empty value.
    if (!result)
        return answer;
    answer.status = result->status;
    answer.body = QByteArray::fromStdString(result->body);
    answer.contentType = QByteArray::fromStdString(result->get_header_value("Content-Type"));
    answer.cacheControl = QByteArray::fromStdString(result->get_header_value("Cache-Control"));
    answer.setCookie = QByteArray::fromStdString(result->get_header_value("Set-Cookie"));
    return answer;
}

httplib::Headers cookieHeaders(const QByteArray& cookie) {
    // No Cookie header is sent at all until a cookie has been kept.
    if (cookie.isEmpty())
        return {};
    return {{"Cookie", cookie.toStdString()}};
}

}  // namespace

ServiceCalls::ServiceCalls(int port)
    : m_client(std::make_unique<httplib::Client>("127.0.0.1", port)) {
    // Targets are sent exactly as the tests build them.
    m_client->set_url_encode(false);
    // A read gives up after 20 s.
    m_client->set_read_timeout(20, 0);
}

ServiceCalls::~ServiceCalls() = default;

// Percent-encodes each key and value from UTF-8 and joins the pairs with & in list order. For
// example, {{"A","x y"},{"B","é"}} gives A=x%20y&B=%C3%A9. An empty list gives an empty string.
QByteArray ServiceCalls::query(const FormList& values) {
    QByteArray text;
    for (const auto& [key, value] : values) {
        if (!text.isEmpty())
            text += '&';
        text += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return text;
}

ServiceAnswer ServiceCalls::keep(const ServiceAnswer& answer) {
    // Keeps only the part before the first ';', so "SID=abc; Path=/" becomes "SID=abc". Without a
    // ';', indexOf gives -1 and left(-1) keeps the whole value. A reply without Set-Cookie leaves
    // the old cookie in place.
    if (!answer.setCookie.isEmpty())
        m_cookie = answer.setCookie.left(answer.setCookie.indexOf(';'));
    return answer;
}


ServiceAnswer ServiceCalls::get(const QByteArray& target) {
    return keep(answerOf(m_client->Get(target.toStdString(), cookieHeaders(m_cookie))));
}

bool ServiceCalls::signIn(const QString& operatorId, const QString& password) {
    const ServiceAnswer answer =
        page("h_login.asp", {{"id_zadedu", operatorId}, {"pass_zadedu", password}});
    // Taken means status 200 and a page that does not contain the "Desculpe-nos" text.
    return answer.status == 200 && !answer.text().contains("Desculpe-nos");
}

ServiceAnswer ServiceCalls::page(const QString& name, const FormList& values) {
    // The page name is appended as UTF-8 without encoding, while query() encodes the values. A
    // trailing '?' is sent even when there are no values.
    return get("/tellumo/v2/" + name.toUtf8() + '?' + query(values));
}

ServiceAnswer ServiceCalls::post(const QByteArray& path, const FormList& values) {
    return keep(answerOf(m_client->Post(path.toStdString(), cookieHeaders(m_cookie),
                                        query(values).toStdString(),
                                        "application/x-www-form-urlencoded")));
}

ServiceAnswer ServiceCalls::postBody(const QByteArray& target, const QByteArray& body) {
    // Unlike post, the body is neither built nor encoded here, so a test can send any bytes as the
    // form.
    return keep(answerOf(m_client->Post(target.toStdString(), cookieHeaders(m_cookie), body.toStdString(),
                                        "application/x-www-form-urlencoded")));
}

QString ServiceCalls::enter(const QString& name, const QString& email) {
    const ServiceAnswer answer =
        post("/tellumo/visitante/entrar", {{"NOME", name}, {"EMAIL", email}});
    // No answer, a body that is not JSON, or a missing "sessao" string all yield an empty string.
    return QJsonDocument::fromJson(answer.body).object().value("sessao").toString();
}

ServiceAnswer ServiceCalls::say(const QString& sessionId, const QString& text) {
    return post("/tellumo/visitante/mensagem", {{"ID_SESSAO", sessionId}, {"MSG", text}});
}

// A read answers a page of messages; the pages are read on with DESDE until one is empty, as
// the visitor's page does over its polls.
QJsonObject ServiceCalls::conversation(const QString& sessionId) {
    QJsonObject whole;
    QJsonArray messages;
    QString after = "0";
    for (;;) {
        const ServiceAnswer answer = get("/tellumo/visitante/conversa?" +
                                         query({{"ID_SESSAO", sessionId}, {"DESDE", after}}));
        QJsonObject page = QJsonDocument::fromJson(answer.body).object();
        const QJsonArray pageMessages = page.value("mensagens").toArray();
        // A failed read or an empty page ends the loop. When nothing was gathered before, that
        // page itself is answered, so an error body reaches the caller unchanged.
        if (answer.status != 200 || pageMessages.isEmpty()) {
            if (whole.isEmpty())
                return page;
            whole["mensagens"] = messages;
            return whole;
        }
        // The other fields of the last good page are kept. Its message list is replaced at the end
        // by the accumulated one.
        whole = page;
        for (const QJsonValue& message : pageMessages)
            messages.append(message);
        // The next read asks for messages after the last id read; a page ending with id 17 leads
        // to DESDE=17.
        after = QString::number(pageMessages.last().toObject().value("id").toInteger());
    }
}

QMap<QString, QString> ServiceCalls::record(const QByteArray& xml) {
    QDomDocument document;
    // A body that does not parse gives an empty map.
    if (!document.setContent(xml))
        return {};
    QMap<QString, QString> fields;
    const QDomNode recordNode = document.documentElement().firstChild();
    // Maps each child element's tag to its text. A repeated tag keeps the last value, because
    // insert replaces the earlier one.
    for (QDomElement e = recordNode.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        fields.insert(e.tagName(), e.text());
    return fields;
}

QMap<QString, QString> ServiceCalls::guestRecord(const QString& operatorId,
                                                 const QString& password) {
    return record(
        page("h_getguestxml.asp", {{"ID_ZADEDU", operatorId}, {"PASS_ZADEDU", password}}).body);
}

QString ServiceCalls::sitSessao(const QString& sessionId) {
    // Empty when the reply did not parse or the record has no SitSessao field.
    return record(page("h_getsessao.asp", {{"ID_SESSAO", sessionId}}).body).value("SitSessao");
}
