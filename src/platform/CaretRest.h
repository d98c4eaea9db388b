#pragma once

#include <QObject>
#include <QTimer>

// After a while without keyboard or mouse input, text carets stop blinking and stay shown, as
// the desktops do; the next key, click or return to the window starts the blinking again. A
// blinking caret repaints its window twice a second, and in a window that holds web views each
// repaint composes the whole window again: a console left open all day would pay for it all day.
class CaretRest : public QObject {
public:
    static constexpr int DefaultRestMs = 10000;

    // Takes the desktop's blinking period as it is now; a desktop without blinking is left
    // alone. Needs the application to exist.
    explicit CaretRest(int restAfterMs = DefaultRestMs, QObject* parent = nullptr);
    // Carets blink again as the desktop has them.
    ~CaretRest() override;

    bool resting() const { return m_resting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rest();
    void wake();

    const int m_flashMs;
    QTimer m_timer;
    bool m_resting = false;
};
