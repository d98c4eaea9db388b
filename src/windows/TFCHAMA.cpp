/*
 * Builds the call alert: a frameless window of fixed size, with a coloured panel, two labels and
 * two buttons, kept in the top-right corner of its screen's available area. A one-second timer,
 * started in the constructor, swaps the panel and text colours on each tick. On the same tick it
 * hides the alert once the main window's visitor field is empty. "Atender" brings the main window
 * forward, clicks its answer button when that is enabled, and hides the alert; "Ignorar" only
 * hides it.
 */
#include "TFCHAMA.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

const QColor CallColour(255, 204, 0);
const QColor DarkColour(Qt::black);
const QColor LightText(Qt::white);

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, const QFont& font,
                  const QPoint& at) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    label->move(at);
    // The label is sized to its text in the font just set, so the font must come before this.
    label->adjustSize();
    return label;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& text,
                        const QRect& geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    return button;
}

// Only the one role changes; the widget's other palette colours are kept.
void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

}  // namespace

TFCHAMA::TFCHAMA(QWidget* mainWindow, QLineEdit* visitorName, QPushButton* answerButton,
                 QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      m_mainWindow(mainWindow),
      m_visitorName(visitorName),
      m_answerButton(answerButton) {
    setObjectName(QStringLiteral("FCHAMA"));
    setWindowTitle(QStringLiteral("Brivanto Tellumo 1.0"));
    setFixedSize(222, 143);
    // Hiding the alert must never count as the program's last window closing.
    setAttribute(Qt::WA_QuitOnClose, false);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // This is the whole fixed 222x143 window, so the size must be fixed before the panel is made.
    Panel1->setGeometry(rect());
    Panel1->setAutoFillBackground(true);
    setColour(Panel1, QPalette::Window, CallColour);

    QFont title(QStringLiteral("Arial"));
    title.setBold(true);
    title.setPixelSize(16);
    Label1 = makeLabel(Panel1, QStringLiteral("Label1"), QStringLiteral("Brivanto Tellumo 1.0"),
                       title, {30, 36});
    QFont calling = font();
    calling.setBold(true);
    calling.setPixelSize(13);
    Label3 = makeLabel(Panel1, QStringLiteral("Label3"), QStringLiteral("Internauta Chamando..."),
                       calling, {31, 56});

    BitBtn1 =
        makeButton(Panel1, QStringLiteral("BitBtn1"), QStringLiteral("Atender"), {36, 108, 75, 25});
    BitBtn2 = makeButton(Panel1, QStringLiteral("BitBtn2"), QStringLiteral("Ignorar"),
                         {120, 108, 75, 25});
    setTabOrder(BitBtn1, BitBtn2);
    connect(BitBtn1, &QPushButton::clicked, this, &TFCHAMA::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFCHAMA::BitBtn2Click);

    // Blinks and watches the visitor field from creation on, shown or not.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFCHAMA::Timer1Timer);
    Timer1->start();

    // The alert is placed once before it is first shown, then again on each activation.
    FormActivate();
}

void TFCHAMA::Show() {
    show();
    raise();
    activateWindow();
}

void TFCHAMA::FormActivate() {
    const QScreen* where = screen();
    if (!where) {
        return;
    }
    const QRect available = where->availableGeometry();
    // Example: available area 0,0 1920x1040 and a frame 222 wide give x = 1698, y = 0.
    move(available.x() + available.width() - frameGeometry().width(), available.y());
}

void TFCHAMA::Timer1Timer() {
    // The panel starts in CallColour, so the first tick turns it dark and the next turns it back.
    if (Panel1->palette().color(QPalette::Window) == DarkColour) {
        setColour(Panel1, QPalette::Window, CallColour);
        setColour(Label1, QPalette::WindowText, DarkColour);
        setColour(Label3, QPalette::WindowText, DarkColour);
    } else {
        setColour(Panel1, QPalette::Window, DarkColour);
        setColour(Label1, QPalette::WindowText, LightText);
        setColour(Label3, QPalette::WindowText, LightText);
    }
    // Without a visitor field the alert is never hidden here.
    if (m_visitorName && m_visitorName->text().isEmpty()) {
        hide();
    }
}

void TFCHAMA::BitBtn1Click() {
    if (m_mainWindow) {
        if (m_mainWindow->isMinimized()) {
            m_mainWindow->showNormal();
        } else {
            m_mainWindow->show();
        }
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    }
    // With the answer button disabled, the main window still comes forward, but nothing is
    // answered.
    if (m_answerButton && m_answerButton->isEnabled()) {
        m_answerButton->setFocus();
        m_answerButton->click();
    }
    hide();
}

void TFCHAMA::BitBtn2Click() {
    hide();
}

bool TFCHAMA::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        FormActivate();
    }
    return QWidget::event(event);
}
