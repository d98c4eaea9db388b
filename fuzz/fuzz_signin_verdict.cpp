// The sign-in verdict over arbitrary page markup, against a search of its own.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "FuzzCheck.h"
#include "Replies.h"

namespace {

const char16_t Marker[] = u"Desculpe-nos";
constexpr qsizetype MarkerLength = sizeof Marker / sizeof Marker[0] - 1;

// The plainest search there is: the marker, letter for letter, at every position.
bool holdsMarker(const QString& text) {
    for (qsizetype start = 0; start + MarkerLength <= text.size(); ++start) {
        qsizetype matched = 0;
        while (matched < MarkerLength && text.at(start + matched).unicode() == Marker[matched])
            ++matched;
        if (matched == MarkerLength)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString markup = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (Replies::SignInRefused(markup) != holdsMarker(markup))
        fuzzFail("the page is refused exactly when it holds the marker", markup.left(200));

    // The marker put anywhere into any page makes it a refusal...
    const qsizetype at = size == 0 ? 0 : qsizetype(data[0]) % (markup.size() + 1);
    const QString withMarker = markup.left(at) + QString::fromUtf16(Marker) + markup.mid(at);
    fuzzCheck(Replies::SignInRefused(withMarker), "a page with the marker anywhere is refused");
    // ...and the marker in another letter case is none.
    QString otherCase = markup;
    otherCase.replace(u'D', u'd');
    fuzzCheck(!Replies::SignInRefused(otherCase), "a page without a capital D is not refused");
    return 0;
}
