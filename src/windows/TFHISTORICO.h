#pragma once

#include <QMainWindow>

class PageView;
class QAction;

// The visitor's conversation history, as the service's administration pages show it.
class TFHISTORICO : public QMainWindow {
    Q_OBJECT

public:
    explicit TFHISTORICO(QWidget* parent = nullptr);

    // Runs each time the window turns from hidden to visible.
    void FormShow();
    void Sair1Click();

    QWidget* Panel1;
    PageView* WEBHISTORICO;
    QAction* Sair1;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void placeAtCorner();
    // Makes the frame, not only the client area, 696 x 480 once the frame is known.
    void fitOuterSize();

    bool m_outerSizeFitted = false;
    bool m_placeWhenPainted = false;
};
