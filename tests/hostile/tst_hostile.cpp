#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "CaseLineEdit.h"
#include "ConsoleFixture.h"
#include "HostileServer.h"
#include "PageView.h"
#include "Timeouts.h"

Q_DECLARE_METATYPE(HostileServer::Mode)

namespace {

using Mode = HostileServer::Mode;

const QByteArray Marker = "LOCAL-FILE-MARKER-4c1e9a";
// The longest a single step may hold the console: a page load that never ends is stopped at
// PageLoadMs, and no step waits for more than one load; the rest is slack for a loaded machine.
constexpr qint64 StallBoundMs = Timeouts::PageLoadMs + 4000;
// Growth of the process allowed over one hostile round. The replies are 8 MB at most once read
// (larger ones are dropped unread) and 200 MB at their worst; what the web engine keeps for its
// own pages lives here too.
constexpr qint64 MemoryBoundKb = 160 * 1024;

qint64 residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

ProfileFile::Values profile() {
    return {QStringLiteral("7"),
            QStringLiteral("segredo"),
            QStringLiteral("03"),
            QStringLiteral("ana"),
            QStringLiteral("Olá, posso ajudar?"),
            QStringLiteral("Até logo")};
}

// The console built as the program builds it, talking to a hostile server; a local file with a
// marker stands for what no reply may ever reach.
struct HostileConsole : ConsoleFixture {
    HostileConsole() : hostile(localFilePath()) {
        QFile file(localFilePath());
        if (file.open(QIODevice::WriteOnly))
            file.write(Marker);
        serviceBaseUrl = hostile.baseUrl();
    }

    QString localFilePath() const { return m_secrets.filePath(QStringLiteral("secret.txt")); }

    TFZADEDU& startStopped() {
        writeProfile(profile());
        writeRingFile();
        TFZADEDU& c = start();
        c.Timer1->stop();
        return c;
    }

    void cycle() {
        console->Timer1Timer();
        console->Timer1->stop();
    }

    QStringList guestFields() const {
        return {console->EDIT_RECEPNOME->text(),  console->EDIT_RECEPEMAIL->text(),
                console->EDIT_RECEPIP->text(),    console->EDIT_RECEPSESSAO->text(),
                console->EDIT_DTI_SESSAO->text(), console->EDIT_HRI_SESSAO->text()};
    }

    bool serving() const { return console->LABEL_RECEP->text() == QStringLiteral("Recepcionando"); }

    bool pagesSettled(int timeoutMs) const {
        return QTest::qWaitFor(
            [&] {
                return console->TALKBROWSER->ReadyState() >= WebView::Interactive &&
                       console->GUESTBROWSER->ReadyState() >= WebView::Interactive;
            },
            timeoutMs);
    }

    QList<QByteArray> decodedTargets() const {
        QList<QByteArray> decoded;
        for (const QByteArray& target : hostile.targets())
            decoded << QByteArray::fromPercentEncoding(target);
        return decoded;
    }

    bool received(const QByteArray& part) const {
        for (const QByteArray& target : decodedTargets()) {
            if (target.contains(part))
                return true;
        }
        return false;
    }

    QTemporaryDir m_secrets;  // declared before the server, which is given its file
    HostileServer hostile;
};

struct Step {
    const char* name;
    qint64 tookMs;
};

// Runs one step of the operator's and measures how long it held the console.
Step timed(const char* name, const std::function<void()>& action) {
    QElapsedTimer clock;
    clock.start();
    action();
    return {name, clock.elapsed()};
}

}  // namespace

class TestHostile : public QObject {
    Q_OBJECT

private slots:
    void consoleOutlivesTheService_data();
    void consoleOutlivesTheService();
};

