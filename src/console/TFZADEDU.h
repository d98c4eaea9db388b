#pragma once

#include <array>
#include <functional>
#include <vector>

#include <QMainWindow>

#include "CaseLineEdit.h"
#include "ConsoleServices.h"
#include "ConsoleState.h"
#include "GuestRecord.h"
#include "WebView.h"
#include "XmlDocument.h"

class ActionLine;
class PageView;
class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TFCHAMA;
class TFHISTORICO;
class TFSOBRE;
class TFZADEDU_REG;

// The operator console: the main window, its state and every handler of its controls.
// The implementation is split by concern: ZADEDU.cpp (construction, layout, modes),
// startup.cpp, polling.cpp, actions.cpp, ending.cpp, exit.cpp, auxiliary.cpp.
class TFZADEDU : public QMainWindow {
    Q_OBJECT

public:
    explicit TFZADEDU(const ConsoleServices& services, QWidget* parent = nullptr);
    ~TFZADEDU() override;

    // The other windows of the program, created after this one. Until they are attached the
    // polling cycle skips its runs, so it never reaches a window that does not exist yet.
    void attachWindows(TFZADEDU_REG* registration, TFSOBRE* about, TFCHAMA* alert,
                       TFHISTORICO* history);
    bool windowsAttached() const;

    // True once FormClose has let the window close: the program is ending, possibly before
    // the message loop runs (the end of the desktop session during the start-up).
    bool programEnded() const { return m_ended; }

    // Brings the window forward for a second start of the program: shown if hidden in the
    // notification area, restored if minimised, raised and activated.
    void bringForward();

    // Console state and modes.
    const ConsoleState& state() const { return m_state; }
    ConsoleState& state() { return m_state; }
    QString ConsoleMode() const;
    void GuestRecordDisplay(const GuestRecord& record);
    void ReturnToReception(bool disableHold);
    void EnterServingState();

    // Start-up and visibility.
    void FormCreate();
    void FormActivate();
    void FormDestroy();
    void TrayLeftButtonPressed();
    void TrayRightButtonPressed();
    void MinimizareTellumoContinuaConectado1Click();

    // Polling cycle.
    void Timer1Timer();

    // Conversation actions.
    void BTN_ATENDERClick();
    void AtenderInternauta1Click();
    void BTN_ENVIARClick();
    void EnviarMensagem1Click();
    // Key filter of MENSAGEM; sets `key` to the null character to swallow it.
    void MENSAGEMKeyPress(QChar& key);
    void BTN_ESPERAClick();

    // Ending sessions.
    void BTN_ENCERRARClick();
    void EncerraroAtendimento1Click();
    void EncerrarIncondicionalmenteTodasasSesses1Click();

    // Pause, exit and end of the desktop session.
    void IniciarPausadoTellumo1Click();
    void TerminarPausadoTellumo1Click();
    void BTN_PAUSEClick();
    void BTN_PLAYClick();
    void FecharoTellumo1Click();
    void FecharoTellumoincondicionalmenteAbandonaroprograma1Click();
    void WMQueryEndSession();

    // Switches Timer1 on again, unless the operator has paused polling: the pause holds
    // against the polling cycle, the profile dialog and the about window.
    void RestartTimer1();
    bool pollingPaused() const { return m_paused; }

    // Profile, history, help.
    void RegistrodoUtilizador1Click();
    void Conectar1Click();
    void BTN_HISTORICOClick();
    void ExibirHistricodasConversasdoInternauta1Click();
    void Documentao1Click();
    void SobreoQuindle1Click();

    // Controls.
    QTimer* Timer1;
    CaseLineEdit* HOST_NOME;
    QPushButton* BTN_ENCERRAR;
    QPushButton* BTN_PLAY;
    QPushButton* BTN_PAUSE;
    QPushButton* BTN_HISTORICO;
    PageView* TALKBROWSER;
    QPlainTextEdit* MENSAGEM;
    QPushButton* BTN_ENVIAR;
    QPushButton* BTN_ESPERA;
    PageView* GUESTBROWSER;
    QLabel* LABEL_RECEP;
    CaseLineEdit* EDIT_RECEPNOME;
    CaseLineEdit* EDIT_RECEPEMAIL;
    CaseLineEdit* EDIT_RECEPIP;
    CaseLineEdit* EDIT_RECEPSESSAO;
    CaseLineEdit* EDIT_DTI_SESSAO;
    CaseLineEdit* EDIT_HRI_SESSAO;
    QPushButton* BTN_ATENDER;
    QPushButton* BTN_PROXIMO;
    QLabel* Label1;  // "Atendente"
    QLabel* Label4;  // "Conversa"
    QLabel* Label2;  // "Mensagem para enviar"
    QLabel* Label3;  // "Selecione o visitante"
    QLabel* LABEL_EMAIL;
    QLabel* LABEL_IP;
    QLabel* LABEL_SESSAO;
    QLabel* LABEL_DTI;
    QLabel* LABEL_HRI;

