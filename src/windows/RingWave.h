#pragma once

#include <optional>

#include <QByteArray>

// The ring file as the sound output takes it. The output plays 16-bit PCM WAV only, while an
// operator's own telefone.wav may hold any PCM or floating-point samples; this turns one into
// the other. Pure: the file's bytes in, the converted file's bytes out.
namespace RingWave {

// The samples of a RIFF/WAVE file of 8-bit unsigned, 16-, 24- or 32-bit signed integer, or 32-
// or 64-bit floating-point samples (plain or extensible format chunk, any rate), as a 16-bit PCM
// WAV file of the same rate: a 44-byte header and the samples. Mono and stereo stay so; more
// channels are mixed into one. Nothing when the bytes are not such a file, or are damaged: a
// header cut short, a chunk running past the end, a format that contradicts itself, or no whole
// frame of sound.
std::optional<QByteArray> ToPcm16(const QByteArray& file);

}  // namespace RingWave