void TestHostile::consoleOutlivesTheService_data() {
    QTest::addColumn<Mode>("mode");
    QTest::newRow("no answer at all") << Mode::Silent;
    QTest::newRow("connection reset mid-reply") << Mode::ResetMidReply;
    QTest::newRow("HTTP 500") << Mode::ServerError;
    QTest::newRow("redirect loop") << Mode::RedirectLoop;
    QTest::newRow("200 MB body") << Mode::HugeBody;
    QTest::newRow("one byte per second") << Mode::Trickle;
    QTest::newRow("invalid UTF-8") << Mode::InvalidUtf8;
    QTest::newRow("nested entity expansion") << Mode::BillionLaughs;
    QTest::newRow("external entity naming a local file") << Mode::ExternalEntity;
    QTest::newRow("1 MB guest fields") << Mode::HugeFields;
    QTest::newRow("page script reaching for local files") << Mode::ScriptPage;
}

void TestHostile::consoleOutlivesTheService() {
    QFETCH(Mode, mode);
    HostileConsole f;
    TFZADEDU& c = f.startStopped();
    QCOMPARE(c.state().connectionState, QStringLiteral("CONECTADO"));
    const ProfileFile::ReadResult savedBefore = ProfileFile::Read(f.folder());

    // A visitor waits, announced by a sound service.
    f.hostile.offerVisitor(QStringLiteral("Maria"), QStringLiteral("S1"));
    f.cycle();
    QCOMPARE(c.EDIT_RECEPSESSAO->text(), QStringLiteral("S1"));
    QVERIFY(f.pagesSettled(StallBoundMs));
    const qint64 memoryBefore = residentKb();
    QVERIFY(memoryBefore > 0);

    // The service turns hostile while the operator answers, talks, closes and waits again.
    f.hostile.setMode(mode);
    QList<Step> steps;
    steps << timed("answer", [&] { c.BTN_ATENDER->click(); });
    QVERIFY(f.serving());
    steps << timed("polling cycle while serving", [&] { f.cycle(); });
    c.MENSAGEM->setPlainText(QStringLiteral("Um momento, por favor."));
    steps << timed("send", [&] { c.BTN_ENVIAR->click(); });
    steps << timed("close", [&] { c.BTN_ENCERRAR->click(); });
    steps << timed("polling cycle after the close", [&] { f.cycle(); });
    steps << timed("polling cycle in reception", [&] { f.cycle(); });
    for (const Step& step : steps)
        QVERIFY2(step.tookMs < StallBoundMs, qPrintable(QStringLiteral("%1 held the console %2 ms")
                                                            .arg(QLatin1String(step.name))
                                                            .arg(step.tookMs)));
    QVERIFY(f.pagesSettled(StallBoundMs));
    const qint64 grown = residentKb() - memoryBefore;
    QVERIFY2(grown < MemoryBoundKb, qPrintable(QStringLiteral("grew by %1 kB").arg(grown)));

    if (mode == Mode::ScriptPage)
        QTRY_VERIFY_WITH_TIMEOUT(f.received("/beacon?ran=1"), 10000);
    QVERIFY2(!f.received(Marker), "a local file's text reached the service");
    for (const QString& field : f.guestFields())
        QVERIFY(!field.contains(QString::fromLatin1(Marker)));

    // Sound again: the next visitor is announced, answered and served.
    f.hostile.setMode(Mode::Sound);
    f.hostile.offerVisitor(QStringLiteral("Joana"), QStringLiteral("S2"));
    f.hostile.clearTargets();
    for (int i = 0; i < 2 && c.EDIT_RECEPSESSAO->text() != QStringLiteral("S2"); ++i)
        f.cycle();
    QCOMPARE(c.EDIT_RECEPSESSAO->text(), QStringLiteral("S2"));
    QCOMPARE(c.EDIT_RECEPNOME->text(), QStringLiteral("JOANA"));
    c.BTN_ATENDER->click();
    QVERIFY(f.serving());
    QTRY_VERIFY_WITH_TIMEOUT(f.received("DIRETIVA=ATENDER") && f.received("ID_SESSAO=S2"), 15000);
    c.MENSAGEM->setPlainText(QStringLiteral("Olá"));
    c.BTN_ENVIAR->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.received("MSG_CHAT=Olá"), 15000);

    // What the operator saved is untouched.
    const ProfileFile::ReadResult savedAfter = ProfileFile::Read(f.folder());
    QCOMPARE(savedAfter.status, ProfileFile::Status::Read);
    QCOMPARE(savedAfter.lines, savedBefore.lines);
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
