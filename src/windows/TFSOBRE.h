#pragma once

#include <QDialog>

class Desktop;
class QLabel;
class QPushButton;

// The about window: logo, build label and a link to the product's web page.
class TFSOBRE : public QDialog {
    Q_OBJECT

public:
    explicit TFSOBRE(Desktop& desktop, QWidget* parent = nullptr);
    ~TFSOBRE() override;

    static const QString ProductAddress;

    // Places the window over the middle of `owner`, inside the screen's work area.
    void CentreOn(const QWidget& owner);

    void BTN_OKClick();
    void Label4MouseEnter();
    void Label4MouseLeave();
    void Label4Click();

    QLabel* Image1;
    QLabel* LABEL_VERSAO;
    QLabel* Label2;
    QLabel* Label1;
    QLabel* Label3;
    QLabel* Label4;
    QPushButton* BTN_OK;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Desktop& m_desktop;
    // True while this window holds the program-wide pointing-hand cursor.
    bool m_handCursor = false;
};
