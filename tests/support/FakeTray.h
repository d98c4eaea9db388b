#pragma once

#include <QIcon>

#include "Tray.h"

// A notification area that counts its icons.
class FakeTray : public Tray {
    Q_OBJECT

public:
    using Tray::Tray;

    void add(const QIcon&, const QString& tip) override {
        ++adds;
        m_shown = true;
        this->tip = tip;
    }
    void remove() override {
        ++removes;
        m_shown = false;
    }
    bool isShown() const override { return m_shown; }
    bool isAvailable() const override { return available; }

    // Icons in the notification area: this tray keeps at most one.
    int iconCount() const { return m_shown ? 1 : 0; }

    int adds = 0;
    int removes = 0;
    bool available = true;
    QString tip;

private:
    bool m_shown = false;
};
