/*
 * Tests ProfileFile's free functions from raw bytes to file on disk. Parse splits bytes into six
 * optional lines. StartupReading and DialogReading strip each position's label, then trim and cut
 * in their own ways, and ApplyStartupReading puts defaults into a Values. Compose writes six
 * labelled CR LF lines as UTF-8, and Read and Write move those lines through the profile at PathIn
 * of a folder. Data rows feed the same bytes to both readings; file tests run in temporary folders
 * and check statuses, error texts, whole-file replacement, an interrupted save and owner-only
 * permissions.
 */
#include <csignal>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "ProfileFile.h"

using ProfileFile::Lines;
using ProfileFile::Values;

namespace {

// Stands for a line the file does not have.
const QString NoLine = QStringLiteral("<no line>");

// A reading as six texts, NoLine where the file had no line.
QStringList texts(const Lines& lines) {
    QStringList result;
    for (const auto& line : lines)
        result << line.value_or(NoLine);
    return result;
}

// The first values of a reading; the lines after them are missing.
QStringList firstLines(QStringList values) {
    // Pads to six with NoLine, so a row lists only the lines its file has.
    while (values.size() < 6)
        values << NoLine;
    return values;
}

Lines toLines(const QStringList& values) {
    Lines lines;
    // Position i of the list fills line i; later positions stay as a default-constructed Lines has
    // them.
    for (qsizetype i = 0; i < values.size(); ++i)
        lines[std::size_t(i)] = values.at(i);
    return lines;
}

// Values in the file's line order, to compare against a plain list.
QStringList texts(const Values& v) {
    return {v.operatorId, v.password, v.workstation, v.operatorName, v.welcome, v.closing};
}

// A profile file with these lines, each ending in `lineEnd`.
QByteArray file(const QStringList& lines, const char* lineEnd = "\r\n") {
    QByteArray content;
    for (const QString& line : lines)
        content += line.toUtf8() + lineEnd;
    return content;
}

const QStringList Canonical = {
    QStringLiteral("Zadedu: op42"),
    QStringLiteral("Seguranca: s3nh@"),
    QStringLiteral("Estacao: 03"),
    QStringLiteral("Atendente: Suporte 2"),
    QStringLiteral("Boas vindas: Olá, em que posso ser útil?"),
    QStringLiteral("Encerramento: Obrigado pelo contato. Estaremos sempre à disposição."),
};
const QStringList CanonicalValues = {
    QStringLiteral("op42"),
    QStringLiteral("s3nh@"),
    QStringLiteral("03"),
    QStringLiteral("Suporte 2"),
    QStringLiteral("Olá, em que posso ser útil?"),
    QStringLiteral("Obrigado pelo contato. Estaremos sempre à disposição."),
};

// Ten characters repeated six times, mostly non-ASCII, so the cuts below are seen to count
// characters rather than UTF-8 bytes; TwoHundred is ten characters repeated twenty times.
const QString Sixty = QStringLiteral("ãçéíóú-789").repeated(6);
const QString TwoHundred = QStringLiteral("Olá, útil ").repeated(20);

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& content) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
}

// Expected error text: for example, cannot("open", p) gives "Cannot open file " followed by p.
QString cannot(const char* what, const QString& path) {
    return QStringLiteral("Cannot %1 file %2").arg(QLatin1String(what), path);
}

// Lets no file of this process grow beyond `bytes` while it lives, like a full disk.
class FileSizeLimit {
public:
    // Lowers only the soft limit, so the destructor can raise it back; SIGXFSZ is ignored so that
    // an oversized write fails with an error instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        // Restores the saved limit and the previous handler, so the rest of the test writes
        // normally.
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

}  // namespace

class ProfileFileTest : public QObject {
    Q_OBJECT

private slots:
    void readings_data();
    void readings();
    void startupValues_data();
    void startupValues();
    void composeWritesSixLabelledLines();
    void writtenValuesReadBack();
    void earlierProgramsFileIsWindows1252();
    void saveReplacesTheWholeFile();
    void pathIn_data();
    void pathIn();
    void missingFileReadsNothing();
    void unreadableFile();
    void unwritableFolder_data();
    void unwritableFolder();
    void interruptedSaveKeepsTheOldProfile();
    void savedProfileIsOwnerOnly_data();
    void savedProfileIsOwnerOnly();
};

