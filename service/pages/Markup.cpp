/*
 * Escapes text for HTML or XML, for JSON and for query strings. The first two run the input
 * through Utf8::xmlSafe, then replace single ASCII characters. Bytes of multi-byte UTF-8 sequences
 * are all 0x80 or above, match no case and pass through unchanged.
 */
#include "Markup.h"

#include <cstdio>

#include "Utf8.h"

std::string Markup::escape(std::string_view raw) {
    const std::string text = Utf8::xmlSafe(raw);
    std::string out;
    // The reserve allows about one escape per eight bytes; more escapes only cost a reallocation.
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                // A numeric reference, which HTML and XML parsers read the same way.
                out += "&#39;";
                break;
            case '\r':
                // Parsers turn a raw CR LF into LF; a reference keeps the text exact.
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Markup::jsonString(std::string_view raw) {
    const std::string text = Utf8::xmlSafe(raw);
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (const char c : text) {
        // The byte is taken as unsigned so the control test u < 0x20 does not catch bytes of 0x80
        // and above, which a signed char would make negative.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20 || c == '<' || c == '>' || c == '&') {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
                    out += buffer;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Works on raw bytes, not characters, so a two-byte UTF-8 letter becomes two %XX triples. A space
// becomes %20, never '+'.
std::string Markup::queryValue(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            // High nibble first, then low: byte 0x2F gives "%2F".
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0xF];
        }
    }
    return encoded;
}
