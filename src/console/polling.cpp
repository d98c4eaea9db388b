#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "CaseLineEdit.h"
#include "MessageBoxes.h"
#include "PageView.h"
#include "ProgramEnd.h"
#include "Replies.h"
#include "Requests.h"
#include "Sound.h"
#include "TFCHAMA.h"
#include "TFZADEDU.h"

namespace {

// Announcements of one waiting visitor before the visitor is turned away.
constexpr int MaxAnnouncements = 5;

}  // namespace

void TFZADEDU::Timer1Timer() {
    // The first start-up's sign-in wait processes events before the other windows exist.
    // A cycle waiting for its turn-away's page lets events run, a tick among them.
    if (!windowsAttached() || ProgramEnd::begun() || m_cycleRunning)
        return;

    Timer1->stop();
    beginCycle();
    try {
        runCycleStages();
    } catch (...) {
        endCycle();
        throw;
    }
    endCycle();
    // Started again only now, so the next cycle begins a full period after this one ended.
    RestartTimer1();
}

void TFZADEDU::runCycleStages() {
    // Stage 1 may clear the flag; stages 3 and 4 go by what it was when the cycle began.
    const bool stagesAllowed = !m_state.refreshSkip;

    pollConversation();
    pollVisitorList();
    if (stagesAllowed && ConsoleMode() == ConsoleValues::ReceptionMode)
        pollWaitingVisitor();
    // Read the mode again: a turn-away above, or a click during its wait, may have changed it.
    if (stagesAllowed && ConsoleMode() == ConsoleValues::ServingMode &&
        !EDIT_RECEPSESSAO->text().isEmpty())
        pollSessionState();
}

void TFZADEDU::pollConversation() {
    if (m_state.connectionState != ConsoleValues::Connected)
        return;
    if (!m_state.refreshSkip)
        TALKBROWSER->Navigate(Requests::ConversationRefresh(
            m_state.serviceBaseUrl, m_state.operatorId, EDIT_RECEPSESSAO->text()));
    m_state.refreshSkip = false;
}

void TFZADEDU::pollVisitorList() {
    GUESTBROWSER->Navigate(Requests::VisitorList(m_state.serviceBaseUrl, m_state.operatorId,
                                                 m_state.operatorPassword));
}

void TFZADEDU::pollWaitingVisitor() {
    const std::optional<GuestRecord> record = Replies::FetchGuestRecord(
        XMLDOC, XMLDOC,
        Requests::WaitingVisitorRecord(m_state.serviceBaseUrl, m_state.operatorId,
                                       m_state.operatorPassword));
    if (record)
        GuestRecordDisplay(*record);

    // Whoever the fields show now is waiting, whether this cycle or an earlier one wrote them.
    if (EDIT_RECEPNOME->text().isEmpty())
        return;
    BTN_ATENDER->setEnabled(true);
    if (m_state.ringCounter <= MaxAnnouncements)
        announceVisitor();
    // Without a session there is nothing to turn away: the visitor is no longer announced.
    if (m_state.ringCounter > MaxAnnouncements && !EDIT_RECEPSESSAO->text().isEmpty())
        turnAwayVisitor();
}

void TFZADEDU::announceVisitor() {
    FCHAMA->Show();
    QApplication::alert(this);
    if (m_state.soundDevice)
        ringForVisitor();
    ++m_state.ringCounter;
}

void TFZADEDU::ringForVisitor() {
    // A ring that cannot be played must not stop the polling: the visitor is still announced
    // by the alert, and the next announcement tries again.
    if (!m_services.sound.ring())
        reportRingFailure();
}

void TFZADEDU::reportRingFailure() {
    if (m_state.ringFailureReported)
        return;
    m_state.ringFailureReported = true;
    const QString fileName = m_services.sound.fileName();
    tellAfterCycle([this, fileName] {
        m_services.boxes.applicationError(
            this, QStringLiteral("Não foi possível tocar a campainha de chamada: %1")
                      .arg(fileName.isEmpty()
                               ? QStringLiteral("telefone.wav não está na pasta do programa.")
                               : fileName));
    });
}

void TFZADEDU::turnAwayVisitor() {
    TALKBROWSER->Deliver(
        Requests::TurnAway(m_state.serviceBaseUrl, m_state.operatorId, EDIT_RECEPSESSAO->text(),
                           m_state.workstationCode, HOST_NOME->text()),
        tellIfUndelivered(QStringLiteral("Dispensar o internauta que esperava")));
    ReadyWait(*TALKBROWSER);
    m_state.refreshSkip = true;
    m_state.sessionsToClose = ConsoleValues::CurrentSession;
    ReturnToReception(true);
}

void TFZADEDU::pollSessionState() {
    const std::optional<QString> state = Replies::FetchSessionState(
        XMLDOC2, Requests::SessionState(m_state.serviceBaseUrl, EDIT_RECEPSESSAO->text()));
    if (!state || !Replies::SessionEnded(*state))
        return;
    m_state.sessionsToClose = ConsoleValues::CurrentSession;
    // The visitor or the service ended the session: the hold button keeps its state.
    ReturnToReception(false);
}
