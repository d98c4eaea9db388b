/*
 * Drives `RingPlayer` through `setFileName` and `ring`, then watches the `QSoundEffect` it owns,
 * found with `findChild`. The tone files come from `SoxWave` and the hand-built headers from
 * `WaveBytes`. All files go into one temporary directory that lives as long as the test object.
 * Tests that need sound check `HasSoundDevice` first. Without an output they are skipped, except
 * under CI, where a missing output is treated as a failure. The failure, conversion-cleanup and
 * size-limit tests never check for an output.
 */
#include <QSignalSpy>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "RingPlayer.h"
#include "SoxWave.h"
#include "WaveBytes.h"

using namespace WaveBytes;

namespace {

const QString RingFile = QStringLiteral(TELLUMO_BIN_DIR "/telefone.wav");

const QByteArray Pcm16 = format(PcmTag, 1, 44100, 16);
// A 400-byte data chunk: 200 mono 16-bit frames for the 44.1 kHz format above.
const QByteArray Samples = chunk("data", QByteArray(400, '\x10'));

// Where CI runs the tests, scripts/test gives them a null sound output: a missing output there
// is a fault of the run, which must not pass as a skipped test.
bool underCi() {
    // Only the exact value "true" counts. An unset variable or any other value means a local run,
    // where the tests may skip.
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

constexpr char NoOutput[] =
    "no audio output here (bash scripts/with-sound gives the tests a null one)";
constexpr char NoOutputUnderCi[] =
    "no audio output under CI: scripts/test should have started a null sound sink";

}  // namespace

Q_DECLARE_METATYPE(SoxWave::Format)

class TestRingPlayer : public QObject {
    Q_OBJECT

private slots:
    void ringFailsAtOnceOnFilesItCannotPlay_data();
    void ringFailsAtOnceOnFilesItCannotPlay();
    void ringPlaysTheFileEachTime();
    void ringPlaysEveryPcmAndFloatWave_data();
    void ringPlaysEveryPcmAndFloatWave();
    void aFailedLoadIsReportedOnceThenLoadedAfresh();
    void convertedCopiesGoOnceNoLongerPlayed();
    void aRingFileOver64MbIsNotRead();

private:
    QString write(const QString& name, const QByteArray& bytes);
    QTemporaryDir m_dir;
};

// Writes `bytes` into the temporary directory and returns the full path. A failed or partial write
// calls `qFatal` and ends the whole run, so no row goes on to test a file that was never written.
QString TestRingPlayer::write(const QString& name, const QByteArray& bytes) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

void TestRingPlayer::ringFailsAtOnceOnFilesItCannotPlay_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");

    // This row never calls `setFileName`, so `ring` must fail on the player's initial empty name.
    // The next row sets a path that was never written.
    QTest::newRow("no file name") << QString() << QByteArray();
    QTest::newRow("missing file") << QStringLiteral("missing.wav") << QByteArray();
    QTest::newRow("text file") << QStringLiteral("notes.wav") << QByteArray("not a sound");
    QTest::newRow("compressed samples")
        << QStringLiteral("adpcm.wav") << riff(format(2, 1, 44100, 4) + Samples);
    // The data chunk still declares 400 bytes, but chopping 100 leaves only 300 of them in the
    // file.
    QTest::newRow("samples cut short")
        << QStringLiteral("cut.wav") << riff(Pcm16 + Samples).chopped(100);
}

void TestRingPlayer::ringFailsAtOnceOnFilesItCannotPlay() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);

    RingPlayer player;
    if (!name.isEmpty()) {
        player.setFileName(bytes.isEmpty() ? m_dir.filePath(name) : write(name, bytes));
    }
    QVERIFY(!player.ring());
    // The second ring must fail as well, so a failure is not just reported once and then
    // forgotten.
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

    // The effect is found as a child of the player, so the test depends on the player parenting
    // its `QSoundEffect` to itself.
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

void TestRingPlayer::ringPlaysEveryPcmAndFloatWave_data() {
    QTest::addColumn<SoxWave::Format>("format");

    const QString integer = QStringLiteral("signed-integer");
    const QString unsignedInteger = QStringLiteral("unsigned-integer");
    const QString floating = QStringLiteral("floating-point");
    QTest::newRow("8-bit mono 8 kHz") << SoxWave::Format{8000, 1, 8, unsignedInteger};
    QTest::newRow("8-bit stereo 22.05 kHz") << SoxWave::Format{22050, 2, 8, unsignedInteger};
    QTest::newRow("16-bit stereo 48 kHz") << SoxWave::Format{48000, 2, 16, integer};
    QTest::newRow("24-bit mono 11.025 kHz") << SoxWave::Format{11025, 1, 24, integer};
    QTest::newRow("24-bit stereo 48 kHz") << SoxWave::Format{48000, 2, 24, integer};
    QTest::newRow("32-bit mono 44.1 kHz") << SoxWave::Format{44100, 1, 32, integer};
    QTest::newRow("32-bit stereo 16 kHz") << SoxWave::Format{16000, 2, 32, integer};
    QTest::newRow("32-bit float mono 32 kHz") << SoxWave::Format{32000, 1, 32, floating};
    QTest::newRow("32-bit float stereo 48 kHz") << SoxWave::Format{48000, 2, 32, floating};
    QTest::newRow("64-bit float stereo 8 kHz") << SoxWave::Format{8000, 2, 64, floating};
    QTest::newRow("24-bit, 6 channels") << SoxWave::Format{48000, 6, 24, integer};
    QTest::newRow("16-bit, 32 channels") << SoxWave::Format{8000, 32, 16, integer};
}