void ProfileFileTest::readings_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("startup");
    QTest::addColumn<QStringList>("dialog");

    // Each row gives file bytes, then the six values StartupReading and DialogReading each make of
    // the same parse.
    QTest::newRow("six lines, CR LF") << file(Canonical) << CanonicalValues << CanonicalValues;
    QTest::newRow("LF only") << file(Canonical, "\n") << CanonicalValues << CanonicalValues;
    QTest::newRow("lone CR") << file(Canonical, "\r") << CanonicalValues << CanonicalValues;
    // Two LF lines, two CR lines, one CR LF line and a last line with no break still give all six
    // values.
    QTest::newRow("mixed line ends, no final break")
        << QByteArray(file(Canonical.mid(0, 2), "\n") + file(Canonical.mid(2, 2), "\r") +
                      file(Canonical.mid(4, 1)) + Canonical.at(5).toUtf8())
        << CanonicalValues << CanonicalValues;
    QTest::newRow("seven lines: the last is ignored")
        << file(Canonical + QStringList{QStringLiteral("Porta: 8080")}) << CanonicalValues
        << CanonicalValues;

    const QStringList longValues = {"Zadedu: " + Sixty,           "Seguranca: " + Sixty,
                                    "Estacao: " + Sixty,          "Atendente: " + Sixty,
                                    "Boas vindas: " + TwoHundred, "Encerramento: " + TwoHundred};
    // Neither cut ends in a blank, so trimming leaves them as they are.
    const QStringList cut = {Sixty.left(50), Sixty.left(50),       Sixty.left(50),
                             Sixty.left(50), TwoHundred.left(128), TwoHundred.left(128)};
    // Both readings cut the first four values to 50 characters and welcome and closing to 128.
    QTest::newRow("60 characters cut to 50, 200 to 128") << file(longValues) << cut << cut;

    // Each repeat is one character of two UTF-16 units, so left(100) is 50 characters and
    // left(256) is 128: the cut counts characters, not units.
    const QString smileys = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(130);
    QTest::newRow("a character outside the basic plane counts once")
        << file({"Zadedu: " + smileys, "Seguranca: ", "Estacao: ", "Atendente: ", "Boas vindas: ",
                 "Encerramento: " + smileys})
        << QStringList{smileys.left(100), "", "", "", "", smileys.left(256)}
        << QStringList{smileys.left(100), "", "", "", "", smileys.left(256)};

    // Blanks after the label's own one survive both readings, tab included.
    QTest::newRow("blanks around the password are kept")
        << file({"Zadedu: op42", "Seguranca:  \t s3nh@  "}) << firstLines({"op42", " \t s3nh@  "})
        << firstLines({"op42", " \t s3nh@  "});
    // The label takes one blank; start-up keeps the other blanks, while the dialog trims them.
    QTest::newRow("blanks around the operator ID: start-up keeps them")
        << file({"Zadedu:  op42 ", "Seguranca: x"}) << firstLines({" op42 ", "x"})
        << firstLines({"op42", "x"});
    // Trimming removes codes 0 to 32 at either end, and stops at U+00A0.
    QTest::newRow("codes 0 to 32 are trimmed, a no-break space is not")
        << file({"Zadedu: a", "Seguranca: b", "Estacao: \t04\x1f", "Atendente: \x01 Ana\u00a0 \t",
                 QString::fromUtf8("Boas vindas: \u00a0Oi\u00a0")})
        << firstLines({"a", "b", "04", "Ana\u00a0", "\u00a0Oi\u00a0"})
        << firstLines({"a", "b", "04", "Ana\u00a0", "\u00a0Oi\u00a0"});
    QTest::newRow("empty line 3 and line 5")
        << file({"Zadedu: op42", "Seguranca: x", "Estacao: ", "Atendente: Ana",
                 "Boas vindas: ", "Encerramento: Tchau"})
        << QStringList{"op42", "x", "", "Ana", "", "Tchau"}
        << QStringList{"op42", "x", "", "Ana", "", "Tchau"};
    // 'Zadedu:' is shorter than its 8-character label and 'Estacao:0' is exactly as long as
    // 'Estacao: ', so both leave an empty value.
    QTest::newRow("label without its blank, line shorter than its label")
        << file({"Zadedu:", "Seguranca:", "Estacao:0"}) << firstLines({"", "", ""})
        << firstLines({"", "", ""});
    // Labels are not checked: each line drops as many characters as its position's label, so
    // 'Seguranca: segredo' in first place loses 8 and reads 'a: segredo', and 'Zadedu: op42' in
    // second loses 11 and reads '2'.
    QTest::newRow("lines in another order are read by position")
        << file({"Seguranca: segredo", "Zadedu: op42", "Estacao: 02"})
        << firstLines({"a: segredo", "2", "02"}) << firstLines({"a: segredo", "2", "02"});
    QTest::newRow("fewer than six lines")
        << file(Canonical.mid(0, 3)) << firstLines(CanonicalValues.mid(0, 3))
        << firstLines(CanonicalValues.mid(0, 3));
    QTest::newRow("empty file") << QByteArray() << firstLines({}) << firstLines({});
    // The first CR LF ends line one; the second ends an empty line two, which reads as an empty
    // value, not a missing one.
    QTest::newRow("a final break adds no line, two breaks add one")
        << QByteArray("Zadedu: a\r\n\r\n") << firstLines({"a", ""}) << firstLines({"a", ""});
    QTest::newRow("a lone final CR adds no line")
        << QByteArray("Zadedu: a\rSeguranca: b\r") << firstLines({"a", "b"})
        << firstLines({"a", "b"});
    // Nothing after the NUL is read, so line two is 'b' and the station line is missing.
    QTest::newRow("a NUL ends the text")
        << QByteArray(QByteArray("Zadedu: a\r\nSeguranca: b") + '\0' + "c\r\nEstacao: 03\r\n")
        << firstLines({"a", "b"}) << firstLines({"a", "b"});
}

