#include "RingPlayer.h"

#include <optional>

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTemporaryFile>
#include <QUrl>

#include "RingWave.h"

namespace {

// A ring is a few seconds of sound; a file beyond this is not read into memory at each ring.
constexpr qint64 MaxRingFileBytes = 64 * 1024 * 1024;

// The ring file's sound as 16-bit PCM; nothing when it cannot be read or is no WAV file of PCM
// or floating-point samples.
std::optional<QByteArray> readRing(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > MaxRingFileBytes) {
        return std::nullopt;
    }
    return RingWave::ToPcm16(file.readAll());
}

}  // namespace

RingPlayer::RingPlayer(QObject* parent) : QObject(parent) {}

RingPlayer::~RingPlayer() = default;

bool RingPlayer::HasSoundDevice() {
    return !QMediaDevices::audioOutputs().isEmpty();
}

QString RingPlayer::fileName() const {
    return m_fileName;
}

void RingPlayer::setFileName(const QString& path) {
    m_fileName = path;
}

bool RingPlayer::ring() {
    const std::optional<QByteArray> pcm16 = readRing(m_fileName);
    if (!pcm16) {
        return false;
    }
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
    }
    if (*pcm16 == m_loaded && m_effect->status() == QSoundEffect::Error) {
        // The last load of this sound failed: it will not play now. Forget it so that the next
        // ring loads it afresh.
        m_effect->setSource(QUrl());
        m_loaded.clear();
        return false;
    }
    m_effect->stop();
    if (*pcm16 != m_loaded && !load(*pcm16)) {
        return false;
    }
    m_effect->play();
    return true;
}

bool RingPlayer::load(const QByteArray& pcm16) {
    auto file = std::make_unique<QTemporaryFile>(
        QDir(QDir::tempPath()).filePath(QStringLiteral("tellumo-ring-XXXXXX.wav")));
    if (!file->open() || file->write(pcm16) != pcm16.size() || !file->flush()) {
        return false;
    }
    m_effect->setSource(QUrl::fromLocalFile(file->fileName()));
    // The effect reads the new file now; the one it read before can go.
    m_converted = std::move(file);
    m_loaded = pcm16;
    return true;
}
