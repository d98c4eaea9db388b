#pragma once

#include <memory>

#include <QByteArray>
#include <QObject>

#include "Sound.h"

class QSoundEffect;
class QTemporaryFile;

// The ring: plays a WAV file through Qt Multimedia without blocking. The sound output takes
// 16-bit PCM only, so each ring reads the file afresh and plays it converted to that.
class RingPlayer : public QObject, public Sound {
    Q_OBJECT

public:
    explicit RingPlayer(QObject* parent = nullptr);
    ~RingPlayer() override;

    bool HasSoundDevice() override;
    QString fileName() const override;
    void setFileName(const QString& path) override;
    bool ring() override;

private:
    // Gives the effect this converted sound through a new temporary file.
    bool load(const QByteArray& pcm16);

    QString m_fileName;
    QSoundEffect* m_effect = nullptr;
    std::unique_ptr<QTemporaryFile> m_converted;
    QByteArray m_loaded;  // the converted sound the effect was last given
};