void ProfileFileTest::readings() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, startup);
    QFETCH(QStringList, dialog);

    // Both readings start from the same parse.
    const Lines raw = ProfileFile::Parse(content);
    QCOMPARE(texts(ProfileFile::StartupReading(raw)), startup);
    QCOMPARE(texts(ProfileFile::DialogReading(raw)), dialog);
}

void ProfileFileTest::startupValues_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("values");

    const QString welcome = ProfileFile::DefaultWelcome;
    const QString closing = ProfileFile::DefaultClosing;
    QTest::newRow("missing file") << QStringList()
                                  << QStringList{"", "", "01", "", welcome, closing};
    QTest::newRow("two lines") << QStringList{"op42 ", " pw"}
                               << QStringList{"op42 ", " pw", "01", "", welcome, closing};
    QTest::newRow("empty workstation stays empty, empty welcome takes its default")
        << QStringList{"op42", "pw", "", "Ana", "", "Tchau"}
        << QStringList{"op42", "pw", "", "Ana", welcome, "Tchau"};
    QTest::newRow("empty closing takes its default")
        << QStringList{"op42", "pw", "05", "Ana", "Oi", ""}
        << QStringList{"op42", "pw", "05", "Ana", "Oi", closing};
    QTest::newRow("six lines") << CanonicalValues << CanonicalValues;
}

void ProfileFileTest::startupValues() {
    QFETCH(QStringList, lines);
    QFETCH(QStringList, values);

    // The station default is 01, used when its line is missing; welcome and closing are empty
    // here, yet the expected values are ProfileFile's DefaultWelcome and DefaultClosing.
    const Values defaults{QString(), QString(), QStringLiteral("01"),
                          QString(), QString(), QString()};
    QCOMPARE(texts(ProfileFile::ApplyStartupReading(toLines(lines), defaults)), values);
}

void ProfileFileTest::composeWritesSixLabelledLines() {
    const Values values{
        "op42", " pw ", "03", "Suporte 2", CanonicalValues.at(4), CanonicalValues.at(5)};
    const QByteArray expected =
        "Zadedu: op42\r\n"
        "Seguranca:  pw \r\n"
        "Estacao: 03\r\n"
        "Atendente: Suporte 2\r\n"
        "Boas vindas: Ol\xC3\xA1, em que posso ser \xC3\xBAtil?\r\n"
        "Encerramento: Obrigado pelo contato. Estaremos sempre \xC3\xA0 "
        "disposi\xC3\xA7\xC3\xA3o.\r\n";
    // Each value follows its label and one blank unchanged, the password's blanks included,
    // encoded as UTF-8 with CR LF after every line.
    QCOMPARE(ProfileFile::Compose(values), expected);
    // Empty values still give all six labels.
    QCOMPARE(ProfileFile::Compose(Values{}),
             QByteArray("Zadedu: \r\nSeguranca: \r\nEstacao: \r\nAtendente: \r\n"
                        "Boas vindas: \r\nEncerramento: \r\n"));
}

