/*
 * Backs Tray with one QSystemTrayIcon, a child of this object created in the constructor and kept
 * for its life; add and remove only show or hide it, and activations become Tray's signals.
 */
#include "SystemTray.h"

#include <QSystemTrayIcon>

SystemTray::SystemTray(QObject* parent) : Tray(parent), m_icon(new QSystemTrayIcon(this)) {
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Double and middle clicks emit no signal.
                if (reason == QSystemTrayIcon::Trigger) {
                    emit leftButtonPressed();
                } else if (reason == QSystemTrayIcon::Context) {
                    emit rightButtonPressed();
                }
            });
}

SystemTray::~SystemTray() {
    // Hides the icon before the child is deleted.
    remove();
}

void SystemTray::add(const QIcon& icon, const QString& tip) {
    // One QSystemTrayIcon for the window's whole life: adding again only refreshes it.
    m_icon->setIcon(icon);
    m_icon->setToolTip(tip);
    m_icon->show();
}

void SystemTray::remove() {
    m_icon->hide();
}

bool SystemTray::isShown() const {
    return m_icon->isVisible();
}

bool SystemTray::isAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}
