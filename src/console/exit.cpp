#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include "CaseLineEdit.h"
#include "MessageBoxes.h"
#include "ProgramEnd.h"
#include "TFZADEDU.h"

namespace {

const QString UnconditionalExitQuestion =
    QStringList{QStringLiteral("Voce está prestes a Fechar o Tellumo incondicionalmente."),
                QString(),
                QStringLiteral("Se você estiver conectado a um usuário, a conexão será"),
                QStringLiteral("fechada."),
                QString(),
                QStringLiteral("Confirmar fechamento incondicional do Tellumo?")}
        .join(QLatin1Char('\n'));

const QString ExitQuestion =
    QStringList{QStringLiteral("Se voce fechar o Tellumo não será mais possível"),
                QStringLiteral("receber ou enviar mensagens até que o Tellumo"),
                QStringLiteral("seja novamente acionado."),
                QString(),
                QStringLiteral("Para apenas minizar o Tellumo, selecione: Opções"),
                QStringLiteral("e em seguida, Minizar o Tellumo (Continuar Conectado)"),
                QString(),
                QStringLiteral("Deseja realmente fechar o Tellumo?")}
        .join(QLatin1Char('\n'));

}  // namespace

void TFZADEDU::IniciarPausadoTellumo1Click() {
    m_paused = true;
    Timer1->stop();
    BTN_PAUSE->setEnabled(false);
    BTN_PLAY->setEnabled(true);
}

void TFZADEDU::TerminarPausadoTellumo1Click() {
    m_paused = false;
    // A running timer keeps its schedule; a stopped one waits a full interval. A cycle still
    // running starts it when it ends.
    if (!Timer1->isActive() && !m_cycleRunning) {
        Timer1->start();
    }
    BTN_PAUSE->setEnabled(true);
    BTN_PLAY->setEnabled(false);
}

void TFZADEDU::BTN_PAUSEClick() {
    IniciarPausadoTellumo1Click();
}

void TFZADEDU::BTN_PLAYClick() {
    TerminarPausadoTellumo1Click();
}

void TFZADEDU::RestartTimer1() {
    // A cycle still waiting for a page starts the timer itself when it ends: a cycle never
    // begins inside another.
    if (!m_paused && !m_ended && !m_cycleRunning) {
        Timer1->start();
    }
}

void TFZADEDU::FecharoTellumo1Click() {
    m_state.exitRequested = true;
    close();
}

void TFZADEDU::FecharoTellumoincondicionalmenteAbandonaroprograma1Click() {
    if (!m_services.boxes.confirm(this, UnconditionalExitQuestion)) {
        return;
    }
    m_state.forcedExit = true;
    close();
}

void TFZADEDU::WMQueryEndSession() {
    // The desktop session ends: leave at once through the ordinary end, asking nothing and
    // sending nothing more, whatever box, dialog or wait is open.
    ProgramEnd::begin();
    Timer1->stop();
    m_state.forcedExit = true;
    close();
    // A close asked for while a close is already being decided (its box is open) does
    // nothing: end here instead.
    if (!m_ended)
        endProgram();
}

void TFZADEDU::endProgram() {
    hide();
    m_ended = true;
    emit programEnd();
}

bool TFZADEDU::conversationOpen() const {
    return BTN_ENCERRAR->isEnabled() && !BTN_ATENDER->isEnabled();
}

TFZADEDU::CloseOutcome TFZADEDU::closeOutcome() {
    if (m_state.forcedExit) {
        return CloseOutcome::Free;
    }
    if (conversationOpen()) {
        m_services.boxes.beep();
        m_services.boxes.error(
            this,
            QStringLiteral("Voce está falando com: ") + EDIT_RECEPNOME->text() +
                QStringLiteral("\nÉ necessário encerrar a conversação para fechar o Tellumo."));
        m_state.exitRequested = false;
        return CloseOutcome::None;
    }
    if (m_state.exitRequested) {
        m_services.boxes.beep();
        if (m_services.boxes.confirm(this, ExitQuestion)) {
            return CloseOutcome::Free;
        }
        m_state.exitRequested = false;
        return CloseOutcome::None;
    }
    return CloseOutcome::Hide;
}
