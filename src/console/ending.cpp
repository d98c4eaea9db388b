#include <QPushButton>

#include "CaseLineEdit.h"
#include "MessageBoxes.h"
#include "PageView.h"
#include "Requests.h"
#include "TFZADEDU.h"

namespace {

// Clears a flag when the scope ends, also when a step on the way throws.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& m_flag;
};

}  // namespace

void TFZADEDU::BTN_ENCERRARClick() {
    // The wait below processes events, so the buttons still work: a second close of the same
    // session while the first waits for its reply would only repeat the request.
    if (m_closing)
        return;
    {
        FlagGuard closing(m_closing);
        TALKBROWSER->Navigate(Requests::CloseCurrent(
            m_state.serviceBaseUrl, m_state.operatorId, EDIT_RECEPSESSAO->text(),
            m_state.closingMessage, HOST_NOME->text(), m_state.workstationCode,
            m_state.sessionsToClose));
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
    GUESTBROWSER->Navigate(Requests::CloseAll(m_state.serviceBaseUrl, m_state.operatorId));
}
