/*
 * Decodes urlencoded text into a key-value map and stops at the first bad pair. merge splits the
 * text on '&' and percent-decodes each side. It then checks both sides for valid UTF-8 and
 * forbidden code points before storing the pair. decode is merge into an empty FormValues.
 */
#include "FormDecoder.h"

#include <cstdio>

#include "Utf8.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string codePointName(char32_t codePoint) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
    return name;
}

}  // namespace

std::optional<std::string> FormValues::get(const std::string& key) const {
    const auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> FormDecoder::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // A '%' needs two more characters: "%4" at the end of the text fails, while "%41"
            // gives 'A'.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // Any byte may result, including 0x00 or a lone UTF-8 continuation byte; the checks in
            // merge reject what is not text.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

FormValues FormDecoder::decode(std::string_view text) {
    FormValues result;
    merge(result, text);
    return result;
}

void FormDecoder::merge(FormValues& into, std::string_view text) {
    size_t start = 0;
    // <= rather than < lets "a=1&" reach the empty pair after the last '&', which is then skipped.
    // An earlier error ends the loop, so merging into a failed FormValues adds nothing.
    while (start <= text.size() && into.ok()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view pair = text.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        const auto key = percentDecode(pair.substr(0, eq));
        const auto value =
            percentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!key || !value) {
            into.error = "codificação percentual inválida";
            return;
        }
        if (!Utf8::isValid(*key) || !Utf8::isValid(*value)) {
            into.error = "texto que não é UTF-8 válido";
            return;
        }
        const auto forbidden = Utf8::firstForbidden(*key + *value);
        if (forbidden) {
            into.error =
                "o texto contém um caractere não permitido (" + codePointName(*forbidden) + ")";
            return;
        }
        // emplace leaves an existing key untouched, which gives the first occurrence of a key
        // precedence.
        into.values.emplace(*key, *value);
    }
}
