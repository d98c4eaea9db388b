#include "TFHISTORICO.h"

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "PageView.h"

namespace {

const QSize OuterSize(696, 480);

}  // namespace

TFHISTORICO::TFHISTORICO(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FHISTORICO"));
    setWindowTitle(QStringLiteral("FHISTORICO"));
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(OuterSize);

    QMenu* actions = menuBar()->addMenu(QStringLiteral("Ações"));
    actions->setObjectName(QStringLiteral("Aes1"));
    Sair1 = actions->addAction(QStringLiteral("Sair"));
    Sair1->setObjectName(QStringLiteral("Sair1"));
    connect(Sair1, &QAction::triggered, this, &TFHISTORICO::Sair1Click);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* panel = new QFrame(central);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setFixedHeight(33);
    Panel1 = panel;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    layout->addWidget(Panel1);

    WEBHISTORICO = new PageView(central);
    WEBHISTORICO->setObjectName(QStringLiteral("WEBHISTORICO"));
    layout->addWidget(WEBHISTORICO, 1);

    setCentralWidget(central);
    // Placed before the window exists: a window manager keeps a window's first position only
    // when the program placed it, and a move to where the window already is (the corner is
    // often 0,0, where every widget starts) places nothing.
    placeAtCorner();
}

void TFHISTORICO::FormShow() {
    placeAtCorner();
    // Until the window is on screen the window system has not told its frame, and the
    // position above is the client area's: place it once more after the first paint, when
    // the frame is known, so that the title bar does not end up above the screen.
    m_placeWhenPainted = true;
}

void TFHISTORICO::Sair1Click() {
    hide();
}

void TFHISTORICO::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system (e.g. restoring a minimised
    // window); only the program's own show turns the window from hidden to visible.
    if (!event->spontaneous()) {
        FormShow();
    }
}

bool TFHISTORICO::event(QEvent* event) {
    if (m_placeWhenPainted && event->type() == QEvent::Paint) {
        m_placeWhenPainted = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                fitOuterSize();
                placeAtCorner();
            },
            Qt::QueuedConnection);
    }
    return QMainWindow::event(event);
}

void TFHISTORICO::placeAtCorner() {
    const QScreen* where = screen();
    move(where ? where->availableGeometry().topLeft() : QPoint(0, 0));
}

void TFHISTORICO::fitOuterSize() {
    if (m_outerSizeFitted) {
        return;
    }
    const QSize frame = frameGeometry().size() - size();
    if (frame.width() <= 0 && frame.height() <= 0) {
        return;  // the window system has not told the frame yet
    }
    resize(OuterSize - frame);
    m_outerSizeFitted = true;
}
