// The profile file's text through both readings, and the values a reading gives written out
// and read back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include <QByteArray>
#include <QList>
#include <QString>

#include "FuzzCheck.h"
#include "ProfileFile.h"

using namespace ProfileFile;

namespace {

// Maximum length of each line in characters, indexed by line position in checkRaw: the first four
// lines may hold 50 and the last two 128.
constexpr qsizetype MaxChars[] = {50, 50, 50, 50, 128, 128};

// Counts code points rather than UTF-16 units, so a character outside the BMP counts once: "a😀"
// has size 3 but gives 2.
qsizetype characters(const QString& text) {
    return text.toUcs4().size();
}

// Codes 0 to 32 inclusive: the control characters and the space, the set the trimmed readings
// strip.
bool controlOrBlank(QChar c) {
    return c.unicode() <= 32;
}

// `value` is `raw` without its leading and trailing codes 0 to 32, and nothing else: the edges
// it lost are all such codes, and it starts and ends with none. Empty only when `raw` holds
// nothing but such codes.
bool trimmedOf(const QString& value, const QString& raw) {
    // Counts the codes 0 to 32 at the start of `raw`. For raw " \tab \n" and value "ab": lead is
    // 2, raw.mid(2, 2) is "ab" and the rest " \n" is all such codes, so the result is true.
    qsizetype lead = 0;
    while (lead < raw.size() && controlOrBlank(raw.at(lead)))
        ++lead;
    if (value.isEmpty())
        return lead == raw.size();
    if (controlOrBlank(value.front()) || controlOrBlank(value.back()))
        return false;
    if (raw.mid(lead, value.size()) != value)
        return false;
    for (qsizetype i = lead + value.size(); i < raw.size(); ++i)
        if (!controlOrBlank(raw.at(i)))
            return false;
    return true;
}

// Line lengths are checked against MaxChars by position, and any line present after a missing one
// fails.
void checkRaw(const Lines& raw) {
    bool missing = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        fuzzCheck(!(missing && raw[i]), "a missing line is followed by missing lines only");
        missing = missing || !raw[i];
        if (!raw[i])
            continue;
        const QString& line = *raw[i];
        if (line.contains(u'\r') || line.contains(u'\n') || line.contains(QChar(0)))
            fuzzFail("a value holds no line break and no NUL", line);
        if (characters(line) > MaxChars[i])
            fuzzFail("a value is cut to its line's length", line);
    }
}

// Lines whose index is in `untrimmed` must equal the raw text exactly. Every other present line
// must be the raw text with its edges of codes 0 to 32 removed.
void checkTrimmed(const Lines& lines, const Lines& raw, std::initializer_list<Line> untrimmed) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        fuzzCheck(lines[i].has_value() == raw[i].has_value(), "a reading keeps missing lines");
        if (!lines[i])
            continue;
        const bool keep = std::find(untrimmed.begin(), untrimmed.end(), i) != untrimmed.end();
        if (keep && *lines[i] != *raw[i])
            fuzzFail("untrimmed values are kept as read", *raw[i]);
        if (!keep && !trimmedOf(*lines[i], *raw[i]))
            fuzzFail("trimmed values lose their edges of codes 0 to 32, and only those", *raw[i]);
    }
}

// What the dialog shows, saved and read again, is what it showed.
void checkRoundTrip(const Lines& dialog) {
    // The order of `fields` matches the line order, so dialog[i] lands in the matching member; a
    // missing line is saved as an empty string.
    Values values;
    QString* fields[] = {&values.operatorId,   &values.password, &values.workstation,
                         &values.operatorName, &values.welcome,  &values.closing};
    for (std::size_t i = 0; i < dialog.size(); ++i)
        *fields[i] = dialog[i].value_or(QString());
    // again[i] is compared with a plain string, so a line that reads back missing fails even where
    // the saved value was empty.
    const Lines again = DialogReading(Parse(Compose(values)));
    for (std::size_t i = 0; i < again.size(); ++i)
        if (again[i] != *fields[i])
            fuzzFail("a saved profile reads back the same", *fields[i]);
}

}  // namespace

// The same raw lines go through both readings. The startup reading leaves the operator id and
// password untrimmed, and the dialog reading leaves only the password untrimmed. Applying the
// startup reading to default Values must still give a welcome and a closing message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    const Lines raw = Parse(content);
    checkRaw(raw);
    const Lines startup = StartupReading(raw);
    checkTrimmed(startup, raw, {OperatorIdLine, PasswordLine});
    const Lines dialog = DialogReading(raw);
    checkTrimmed(dialog, raw, {PasswordLine});
    const Values values = ApplyStartupReading(startup, Values{});
    fuzzCheck(!values.welcome.isEmpty() && !values.closing.isEmpty(),
              "the console never gets an empty welcome or closing message");
    checkRoundTrip(dialog);
    return 0;
}
