#pragma once

#include <string>
#include <string_view>

// Escaping of untrusted text for the three kinds of reply the service writes.
class Markup {
public:
    // For HTML text and attribute values; also valid for XML. Carriage
    // returns become references, so line breaks arrive as they were sent.
    static std::string escape(std::string_view text);

    // A JSON string literal, quotes included. "<", ">" and "&" are written as
    // \u escapes so the text can never close a script element.
    static std::string jsonString(std::string_view text);
};
