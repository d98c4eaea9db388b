#pragma once

#include <httplib.h>

#include <string>

// What a client is told of an internal error; the error itself goes to the log.
inline constexpr const char* InternalErrorText =
    "Erro interno do serviço. O erro foi registrado; tente de novo em instantes.";

// Sets a reply's status, body and content type (always with a charset).
class Reply {
public:
    static void html(httplib::Response& res, int status, const std::string& body);
    static void xml(httplib::Response& res, int status, const std::string& body);
    static void json(httplib::Response& res, int status, const std::string& body);
    static void jsonError(httplib::Response& res, int status, const std::string& message);
};
