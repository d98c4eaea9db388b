/*
 * Validates, scrubs and folds UTF-8 byte strings. decodeAt reads one code point at a byte position
 * and refuses bad lead bytes, cut-off or non-continuation tails, and the overlong, surrogate and
 * out-of-range forms caught by the second-byte check. isValid, firstForbidden and xmlSafe walk a
 * string with it. caseKey, upperAscii and length work on raw bytes without decoding.
 */
#include "Utf8.h"

namespace {

// The byte count a lead byte announces, or 0 for a byte that cannot start a sequence: continuation
// bytes 80..BF, C0 and C1 (only overlong two-byte forms), and F5..FF (beyond U+10FFFF).
int sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The leads whose second byte is narrower than 80..BF: overlong forms,
// surrogates and code points above U+10FFFF.
bool secondByteFits(unsigned char lead, unsigned char second) {
    switch (lead) {
        case 0xE0:
            return second >= 0xA0;
        case 0xED:
            return second <= 0x9F;
        case 0xF0:
            return second >= 0x90;
        case 0xF4:
            return second <= 0x8F;
        default:
            return true;
    }
}

}  // namespace

Utf8::Sequence Utf8::decodeAt(std::string_view text, size_t position) {
    const auto lead = static_cast<unsigned char>(text[position]);
    const int length = sequenceLength(lead);
    // Precondition: position < text.size(). A bad lead, or a sequence cut off by the end of the
    // text, yields the empty Sequence with length 0.
    if (length == 0 || position + length > text.size())
        return {};
    if (length == 1)
        return {lead, 1};
    // 0x7F >> length keeps the lead's payload bits. For E2 82 AC: E2 & 0x0F = 0x2, then (0x2 << 6)
    // | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
    char32_t codePoint = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[position + k]);
        if (!isContinuation(next))
            return {};
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // This runs after the loop has confirmed that byte position+1 is a continuation. E0 80 80
    // passes the loop, but E0 needs a second byte of A0 or more, so it is refused as overlong.
    if (!secondByteFits(lead, static_cast<unsigned char>(text[position + 1])))
        return {};
    return {codePoint, static_cast<size_t>(length)};
}

// Surrogates never get here: decodeAt refuses them as malformed.
bool Utf8::xmlAllows(char32_t c) {
    // C1 controls and DEL pass here; firstForbidden adds DEL on its own.
    if (c < 0x20)
        return c == '\t' || c == '\n' || c == '\r';
    return c != 0xFFFE && c != 0xFFFF;
}

bool Utf8::isValid(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const Sequence s = decodeAt(text, i);
        if (s.length == 0)
            return false;
        i += s.length;
    }
    return true;
}

std::optional<char32_t> Utf8::firstForbidden(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const Sequence s = decodeAt(text, i);
        // A malformed sequence is reported as U+FFFD, not as a code point of the text.
        if (s.length == 0)
            return U'\uFFFD';
        if (!xmlAllows(s.codePoint) || s.codePoint == 0x7F)
            return s.codePoint;
        i += s.length;
    }
    return std::nullopt;
}

std::string Utf8::xmlSafe(std::string_view text) {
    static constexpr std::string_view Replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Sequence s = decodeAt(text, i);
        // A bad byte becomes one U+FFFD and the scan resumes at the next byte. E2 82 41 gives two
        // replacements and then A, while a well-formed forbidden code point is replaced once for
        // its whole sequence.
        if (s.length == 0) {
            out += Replacement;
            ++i;
            continue;
        }
        if (xmlAllows(s.codePoint))
            out += text.substr(i, s.length);
        else
            out += Replacement;
        i += s.length;
    }
    return out;
}

// Continuation bytes are never A..Z, so they are copied unchanged. Only a lead C3 with a following
// byte takes the Latin-1 branch, and C3 89 (É) becomes C3 A9 (é).
std::string Utf8::caseKey(std::string_view text) {
    std::string key;
    key.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') {
            key += static_cast<char>(c - 'A' + 'a');
        } else if (c == 0xC3 && i + 1 < text.size()) {
            // U+00C0..U+00DE are C3 80..C3 9E; U+00D7 (C3 97) is the multiplication sign.
            const auto next = static_cast<unsigned char>(text[i + 1]);
            key += static_cast<char>(c);
            key += static_cast<char>(next >= 0x80 && next <= 0x9E && next != 0x97 ? next + 0x20
                                                                                  : next);
            // Skips the second byte, which has already been copied.
            ++i;
        } else {
            key += static_cast<char>(c);
        }
    }
    return key;
}

// Session IDs are looked up through this. Bytes of multibyte sequences are all 0x80 or above, so
// they stay as they are.
std::string Utf8::upperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// Counts each byte outside 80..BF, meaning one per lead byte. On invalid text the result is not a
// code point count.
size_t Utf8::length(std::string_view text) {
    size_t count = 0;
    for (const char c : text) {
        if (!isContinuation(static_cast<unsigned char>(c)))
            ++count;
    }
    return count;
}
