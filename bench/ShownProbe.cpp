/*
 * Filters every event of the application; the first Expose of an exposed QWindow that belongs to a
 * top-level widget with the watched object name removes the filter and emits shown, so the signal
 * fires once.
 */
#include "ShownProbe.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

ShownProbe::ShownProbe(const QString& windowName, QObject* parent)
    : QObject(parent), m_windowName(windowName) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool ShownProbe::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && isWatchedWindow(watched)) {
        QCoreApplication::instance()->removeEventFilter(this);
        emit shown();
    }
    // Returning false lets every event, the Expose included, go on to its window.
    return false;
}

bool ShownProbe::isWatchedWindow(QObject* watched) const {
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window || !window->isExposed())
        return false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == m_windowName && widget->windowHandle() == window)
            return true;
    }
    return false;
}
