#include "RingWave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <QByteArrayView>
#include <QtEndian>

namespace {

constexpr quint16 PcmTag = 0x0001;
constexpr quint16 FloatTag = 0x0003;
constexpr quint16 ExtensibleTag = 0xFFFE;

constexpr qsizetype RiffHeaderBytes = 12;  // "RIFF", size, "WAVE"
constexpr qsizetype ChunkHeaderBytes = 8;  // id, size
constexpr qsizetype BasicFormatBytes = 16;
constexpr qsizetype ExtensibleFormatBytes = 40;
constexpr quint16 ExtensionBytes = 22;
constexpr qsizetype SubFormatOffset = 24;
constexpr qsizetype OutputHeaderBytes = 44;

// An extensible format chunk names its samples by a GUID: the plain format tag in its first two
// bytes, then these fourteen, the same for every tag.
const QByteArray SubFormatTail = QByteArray::fromHex("000000001000800000aa00389b71");

// The highest rate a sound output runs at; a header that claims more is not believed.
constexpr quint32 MaxSampleRate = 384000;

struct Chunks {
    std::optional<QByteArrayView> format;
    std::optional<QByteArrayView> data;
};

struct SampleFormat {
    bool isFloat = false;
    quint16 channels = 0;
    quint32 sampleRate = 0;
    int bytesPerSample = 0;
};

quint16 u16At(QByteArrayView bytes, qsizetype at) {
    return qFromLittleEndian<quint16>(bytes.data() + at);
}

quint32 u32At(QByteArrayView bytes, qsizetype at) {
    return qFromLittleEndian<quint32>(bytes.data() + at);
}

// The first "fmt " and "data" chunks of the RIFF form, wherever they stand among the others.
// Nothing when the bytes are no RIFF/WAVE form or a chunk runs past the form's end. The form ends
// where its size says or where the file ends, whichever comes first: bytes after the form are
// not the file's.
std::optional<Chunks> findChunks(QByteArrayView file) {
    if (file.size() < RiffHeaderBytes || file.first(4) != "RIFF" || file.sliced(8, 4) != "WAVE") {
        return std::nullopt;
    }
    const qsizetype end = std::min<qsizetype>(file.size(), ChunkHeaderBytes + u32At(file, 4));
    Chunks chunks;
    qsizetype at = RiffHeaderBytes;
    while (end - at >= ChunkHeaderBytes) {
        const QByteArrayView id = file.sliced(at, 4);
        const quint32 size = u32At(file, at + 4);
        at += ChunkHeaderBytes;
        if (size > end - at) {
            return std::nullopt;
        }
        const QByteArrayView body = file.sliced(at, size);
        if (id == "fmt " && !chunks.format) {
            chunks.format = body;
        } else if (id == "data" && !chunks.data) {
            chunks.data = body;
        }
        // A chunk of odd size is followed by one byte of padding, which the last may lack.
        at += qsizetype(size) + (size & 1);
    }
    return chunks;
}

// The format tag an extensible chunk stands for; nothing when its GUID is not a plain tag's.
std::optional<quint16> extensibleTag(QByteArrayView format) {
    if (format.size() < ExtensibleFormatBytes || u16At(format, 16) < ExtensionBytes ||
        format.sliced(SubFormatOffset + 2, SubFormatTail.size()) != SubFormatTail) {
        return std::nullopt;
    }
    return u16At(format, SubFormatOffset);
}

std::optional<SampleFormat> readFormat(QByteArrayView format) {
    if (format.size() < BasicFormatBytes) {
        return std::nullopt;
    }
    quint16 tag = u16At(format, 0);
    if (tag == ExtensibleTag) {
        const std::optional<quint16> inner = extensibleTag(format);
        if (!inner) {
            return std::nullopt;
        }
        tag = *inner;
    }
    SampleFormat sample;
    sample.isFloat = tag == FloatTag;
    sample.channels = u16At(format, 2);
    sample.sampleRate = u32At(format, 4);
    const quint16 blockAlign = u16At(format, 12);
    const quint16 bitsPerSample = u16At(format, 14);
    // Samples of fewer bits than their container (12 of 16, 20 of 24) fill its top bits.
    sample.bytesPerSample = (bitsPerSample + 7) / 8;

    const bool knownWidth = sample.isFloat
                                ? bitsPerSample == 32 || bitsPerSample == 64
                                : tag == PcmTag && bitsPerSample >= 1 && bitsPerSample <= 32;
    if (!knownWidth || sample.channels == 0 || sample.sampleRate == 0 ||
        sample.sampleRate > MaxSampleRate ||
        blockAlign != sample.channels * sample.bytesPerSample) {
        return std::nullopt;
    }
    return sample;
}

qint16 fromFloat(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double scaled = std::round(value * 32768.0);
    return qint16(std::clamp(scaled, -32768.0, 32767.0));
}

// One sample in the file's format, as a 16-bit sample: integer samples keep their top 16 bits,
// floating-point samples map -1.0..1.0 onto the 16-bit range and are clipped beyond it.
qint16 toPcm16(const char* sample, const SampleFormat& format) {
    if (format.isFloat && format.bytesPerSample == 4) {
        return fromFloat(qFromLittleEndian<float>(sample));
    }
    if (format.isFloat) {
        return fromFloat(qFromLittleEndian<double>(sample));
    }
    switch (format.bytesPerSample) {
        case 1:
            // 8-bit samples alone are unsigned, centred on 128.
            return qint16((quint8(sample[0]) - 128) * 256);
        case 2:
            return qFromLittleEndian<qint16>(sample);
        case 3:
            return qint16(quint16(quint8(sample[1]) | quint8(sample[2]) << 8));
        default:
            return qint16(qFromLittleEndian<qint32>(sample) >> 16);
    }
}

// The frame's channels mixed into one sample: their mean.
qint16 mixed(const char* frame, const SampleFormat& format) {
    qint64 sum = 0;
    for (int channel = 0; channel < format.channels; ++channel) {
        sum += toPcm16(frame + channel * format.bytesPerSample, format);
    }
    return qint16(std::lround(double(sum) / format.channels));
}

char* put(char* to, qint16 sample) {
    qToLittleEndian<qint16>(sample, to);
    return to + 2;
}

QByteArray pcm16Header(quint16 channels, quint32 sampleRate, quint32 dataBytes) {
    QByteArray header(OutputHeaderBytes, '\0');
    char* p = header.data();
    const quint16 blockAlign = quint16(channels * 2);
    std::memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(quint32(OutputHeaderBytes - ChunkHeaderBytes) + dataBytes, p + 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(quint32(BasicFormatBytes), p + 16);
    qToLittleEndian<quint16>(PcmTag, p + 20);
    qToLittleEndian<quint16>(channels, p + 22);
    qToLittleEndian<quint32>(sampleRate, p + 24);
    qToLittleEndian<quint32>(sampleRate * blockAlign, p + 28);
    qToLittleEndian<quint16>(blockAlign, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    std::memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, p + 40);
    return header;
}

}  // namespace

namespace RingWave {

std::optional<QByteArray> ToPcm16(const QByteArray& file) {
    const std::optional<Chunks> chunks = findChunks(file);
    if (!chunks || !chunks->format || !chunks->data) {
        return std::nullopt;
    }
    const std::optional<SampleFormat> format = readFormat(*chunks->format);
    if (!format) {
        return std::nullopt;
    }
    // A last frame cut short is dropped; a file without one whole frame has nothing to ring.
    const qsizetype frameBytes = qsizetype(format->channels) * format->bytesPerSample;
    const qsizetype frames = chunks->data->size() / frameBytes;
    // Not every sound output takes more than two channels: more are mixed into one.
    const bool mixDown = format->channels > 2;
    const quint16 channels = mixDown ? 1 : format->channels;
    const qsizetype dataBytes = frames * channels * 2;
    if (frames == 0 ||
        dataBytes > qsizetype(std::numeric_limits<quint32>::max()) - OutputHeaderBytes) {
        return std::nullopt;
    }

    QByteArray out = pcm16Header(channels, format->sampleRate, quint32(dataBytes));
    out.resize(OutputHeaderBytes + dataBytes);
    char* to = out.data() + OutputHeaderBytes;
    for (qsizetype f = 0; f < frames; ++f) {
        const char* frame = chunks->data->data() + f * frameBytes;
        if (mixDown) {
            to = put(to, mixed(frame, *format));
        } else {
            for (int channel = 0; channel < channels; ++channel) {
                to = put(to, toPcm16(frame + channel * format->bytesPerSample, *format));
            }
        }
    }
    return out;
}

}  // namespace RingWave
