/*
 * Builds a request's form values from the raw query string and, for urlencoded POSTs, from the
 * body the caller read. It then turns the whole input into an error as soon as one value exceeds
 * its limit.
 */
#include "RequestInput.h"

#include "Utf8.h"

std::string RequestInput::lengthError(const std::string& key, const std::string& value) {
    // Message keys are measured in UTF-8 characters, so 4,000 four-byte characters pass; every
    // other key is measured in bytes.
    if (key == "MSG_CHAT" || key == "MSG") {
        if (Utf8::length(value) <= MaxMessage)
            return {};
        return "mensagem longa demais (máximo de " + std::to_string(MaxMessage) + " caracteres)";
    }
    if (value.size() <= MaxField)
        return {};
    return "valor longo demais em " + key + " (máximo de " + std::to_string(MaxField) + " bytes)";
}

FormValues RequestInput::read(const httplib::Request& req, const std::string& body) {
    // The raw target, not httplib's params: those are decoded leniently.
    const size_t mark = req.target.find('?');
    FormValues input = FormDecoder::decode(mark == std::string::npos
                                               ? std::string_view()
                                               : std::string_view(req.target).substr(mark + 1));
    // The Content-Type is matched as a prefix, so a trailing "; charset=..." still counts.
    if (req.method == "POST" &&
        req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        FormDecoder::merge(input, body);
    if (!input.ok())
        return input;
    for (const auto& [key, value] : input.values) {
        // The first value over its limit stops the loop, and its text becomes the input's error.
        input.error = lengthError(key, value);
        if (!input.ok())
            return input;
    }
    return input;
}
