/*
 * Sets an httplib response's status, body and UTF-8 content type, with one method per body kind;
 * jsonError wraps a message as JSON and passes it to json.
 */
#include "Reply.h"

#include "Markup.h"

void Reply::html(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "text/html; charset=utf-8");
}

void Reply::xml(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "text/xml; charset=utf-8");
}

void Reply::json(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json; charset=utf-8");
}

void Reply::jsonError(httplib::Response& res, int status, const std::string& message) {
    // The visitor page's script shows this erro field whenever a reply is not ok.
    json(res, status, "{\"erro\":" + Markup::jsonString(message) + "}");
}
