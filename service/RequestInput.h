#pragma once

#include <httplib.h>

#include "FormDecoder.h"

// The decoded values of a request: its query string, plus the body of an
// urlencoded POST. Values longer than their limit make the whole input an error.
class RequestInput {
public:
    static constexpr size_t MaxText = 16 * 1024;  // chat messages (bytes of UTF-8)
    static constexpr size_t MaxField = 256;       // IDs, passwords, names, e-mail addresses

    static FormValues read(const httplib::Request& req);

private:
    static size_t limitOf(const std::string& key);
};