void ProfileFileTest::writtenValuesReadBack() {
    QTemporaryDir dir;
    const Values values{
        "Jo\u00e3o ", "  s\u00e9nha ", "04", "Concei\u00e7\u00e3o", "Ol\u00e1, \u00e0s ordens!",
        Sixty + Sixty};
    // std::nullopt means the write succeeded; a failure comes back as its error text.
    QCOMPARE(ProfileFile::Write(dir.path(), values), std::nullopt);
    QCOMPARE(readAll(ProfileFile::PathIn(dir.path())), ProfileFile::Compose(values));

    const ProfileFile::ReadResult result = ProfileFile::Read(dir.path());
    QCOMPARE(result.status, ProfileFile::Status::Read);
    QVERIFY(result.errorText.isEmpty());
    const QStringList stored = texts(values);
    // Start-up keeps the ID's trailing blank, and the 120-character closing fits under the 128
    // cut, so it comes back whole.
    QCOMPARE(texts(ProfileFile::StartupReading(result.lines)),
             (QStringList{"Jo\u00e3o ", "  s\u00e9nha ", "04", stored.at(3), stored.at(4),
                          (Sixty + Sixty).left(128)}));
    // The dialog reading trims the ID's trailing blank.
    QCOMPARE(texts(ProfileFile::DialogReading(result.lines)).first(), QStringLiteral("Jo\u00e3o"));
}

// The earlier program wrote its profile in Windows-1252. Its bytes are written out here by
// hand: every accented letter of the default and initial texts, and a few of the characters
// Windows-1252 puts at 0x80 to 0x9F.
void ProfileFileTest::earlierProgramsFileIsWindows1252() {
    const QByteArray earlier =
        "Zadedu: op42\r\n"
        "Seguranca: s\xE9nha\r\n"
        "Estacao: 02\r\n"
        "Atendente: Jo\xE3o \x93Z\xE9\x94 \x80\x99\r\n"
        "Boas vindas: Ol\xE1, em que posso ser \xFAtil?\r\n"
        "Encerramento: Obrigado pelo contato. Estamos sempre \xE0 disposi\xE7\xE3o.\r\n";
    const QStringList values = {
        QStringLiteral("op42"),
        QStringLiteral("s\u00e9nha"),
        QStringLiteral("02"),
        QStringLiteral("Jo\u00e3o \u201cZ\u00e9\u201d \u20ac\u2122"),
        QStringLiteral("Ol\u00e1, em que posso ser \u00fatil?"),
        QStringLiteral("Obrigado pelo contato. Estamos sempre \u00e0 disposi\u00e7\u00e3o."),
    };
    QTemporaryDir dir;
    const QString path = ProfileFile::PathIn(dir.path());
    writeAll(path, earlier);

    // Read turns these bytes into the texts in `values`, for both readings alike.
    const ProfileFile::ReadResult result = ProfileFile::Read(dir.path());
    QCOMPARE(result.status, ProfileFile::Status::Read);
    QCOMPARE(texts(ProfileFile::StartupReading(result.lines)), values);
    QCOMPARE(texts(ProfileFile::DialogReading(result.lines)), values);

    // Saved again, the profile is UTF-8 and reads back the same.
    const Values saved{values.at(0), values.at(1), values.at(2),
                       values.at(3), values.at(4), values.at(5)};
    QCOMPARE(ProfileFile::Write(dir.path(), saved), std::nullopt);
    const QByteArray written = readAll(path);
    QVERIFY(written.contains("Boas vindas: Ol\xC3\xA1, em que posso ser \xC3\xBAtil?\r\n"));
    QCOMPARE(texts(ProfileFile::StartupReading(ProfileFile::Read(dir.path()).lines)), values);
}

void ProfileFileTest::saveReplacesTheWholeFile() {
    QTemporaryDir dir;
    const QString path = ProfileFile::PathIn(dir.path());
    // Eighteen lines before the save; afterwards only the six composed lines remain.
    writeAll(path, file(Canonical + Canonical + Canonical));
    const Values values{"a", "b", "c", "d", "e", "f"};
    QCOMPARE(ProfileFile::Write(dir.path(), values), std::nullopt);
    QCOMPARE(readAll(path), ProfileFile::Compose(values));
}

void ProfileFileTest::pathIn_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    // PathIn adds one separator whether or not the folder already ends in one.
    QTest::newRow("with separator") << "/opt/tellumo/"
                                    << "/opt/tellumo/brivamo.log";
    QTest::newRow("without separator") << "/opt/tellumo"
                                       << "/opt/tellumo/brivamo.log";
}

void ProfileFileTest::pathIn() {
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QCOMPARE(ProfileFile::PathIn(folder), path);
}

