#pragma once

#include <QObject>
#include <QString>

// Tells once when the top-level widget of that object name is first exposed on the screen,
// that is when the window system has mapped it and it can be drawn: what the user sees as
// "the window is there". Watches the application's events, so it needs no hook in the widget.
class ShownProbe : public QObject {
    Q_OBJECT

public:
    explicit ShownProbe(const QString& windowName, QObject* parent = nullptr);

signals:
    void shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isWatchedWindow(QObject* watched) const;

    QString m_windowName;
};
