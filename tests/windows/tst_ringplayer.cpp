#include <QSignalSpy>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "RingPlayer.h"

namespace {

const QString RingFile = QStringLiteral(TELLUMO_BIN_DIR "/telefone.wav");

QByteArray chunk(const QByteArray& id, const QByteArray& body) {
    QByteArray out = id;
    out += QByteArray(4, '\0');
    qToLittleEndian<quint32>(quint32(body.size()), out.data() + 4);
    out += body;
    if (body.size() % 2) {
        out += '\0';
    }
    return out;
}

QByteArray format(quint16 tag, quint16 channels, quint32 rate, quint16 bits) {
    QByteArray body(16, '\0');
    char* p = body.data();
    const quint16 blockAlign = quint16(channels * bits / 8);
    qToLittleEndian<quint16>(tag, p);
    qToLittleEndian<quint16>(channels, p + 2);
    qToLittleEndian<quint32>(rate, p + 4);
    qToLittleEndian<quint32>(rate * blockAlign, p + 8);
    qToLittleEndian<quint16>(blockAlign, p + 12);
    qToLittleEndian<quint16>(bits, p + 14);
    return chunk("fmt ", body);
}

QByteArray riff(const QByteArray& chunks, const QByteArray& form = "WAVE") {
    return chunk("RIFF", form + chunks);
}

const QByteArray Pcm16 = format(1, 1, 44100, 16);
const QByteArray Samples = chunk("data", QByteArray(400, '\x10'));

// Where CI runs the tests, scripts/test gives them a null sound output: a missing output there
// is a fault of the run, which must not pass as a skipped test.
bool underCi() {
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

constexpr char NoOutput[] =
    "no audio output here (bash scripts/with-sound gives the tests a null one)";
constexpr char NoOutputUnderCi[] =
    "no audio output under CI: scripts/test should have started a null sound sink";

}  // namespace

class TestRingPlayer : public QObject {
    Q_OBJECT

private slots:
    void waveHeaderIsChecked_data();
    void waveHeaderIsChecked();
    void ringFailsAtOnceOnFilesItCannotPlay_data();
    void ringFailsAtOnceOnFilesItCannotPlay();
    void ringPlaysTheFileEachTime();
    void aFailedLoadIsReportedOnceThenLoadedAfresh();

private:
    QString write(const QString& name, const QByteArray& bytes);
    QTemporaryDir m_dir;
};

QString TestRingPlayer::write(const QString& name, const QByteArray& bytes) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

void TestRingPlayer::waveHeaderIsChecked_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("playable");

    QTest::newRow("16-bit PCM mono") << riff(Pcm16 + Samples) << true;
    QTest::newRow("16-bit PCM stereo") << riff(format(1, 2, 22050, 16) + Samples) << true;
    QTest::newRow("chunks before the format")
        << riff(chunk("LIST", "INFOISFT\x05\0\0\0sox\0\0") + Pcm16 + Samples) << true;
    QTest::newRow("odd-sized chunk is padded")
        << riff(chunk("junk", "abc") + Pcm16 + Samples) << true;
    QTest::newRow("extended format chunk")
        << riff(chunk("fmt ", Pcm16.mid(8) + QByteArray(2, '\0')) + Samples) << true;

    QTest::newRow("32-bit PCM") << riff(format(1, 1, 44100, 32) + Samples) << false;
    QTest::newRow("8-bit PCM") << riff(format(1, 1, 8000, 8) + Samples) << false;
    QTest::newRow("32-bit float") << riff(format(3, 1, 44100, 32) + Samples) << false;
    QTest::newRow("compressed") << riff(format(2, 1, 44100, 16) + Samples) << false;
    QTest::newRow("no channels") << riff(format(1, 0, 44100, 16) + Samples) << false;
    QTest::newRow("no data chunk") << riff(Pcm16) << false;
    QTest::newRow("empty data chunk") << riff(Pcm16 + chunk("data", {})) << false;
    QTest::newRow("data before format") << riff(Samples + Pcm16) << false;
    QTest::newRow("short format chunk") << riff(chunk("fmt ", Pcm16.mid(8, 10)) + Samples) << false;
    QTest::newRow("chunk longer than the file")
        << riff(Pcm16 + QByteArray("LIST\xff\xff\xff\x7f", 8) + Samples) << false;
    QTest::newRow("not WAVE") << riff(Pcm16 + Samples, "AVI ") << false;
    QTest::newRow("not RIFF") << QByteArray("ID3\x04 this is an MP3 file") << false;
    QTest::newRow("header cut short") << riff(Pcm16 + Samples).left(30) << false;
    QTest::newRow("empty file") << QByteArray() << false;
}

