/*
 * Builds the operator console's main window. The left column holds the conversation and the right
 * column the visitor; each is fixed-position controls on stretched picture strips around a framed
 * web view. The file also builds the menus and the polling timer. Every button, menu item, timer
 * tick and tray click runs through runHandler, so an escaping std::exception becomes an error box.
 * The file also fits and centres the outer frame, switches between reception and serving modes
 * while counting conversations, routes Enter in the message box, and turns a close request into
 * ending, hiding or refusing.
 */
#include "TFZADEDU.h"

#include <exception>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "ActionLine.h"
#include "ApplicationTitle.h"
#include "CaseLineEdit.h"
#include "MessageBoxes.h"
#include "PageView.h"
#include "Tray.h"

namespace {

// Design size of the whole frame, title bar and borders included.
constexpr int OuterWidth = 600;
constexpr int OuterHeight = 400;
// The frame a desktop puts around the window at the design size: 4 on each side, 23 more for
// the title bar. The client area (menu bar included) is what Qt sizes.
constexpr int FrameWidth = 8;
constexpr int FrameHeight = 27;
// The visitor column keeps this width; the conversation column takes the rest.
constexpr int VisitorPaneWidth = 201;
constexpr int FieldHeight = 21;
constexpr int ButtonHeight = 25;
// Timer1 fires every 6000 ms.
constexpr int PollingIntervalMs = 6000;

// A strip of fixed height whose background picture is stretched over its whole area; its
// controls sit at fixed positions on it.
class PictureStrip : public QWidget {
public:
    PictureStrip(const QString& picture, int height, QWidget* parent)
        : QWidget(parent), m_picture(picture) {
        setFixedHeight(height);
    }

protected:
    // The picture is stretched to the strip's full rectangle, without keeping its proportions.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(rect(), m_picture);
    }

private:
    QPixmap m_picture;
};

// The light grey panel with a 5-pixel border that frames a web view.
QWidget* framedView(PageView* view, const QString& name, QWidget* parent) {
    // The layout moves the view into this panel, and the 5-pixel margins show the grey fill around
    // it.
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor(232, 232, 232));
    panel->setPalette(palette);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(view);
    return panel;
}

// The families are tried in order and the first one installed is used. The style hint covers a
// desktop with none of them.
QFont consoleFont() {
    QFont font;
    // The narrow sans faces first: the captions were measured for a small bitmap sans.
    font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

}  // namespace

// m_actionLine is created in the initialiser list because buildLayout hands it to both page views.
TFZADEDU::TFZADEDU(const ConsoleServices& services, QWidget* parent)
    : QMainWindow(parent), m_services(services), m_actionLine(new ActionLine) {
    setObjectName(QStringLiteral("FZADEDU"));
    setWindowTitle(ApplicationTitle);
    setFont(consoleFont());
    buildLayout();
    // Children are deleted in the order they were given: the line outlives both views.
    m_actionLine->setParent(this);
    buildMenu();
    // A first estimate of the client area, 600 − 8 = 592 by 400 − 27 = 373. fitOuterSize corrects
    // it once the real frame is known.
    resize(OuterWidth - FrameWidth, OuterHeight - FrameHeight);
    centreOnDesktop();

    // Polling starts at construction. Each timeout reaches Timer1Timer through runHandler.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(PollingIntervalMs);
    // Cycles begin a full interval after the previous one ended, not up to 5 % earlier.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, [this] { runHandler(&TFZADEDU::Timer1Timer); });
    Timer1->start();

    // Tray clicks go through runHandler too, so their errors are shown in the same box.
    connect(&m_services.tray, &Tray::leftButtonPressed, this,
            [this] { runHandler(&TFZADEDU::TrayLeftButtonPressed); });
    connect(&m_services.tray, &Tray::rightButtonPressed, this,
            [this] { runHandler(&TFZADEDU::TrayRightButtonPressed); });
}

// FormDestroy runs before QMainWindow deletes the child controls.
TFZADEDU::~TFZADEDU() {
    FormDestroy();
}

// Centres the design outer size, not the current one, because move places the frame. For example,
// a 1920 × 1040 area at (0, 0) puts the frame at (660, 320). Without a primary screen the position
// stays as it is.
void TFZADEDU::centreOnDesktop() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.x() + (desktop.width() - OuterWidth) / 2,
             desktop.y() + (desktop.height() - OuterHeight) / 2);
    }
}