    // Menu items.
    QAction* RegistrodoUtilizador1;
    QAction* Conectar1;
    QAction* FecharoTellumoincondicionalmenteAbandonaroprograma1;
    QAction* IniciarPausadoTellumo1;
    QAction* TerminarPausadoTellumo1;
    QAction* EncerrarIncondicionalmenteTodasasSesses1;
    QAction* FecharoTellumo1;
    QAction* MinimizareTellumoContinuaConectado1;
    QAction* ExibirHistricodasConversasdoInternauta1;
    QAction* EncerraroAtendimento1;
    QAction* EnviarMensagem1;
    QAction* AtenderInternauta1;
    QAction* Documentao1;
    QAction* SobreoQuindle1;

    // XML documents: sign-in reply, guest record, session state.
    XmlDocument XMLDocument1;
    XmlDocument XMLDOC;
    XmlDocument XMLDOC2;

    // Window references, set by attachWindows.
    TFZADEDU_REG* FZADEDU_REG = nullptr;
    TFSOBRE* FSOBRE = nullptr;
    TFCHAMA* FCHAMA = nullptr;
    TFHISTORICO* FHISTORICO = nullptr;

signals:
    // FormClose let the window close: the program ends.
    void programEnd();

protected:
    // FormClose: decides whether a close request ends the program, hides the window or is
    // refused.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class CloseOutcome { Free, None, Hide };

    void buildLayout();
    QWidget* buildConversationPane(QWidget* parent);
    QWidget* buildVisitorPane(QWidget* parent);
    void connectControls();
    void buildMenu();
    QLabel* addLabel(const QString& name, const QString& caption, QWidget* strip, int left, int top,
                     bool bold = false);
    CaseLineEdit* addField(const QString& name, CaseLineEdit::Case letterCase, QWidget* strip,
                           int left, int top, int width);
    QPushButton* addButton(const QString& name, const QString& caption, QWidget* strip, int left,
                           int top, int width);
    QAction* addItem(QMenu* menu, const QString& name, const QString& caption,
                     void (TFZADEDU::*handler)());
    std::array<CaseLineEdit*, 6> guestFields() const;

    // Runs a handler of a control, menu item or timer; an error that escapes it is shown in the
    // standard error box and ends only that handler.
    void runHandler(void (TFZADEDU::*handler)());
    bool enterPressedInMessage();
    bool lineFeedInMessage();

    // Start-up steps.
    void resetConsoleState();
    void prepareRingFile();
    bool readProfile();
    void signIn();
    void checkSoundDevice();
    void showSignInRecord();

    // Sizes the frame, not only the client area, 600 x 400 once the window system tells the
    // frame, and centres it again.
    void fitOuterSize();
    void centreOnDesktop();
    void showEvent(QShowEvent* event) override;

    CloseOutcome closeOutcome();
    void endProgram();
    bool conversationOpen() const;
    void hideToNotificationArea();
    void showModeless(QWidget* window);

    ConsoleServices m_services;
    ConsoleState m_state;
    bool m_paused = false;
    bool m_ended = false;
    bool m_outerSizeFitted = false;
    bool m_closing = false;       // a close of the current session is waiting for its reply
    bool m_cycleRunning = false;  // a polling cycle runs (and may be waiting for a page)
    std::vector<std::function<void()>> m_notices;  // boxes waiting for the cycle's end
    // The one order in which the operator's actions leave, shared by both page views.
    ActionLine* m_actionLine;
    // Counts entries into and returns from the serving state: a failed action knows whether
    // the conversation it was made in is still the one on screen.
    quint64 m_conversation = 0;

    // Failed deliveries of the operator's actions and other notices (delivery.cpp).
    WebView::DeliveryFailed tellIfUndelivered(const QString& action,
                                              const QString& typed = QString());
    WebView::DeliveryFailed tellIfAnswerUndelivered();
    QString returnUndeliveredText(const QString& typed, quint64 conversation,
                                  const QString& visitor);
    void tellAfterCycle(std::function<void()> notice);
    void showNotices();
    void beginCycle();
    void endCycle();

    // Stages of the polling cycle (polling.cpp).
    void runCycleStages();
    void pollConversation();
    void pollVisitorList();
    void pollWaitingVisitor();
    void announceVisitor();
    void ringForVisitor();
    void reportRingFailure();
    void turnAwayVisitor();
    void pollSessionState();
};
