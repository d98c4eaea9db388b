#pragma once

#include <string>
#include <string_view>

// Escaping of untrusted text for the three kinds of reply the service writes.
// Both replace what XML forbids and bytes that are not UTF-8 with U+FFFD: the
// entry refuses them, but a database written by hand or by an older version
// may hold them, and one such character makes a whole XML reply unreadable.
class Markup {
public:
    // For HTML text and attribute values; also valid for XML. Carriage
    // returns become references, so line breaks arrive as they were sent.
    static std::string escape(std::string_view text);

    // A JSON string literal, quotes included. "<", ">" and "&" are written as
    // \u escapes so the text can never close a script element.
    static std::string jsonString(std::string_view text);

    // A query-string value: every byte but letters, digits and "-._~" as %XX.
    static std::string queryValue(std::string_view text);
};
