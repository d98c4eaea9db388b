#pragma once

#include <optional>
#include <string>
#include <string_view>

// Checks and folds UTF-8 text that arrives from visitors and operators.
class Utf8 {
public:
    // Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool isValid(std::string_view text);

    // The first code point XML 1.0 does not allow in a document (C0 controls
    // other than tab, line feed and carriage return, surrogates, U+FFFE and
    // U+FFFF), or DEL, which has no place in chat text either. Nothing when
    // the text has none; expects valid UTF-8.
    static std::optional<char32_t> firstForbidden(std::string_view text);

    // The text with every code point XML forbids, and every byte that is not
    // part of well-formed UTF-8, replaced by U+FFFD: for text already stored
    // when it is written into a reply.
    static std::string xmlSafe(std::string_view text);

    // Case key for matching e-mail addresses: folds ASCII and the Latin-1
    // capitals (À to Þ) to lower case; every other code point is kept.
    static std::string caseKey(std::string_view text);

    static std::string upperAscii(std::string_view text);

    // Code points in valid UTF-8 text.
    static size_t length(std::string_view text);

private:
    struct Sequence {
        char32_t codePoint = 0;
        size_t length = 0;  // 0: not well-formed UTF-8
    };
    static Sequence decodeAt(std::string_view text, size_t position);
    static bool xmlAllows(char32_t codePoint);
};
