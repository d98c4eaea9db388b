// The sign-in verdict over arbitrary page markup.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <QString>

#include "FuzzCheck.h"
#include "Replies.h"

namespace {

// The marker is plain ASCII, so in well-formed UTF-8 it shows as the same bytes.
bool wellFormedUtf8(std::string_view bytes) {
    const QString decoded = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    return decoded.toUtf8() == QByteArray(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString markup = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const bool refused = Replies::SignInRefused(markup);
    if (wellFormedUtf8(bytes) && refused != (bytes.find("Desculpe-nos") != std::string_view::npos))
        fuzzFail("the page is refused exactly when it holds the marker", markup.left(200));
    return 0;
}
