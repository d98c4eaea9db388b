/*
 * Tests `RingWave::ToPcm16`, which turns wave bytes into a new file with a 44-byte header and
 * 16-bit PCM samples. It returns `std::nullopt` for anything it refuses. Generated tones are
 * checked against what sox itself reads as 16-bit samples. Hand-built files from `WaveBytes` pin
 * down the exact mapping of each sample encoding and the handling of chunk layouts. Files that
 * should be refused, from foreign formats and bad fields to every truncation of a real file, must
 * come back empty. `headerOf` and `samplesOf` split the converted output into the fields and
 * samples these checks compare.
 */
#include <cmath>
#include <limits>

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "RingWave.h"
#include "SoxWave.h"
#include "WaveBytes.h"

using namespace WaveBytes;

namespace {

// The fields of a converted file's 44-byte header.
struct Header {
    // The fields appear in file order at the fixed offsets `headerOf` reads. Checking `riff`,
    // `wave`, `fmt` and `data` as raw bytes catches a wrong or misplaced chunk id.
    QByteArray riff, wave, fmt, data;
    quint32 riffSize = 0, fmtSize = 0, sampleRate = 0, byteRate = 0, dataSize = 0;
    quint16 tag = 0, channels = 0, blockAlign = 0, bits = 0;
};

// Reads fixed offsets up to byte 44 with no length check, so it must only see output that has
// already been returned by `ToPcm16`.
Header headerOf(const QByteArray& file) {
    const char* p = file.constData();
    Header h;
    h.riff = file.mid(0, 4);
    h.riffSize = qFromLittleEndian<quint32>(p + 4);
    h.wave = file.mid(8, 4);
    h.fmt = file.mid(12, 4);
    h.fmtSize = qFromLittleEndian<quint32>(p + 16);
    h.tag = qFromLittleEndian<quint16>(p + 20);
    h.channels = qFromLittleEndian<quint16>(p + 22);
    h.sampleRate = qFromLittleEndian<quint32>(p + 24);
    h.byteRate = qFromLittleEndian<quint32>(p + 28);
    h.blockAlign = qFromLittleEndian<quint16>(p + 32);
    h.bits = qFromLittleEndian<quint16>(p + 34);
    h.data = file.mid(36, 4);
    h.dataSize = qFromLittleEndian<quint32>(p + 40);
    return h;
}

QList<qint16> samplesOf(const QByteArray& pcm16) {
    QList<qint16> samples;
    // Stepping while `at + 1` stays within the array reads whole little-endian pairs only. A
    // trailing odd byte is ignored.
    for (qsizetype at = 0; at + 1 < pcm16.size(); at += 2) {
        samples.append(qFromLittleEndian<qint16>(pcm16.constData() + at));
    }
    return samples;
}

QByteArray bytesOf(float value) {
    QByteArray out(4, '\0');
    qToLittleEndian<float>(value, out.data());
    return out;
}

QByteArray bytesOf(double value) {
    QByteArray out(8, '\0');
    qToLittleEndian<double>(value, out.data());
    return out;
}

// Writes `value` as four little-endian bytes and keeps the low `bytes` of them, e.g. `le(0x800000,
// 3)` gives a 3-byte 24-bit sample.
QByteArray le(quint32 value, int bytes) {
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(value, out.data());
    return out.left(bytes);
}

// A mono file holding the given samples.
QByteArray mono(quint16 tag, quint16 bits, const QByteArray& samples) {
    return riff(format(tag, 1, 8000, bits) + chunk("data", samples));
}

// Stereo 16-bit at 8000 Hz, so each frame is 4 bytes and `Frames` holds exactly two.
const QByteArray Pcm16 = format(PcmTag, 2, 8000, 16);
// Two stereo frames: (1, -2) and (300, -32768).
const QByteArray Frames = QByteArray::fromHex("0100feff2c010080");
const QByteArray Data = chunk("data", Frames);
const QByteArray Plain = riff(Pcm16 + Data);

}  // namespace

