#pragma once

#include <httplib.h>

#include <exception>
#include <string>

// What the service tells its operators, never its clients: internal errors go to standard
// error, with the request's method and path (never its query string: it carries passwords).
class ServiceLog {
public:
    // Control characters become "?", an empty text "-".
    static std::string printable(const std::string& text);

    static void internalError(const httplib::Request& req, const std::string& what);
    static void internalError(const httplib::Request& req, std::exception_ptr error);
};
