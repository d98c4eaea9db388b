#pragma once

#include <QObject>

#include "Sound.h"

class QSoundEffect;

// The ring: plays a WAV file through Qt Multimedia without blocking.
class RingPlayer : public QObject, public Sound {
    Q_OBJECT

public:
    explicit RingPlayer(QObject* parent = nullptr);

    bool HasSoundDevice() override;
    QString fileName() const override;
    void setFileName(const QString& path) override;
    bool ring() override;

    // True when `path` names a RIFF/WAVE file of 16-bit PCM samples with sound data in it,
    // the one kind of file the player can play. Reads the header only.
    static bool isPlayableWave(const QString& path);

private:
    QString m_fileName;
    QSoundEffect* m_effect = nullptr;
};
