#pragma once

#include <QObject>

class QIcon;

// The program's icon in the notification area.
class Tray : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Puts the icon in the notification area; adding it again keeps the one icon.
    virtual void add(const QIcon& icon, const QString& tip) = 0;
    virtual void remove() = 0;
    virtual bool isShown() const = 0;
    // False where the desktop has no notification area.
    virtual bool isAvailable() const = 0;

signals:
    void leftButtonPressed();
    void rightButtonPressed();
};
