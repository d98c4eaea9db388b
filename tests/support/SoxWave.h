#pragma once

#include <QByteArray>
#include <QString>

// WAV files of every sample format, made and read by sox: the tests' independent maker and
// reader of sound files.
namespace SoxWave {

// A sample format as sox's command line names it.
struct Format {
    int rate = 44100;
    int channels = 1;
    int bits = 16;
    QString encoding = QStringLiteral("signed-integer");  // or unsigned-integer, floating-point
};

// Writes `seconds` of a tone in this format to `path`: 440 Hz in the first channel, 660 Hz in
// the second, so that swapped channels show. False when sox fails.
bool MakeTone(const QString& path, const Format& format, double seconds);

// The samples of the file at `path` as sox reads them, as raw 16-bit little-endian PCM without
// dither, in `channels` channels (sox mixes more into fewer by their mean); empty when sox cannot
// read the file.
QByteArray SamplesAsPcm16(const QString& path, int channels);

}  // namespace SoxWave
