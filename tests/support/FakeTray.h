#pragma once

#include <QIcon>

#include "Tray.h"

// A notification area that shows one more icon for every add and one fewer for every remove:
// a program that added its icon twice would show two.
class FakeTray : public Tray {
    Q_OBJECT

public:
    using Tray::Tray;

    void add(const QIcon&, const QString& tip) override {
        ++adds;
        ++m_icons;
        this->tip = tip;
    }
    void remove() override {
        ++removes;
        if (m_icons > 0)
            --m_icons;
    }
    bool isShown() const override { return m_icons > 0; }
    bool isAvailable() const override { return available; }

    int iconCount() const { return m_icons; }

    int adds = 0;
    int removes = 0;
    bool available = true;
    QString tip;

private:
    int m_icons = 0;
};
