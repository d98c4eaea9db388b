/*
 * Builds a fixed-size about dialog from labels placed at fixed points, a logo read from the
 * resources and an OK button, and makes one label act as a link through an event filter on it.
 * Entering that label pushes a pointing-hand override cursor and leaving pops it. m_handCursor
 * makes both steps idempotent, so leave, hide and destruction can each call Label4MouseLeave
 * without unbalancing the program-wide cursor stack. A left-button release inside the label opens
 * ProductAddress through Desktop, and CentreOn places the window over its owner.
 */
#include "TFSOBRE.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include "Desktop.h"

const QString TFSOBRE::ProductAddress = QStringLiteral("http://www.tellumo.example/");

namespace {

// A pointSize of 0 or less keeps the inherited font, which is the dialog's 8-point one. adjustSize
// runs after any font change, so the label is sized to the text as drawn.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, const QPoint& at,
                  int pointSize = 0) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    if (pointSize > 0) {
        QFont font = label->font();
        font.setPointSize(pointSize);
        label->setFont(font);
    }
    label->move(at);
    label->adjustSize();
    return label;
}

}  // namespace

// The hints give a title bar with only a close box and a fixed frame, matching the fixed client
// size set below.
TFSOBRE::TFSOBRE(Desktop& desktop, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_desktop(desktop) {
    setObjectName(QStringLiteral("FSOBRE"));
    setWindowTitle(QStringLiteral("Sobre o Tellumo 1.0"));
    setFixedSize(337, 193);
    // Closing this window is not counted when Qt decides whether the last window has closed, so
    // putting it away never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    QImageReader logo(QStringLiteral(":/images/logo.jpg"));
    Image1->setPixmap(QPixmap::fromImage(logo.read()));
    Image1->move(78, 4);
    Image1->adjustSize();

    LABEL_VERSAO = makeLabel(this, QStringLiteral("LABEL_VERSAO"),
                             QStringLiteral("Compilação 1.00.27 - 01/jun/2006"), {85, 72});
    Label2 = makeLabel(this, QStringLiteral("Label2"),
                       QStringLiteral("© 2006 Brivanto. Todos os direitos reservados."), {41, 88});
    Label1 = makeLabel(this, QStringLiteral("Label1"),
                       QStringLiteral("Atendimento on-line em tempo real."), {101, 104});
    Label3 = makeLabel(this, QStringLiteral("Label3"), QStringLiteral("Para saber mais, acesse:"),
                       {90, 124}, 10);
    Label4 = makeLabel(this, QStringLiteral("Label4"), ProductAddress, {67, 140}, 10);
    QFont link = Label4->font();
    link.setUnderline(true);
    Label4->setFont(link);
    QPalette blue = Label4->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label4->setPalette(blue);
    // Sized again because the underline was set after makeLabel had sized the label.
    Label4->adjustSize();
    Label4->installEventFilter(this);

    BTN_OK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"),
                             this);
    BTN_OK->setObjectName(QStringLiteral("BTN_OK"));
    BTN_OK->setGeometry(136, 164, 75, 25);
    BTN_OK->setDefault(true);
    connect(BTN_OK, &QPushButton::clicked, this, &TFSOBRE::BTN_OKClick);
}

TFSOBRE::~TFSOBRE() {
    // Gives back the hand cursor if the window is destroyed while it holds it.
    Label4MouseLeave();
}

void TFSOBRE::CentreOn(const QWidget& owner) {
    // Before its first showing the window has no frame yet; the owner's, drawn by the same
    // window manager, is the best guide.
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull() && owner.windowHandle())
        frame = owner.windowHandle()->frameMargins();
    // Example: a 337 x 193 client area with margins of 4, 26, 4 and 4 gives an outer size of 345 x
    // 223. Over an owner frame at (150, 120) of 800 x 600, the corner lands at (150 + 455/2, 120 +
    // 377/2) = (377, 308).
    const QSize outer = size().grownBy(frame);
    const QRect over = owner.frameGeometry();
    int left = over.x() + (over.width() - outer.width()) / 2;
    int top = over.y() + (over.height() - outer.height()) / 2;
    if (const QScreen* screen = owner.screen()) {
        const QRect work = screen->availableGeometry();
        // Clamping keeps the whole frame inside the work area, so an owner that sits partly off
        // screen pulls the dialog just inside the nearest edge.
        left = qBound(work.left(), left, work.x() + work.width() - outer.width());
        top = qBound(work.top(), top, work.y() + work.height() - outer.height());
    }
    move(left, top);
}

void TFSOBRE::BTN_OKClick() {
    hide();
}

void TFSOBRE::Label4MouseEnter() {
    // Qt's override cursors stack, so a second push without this guard would need two restores and
    // would leave the hand showing after one leave.
    if (m_handCursor) {
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
    m_handCursor = true;
}

void TFSOBRE::Label4MouseLeave() {
    if (!m_handCursor) {
        return;
    }
    QGuiApplication::restoreOverrideCursor();
    m_handCursor = false;
}

void TFSOBRE::Label4Click() {
    m_desktop.openUrl(QUrl(ProductAddress));
}

bool TFSOBRE::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label4) {
        switch (event->type()) {
            case QEvent::Enter:
                Label4MouseEnter();
                break;
            case QEvent::Leave:
                Label4MouseLeave();
                break;
            case QEvent::MouseButtonRelease: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                // Acting on release, and only while the pointer is still inside the label, lets a
                // press dragged off the link cancel the click.
                if (mouse->button() == Qt::LeftButton &&
                    Label4->rect().contains(mouse->position().toPoint())) {
                    Label4Click();
                }
                break;
            }
            default:
                break;
        }
    }
    // Events are never consumed here, so the label still receives them.
    return QDialog::eventFilter(watched, event);
}

void TFSOBRE::keyPressEvent(QKeyEvent* event) {
    // Esc leaves the window open; only "OK" and the close box put it away.
    if (event->matches(QKeySequence::Cancel)) {
        // Accepting the key without passing it on keeps QDialog from turning Esc into reject(),
        // which would hide the window.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFSOBRE::hideEvent(QHideEvent* event) {
    // A window hidden under the pointer gets no leave event: hand the cursor back now.
    Label4MouseLeave();
    QDialog::hideEvent(event);
}