class TestRingWave : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void convertsEveryFormatAsSoxReadsIt_data();
    void convertsEveryFormatAsSoxReadsIt();
    void samplesMapOntoSixteenBits_data();
    void samplesMapOntoSixteenBits();
    void readsTheSamplesOfAnyChunkLayout_data();
    void readsTheSamplesOfAnyChunkLayout();
    void refusesWhatIsNotAWaveOrIsDamaged_data();
    void refusesWhatIsNotAWaveOrIsDamaged();
    void refusesAFileCutShortAnywhere();

private:
    QTemporaryDir m_dir;
};

Q_DECLARE_METATYPE(SoxWave::Format)

void TestRingWave::initTestCase() {
    QVERIFY(m_dir.isValid());
}

void TestRingWave::convertsEveryFormatAsSoxReadsIt_data() {
    QTest::addColumn<SoxWave::Format>("format");

    struct Encoding {
        const char* name;
        int bits;
        QString encoding;
    };
    const Encoding encodings[] = {
        {"8-bit", 8, QStringLiteral("unsigned-integer")},
        {"16-bit", 16, QStringLiteral("signed-integer")},
        {"24-bit", 24, QStringLiteral("signed-integer")},
        {"32-bit", 32, QStringLiteral("signed-integer")},
        {"32-bit float", 32, QStringLiteral("floating-point")},
        {"64-bit float", 64, QStringLiteral("floating-point")},
    };
    // Six encodings, two channel counts and seven rates make 84 rows. Four multichannel rows
    // follow.
    const int rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    for (const Encoding& e : encodings) {
        for (const int channels : {1, 2}) {
            for (const int rate : rates) {
                QTest::addRow("%s %s %d Hz", e.name, channels == 1 ? "mono" : "stereo", rate)
                    << SoxWave::Format{rate, channels, e.bits, e.encoding};
            }
        }
    }
    for (const int channels : {3, 6, 8}) {
        QTest::addRow("24-bit, %d channels mixed into one", channels)
            << SoxWave::Format{48000, channels, 24, QStringLiteral("signed-integer")};
    }
    QTest::newRow("32-bit float, 6 channels mixed into one")
        << SoxWave::Format{44100, 6, 32, QStringLiteral("floating-point")};
}

void TestRingWave::convertsEveryFormatAsSoxReadsIt() {
    QFETCH(SoxWave::Format, format);

    const QString path = m_dir.filePath(QStringLiteral("tone.wav"));
    QVERIFY(SoxWave::MakeTone(path, format, 0.05));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<QByteArray> converted = RingWave::ToPcm16(file.readAll());
    QVERIFY(converted);

    // More than two channels come out mixed into one.
    const int channels = format.channels > 2 ? 1 : format.channels;
    const QByteArray expected = SoxWave::SamplesAsPcm16(path, channels);
    QVERIFY(!expected.isEmpty());
    // The output must be exactly the 44-byte header plus as many sample bytes as sox produced.
    // This also guarantees that `ours` below has as many samples as `sox`.
    QCOMPARE(converted->size(), 44 + expected.size());
    const Header h = headerOf(*converted);
    QCOMPARE(h.riff, QByteArray("RIFF"));
    QCOMPARE(h.riffSize, quint32(converted->size() - 8));
    QCOMPARE(h.wave, QByteArray("WAVE"));
    QCOMPARE(h.fmt, QByteArray("fmt "));
    QCOMPARE(h.fmtSize, 16u);
    QCOMPARE(h.tag, PcmTag);
    QCOMPARE(h.channels, quint16(channels));
    QCOMPARE(h.sampleRate, quint32(format.rate));
    // Two bytes per 16-bit sample, e.g. stereo at 44100 Hz gives 44100 × 2 × 2 = 176400.
    QCOMPARE(h.byteRate, quint32(format.rate * channels * 2));
    QCOMPARE(h.blockAlign, quint16(channels * 2));
    QCOMPARE(h.bits, quint16(16));
    QCOMPARE(h.data, QByteArray("data"));
    QCOMPARE(h.dataSize, quint32(expected.size()));

    // sox rounds where the converter cuts the low bits off: one step apart at most.
    const QList<qint16> ours = samplesOf(converted->mid(44));
    const QList<qint16> sox = samplesOf(expected);
    // The first sample more than one step away fails the row, naming its index and both values.
    for (qsizetype i = 0; i < sox.size(); ++i) {
        if (std::abs(ours[i] - sox[i]) > 1) {
            QFAIL(qPrintable(
                QStringLiteral("sample %1: %2, sox reads %3").arg(i).arg(ours[i]).arg(sox[i])));
        }
    }
}

