/*
 * Runs the sox program synchronously through runSox, either to write a test tone file or to turn a
 * sound file into raw 16-bit PCM.
 */
#include "SoxWave.h"

#include <QProcess>

namespace {

constexpr int SoxTimeoutMs = 30000;

// Fails when sox does not end within SoxTimeoutMs, crashes or exits non-zero, logging the command
// and sox's error output; `output` is filled only on success.
bool runSox(const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess sox;
    sox.start(QStringLiteral("sox"), arguments);
    if (!sox.waitForFinished(SoxTimeoutMs) || sox.exitStatus() != QProcess::NormalExit ||
        sox.exitCode() != 0) {
        qWarning("sox %s: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 sox.readAllStandardError().constData());
        return false;
    }
    if (output) {
        *output = sox.readAllStandardOutput();
    }
    return true;
}

}  // namespace

namespace SoxWave {

bool MakeTone(const QString& path, const Format& format, double seconds) {
    // "-n" means no input file: synth makes the two sines for `seconds`, scaled by vol 0.8.
    return runSox({QStringLiteral("-n"), QStringLiteral("-r"), QString::number(format.rate),
                   QStringLiteral("-c"), QString::number(format.channels), QStringLiteral("-b"),
                   QString::number(format.bits), QStringLiteral("-e"), format.encoding, path,
                   QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                   QStringLiteral("440"), QStringLiteral("sine"), QStringLiteral("660"),
                   QStringLiteral("vol"), QStringLiteral("0.8")});
}

QByteArray SamplesAsPcm16(const QString& path, int channels) {
    QByteArray samples;
    // -D turns dither off, -L asks for little-endian, and "-" sends the raw samples to standard
    // output, where runSox collects them.
    if (!runSox({QStringLiteral("-D"), path, QStringLiteral("-t"), QStringLiteral("raw"),
                 QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                 QStringLiteral("signed-integer"), QStringLiteral("-L"), QStringLiteral("-c"),
                 QString::number(channels), QStringLiteral("-")},
                &samples)) {
        return {};
    }
    return samples;
}

}  // namespace SoxWave
