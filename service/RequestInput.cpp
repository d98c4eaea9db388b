/*
 * Decodes a request's query string and, for a urlencoded POST, its body into one FormValues. The
 * whole input is then refused if any value is longer than its key's byte limit.
 */
#include "RequestInput.h"

size_t RequestInput::limitOf(const std::string& key) {
    return key == "MSG_CHAT" || key == "MSG" ? MaxText : MaxField;
}

FormValues RequestInput::read(const httplib::Request& req, const std::string& body) {
    // The raw target, not httplib's params: those are decoded leniently.
    const size_t mark = req.target.find('?');
    FormValues input = FormDecoder::decode(mark == std::string::npos
                                               ? std::string_view()
                                               : std::string_view(req.target).substr(mark + 1));
    if (req.method == "POST" &&
        req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        FormDecoder::merge(input, body);
    // A decoding error is returned before the lengths are checked.
    if (!input.ok())
        return input;
    for (const auto& [key, value] : input.values) {
        // Limits are compared in bytes; the first value over its limit, in the order of values,
        // decides the message.
        if (value.size() > limitOf(key)) {
            input.error = "valor longo demais em " + key + " (máximo de " +
                          std::to_string(limitOf(key)) + " bytes)";
            return input;
        }
    }
    return input;
}
