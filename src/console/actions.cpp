#include <QPlainTextEdit>
#include <QPushButton>

#include "CaseLineEdit.h"
#include "MessageBoxes.h"
#include "PageView.h"
#include "Requests.h"
#include "TFCHAMA.h"
#include "TFZADEDU.h"

namespace {

const QChar CarriageReturn(13);

// After a send or a hold the operator goes on typing the next message.
void clearForNextMessage(QPlainTextEdit* box) {
    box->clear();
    box->setFocus();
}

}  // namespace

void TFZADEDU::BTN_ATENDERClick() {
    if (EDIT_RECEPSESSAO->text().isEmpty())
        return;
    const QString answer =
        Requests::Answer(m_state.serviceBaseUrl, m_state.operatorId, EDIT_RECEPSESSAO->text(),
                         m_state.welcomeMessage, HOST_NOME->text(), m_state.workstationCode);
    // The conversation begins with the answer: its failure returns the console to reception.
    EnterServingState();
    TALKBROWSER->Deliver(answer, tellIfAnswerUndelivered());
    if (FCHAMA && FCHAMA->isVisible())
        FCHAMA->hide();
}

void TFZADEDU::AtenderInternauta1Click() {
    BTN_ATENDERClick();
}

void TFZADEDU::BTN_ENVIARClick() {
    if (EDIT_RECEPSESSAO->text().isEmpty()) {
        m_services.boxes.information(
            this, QStringLiteral("A sessão foi encerrada. A mensagem não poderá ser entregue."));
        return;
    }
    // The chat message goes through the visitor list view; the conversation view shows it
    // with the next refresh.
    const QString text = MENSAGEM->toPlainText();
    GUESTBROWSER->Deliver(Requests::ChatMessage(m_state.serviceBaseUrl, m_state.operatorId,
                                                EDIT_RECEPSESSAO->text(), text, HOST_NOME->text()),
                          tellIfUndelivered(QStringLiteral("Enviar Mensagem"), text));
    clearForNextMessage(MENSAGEM);
}

void TFZADEDU::EnviarMensagem1Click() {
    BTN_ENVIARClick();
}

void TFZADEDU::MENSAGEMKeyPress(QChar& key) {
    if (key != CarriageReturn)
        return;
    if (BTN_ENVIAR->isEnabled()) {
        BTN_ENVIAR->setFocus();
        BTN_ENVIAR->click();
    } else {
        // No conversation to send to: the operator hears why nothing happened.
        m_services.boxes.beep();
    }
    // Enter sends; it never puts a line break into the message.
    key = QChar();
}

void TFZADEDU::BTN_ESPERAClick() {
    if (EDIT_RECEPSESSAO->text().isEmpty()) {
        m_services.boxes.information(
            this, QStringLiteral("Sessão encerrada. Mensagem não poderá ser entregue."));
        return;
    }
    const QString text = MENSAGEM->toPlainText();
    TALKBROWSER->Deliver(Requests::Hold(m_state.serviceBaseUrl, m_state.operatorId,
                                        EDIT_RECEPSESSAO->text(), text, HOST_NOME->text()),
                         tellIfUndelivered(QStringLiteral("Em Espera"), text));
    clearForNextMessage(MENSAGEM);
}