void TestRingPlayer::ringPlaysEveryPcmAndFloatWave() {
    QFETCH(SoxWave::Format, format);

    RingPlayer player;
    if (!player.HasSoundDevice()) {
        QVERIFY2(!underCi(), NoOutputUnderCi);
        QSKIP(NoOutput);
    }
    // Every row writes to the same name, so each tone replaces the previous row's file before the
    // player reads it.
    const QString path = m_dir.filePath(QStringLiteral("telefone.wav"));
    QVERIFY(SoxWave::MakeTone(path, format, 0.5));
    player.setFileName(path);
    QVERIFY(player.ring());

    auto* effect = player.findChild<QSoundEffect*>();
    QVERIFY(effect);
    QTRY_COMPARE_WITH_TIMEOUT(effect->status(), QSoundEffect::Ready, 5000);
    QVERIFY(effect->isPlaying());
}

void TestRingPlayer::aFailedLoadIsReportedOnceThenLoadedAfresh() {
    RingPlayer player;
    if (!player.HasSoundDevice()) {
        QVERIFY2(!underCi(), NoOutputUnderCi);
        QSKIP(NoOutput);
    }
    player.setFileName(RingFile);
    QVERIFY(player.ring());
    auto* effect = player.findChild<QSoundEffect*>();
    QVERIFY(effect);
    QTRY_COMPARE_WITH_TIMEOUT(effect->status(), QSoundEffect::Ready, 5000);

    // The effect fails to load its sound, as when the converted copy goes before it is read.
    effect->setSource(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("gone.wav"))));
    QTRY_COMPARE_WITH_TIMEOUT(effect->status(), QSoundEffect::Error, 5000);
    // The first ring after the effect's error must report it with `false`. The one after that must
    // load the sound again and play.
    QVERIFY(!player.ring());
    QVERIFY(player.ring());
    QTRY_COMPARE_WITH_TIMEOUT(effect->status(), QSoundEffect::Ready, 5000);
    QVERIFY(effect->isPlaying());
}

void TestRingPlayer::convertedCopiesGoOnceNoLongerPlayed() {
    const QString path = m_dir.filePath(QStringLiteral("telefone.wav"));
    const QString integer = QStringLiteral("signed-integer");
    QString first, second;
    {
        RingPlayer player;
        // The name is set before the file exists, so this test depends on the file being read at
        // `ring` time, not when it is set.
        player.setFileName(path);
        QVERIFY(SoxWave::MakeTone(path, SoxWave::Format{8000, 1, 24, integer}, 0.1));
        QVERIFY(player.ring());
        auto* effect = player.findChild<QSoundEffect*>();
        QVERIFY(effect);
        first = effect->source().toLocalFile();
        QVERIFY(QFile::exists(first));

        // The operator puts another ring in place: the next ring plays it.
        QVERIFY(SoxWave::MakeTone(path, SoxWave::Format{8000, 2, 24, integer}, 0.1));
        QVERIFY(player.ring());
        second = effect->source().toLocalFile();
        QVERIFY(second != first);
        // Once the second ring has switched the effect to a new copy, the first copy must already
        // be deleted.
        QVERIFY(!QFile::exists(first));
        QVERIFY(QFile::exists(second));
    }
    // Leaving the block destroys the player, and its last converted copy must go with it.
    QVERIFY(!QFile::exists(second));
}

void TestRingPlayer::aRingFileOver64MbIsNotRead() {
    // Silence, whole and well formed, at the limit and one byte over it; sparse on disk.
    const qint64 limit = 64 * 1024 * 1024;
    const QString path = m_dir.filePath(QStringLiteral("long.wav"));
    auto writeSilence = [&path](qint64 size) {
        // RIFF header (12 bytes), 16-bit mono format chunk (24 bytes) and an empty data chunk
        // header (8 bytes): 44 bytes in all. The sizes are then patched for the grown file.
        QByteArray header = riff(Pcm16 + chunk("data", {}));
        // Offset 4 holds the RIFF size, the file size less its first 8 bytes. Offset 40 holds the
        // data size, the file size less the 44-byte header. At the limit of 67108864 bytes that
        // gives 67108856 and 67108820.
        qToLittleEndian<quint32>(quint32(size - 8), header.data() + 4);
        // `resize` fills the rest of the file with zero bytes, which read as silent signed 16-bit
        // samples.
        qToLittleEndian<quint32>(quint32(size - header.size()), header.data() + 40);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(header) == header.size() &&
               file.resize(size);
    };
    RingPlayer player;
    player.setFileName(path);

    QVERIFY(writeSilence(limit));
    // A file of exactly 64 MiB must still ring. One byte more must fail, even though the new
    // header describes it correctly.
    QVERIFY(player.ring());
    QVERIFY(writeSilence(limit + 1));
    QVERIFY(!player.ring());
}

QTEST_MAIN(TestRingPlayer)
#include "tst_ringplayer.moc"
