#pragma once

#include <algorithm>

#include <QByteArray>
#include <QtEndian>

// RIFF/WAVE files built byte by byte, for headers no sound program would write.
namespace WaveBytes {

constexpr quint16 PcmTag = 1;
constexpr quint16 FloatTag = 3;
constexpr quint16 ExtensibleTag = 0xFFFE;

// A chunk: its id, its size, the body and the padding byte after an odd-sized body.
inline QByteArray chunk(const QByteArray& id, const QByteArray& body) {
    QByteArray out = id;
    out += QByteArray(4, '\0');
    qToLittleEndian<quint32>(quint32(body.size()), out.data() + 4);
    out += body;
    if (body.size() % 2) {
        out += '\0';
    }
    return out;
}

// The 16 bytes of a plain format chunk's body.
inline QByteArray formatBody(quint16 tag, quint16 channels, quint32 rate, quint16 bits) {
    QByteArray body(16, '\0');
    char* p = body.data();
    const quint16 blockAlign = quint16(channels * ((bits + 7) / 8));
    qToLittleEndian<quint16>(tag, p);
    qToLittleEndian<quint16>(channels, p + 2);
    qToLittleEndian<quint32>(rate, p + 4);
    qToLittleEndian<quint32>(rate * blockAlign, p + 8);
    qToLittleEndian<quint16>(blockAlign, p + 12);
    qToLittleEndian<quint16>(bits, p + 14);
    return body;
}

inline QByteArray format(quint16 tag, quint16 channels, quint32 rate, quint16 bits) {
    return chunk("fmt ", formatBody(tag, channels, rate, bits));
}

// An extensible format chunk whose sub-format GUID stands for `innerTag`.
inline QByteArray extensibleFormat(quint16 innerTag, quint16 channels, quint32 rate, quint16 bits,
                                   quint16 validBits) {
    QByteArray body = formatBody(ExtensibleTag, channels, rate, bits);
    QByteArray extension(24, '\0');
    char* p = extension.data();
    qToLittleEndian<quint16>(22, p);
    qToLittleEndian<quint16>(validBits, p + 2);
    qToLittleEndian<quint32>(channels == 2 ? 3 : 4, p + 4);  // front left and right, or centre
    qToLittleEndian<quint16>(innerTag, p + 8);
    const QByteArray tail = QByteArray::fromHex("000000001000800000aa00389b71");
    std::copy(tail.begin(), tail.end(), p + 10);
    return chunk("fmt ", body + extension);
}

inline QByteArray riff(const QByteArray& chunks, const QByteArray& form = "WAVE") {
    return chunk("RIFF", form + chunks);
}

}  // namespace WaveBytes