// Runs at most once. It is tried from both showEvent and activation, because the frame may be
// unknown at the first of them.
void TFZADEDU::fitOuterSize() {
    if (m_outerSizeFitted) {
        return;
    }
    const QSize frame = frameGeometry().size() - size();
    // The flag stays unset here, so a later show or activation tries again.
    if (frame.width() <= 0 && frame.height() <= 0) {
        return;  // the window system has not told the frame yet
    }
    // For example, a measured frame of 2 × 30 gives a client area of 598 × 370, so the frame is
    // exactly 600 × 400.
    resize(QSize(OuterWidth, OuterHeight) - frame);
    centreOnDesktop();
    m_outerSizeFitted = true;
}

void TFZADEDU::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    fitOuterSize();
}

// Only std::exception is caught. Anything else leaves runHandler.
void TFZADEDU::runHandler(void (TFZADEDU::*handler)()) {
    try {
        (this->*handler)();
    } catch (const std::exception& error) {
        m_services.boxes.applicationError(this, QString::fromUtf8(error.what()));
    }
}

// Places the label at a fixed point on its strip, with no layout involved. adjustSize runs after
// the bold font, so the size fits the bold caption.
QLabel* TFZADEDU::addLabel(const QString& name, const QString& caption, QWidget* strip, int left,
                           int top, bool bold) {
    auto* label = new QLabel(caption, strip);
    label->setObjectName(name);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    label->move(left, top);
    label->adjustSize();
    return label;
}

// Every field has the same height of 21; only position and width vary.
CaseLineEdit* TFZADEDU::addField(const QString& name, CaseLineEdit::Case letterCase, QWidget* strip,
                                 int left, int top, int width) {
    auto* field = new CaseLineEdit(letterCase, strip);
    field->setObjectName(name);
    field->setGeometry(left, top, width, FieldHeight);
    return field;
}

QPushButton* TFZADEDU::addButton(const QString& name, const QString& caption, QWidget* strip,
                                 int left, int top, int width) {
    auto* button = new QPushButton(caption, strip);
    button->setObjectName(name);
    button->setGeometry(left, top, width, ButtonHeight);
    // The buttons are not auto-default, so a focused button never becomes the default one.
    button->setAutoDefault(false);
    return button;
}

// The conversation pane gets stretch 1 and absorbs any change in window width.
void TFZADEDU::buildLayout() {
    auto* central = new QWidget(this);
    auto* split = new QHBoxLayout(central);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    split->addWidget(buildConversationPane(central), 1);
    split->addWidget(buildVisitorPane(central));
    setCentralWidget(central);
    // Called last because it reads the button pointers both panes have just set.
    connectControls();
}

