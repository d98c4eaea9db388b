#pragma once

#include <httplib.h>

#include <string>

// Sets a reply's status, body and content type (always with a charset).
class Reply {
public:
    static void html(httplib::Response& res, int status, const std::string& body);
    static void xml(httplib::Response& res, int status, const std::string& body);
    static void json(httplib::Response& res, int status, const std::string& body);
    static void jsonError(httplib::Response& res, int status, const std::string& message);
};
