#pragma once

#include <string>
#include <string_view>

// Checks and folds UTF-8 text that arrives from visitors and operators.
class Utf8 {
public:
    // Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool isValid(std::string_view text);

    // Control characters other than tab, line feed and carriage return; they
    // have no place in chat text and would break the XML replies.
    static bool hasForbiddenControl(std::string_view text);

    // Case key for matching e-mail addresses: folds ASCII and the Latin-1
    // capitals (À to Þ) to lower case; every other code point is kept.
    static std::string caseKey(std::string_view text);

    static std::string upperAscii(std::string_view text);
};
