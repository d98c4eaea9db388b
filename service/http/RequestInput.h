#pragma once

#include <httplib.h>

#include "FormDecoder.h"

// The decoded values of a request: its query string, plus the body of an
// urlencoded POST (read by the caller: the library's own form reading stops
// at 8 KiB). Values longer than their limit make the whole input an error.
class RequestInput {
public:
    // Chat messages (MSG, MSG_CHAT), in characters: a page of text, and 50 of them still make
    // a conversation page a browser shows at once.
    static constexpr size_t MaxMessage = 4000;
    // Every other value (IDs, passwords, names, e-mail addresses), in bytes.
    static constexpr size_t MaxField = 256;

    // A message of four-byte characters, percent-encoded, is 48,000 bytes.
    static constexpr size_t MaxBody = 64 * 1024;

    static FormValues read(const httplib::Request& req, const std::string& body = std::string());

private:
    // Empty when the value is within its limit.
    static std::string lengthError(const std::string& key, const std::string& value);
};
