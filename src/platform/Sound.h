#pragma once

#include <QString>

// The sound output the console rings with. Production plays a WAV through Qt Multimedia;
// tests count the rings.
class Sound {
public:
    virtual ~Sound() = default;

    // True when at least one audio output device exists.
    virtual bool HasSoundDevice() = 0;

    // The ring file; empty until start-up finds one.
    virtual QString fileName() const = 0;
    virtual void setFileName(const QString& path) = 0;

    // Opens the ring file and plays it from its start without waiting for the end; a ring
    // still sounding is cut off. False when the file cannot be opened or played.
    virtual bool ring() = 0;
};
