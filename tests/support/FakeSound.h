#pragma once

#include "Sound.h"

// A sound device that the test switches on and off; counts the rings.
class FakeSound : public Sound {
public:
    bool HasSoundDevice() override {
        ++deviceChecks;
        return hasDevice;
    }
    QString fileName() const override { return m_fileName; }
    void setFileName(const QString& path) override { m_fileName = path; }
    bool ring() override {
        if (!playable || m_fileName.isEmpty()) {
            ++failedRings;
            return false;
        }
        ++rings;
        return true;
    }

    bool hasDevice = true;
    bool playable = true;
    int rings = 0;
    int failedRings = 0;
    int deviceChecks = 0;

private:
    QString m_fileName;
};