void TestRingPlayer::waveHeaderIsChecked() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, playable);

    QVERIFY(m_dir.isValid());
    const QString path = write(QStringLiteral("case.wav"), bytes);
    QCOMPARE(RingPlayer::isPlayableWave(path), playable);
}

void TestRingPlayer::ringFailsAtOnceOnFilesItCannotPlay_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("no file name") << QString() << QByteArray();
    QTest::newRow("missing file") << QStringLiteral("missing.wav") << QByteArray();
    QTest::newRow("32-bit samples")
        << QStringLiteral("deep.wav") << riff(format(1, 1, 44100, 32) + Samples);
    QTest::newRow("text file") << QStringLiteral("notes.wav") << QByteArray("not a sound");
}

void TestRingPlayer::ringFailsAtOnceOnFilesItCannotPlay() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);

    RingPlayer player;
    if (!name.isEmpty()) {
        player.setFileName(bytes.isEmpty() ? m_dir.filePath(name) : write(name, bytes));
    }
    QVERIFY(!player.ring());
    QVERIFY(!player.ring());
}

void TestRingPlayer::ringPlaysTheFileEachTime() {
    RingPlayer player;
    if (!player.HasSoundDevice()) {
        QVERIFY2(!underCi(), NoOutputUnderCi);
        QSKIP(NoOutput);
    }
    player.setFileName(RingFile);
    QCOMPARE(player.fileName(), RingFile);
    QVERIFY(player.ring());

    auto* effect = player.findChild<QSoundEffect*>();
    QVERIFY(effect);
    QTRY_COMPARE_WITH_TIMEOUT(effect->status(), QSoundEffect::Ready, 5000);
    QVERIFY(effect->isPlaying());

    // A ring while the last one still sounds keeps the sound going.
    QVERIFY(player.ring());
    QVERIFY(effect->isPlaying());

    // The ring ends by itself, and the next one sounds again.
    QSignalSpy playing(effect, &QSoundEffect::playingChanged);
    QTRY_VERIFY_WITH_TIMEOUT(!effect->isPlaying(), 10000);
    QVERIFY(player.ring());
    QTRY_VERIFY_WITH_TIMEOUT(effect->isPlaying(), 5000);
    QCOMPARE(effect->status(), QSoundEffect::Ready);
    QCOMPARE(playing.count(), 2);
}

void TestRingPlayer::aFailedLoadIsReportedOnceThenLoadedAfresh() {
    RingPlayer player;
    if (!player.HasSoundDevice()) {
        QVERIFY2(!underCi(), NoOutputUnderCi);
        QSKIP(NoOutput);
    }
    const QByteArray ring = riff(Pcm16 + chunk("data", QByteArray(88200, '\x10')));
    const QString path = write(QStringLiteral("vanishing.wav"), ring);
    player.setFileName(path);
    // The header is read at once, the samples later: the file goes in between.
    QVERIFY(player.ring());
    QVERIFY(QFile::remove(path));
    auto* effect = player.findChild<QSoundEffect*>();
    QVERIFY(effect);
    QTRY_VERIFY_WITH_TIMEOUT(
        effect->status() == QSoundEffect::Error || effect->status() == QSoundEffect::Ready, 5000);
    if (effect->status() == QSoundEffect::Ready) {
        QSKIP("the player read the samples before the file went; no failed load to report");
    }

    write(QStringLiteral("vanishing.wav"), ring);
    QVERIFY(!player.ring());
    QVERIFY(player.ring());
    QTRY_COMPARE_WITH_TIMEOUT(effect->status(), QSoundEffect::Ready, 5000);
    QVERIFY(effect->isPlaying());
}

QTEST_MAIN(TestRingPlayer)
#include "tst_ringplayer.moc"