void TestRingWave::samplesMapOntoSixteenBits_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<qint16>>("samples");

    const float nanF = std::numeric_limits<float>::quiet_NaN();
    const float infF = std::numeric_limits<float>::infinity();

    // The expected values are the unsigned byte minus 128, times 256. So 128 maps to 0 and 255
    // maps to 127 × 256 = 32512, not 32767.
    QTest::newRow("8-bit: unsigned, centred on 128")
        << mono(PcmTag, 8, QByteArray::fromHex("00807fff01"))
        << QList<qint16>{-32768, 0, -256, 32512, -32512};
    QTest::newRow("16-bit: as they are")
        << mono(PcmTag, 16, QByteArray::fromHex("0080ff7f0000ffff"))
        << QList<qint16>{-32768, 32767, 0, -1};
    // With a 16-bit container, a declared width of 12 bits changes nothing: 0x7ff0 stays 32752 and
    // 0x0010 stays 16.
    QTest::newRow("12-bit in 16: as they are")
        << mono(PcmTag, 12, QByteArray::fromHex("0080f07f1000"))
        << QList<qint16>{-32768, 32752, 16};
    // Dropping the low byte keeps the sign: 0x000100 gives 1, and 0xffffff, which is −1 in 24
    // bits, still gives −1.
    QTest::newRow("24-bit: top 16 bits")
        << mono(PcmTag, 24, le(0x800000, 3) + le(0x7fffff, 3) + le(0x000100, 3) + le(0xffffff, 3))
        << QList<qint16>{-32768, 32767, 1, -1};
    QTest::newRow("20-bit in 24: top 16 bits")
        << mono(PcmTag, 20, le(0x800000, 3) + le(0x7ffff0, 3)) << QList<qint16>{-32768, 32767};
    // The top half of each 32-bit sample is kept: 0x00010000 becomes 1.
    QTest::newRow("32-bit: top 16 bits")
        << mono(PcmTag, 32, le(0x80000000, 4) + le(0x7fffffff, 4) + le(0x00010000, 4))
        << QList<qint16>{-32768, 32767, 1};
    // Samples scale by 32768 and round: 0.5 gives 16384, and 1/65536 gives 0.5 before rounding,
    // which the row expects as 1.
    QTest::newRow("32-bit float: -1 to 1, rounded")
        << mono(FloatTag, 32,
                bytesOf(-1.0f) + bytesOf(0.5f) + bytesOf(0.0f) + bytesOf(-0.25f) +
                    bytesOf(1.0f / 65536))
        << QList<qint16>{-32768, 16384, 0, -8192, 1};
    // Exactly 1.0 would be 32768, one past the 16-bit range, so it clips to 32767 like 2.5 and
    // +infinity. −3 and −infinity clip to −32768, and NaN gives 0.
    QTest::newRow("32-bit float: clipped beyond -1 and 1, silent for NaN")
        << mono(FloatTag, 32,
                bytesOf(1.0f) + bytesOf(2.5f) + bytesOf(-3.0f) + bytesOf(nanF) + bytesOf(infF) +
                    bytesOf(-infF))
        << QList<qint16>{32767, 32767, -32768, 0, 32767, -32768};
    // 0.75 × 32768 = 24576, and 1e300, far beyond any float range, clips to 32767.
    QTest::newRow("64-bit float") << mono(FloatTag, 64,
                                          bytesOf(-1.0) + bytesOf(0.75) + bytesOf(1e300))
                                  << QList<qint16>{-32768, 24576, 32767};
    // The container is still 24 bits wide, so the low byte is dropped as in the plain 24-bit case:
    // 0x123450 becomes 0x1234.
    QTest::newRow("extensible 24-bit, 20 valid bits")
        << riff(extensibleFormat(PcmTag, 1, 8000, 24, 20) +
                chunk("data", le(0x800000, 3) + le(0x123450, 3)))
        << QList<qint16>{-32768, 0x1234};
    QTest::newRow("extensible 32-bit float") << riff(extensibleFormat(FloatTag, 1, 8000, 32, 32) +
                                                     chunk("data", bytesOf(-0.5f) + bytesOf(0.25f)))
                                             << QList<qint16>{-16384, 8192};
    // Each output sample is the rounded mean of one frame: (3 + 6 − 3) / 3 = 2, (1 + 1 + 0) / 3 ≈
    // 0.67 gives 1, (1 + 0 + 0) / 3 ≈ 0.33 gives 0. Three −32768 samples stay −32768.
    QTest::newRow("three channels: their mean, rounded")
        << riff(format(PcmTag, 3, 8000, 16) +
                chunk("data", le(3, 2) + le(6, 2) + le(quint16(-3), 2) +  //
                                  le(1, 2) + le(1, 2) + le(0, 2) +        //
                                  le(1, 2) + le(0, 2) + le(0, 2) +        //
                                  le(0x8000, 2) + le(0x8000, 2) + le(0x8000, 2)))
        << QList<qint16>{2, 1, 0, -32768};
    // One frame of 65535 one-byte channels, the most a 16-bit channel count allows. Three channels
    // sit at 255 (32512 each) and the rest at 128 (0). The mean is 3 × 32512 / 65535 ≈ 1.49, which
    // rounds to 1.
    QTest::newRow("65535 channels of 8 bits mixed into one")
        << riff(format(PcmTag, 0xffff, 8000, 8) +
                chunk("data", QByteArray(0xffff, '\x80').replace(0, 3, "\xff\xff\xff")))
        << QList<qint16>{1};
    QTest::newRow("extensible 16-bit")
        << riff(extensibleFormat(PcmTag, 1, 8000, 16, 16) + chunk("data", le(0x1234, 2)))
        << QList<qint16>{0x1234};
}

