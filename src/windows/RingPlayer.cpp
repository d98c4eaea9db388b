#include "RingPlayer.h"

#include <QAudioDevice>
#include <QDataStream>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace {

constexpr quint16 PcmFormat = 1;
constexpr quint16 RingBitsPerSample = 16;
// Chunks in front of "fmt " and "data" (e.g. LIST) are skipped; a header that needs more
// than this is not a plain WAV file.
constexpr qint64 MaxHeaderBytes = 64 * 1024;

struct ChunkHeader {
    QByteArray id;
    quint32 size = 0;
};

bool readChunkHeader(QDataStream& in, ChunkHeader& chunk) {
    chunk.id.resize(4);
    if (in.readRawData(chunk.id.data(), 4) != 4) {
        return false;
    }
    in >> chunk.size;
    return in.status() == QDataStream::Ok;
}

bool skipChunk(QDataStream& in, quint32 size) {
    // Chunks are padded to an even length.
    const qint64 padded = qint64(size) + (size & 1);
    return in.skipRawData(int(padded)) == padded;
}

bool readPcmFormat(QDataStream& in, quint32 size) {
    if (size < 16) {
        return false;
    }
    quint16 format = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;
    quint32 sampleRate = 0, byteRate = 0;
    in >> format >> channels >> sampleRate >> byteRate >> blockAlign >> bitsPerSample;
    if (in.status() != QDataStream::Ok || !skipChunk(in, size - 16)) {
        return false;
    }
    return format == PcmFormat && bitsPerSample == RingBitsPerSample && channels > 0 &&
           sampleRate > 0;
}

}  // namespace

RingPlayer::RingPlayer(QObject* parent) : QObject(parent) {}

bool RingPlayer::HasSoundDevice() {
    return !QMediaDevices::audioOutputs().isEmpty();
}

QString RingPlayer::fileName() const {
    return m_fileName;
}

void RingPlayer::setFileName(const QString& path) {
    m_fileName = path;
}

bool RingPlayer::isPlayableWave(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QDataStream in(&file);
    in.setByteOrder(QDataStream::LittleEndian);

    ChunkHeader riff;
    QByteArray wave(4, '\0');
    if (!readChunkHeader(in, riff) || riff.id != "RIFF" || in.readRawData(wave.data(), 4) != 4 ||
        wave != "WAVE") {
        return false;
    }
    bool pcm16 = false;
    ChunkHeader chunk;
    while (file.pos() < MaxHeaderBytes && readChunkHeader(in, chunk)) {
        if (chunk.id == "data") {
            return pcm16 && chunk.size > 0;
        }
        if (chunk.id == "fmt ") {
            pcm16 = readPcmFormat(in, chunk.size);
        } else if (!skipChunk(in, chunk.size)) {
            return false;
        }
    }
    return false;
}

bool RingPlayer::ring() {
    if (m_fileName.isEmpty() || !isPlayableWave(m_fileName)) {
        return false;
    }
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
    }
    const QUrl source = QUrl::fromLocalFile(m_fileName);
    if (m_effect->source() == source && m_effect->status() == QSoundEffect::Error) {
        // The last load of this file failed: it will not play now. Forget it so that the next
        // ring loads the file afresh, in case it has been mended meanwhile.
        m_effect->setSource(QUrl());
        return false;
    }
    m_effect->stop();
    if (m_effect->source() != source) {
        m_effect->setSource(source);
    }
    m_effect->play();
    return true;
}