QWidget* TFZADEDU::buildConversationPane(QWidget* parent) {
    auto* pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("ConversationPane"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new PictureStrip(QStringLiteral(":/images/top_left.jpg"), 57, pane);
    top->setObjectName(QStringLiteral("ConversationTop"));
    Label1 = addLabel(QStringLiteral("Label1"), QStringLiteral("Atendente"), top, 4, 4, true);
    HOST_NOME = addField(QStringLiteral("HOST_NOME"), CaseLineEdit::Case::Upper, top, 4, 20, 129);
    BTN_ENCERRAR = addButton(QStringLiteral("BTN_ENCERRAR"), QStringLiteral("Encerrar Atendimento"),
                             top, 136, 16, 117);
    BTN_PLAY = addButton(QStringLiteral("BTN_PLAY"), QString(), top, 256, 16, 25);
    BTN_PLAY->setIcon(QIcon(QStringLiteral(":/images/play.png")));
    BTN_PAUSE = addButton(QStringLiteral("BTN_PAUSE"), QString(), top, 284, 16, 25);
    BTN_PAUSE->setIcon(QIcon(QStringLiteral(":/images/pause.png")));
    BTN_HISTORICO =
        addButton(QStringLiteral("BTN_HISTORICO"), QStringLiteral("&Histórico"), top, 312, 16, 73);
    Label4 = addLabel(QStringLiteral("Label4"), QStringLiteral("Conversa"), top, 4, 44, true);
    column->addWidget(top);

    // Both views get the same ActionLine, so actions from either leave in one order.
    TALKBROWSER = new PageView(pane, m_actionLine);
    TALKBROWSER->setObjectName(QStringLiteral("TALKBROWSER"));
    // Stretch 1 lets the conversation view take all height left between the 57- and 105-pixel
    // strips.
    column->addWidget(framedView(TALKBROWSER, QStringLiteral("ConversationPanel"), pane), 1);

    auto* bottom = new PictureStrip(QStringLiteral(":/images/bottom_left.jpg"), 105, pane);
    bottom->setObjectName(QStringLiteral("ConversationBottom"));
    Label2 = addLabel(QStringLiteral("Label2"), QStringLiteral("Mensagem para enviar"), bottom, 4,
                      4, true);
    MENSAGEM = new QPlainTextEdit(bottom);
    MENSAGEM->setObjectName(QStringLiteral("MENSAGEM"));
    MENSAGEM->setGeometry(4, 20, 385, 49);
    // The filter lets eventFilter see Enter before the editor inserts a line break.
    MENSAGEM->installEventFilter(this);
    BTN_ENVIAR =
        addButton(QStringLiteral("BTN_ENVIAR"), QStringLiteral("Enviar"), bottom, 132, 76, 75);
    BTN_ESPERA =
        addButton(QStringLiteral("BTN_ESPERA"), QStringLiteral("Em Espera"), bottom, 284, 76, 75);
    column->addWidget(bottom);
    return pane;
}

QWidget* TFZADEDU::buildVisitorPane(QWidget* parent) {
    auto* pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("VisitorPane"));
    pane->setFixedWidth(VisitorPaneWidth);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new PictureStrip(QStringLiteral(":/images/top_right.jpg"), 17, pane);
    top->setObjectName(QStringLiteral("VisitorTop"));
    Label3 = addLabel(QStringLiteral("Label3"), QStringLiteral("Selecione o visitante"), top, 5, 4,
                      true);
    column->addWidget(top);

    // The visitor list view shares the same action line as the conversation view.
    GUESTBROWSER = new PageView(pane, m_actionLine);
    GUESTBROWSER->setObjectName(QStringLiteral("GUESTBROWSER"));
    column->addWidget(framedView(GUESTBROWSER, QStringLiteral("VisitorPanel"), pane), 1);

    auto* bottom = new PictureStrip(QStringLiteral(":/images/bottom_right.jpg"), 206, pane);
    bottom->setObjectName(QStringLiteral("VisitorBottom"));
    const auto upper = CaseLineEdit::Case::Upper;
    LABEL_RECEP =
        addLabel(QStringLiteral("LABEL_RECEP"), ConsoleValues::ReceptionMode, bottom, 4, 4, true);
    // The mode's caption changes: the label spans the fields below so the longer one fits.
    LABEL_RECEP->resize(193, LABEL_RECEP->height());
    // Fields span 193 of the 201 pixels, leaving 4 on each side.
    EDIT_RECEPNOME = addField(QStringLiteral("EDIT_RECEPNOME"), upper, bottom, 4, 20, 193);
    LABEL_EMAIL = addLabel(QStringLiteral("LABEL_EMAIL"), QStringLiteral("E-mail"), bottom, 4, 48);
    EDIT_RECEPEMAIL =
        addField(QStringLiteral("EDIT_RECEPEMAIL"), CaseLineEdit::Case::Lower, bottom, 4, 64, 193);
    LABEL_IP =
        addLabel(QStringLiteral("LABEL_IP"), QStringLiteral("IP do Internauta"), bottom, 4, 92);
    LABEL_SESSAO = addLabel(QStringLiteral("LABEL_SESSAO"), QStringLiteral("Protocolo/Sessão"),
                            bottom, 112, 92);
    EDIT_RECEPIP = addField(QStringLiteral("EDIT_RECEPIP"), upper, bottom, 4, 108, 101);
    EDIT_RECEPSESSAO = addField(QStringLiteral("EDIT_RECEPSESSAO"), upper, bottom, 112, 108, 85);
    LABEL_DTI =
        addLabel(QStringLiteral("LABEL_DTI"), QStringLiteral("Data Chamada"), bottom, 4, 136);
    LABEL_HRI =
        addLabel(QStringLiteral("LABEL_HRI"), QStringLiteral("Hora Chamada"), bottom, 112, 136);
    EDIT_DTI_SESSAO = addField(QStringLiteral("EDIT_DTI_SESSAO"), upper, bottom, 4, 152, 85);
    EDIT_HRI_SESSAO = addField(QStringLiteral("EDIT_HRI_SESSAO"), upper, bottom, 112, 152, 85);
    BTN_ATENDER =
        addButton(QStringLiteral("BTN_ATENDER"), QStringLiteral("Atender"), bottom, 4, 177, 121);
    BTN_PROXIMO =
        addButton(QStringLiteral("BTN_PROXIMO"), QStringLiteral("Próximo"), bottom, 128, 177, 69);
    column->addWidget(bottom);

    // All six guest fields only show a record and are never typed into. Name and e-mail stay
    // enabled, while the next loop also disables the other four.
    for (CaseLineEdit* field : guestFields()) {
        field->setReadOnly(true);
    }
    for (CaseLineEdit* field : {EDIT_RECEPIP, EDIT_RECEPSESSAO, EDIT_DTI_SESSAO, EDIT_HRI_SESSAO}) {
        field->setEnabled(false);
    }
    // Atender and Próximo start disabled, so nothing can be taken before the console enables them.
    for (QPushButton* button : {BTN_ATENDER, BTN_PROXIMO}) {
        button->setEnabled(false);
    }
    return pane;
}

