#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// Values of one request, decoded from "key=value&key=value" text.
struct FormValues {
    std::map<std::string, std::string> values;
    std::string error;  // empty when every pair decoded

    bool ok() const { return error.empty(); }
    bool has(const std::string& key) const { return values.count(key) != 0; }
    std::optional<std::string> get(const std::string& key) const;
};

// Strict decoder for query strings and urlencoded bodies: "%XX" gives the
// byte XX, "+" gives a space (form encoding), a "%" not followed by two hex
// digits is an error, and every decoded key and value must be valid UTF-8
// holding no code point XML forbids (controls other than tab and line
// breaks, U+FFFE, U+FFFF), nor DEL. The first
// occurrence of a repeated key wins.
class FormDecoder {
public:
    static FormValues decode(std::string_view text);

    // Adds the pairs of text to values, keeping keys already present.
    static void merge(FormValues& into, std::string_view text);

    static std::optional<std::string> percentDecode(std::string_view text);
};
