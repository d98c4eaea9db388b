#pragma once

#include <httplib.h>

#include "FormDecoder.h"

// The decoded values of a request: its query string, plus the body of an
// urlencoded POST (read by the caller: the library's own form reading stops
// at 8 KiB). Values longer than their limit make the whole input an error.
class RequestInput {
public:
    static constexpr size_t MaxText = 16 * 1024;  // chat messages (bytes of UTF-8)
    static constexpr size_t MaxField = 256;       // IDs, passwords, names, e-mail addresses

    static constexpr size_t MaxBody = 4 * MaxText;  // percent-encoding triples a text

    static FormValues read(const httplib::Request& req, const std::string& body = std::string());

private:
    static size_t limitOf(const std::string& key);
};