void TestRingWave::samplesMapOntoSixteenBits() {
    QFETCH(QByteArray, file);
    QFETCH(QList<qint16>, samples);

    const std::optional<QByteArray> converted = RingWave::ToPcm16(file);
    QVERIFY(converted);
    QCOMPARE(headerOf(*converted).channels, quint16(1));
    // Every row must come out mono, with the samples in file order.
    QCOMPARE(samplesOf(converted->mid(44)), samples);
}

void TestRingWave::readsTheSamplesOfAnyChunkLayout_data() {
    QTest::addColumn<QByteArray>("file");

    // The explicit length of 16 keeps the embedded zero bytes, which would otherwise end the
    // literal early.
    const QByteArray list = chunk("LIST", QByteArray("INFOISFT\x05\0\0\0sox\0\0", 16));
    QTest::newRow("plain") << Plain;
    QTest::newRow("chunks before the format") << riff(list + Pcm16 + Data);
    QTest::newRow("chunks between format and data") << riff(Pcm16 + chunk("fact", "1234") + Data);
    QTest::newRow("chunks after the data") << riff(Pcm16 + Data + list + chunk("id3 ", "TAG"));
    QTest::newRow("data before the format") << riff(Data + Pcm16);
    QTest::newRow("odd-sized chunk, padded") << riff(chunk("junk", "abc") + Pcm16 + Data);
    // `chunk` pads the 3-byte body to 4 bytes, and chopping one byte removes only that padding.
    // The RIFF size then counts one byte more than the file holds.
    QTest::newRow("odd-sized last chunk without its padding")
        << riff(Pcm16 + Data + chunk("junk", "abc")).chopped(1);
    QTest::newRow("second format and data chunks are not read")
        << riff(Pcm16 + Data + format(PcmTag, 1, 8000, 8) + chunk("data", "xy"));
    QTest::newRow("format chunk with an extension")
        << riff(chunk("fmt ", formatBody(PcmTag, 2, 8000, 16) + QByteArray(2, '\0')) + Data);
    // Bytes after the end of the RIFF size must be ignored, not parsed as more chunks.
    QTest::newRow("bytes after the RIFF form")
        << Plain + QByteArray("TAG junk after the form, as some tag writers append");
    // Four bytes cannot hold a chunk's 8-byte id and size, so they are skipped.
    QTest::newRow("less than a chunk header at the end") << riff(Pcm16 + Data + "abcd");
    // Ten bytes of data hold two whole 4-byte frames. The 2 left over are dropped, and the two
    // frames still come out.
    QTest::newRow("last frame cut short") << riff(Pcm16 + chunk("data", Frames + "\x01\x02"));
    // A RIFF size of 0xffffffff must not cause a refusal when every chunk inside the file is
    // whole.
    QTest::newRow("RIFF size beyond the file, every chunk whole")
        << Plain.left(4) + le(0xffffffff, 4) + Plain.mid(8);
}

