#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The incoming-call alert: a small borderless window at the top right corner of the screen
// that blinks while a visitor waits and offers to answer or to ignore the call.
class TFCHAMA : public QWidget {
    Q_OBJECT

public:
    // `mainWindow` is shown by "Atender"; `visitorName` is the main window's EDIT_RECEPNOME,
    // whose emptiness hides the alert; `answerButton` is the main window's BTN_ATENDER.
    TFCHAMA(QWidget* mainWindow, QLineEdit* visitorName, QPushButton* answerButton,
            QWidget* parent = nullptr);

    // Makes the alert visible and brings it to the front.
    void Show();

    void FormActivate();
    void Timer1Timer();
    void BitBtn1Click();
    void BitBtn2Click();

    QWidget* Panel1;
    QLabel* Label1;
    QLabel* Label3;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QTimer* Timer1;

protected:
    bool event(QEvent* event) override;

private:
    QWidget* m_mainWindow;
    QLineEdit* m_visitorName;
    QPushButton* m_answerButton;
};