void TFZADEDU::connectControls() {
    // These four start disabled. Pause and Histórico are usable from the start.
    for (QPushButton* button : {BTN_ENCERRAR, BTN_PLAY, BTN_ENVIAR, BTN_ESPERA}) {
        button->setEnabled(false);
    }
    // Próximo is wired to the same handler as Encerrar, so both close the current session the same
    // way.
    const std::pair<QPushButton*, void (TFZADEDU::*)()> handlers[] = {
        {BTN_ENCERRAR, &TFZADEDU::BTN_ENCERRARClick},
        {BTN_PLAY, &TFZADEDU::BTN_PLAYClick},
        {BTN_PAUSE, &TFZADEDU::BTN_PAUSEClick},
        {BTN_HISTORICO, &TFZADEDU::BTN_HISTORICOClick},
        {BTN_ENVIAR, &TFZADEDU::BTN_ENVIARClick},
        {BTN_ESPERA, &TFZADEDU::BTN_ESPERAClick},
        {BTN_ATENDER, &TFZADEDU::BTN_ATENDERClick},
        // "Próximo" shares the close of the current session.
        {BTN_PROXIMO, &TFZADEDU::BTN_ENCERRARClick},
    };
    for (const auto& entry : handlers) {
        // Copied into the lambda, so each connection keeps its own handler after the loop moves
        // on.
        const auto handler = entry.second;
        connect(entry.first, &QPushButton::clicked, this, [this, handler] { runHandler(handler); });
    }
}

QAction* TFZADEDU::addItem(QMenu* menu, const QString& name, const QString& caption,
                           void (TFZADEDU::*handler)()) {
    // The menu creates and owns the action. The name makes it findable by object name.
    auto* action = menu->addAction(caption);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, handler] { runHandler(handler); });
    return action;
}

