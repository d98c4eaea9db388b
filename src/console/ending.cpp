#include <QPushButton>

#include "CaseLineEdit.h"
#include "FlagGuard.h"
#include "MessageBoxes.h"
#include "PageView.h"
#include "Requests.h"
#include "TFZADEDU.h"

void TFZADEDU::BTN_ENCERRARClick() {
    // The wait below processes events, so the buttons still work: a second close of the same
    // session while the first waits for its reply would only repeat the request.
    if (m_closing)
        return;
    {
        FlagGuard closing(m_closing);
        TALKBROWSER->Deliver(
            Requests::CloseCurrent(m_state.serviceBaseUrl, m_state.operatorId,
                                   EDIT_RECEPSESSAO->text(), m_state.closingMessage,
                                   HOST_NOME->text(), m_state.workstationCode,
                                   m_state.sessionsToClose),
            tellIfUndelivered(QStringLiteral("Encerrar o Atendimento")));
        ReadyWait(*TALKBROWSER);
    }
    // The reply is not read: the console is back in reception whatever the service answered.
    m_state.refreshSkip = true;
    m_state.sessionsToClose = ConsoleValues::CurrentSession;
    ReturnToReception(true);
}

void TFZADEDU::EncerraroAtendimento1Click() {
    BTN_ENCERRARClick();
}

void TFZADEDU::EncerrarIncondicionalmenteTodasasSesses1Click() {
    if (!m_services.boxes.confirm(
            this,
            QStringLiteral("Confirma encerrar, incondicionalmente, todas as sessões abertas?")))
        return;
    GUESTBROWSER->Deliver(
        Requests::CloseAll(m_state.serviceBaseUrl, m_state.operatorId),
        tellIfUndelivered(QStringLiteral("Encerrar Incondicionalmente Todas as Sessões")));
}