void ProfileFileTest::missingFileReadsNothing() {
    QTemporaryDir dir;
    const ProfileFile::ReadResult result = ProfileFile::Read(dir.path());
    // A missing file has its own status, with every line missing and no error text.
    QCOMPARE(result.status, ProfileFile::Status::NoFile);
    QCOMPARE(texts(result.lines), firstLines({}));
    QVERIFY(result.errorText.isEmpty());
}

void ProfileFileTest::unreadableFile() {
    // A folder in the file's place: it exists but no process, root included, can read it as a
    // file (permission bits would not stop root).
    QTemporaryDir dir;
    const QString path = ProfileFile::PathIn(dir.path());
    QVERIFY(QDir(dir.path()).mkdir(ProfileFile::FileName));

    const ProfileFile::ReadResult result = ProfileFile::Read(dir.path());
    QCOMPARE(result.status, ProfileFile::Status::CannotOpen);
    // The error text names the full path of the profile.
    QCOMPARE(result.errorText, cannot("open", path));
    QCOMPARE(texts(result.lines), firstLines({}));
}

void ProfileFileTest::unwritableFolder_data() {
    QTest::addColumn<QString>("folder");
    // Root may write anywhere that permissions guard, so each row is a folder that cannot take
    // a new file whoever asks.
    QTest::newRow("folder does not exist") << QStringLiteral("missing/");
    // Created as a plain file in the test folder just before the write.
    QTest::newRow("folder is a file") << QStringLiteral("plain-file");
    // An absolute name, which QDir::filePath returns unchanged, so the target is /proc itself.
    QTest::newRow("kernel's process folder") << QStringLiteral("/proc");
}

void ProfileFileTest::unwritableFolder() {
    QFETCH(QString, folder);
    QTemporaryDir dir;
    writeAll(dir.filePath(QStringLiteral("plain-file")), "x");
    const QString target = QDir(dir.path()).filePath(folder);

    const std::optional<QString> failure =
        ProfileFile::Write(target, Values{"a", "b", "", "", "", ""});
    // The expected path is cleaned, so 'missing/' gives no doubled separator.
    QCOMPARE(failure, cannot("create", QDir::cleanPath(ProfileFile::PathIn(target))));
    // Nothing is left at the target after the failure.
    QVERIFY(!QFileInfo::exists(ProfileFile::PathIn(target)));
}

void ProfileFileTest::interruptedSaveKeepsTheOldProfile() {
    QTemporaryDir dir;
    const QString path = ProfileFile::PathIn(dir.path());
    const QByteArray old = file(Canonical);
    writeAll(path, old);

    std::optional<QString> failure;
    {
        // The new text stops after 20 bytes, as on a full disk.
        FileSizeLimit limit(20);
        failure = ProfileFile::Write(dir.path(), Values{"novo", "novo", "01", "novo", "novo", "x"});
    }
    // A save cut short is reported as 'Cannot create', naming the profile path.
    QCOMPARE(failure, cannot("create", path));
    // The old bytes are untouched.
    QCOMPARE(readAll(path), old);
    // Only the profile file is in the folder, hidden and system files included.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{ProfileFile::FileName});

    // Once there is room again the save goes through.
    const Values values{"novo", "novo", "01", "novo", "novo", "x"};
    // With the limit lifted, the same Write succeeds.
    QCOMPARE(ProfileFile::Write(dir.path(), values), std::nullopt);
    QCOMPARE(readAll(path), ProfileFile::Compose(values));
}

void ProfileFileTest::savedProfileIsOwnerOnly_data() {
    QTest::addColumn<bool>("existedReadableByAll");
    QTest::newRow("new file") << false;
    QTest::newRow("file readable by all before") << true;
}

void ProfileFileTest::savedProfileIsOwnerOnly() {
    QFETCH(bool, existedReadableByAll);
    QTemporaryDir dir;
    const QString path = ProfileFile::PathIn(dir.path());
    if (existedReadableByAll) {
        writeAll(path, file(Canonical));
        // Owner read-write, group and others read-only before the save.
        QVERIFY(QFile::setPermissions(
            path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    QCOMPARE(ProfileFile::Write(dir.path(), Values{"a", "senha", "", "", "", ""}), std::nullopt);

    // The nine Unix permission bits, leaving out Qt's user-permission flags.
    const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                   QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                   QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // After the save only owner read and write remain, whether the file was new or readable by
    // all.
    QCOMPARE(QFile::permissions(path) & all, QFile::ReadOwner | QFile::WriteOwner);
}

QTEST_GUILESS_MAIN(ProfileFileTest)
#include "tst_profilefile.moc"