void TFZADEDU::buildMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("Arquivo"));
    file->setObjectName(QStringLiteral("Arquivo1"));
    RegistrodoUtilizador1 =
        addItem(file, QStringLiteral("RegistrodoUtilizador1"),
                QStringLiteral("Registro do Utilizador"), &TFZADEDU::RegistrodoUtilizador1Click);
    Conectar1 = addItem(file, QStringLiteral("Conectar1"), QStringLiteral("Conectar"),
                        &TFZADEDU::Conectar1Click);
    file->addSeparator();
    QMenu* other = file->addMenu(QStringLiteral("Outras Opções"));
    other->setObjectName(QStringLiteral("OutrasOpes1"));
    FecharoTellumoincondicionalmenteAbandonaroprograma1 =
        addItem(other, QStringLiteral("FecharoTellumoincondicionalmenteAbandonaroprograma1"),
                QStringLiteral("Fechar o Tellumo, mesmo em Atendimento"),
                &TFZADEDU::FecharoTellumoincondicionalmenteAbandonaroprograma1Click);
    IniciarPausadoTellumo1 =
        addItem(other, QStringLiteral("IniciarPausadoTellumo1"),
                QStringLiteral("Iniciar Pausa do Tellumo"), &TFZADEDU::IniciarPausadoTellumo1Click);
    TerminarPausadoTellumo1 = addItem(other, QStringLiteral("TerminarPausadoTellumo1"),
                                      QStringLiteral("Terminar Pausa do Tellumo"),
                                      &TFZADEDU::TerminarPausadoTellumo1Click);
    EncerrarIncondicionalmenteTodasasSesses1 =
        addItem(other, QStringLiteral("EncerrarIncondicionalmenteTodasasSesses1"),
                QStringLiteral("Encerrar Incondicionalmente Todas as Sessões"),
                &TFZADEDU::EncerrarIncondicionalmenteTodasasSesses1Click);
    file->addSeparator();
    FecharoTellumo1 = addItem(file, QStringLiteral("FecharoTellumo1"),
                              QStringLiteral("Sair do Tellumo (Não Receber Chamados!)"),
                              &TFZADEDU::FecharoTellumo1Click);
    file->addSeparator();
    MinimizareTellumoContinuaConectado1 =
        addItem(file, QStringLiteral("MinimizareTellumoContinuaConectado1"),
                QStringLiteral("Minimizar o Tellumo (Continuar Conectado e Recebendo Chamados)"),
                &TFZADEDU::MinimizareTellumoContinuaConectado1Click);

    QMenu* operation = menuBar()->addMenu(QStringLiteral("Operação"));
    operation->setObjectName(QStringLiteral("Operao1"));
    ExibirHistricodasConversasdoInternauta1 =
        addItem(operation, QStringLiteral("ExibirHistricodasConversasdoInternauta1"),
                QStringLiteral("Exibir Histórico das Conversas do Internauta"),
                &TFZADEDU::ExibirHistricodasConversasdoInternauta1Click);
    EncerraroAtendimento1 =
        addItem(operation, QStringLiteral("EncerraroAtendimento1"),
                QStringLiteral("Encerrar o Atendimento"), &TFZADEDU::EncerraroAtendimento1Click);
    EnviarMensagem1 = addItem(operation, QStringLiteral("EnviarMensagem1"),
                              QStringLiteral("Enviar Mensagem"), &TFZADEDU::EnviarMensagem1Click);
    AtenderInternauta1 =
        addItem(operation, QStringLiteral("AtenderInternauta1"),
                QStringLiteral("Atender Internauta"), &TFZADEDU::AtenderInternauta1Click);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Ajuda"));
    help->setObjectName(QStringLiteral("Ajuda1"));
    Documentao1 = addItem(help, QStringLiteral("Documentao1"), QStringLiteral("Documentação"),
                          &TFZADEDU::Documentao1Click);
    // F1 opens the documentation from anywhere in the window.
    Documentao1->setShortcut(QKeySequence(Qt::Key_F1));
    help->addSeparator();
    SobreoQuindle1 = addItem(help, QStringLiteral("SobreoQuindle1"),
                             QStringLiteral("Sobre o Tellumo"), &TFZADEDU::SobreoQuindle1Click);
}

// This order must match the texts array in GuestRecordDisplay, which pairs values with fields by
// index.
std::array<CaseLineEdit*, 6> TFZADEDU::guestFields() const {
    return {EDIT_RECEPNOME,   EDIT_RECEPEMAIL, EDIT_RECEPIP,
            EDIT_RECEPSESSAO, EDIT_DTI_SESSAO, EDIT_HRI_SESSAO};
}

// Any pointer may be null. windowsAttached is true only once all four are set.
void TFZADEDU::attachWindows(TFZADEDU_REG* registration, TFSOBRE* about, TFCHAMA* alert,
                             TFHISTORICO* history) {
    FZADEDU_REG = registration;
    FSOBRE = about;
    FCHAMA = alert;
    FHISTORICO = history;
}

bool TFZADEDU::windowsAttached() const {
    return FZADEDU_REG && FSOBRE && FCHAMA && FHISTORICO;
}

void TFZADEDU::bringForward() {
    show();
    // show() leaves a minimised window minimised, so showNormal restores it before it is raised.
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
}

// The mode is held only in the label's caption. Callers compare it with
// ConsoleValues::ReceptionMode or ServingMode.
QString TFZADEDU::ConsoleMode() const {
    return LABEL_RECEP->text();
}

