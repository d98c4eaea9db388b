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

private:
    QString m_fileName;
    QSoundEffect* m_effect = nullptr;
};
