/*
 * Stops caret blinking after a quiet spell. The constructor saves the desktop's blink period and
 * filters every application event; each key, click, wheel, input-method or activation event
 * restarts a single-shot timer, whose timeout sets the period to 0, and the next such event puts
 * the saved period back.
 */
#include "CaretRest.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace {

bool isUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::InputMethod:
        case QEvent::WindowActivate:
            return true;
        default:
            return false;
    }
}

}  // namespace

CaretRest::CaretRest(int restAfterMs, QObject* parent)
    : QObject(parent), m_flashMs(QGuiApplication::styleHints()->cursorFlashTime()) {
    // A period of 0 or less leaves no timer and no filter, so carets are never touched.
    if (m_flashMs <= 0)
        return;
    m_timer.setSingleShot(true);
    m_timer.setInterval(restAfterMs);
    connect(&m_timer, &QTimer::timeout, this, &CaretRest::rest);
    QGuiApplication::instance()->installEventFilter(this);
    m_timer.start();
}

CaretRest::~CaretRest() {
    if (m_resting)
        wake();
}

bool CaretRest::eventFilter(QObject* /*watched*/, QEvent* event) {
    if (isUserInput(event->type())) {
        if (m_resting)
            wake();
        m_timer.start();
    }
    return false;
}

void CaretRest::rest() {
    m_resting = true;
    // A period of 0 leaves every caret drawn and still.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CaretRest::wake() {
    m_resting = false;
    QGuiApplication::styleHints()->setCursorFlashTime(m_flashMs);
}