void TFZADEDU::GuestRecordDisplay(const GuestRecord& record) {
    const QString texts[] = {record.GuestSessao, record.EmailGuestSessao, record.IPGuestSessao,
                             record.IDSessao,    record.DTISessao,        record.HRISessao};
    const auto fields = guestFields();
    std::array<bool, 6> changed{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QString shown = fields[i]->text();
        fields[i]->setText(texts[i]);
        // Compared after setText because CaseLineEdit converts the text. For example, "ana" set
        // into an upper-case field reads back "ANA". Comparing against the record's own text would
        // mark an unchanged field as changed every cycle.
        changed[i] = fields[i]->text() != shown;
    }
    // Painted at once, so a new record shows while the rest of the cycle blocks. A field that
    // kept its text already shows it: painting it again would only flush the whole window,
    // web views included, once per field and every cycle.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (changed[i])
            fields[i]->repaint();
    }
}

// Leaves serving mode: it disables the conversation buttons, lets the operator take a visitor
// again, clears the guest fields and resets the ring counter.
void TFZADEDU::ReturnToReception(bool disableHold) {
    BTN_ENCERRAR->setEnabled(false);
    BTN_ENVIAR->setEnabled(false);
    BTN_ATENDER->setEnabled(true);
    // With false, Em Espera keeps whatever state it had.
    if (disableHold) {
        BTN_ESPERA->setEnabled(false);
    }
    LABEL_RECEP->setText(ConsoleValues::ReceptionMode);
    GuestRecordDisplay(GuestRecord{});
    m_state.ringCounter = 0;
    // A new conversation number, so a failed action from the previous conversation can tell it is
    // no longer on screen.
    ++m_conversation;
}

// Leaves the guest fields as they are, so the record of the visitor being served stays visible.
void TFZADEDU::EnterServingState() {
    LABEL_RECEP->setText(ConsoleValues::ServingMode);
    BTN_ATENDER->setEnabled(false);
    BTN_ENCERRAR->setEnabled(true);
    BTN_ENVIAR->setEnabled(true);
    BTN_ESPERA->setEnabled(true);
    // Each entry into and return from serving gets its own number.
    ++m_conversation;
}

void TFZADEDU::closeEvent(QCloseEvent* event) {
    switch (closeOutcome()) {
        case CloseOutcome::Free:
            // Accepted first, then endProgram marks the end and emits programEnd.
            event->accept();
            endProgram();
            break;
        // The request is ignored and the window stays as it is.
        case CloseOutcome::None:
            event->ignore();
            break;
        case CloseOutcome::Hide:
            // The close is ignored so the window is kept, only hidden or minimised.
            event->ignore();
            hideToNotificationArea();
            break;
    }
}

// Returning true consumes the key, so the editor never sees it.
bool TFZADEDU::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MENSAGEM && event->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(event);
        // Both the main Return key and the keypad Enter are handled.
        if (press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter) {
            // Shift or Ctrl with Enter types a line feed, as chat programs do; Enter alone is
            // a carriage return, which sends.
            if (press->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
                return lineFeedInMessage();
            }
            return enterPressedInMessage();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TFZADEDU::enterPressedInMessage() {
    // Passes a carriage return (13) to MENSAGEMKeyPress. If the handler clears it to the null
    // character, the key is swallowed; otherwise the editor handles the key normally.
    QChar key(13);
    try {
        MENSAGEMKeyPress(key);
    } catch (const std::exception& error) {
        m_services.boxes.applicationError(this, QString::fromUtf8(error.what()));
        // After an error the key is consumed, so no line break is added to the message.
        return true;
    }
    return key.isNull();
}

bool TFZADEDU::lineFeedInMessage() {
    // Passes a line feed (10). This method inserts the character itself, so the editor's own
    // handling never runs.
    QChar key(10);
    MENSAGEMKeyPress(key);
    if (!key.isNull()) {
        MENSAGEM->insertPlainText(QString(key));
    }
    // Always consumed, whether the line feed was inserted or swallowed.
    return true;
}

void TFZADEDU::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Every activation retries fitting the frame and then runs FormActivate. Deactivation does
    // neither.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        fitOuterSize();
        FormActivate();
    }
}

void TFZADEDU::hideToNotificationArea() {
    // Without a notification area a hidden window could not be brought back from the desktop;
    // minimised it stays on the taskbar.
    if (m_services.tray.isAvailable()) {
        hide();
    } else {
        // Minimised, the window keeps its taskbar entry and can be restored from there.
        showMinimized();
    }
}