void TestRingWave::readsTheSamplesOfAnyChunkLayout() {
    QFETCH(QByteArray, file);

    const std::optional<QByteArray> converted = RingWave::ToPcm16(file);
    QVERIFY(converted);
    const Header h = headerOf(*converted);
    QCOMPARE(h.channels, quint16(2));
    QCOMPARE(h.sampleRate, 8000u);
    QCOMPARE(samplesOf(converted->mid(44)), (QList<qint16>{1, -2, 300, -32768}));
}

void TestRingWave::refusesWhatIsNotAWaveOrIsDamaged_data() {
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("text") << QByteArray("not a sound at all, only words in a file");
    QTest::newRow("MP3") << QByteArray("ID3\x04\0\0\0\0\0\0 and then frames", 26);
    QTest::newRow("RIFF but not WAVE") << riff(Pcm16 + Data, "AVI ");
    QTest::newRow("big-endian RIFX") << QByteArray("RIFX") + Plain.mid(4);

    QTest::newRow("no format chunk") << riff(Data);
    QTest::newRow("no data chunk") << riff(Pcm16);
    QTest::newRow("empty data chunk") << riff(Pcm16 + chunk("data", {}));
    // Three bytes fall short of the 4-byte stereo frame, leaving no whole sample to convert.
    QTest::newRow("less than one frame") << riff(Pcm16 + chunk("data", Frames.left(3)));
    QTest::newRow("format chunk shorter than 16 bytes")
        << riff(chunk("fmt ", formatBody(PcmTag, 2, 8000, 16).left(14)) + Data);

    QTest::newRow("data chunk longer than the file")
        << riff(Pcm16 + chunk("data", Frames)).chopped(2);
    // The LIST chunk claims 0xffffffff bytes, which runs far past the end of the file.
    QTest::newRow("chunk size of 4 GB")
        << riff(Pcm16 + QByteArray("LIST\xff\xff\xff\xff", 8) + Data);
    // A RIFF size of 4 + 24 covers only "WAVE" and the 24-byte format chunk, so the data chunk
    // lies outside the form.
    QTest::newRow("data beyond the RIFF form's end")
        << Plain.left(4) + le(4 + 24, 4) + Plain.mid(8);
    // A RIFF size of 4 + 24 + 10 ends 10 bytes into the 16-byte data chunk: its header and 2
    // sample bytes.
    QTest::newRow("chunk running past the RIFF form's end")
        << Plain.left(4) + le(4 + 24 + 10, 4) + Plain.mid(8);

    QTest::newRow("compressed (ADPCM)") << riff(format(2, 2, 8000, 4) + Data);
    QTest::newRow("compressed (MP3)") << riff(format(0x55, 2, 8000, 16) + Data);
    QTest::newRow("A-law") << riff(format(6, 2, 8000, 8) + Data);
    QTest::newRow("16-bit float") << riff(format(FloatTag, 2, 8000, 16) + Data);
    QTest::newRow("40-bit integer") << riff(format(PcmTag, 1, 8000, 40) + chunk("data", "12345"));
    QTest::newRow("no bits per sample") << riff(format(PcmTag, 2, 8000, 0) + Data);
    QTest::newRow("no channels") << riff(format(PcmTag, 0, 8000, 16) + Data);
    QTest::newRow("no sample rate") << riff(format(PcmTag, 2, 0, 16) + Data);
    QTest::newRow("sample rate of 4 GHz") << riff(format(PcmTag, 2, 0xffffffff, 16) + Data);
    // Offset 20 is byte 12 of the format body, the block size. It is set to 6, not the 2 × 2 = 4
    // that stereo 16-bit needs.
    QTest::newRow("block size not channels times sample size")
        << riff(Pcm16.left(20) + le(6, 2) + Pcm16.mid(22) + Data);

    const QByteArray extensible = extensibleFormat(PcmTag, 2, 8000, 16, 16);
    QTest::newRow("extensible, compressed sub-format")
        << riff(extensibleFormat(2, 2, 8000, 16, 16) + Data);
    // This keeps the chunk header, the 16-byte body and the extension up to the sub-format's first
    // two bytes. The sub-format still reads as PCM, but the rest of the GUID is replaced with 14
    // bytes that do not match.
    QTest::newRow("extensible, foreign GUID")
        << riff(extensible.left(8 + 26) + QByteArray(14, '\x5a') + Data);
    // Overwrites the extension size at body offset 16 with 10 instead of 22, while the chunk
    // itself keeps all 40 bytes.
    QTest::newRow("extensible, extension too short")
        << riff(extensible.left(8 + 16) + le(10, 2) + extensible.mid(8 + 18) + Data);
    // The format tag says extensible, but the chunk ends after the plain 16-byte body, with no
    // extension.
    QTest::newRow("extensible, chunk of 16 bytes")
        << riff(chunk("fmt ", formatBody(ExtensibleTag, 2, 8000, 16)) + Data);
}

void TestRingWave::refusesWhatIsNotAWaveOrIsDamaged() {
    QFETCH(QByteArray, file);

    // `std::nullopt` is the only accepted result. A converted file, even an empty one, fails the
    // row.
    QCOMPARE(RingWave::ToPcm16(file), std::nullopt);
}

void TestRingWave::refusesAFileCutShortAnywhere() {
    // sox writes the samples last: wherever a copy stops short, the header or the data chunk
    // says more than there is.
    const QString path = m_dir.filePath(QStringLiteral("whole.wav"));
    QVERIFY(SoxWave::MakeTone(path, SoxWave::Format{8000, 2, 24, QStringLiteral("signed-integer")},
                              0.002));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    QVERIFY(RingWave::ToPcm16(whole));
    // Each prefix from 0 bytes up to one byte short of the whole file is tried. Every one must be
    // refused, including the cuts that fall between sample frames.
    for (qsizetype length = 0; length < whole.size(); ++length) {
        QVERIFY2(!RingWave::ToPcm16(whole.left(length)),
                 qPrintable(QStringLiteral("cut to %1 of %2 bytes").arg(length).arg(whole.size())));
    }
}

QTEST_GUILESS_MAIN(TestRingWave)
#include "tst_ringwave.moc"
