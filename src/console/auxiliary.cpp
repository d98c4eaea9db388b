/*
 * Handles the menu items and buttons that open the console's side windows: the registration
 * dialog, the visitor's conversation history, the online documentation and the about window. A
 * handler whose window does not exist returns without doing anything. Around the registration
 * dialog and the about window, polling is stopped and then resumed through RestartTimer1, which
 * keeps the timer stopped while the console is paused, ended or mid-cycle.
 */
#include <QTimer>
#include <QUrl>

#include "CaseLineEdit.h"
#include "Desktop.h"
#include "MessageBoxes.h"
#include "PageView.h"
#include "Requests.h"
#include "TFHISTORICO.h"
#include "TFSOBRE.h"
#include "TFZADEDU.h"
#include "TFZADEDU_REG.h"

void TFZADEDU::RegistrodoUtilizador1Click() {
    if (!FZADEDU_REG) {
        return;
    }
    Timer1->stop();
    // exec blocks until the dialog closes, so polling stays stopped for as long as it is open.
    FZADEDU_REG->exec();
    RestartTimer1();
}

void TFZADEDU::Conectar1Click() {
    FormCreate();
}

void TFZADEDU::BTN_HISTORICOClick() {
    const QString email = EDIT_RECEPEMAIL->text();
    if (email.isEmpty()) {
        m_services.boxes.beep();
        m_services.boxes.information(
            this, QStringLiteral("É necessário um e-mail para realizar a pesquisa."));
        return;
    }
    if (!FHISTORICO) {
        return;
    }
    // The history is looked up by e-mail, which is why an empty e-mail is refused above instead of
    // being sent.
    FHISTORICO->WEBHISTORICO->Navigate(
        Requests::HistoryPage(m_state.serviceBaseUrl, m_state.operatorId, email));
    showModeless(FHISTORICO);
}

void TFZADEDU::ExibirHistricodasConversasdoInternauta1Click() {
    BTN_HISTORICOClick();
}

void TFZADEDU::Documentao1Click() {
    m_services.desktop.openUrl(QUrl(Requests::Documentation(m_state.serviceBaseUrl)));
}

void TFZADEDU::SobreoQuindle1Click() {
    if (!FSOBRE) {
        return;
    }
    Timer1->stop();
    // A window already open stays where the operator put it and only comes forward.
    if (!FSOBRE->isVisible())
        FSOBRE->CentreOn(*this);
    showModeless(FSOBRE);
    RestartTimer1();
}

void TFZADEDU::showModeless(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}
