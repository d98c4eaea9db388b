/*
 * Declares the desktop's Tray implementation, which holds one QSystemTrayIcon and forwards its
 * clicks as the Tray signals.
 */
#pragma once

#include "Tray.h"

class QSystemTrayIcon;

// The notification-area icon of the desktop.
class SystemTray : public Tray {
    Q_OBJECT

public:
    explicit SystemTray(QObject* parent = nullptr);
    ~SystemTray() override;

    void add(const QIcon& icon, const QString& tip) override;
    void remove() override;
    bool isShown() const override;
    bool isAvailable() const override;

private:
    QSystemTrayIcon* m_icon;
};
