#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include <QString>

// The operator profile file "brivamo.log": six labelled lines, read back by line position.
// Pure file logic: the folder is a parameter, nothing here knows a widget.
namespace ProfileFile {

inline const QString FileName = QStringLiteral("brivamo.log");

// What the console uses when the file leaves the welcome or closing message empty.
inline const QString DefaultWelcome = QStringLiteral("Atendeu seu chamado. Em que posso ser útil?");
inline const QString DefaultClosing =
    QStringLiteral("Obrigado pelo contato. Estamos sempre à disposição.");

// Index of each line in Lines.
enum Line : std::size_t {
    OperatorIdLine,
    PasswordLine,
    WorkstationLine,
    OperatorNameLine,
    WelcomeLine,
    ClosingLine
};

// The six values, in the file's line order.
struct Values {
    QString operatorId;
    QString password;
    QString workstation;
    QString operatorName;
    QString welcome;
    QString closing;
};

// What a reading found for each line: nothing for a line the file does not have.
using Lines = std::array<std::optional<QString>, 6>;

enum class Status { Read, NoFile, CannotOpen };

struct ReadResult {
    Status status = Status::NoFile;
    Lines lines;
    QString errorText;  // "Cannot open file <path>" when status is CannotOpen
};

// The folder (with or without a trailing separator) followed by "brivamo.log".
QString PathIn(const QString& folder);

// The file's text for these values: six lines, each ending in CR LF, in UTF-8.
QByteArray Compose(const Values& values);

// Decodes the text (UTF-8, or Windows-1252 when it is not valid UTF-8, as the earlier program
// wrote it), splits it into lines (CR LF, lone CR or lone LF; a NUL ends the text) and cuts
// each of the first six at its fixed position and length. No trimming.
Lines Parse(const QByteArray& content);

// Start-up reading: operator ID and password untrimmed, the rest trimmed of codes 0 to 32.
Lines StartupReading(const Lines& raw);
// Dialog reading: everything but the password trimmed.
Lines DialogReading(const Lines& raw);

// The console's values after a start-up reading: each line the file has replaces its default,
// then an empty welcome or closing message becomes DefaultWelcome / DefaultClosing.
Values ApplyStartupReading(const Lines& startupLines, Values defaults);

// Reads and parses the file in `folder` (no trimming applied yet).
ReadResult Read(const QString& folder);

// Replaces the file in `folder` with these values, atomically: the old file stays whole until
// the new one is complete. Owner-only permissions. Returns the error text
// ("Cannot create file <path>") on failure.
std::optional<QString> Write(const QString& folder, const Values& values);

}  // namespace ProfileFile
