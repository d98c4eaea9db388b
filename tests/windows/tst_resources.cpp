/*
 * Checks that the pictures and the ring sound the program depends on are in place and usable. Each
 * picture must be readable from the embedded resources, be stored in the expected image format and
 * decode at exact pixel dimensions. The two player glyphs are also sampled at chosen points to
 * confirm their shapes. The ring file must sit in the build's binary directory and pass
 * `RingWave::ToPcm16`. The checks are independent of one another and share no state.
 */
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtTest>

#include "RingWave.h"

// The pictures live in a resource of a static library: these checks also prove that an
// executable linking it reaches them without any initialisation call of its own.
class TestResources : public QObject {
    Q_OBJECT

private slots:
    void jpegDecodingIsAvailable();
    void picturesDecodeAtTheirSizes_data();
    void picturesDecodeAtTheirSizes();
    void glyphsAreBlackShapesOnTransparency_data();
    void glyphsAreBlackShapesOnTransparency();
    void ringFileLiesBesideTheExecutables();
};

// Qt loads JPEG support from an image plugin, so this check can fail in a deployment that leaves
// the plugin out even when PNG decoding works.
void TestResources::jpegDecodingIsAvailable() {
    QVERIFY2(QImageReader::supportedImageFormats().contains("jpeg"),
             "no JPEG image plugin: the backgrounds and the logo cannot be shown");
}

void TestResources::picturesDecodeAtTheirSizes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");

    QTest::newRow("conversation top strip")
        << ":/images/top_left.jpg" << QByteArray("jpeg") << QSize(391, 57);
    QTest::newRow("conversation bottom strip")
        << ":/images/bottom_left.jpg" << QByteArray("jpeg") << QSize(391, 105);
    QTest::newRow("visitor top strip")
        << ":/images/top_right.jpg" << QByteArray("jpeg") << QSize(201, 17);
    QTest::newRow("visitor bottom strip")
        << ":/images/bottom_right.jpg" << QByteArray("jpeg") << QSize(201, 206);
    QTest::newRow("about logo") << ":/images/logo.jpg" << QByteArray("jpeg") << QSize(181, 60);
    QTest::newRow("icon") << ":/images/tellumo.png" << QByteArray("png") << QSize(64, 64);
    QTest::newRow("large icon") << ":/images/tellumo-256.png" << QByteArray("png")
                                << QSize(256, 256);
    QTest::newRow("pause glyph") << ":/images/pause.png" << QByteArray("png") << QSize(16, 16);
    QTest::newRow("play glyph") << ":/images/play.png" << QByteArray("png") << QSize(16, 16);
}

// Each row names a resource path, its expected format and its exact pixel size, so a changed or
// replaced picture fails here.
void TestResources::picturesDecodeAtTheirSizes() {
    QFETCH(QString, path);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);

    QVERIFY2(QFile::exists(path), qPrintable(path + " is not in the program's resources"));
    QImageReader reader(path);
    // The reader works the format out from the file's bytes, so a PNG stored under a `.jpg` name
    // fails this comparison even if it would still decode.
    QCOMPARE(reader.format(), format);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
}

void TestResources::glyphsAreBlackShapesOnTransparency_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<QPoint>>("black");
    QTest::addColumn<QList<QPoint>>("clear");

    // Pause: two bars with a gap between them. Play: a triangle pointing right.
    QTest::newRow("pause") << ":/images/pause.png" << QList<QPoint>{{5, 8}, {10, 8}}
                           << QList<QPoint>{{8, 8}, {0, 0}, {15, 15}};
    QTest::newRow("play") << ":/images/play.png" << QList<QPoint>{{6, 7}, {10, 7}}
                          << QList<QPoint>{{12, 3}, {12, 12}, {2, 7}};
}

void TestResources::glyphsAreBlackShapesOnTransparency() {
    QFETCH(QString, path);
    QFETCH(QList<QPoint>, black);
    QFETCH(QList<QPoint>, clear);

    // Converting to ARGB32 first gives every pixel a full colour and alpha, whether the PNG is
    // stored indexed, grey or with alpha.
    const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    for (const QPoint& p : black) {
        // `QColor(Qt::black)` is opaque, so each listed point must be fully opaque black, not
        // merely dark or half-transparent.
        QCOMPARE(image.pixelColor(p), QColor(Qt::black));
    }
    for (const QPoint& p : clear) {
        // Only alpha is checked here: a transparent pixel passes whatever colour its RGB channels
        // hold.
        QCOMPARE(image.pixelColor(p).alpha(), 0);
    }
}

void TestResources::ringFileLiesBesideTheExecutables() {
    // `TELLUMO_BIN_DIR` is a string literal supplied by the build, so the path is fixed when the
    // test is compiled.
    const QString ring = QStringLiteral(TELLUMO_BIN_DIR "/telefone.wav");
    QVERIFY2(QFile::exists(ring), qPrintable(ring));
    QFile file(ring);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // `ToPcm16` returns an optional, so this passes only if the file parses as a wave it can
    // convert.
    QVERIFY(RingWave::ToPcm16(file.readAll()));
}

QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
