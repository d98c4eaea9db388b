#include "ProfileFile.h"

#include <algorithm>
#include <initializer_list>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringList>

namespace ProfileFile {

namespace {

// Where each line's value starts (0-based, in characters) and how much of it is read.
struct LineLayout {
    QLatin1String label;
    qsizetype valueIndex;
    qsizetype readAtMost;
};

constexpr std::array<LineLayout, 6> Layout = {{
    {QLatin1String("Zadedu: "), 8, 50},
    {QLatin1String("Seguranca: "), 11, 50},
    {QLatin1String("Estacao: "), 9, 50},
    {QLatin1String("Atendente: "), 11, 50},
    {QLatin1String("Boas vindas: "), 13, 128},
    {QLatin1String("Encerramento: "), 14, 128},
}};

// The values in line order; works for const and mutable Values alike.
template <typename V>
auto fieldsOf(V& values) {
    return std::array{&values.operatorId,   &values.password, &values.workstation,
                      &values.operatorName, &values.welcome,  &values.closing};
}

QString absolutePath(const QString& folder) {
    return QDir::toNativeSeparators(QFileInfo(PathIn(folder)).absoluteFilePath());
}

// Windows-1252 gives 0x80 to 0x9F printable characters where Latin-1 has control codes. The
// five codes it leaves undefined stay the control codes, as Windows itself decodes them.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

QString fromWindows1252(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        text += QChar(code >= 0x80 && code <= 0x9F ? Windows1252High[code - 0x80] : code);
    }
    return text;
}

// The program writes UTF-8; the earlier program wrote Windows-1252, whose accented letters are
// never valid UTF-8, so a file that is not UTF-8 is one of its files.
QString decode(const QByteArray& bytes) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? fromWindows1252(bytes) : text;
}

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // A break at the very end closes the last line rather than opening an empty one.
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

// Moves `count` characters on from `pos`; a surrogate pair is one character.
qsizetype advance(const QString& text, qsizetype pos, qsizetype count) {
    for (; count > 0 && pos < text.size(); --count) {
        const bool pair = text.at(pos).isHighSurrogate() && pos + 1 < text.size() &&
                          text.at(pos + 1).isLowSurrogate();
        pos += pair ? 2 : 1;
    }
    return pos;
}

QString cut(const QString& line, const LineLayout& layout) {
    const qsizetype begin = advance(line, 0, layout.valueIndex);
    const qsizetype end = advance(line, begin, layout.readAtMost);
    return line.mid(begin, end - begin);
}

// Trims codes 0 to 32 only: other Unicode blanks belong to the value.
QString trimmedOfControls(const QString& value) {
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && value.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && value.at(end - 1).unicode() <= 32)
        --end;
    return value.mid(begin, end - begin);
}

Lines trimmedExcept(const Lines& raw, std::initializer_list<Line> untrimmed) {
    Lines lines = raw;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool keep = std::find(untrimmed.begin(), untrimmed.end(), i) != untrimmed.end();
        if (lines[i] && !keep)
            lines[i] = trimmedOfControls(*lines[i]);
    }
    return lines;
}

ReadResult cannotOpen(const QString& folder) {
    ReadResult result;
    result.status = Status::CannotOpen;
    result.errorText = QStringLiteral("Cannot open file %1").arg(absolutePath(folder));
    return result;
}

}  // namespace

QString PathIn(const QString& folder) {
    if (folder.isEmpty() || folder.endsWith(u'/') || folder.endsWith(QDir::separator()))
        return folder + FileName;
    return folder + u'/' + FileName;
}

QByteArray Compose(const Values& values) {
    const auto fields = fieldsOf(values);
    QString text;
    for (std::size_t i = 0; i < Layout.size(); ++i)
        text += Layout[i].label + *fields[i] + QLatin1String("\r\n");
    return text.toUtf8();
}

Lines Parse(const QByteArray& content) {
    const qsizetype nul = content.indexOf('\0');
    const QString text = decode(nul < 0 ? content : content.left(nul));
    const QStringList fileLines = splitLines(text);
    Lines lines;
    for (std::size_t i = 0; i < Layout.size() && qsizetype(i) < fileLines.size(); ++i)
        lines[i] = cut(fileLines.at(qsizetype(i)), Layout[i]);
    return lines;
}

Lines StartupReading(const Lines& raw) {
    return trimmedExcept(raw, {OperatorIdLine, PasswordLine});
}

Lines DialogReading(const Lines& raw) {
    return trimmedExcept(raw, {PasswordLine});
}

Values ApplyStartupReading(const Lines& startupLines, Values defaults) {
    const auto fields = fieldsOf(defaults);
    for (std::size_t i = 0; i < startupLines.size(); ++i) {
        if (startupLines[i])
            *fields[i] = *startupLines[i];
    }
    if (defaults.welcome.isEmpty())
        defaults.welcome = DefaultWelcome;
    if (defaults.closing.isEmpty())
        defaults.closing = DefaultClosing;
    return defaults;
}

ReadResult Read(const QString& folder) {
    const QString path = PathIn(folder);
    if (!QFileInfo::exists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return cannotOpen(folder);
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return cannotOpen(folder);
    ReadResult result;
    result.status = Status::Read;
    result.lines = Parse(content);
    return result;
}

std::optional<QString> Write(const QString& folder, const Values& values) {
    const QByteArray content = Compose(values);
    // The new text goes to a temporary file beside the old one and replaces it only once it is
    // complete; an unfinished save is discarded when `file` goes out of scope. The explicit
    // flush matters: commit() would publish a file cut short by a failed buffered write (a full
    // disk) without reporting it.
    QSaveFile file(PathIn(folder));
    const bool saved = file.open(QIODevice::WriteOnly) &&
                       file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                       file.write(content) == content.size() && file.flush() && file.commit();
    if (saved)
        return std::nullopt;
    return QStringLiteral("Cannot create file %1").arg(absolutePath(folder));
}

}  // namespace ProfileFile
