// The service's reading of request input: a synthetic request (method, target, content type,
// body) through the decoder of query strings and form bodies.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <httplib.h>

#include "FormDecoder.h"
#include "FuzzCheck.h"
#include "RequestInput.h"
#include "Utf8.h"

namespace {

// Encodes every byte as %XX, letters included: "a=" gives "%61%3D". This way no raw '&', '=' or
// '+' reaches the decoder.
std::string encoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

// Whatever the decoder accepts is clean text, and encoding it again decodes to the same.
void checkAccepted(const FormValues& form) {
    // Rebuilds a query from the accepted pairs in the decoder's order, joined with '&'.
    std::string again;
    for (const auto& [key, value] : form.values) {
        fuzzCheck(Utf8::isValid(key) && Utf8::isValid(value), "accepted text is UTF-8");
        fuzzCheck(!Utf8::firstForbidden(key) && !Utf8::firstForbidden(value),
                  "accepted text holds no forbidden code point");
        again += (again.empty() ? "" : "&") + encoded(key) + "=" + encoded(value);
    }
    const FormValues reread = FormDecoder::decode(again);
    // values is compared whole, so the order and the repeated keys must come back exactly.
    fuzzCheck(reread.ok() && reread.values == form.values, "encoded values decode the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    httplib::Request req;
    // The method and the content type are chosen independently, so a GET with the form content
    // type and a POST without it are tried too.
    req.method = input.ConsumeBool() ? "POST" : "GET";
    if (input.ConsumeBool())
        req.set_header("Content-Type", "application/x-www-form-urlencoded");
    req.target = input.ConsumeRandomLengthString(4096);
    const std::string body = input.ConsumeRemainingBytesAsString();

    const FormValues form = RequestInput::read(req, body);
    if (!form.ok()) {
        fuzzCheck(!form.error.empty(), "a refused input says why");
        return 0;
    }
    checkAccepted(form);
    for (const auto& [key, value] : form.values) {
        // MSG_CHAT and MSG are measured by Utf8::length against MaxMessage; every other key is
        // measured in bytes against MaxField.
        const bool message = key == "MSG_CHAT" || key == "MSG";
        const size_t length = message ? Utf8::length(value) : value.size();
        if (length > (message ? RequestInput::MaxMessage : RequestInput::MaxField))
            fuzzFail("accepted values fit their limit", QString::fromStdString(key));
    }
    // Only a GET is compared with its query alone, because a POST's body may add values.
    const size_t mark = req.target.find('?');
    if (mark != std::string::npos && req.method == "GET") {
        const FormValues direct =
            FormDecoder::decode(std::string_view(req.target).substr(mark + 1));
        fuzzCheck(direct.ok() && direct.values == form.values,
                  "a GET's values are its query's values");
    }
    return 0;
}
