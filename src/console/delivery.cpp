#include <utility>

#include <QPlainTextEdit>
#include <QTimer>

#include "CaseLineEdit.h"
#include "MessageBoxes.h"
#include "ProgramEnd.h"
#include "TFZADEDU.h"

namespace {

QString undeliveredText(const QString& action, const QString& reason) {
    return QStringLiteral("Não foi possível entregar ao serviço a ação \"%1\": %2")
        .arg(action, reason);
}

}  // namespace

// The page views deliver every action or report its failure; this is where a failure reaches
// the operator. A chat message or hold text goes back into the message box only while the
// conversation it was written in is on screen and the operator has not started another;
// otherwise the box shows it, to be copied, with the visitor it was for.
WebView::DeliveryFailed TFZADEDU::tellIfUndelivered(const QString& action, const QString& typed) {
    const quint64 conversation = m_conversation;
    const QString visitor =
        EDIT_RECEPNOME->text().isEmpty() ? EDIT_RECEPSESSAO->text() : EDIT_RECEPNOME->text();
    return [this, action, typed, conversation, visitor](const QString& reason) {
        QString text = undeliveredText(action, reason);
        if (!typed.isEmpty())
            text += returnUndeliveredText(typed, conversation, visitor);
        tellAfterCycle([this, text] { m_services.boxes.error(this, text); });
    };
}

QString TFZADEDU::returnUndeliveredText(const QString& typed, quint64 conversation,
                                        const QString& visitor) {
    // A close on its way ends the conversation on screen: an Enter after it would send the
    // text to whoever is served next.
    if (conversation != m_conversation || m_closing)
        return QStringLiteral(
                   "\nA conversa com %1 não está mais na tela; o texto não entregue "
                   "foi este:\n%2")
            .arg(visitor, typed);
    if (!MENSAGEM->toPlainText().isEmpty())
        return QStringLiteral("\nO texto não entregue foi este:\n") + typed;
    MENSAGEM->setPlainText(typed);
    MENSAGEM->moveCursor(QTextCursor::End);
    return QStringLiteral("\nO texto voltou para a caixa de mensagem.");
}

// Without the answer the visitor is not the operator's: every message would be refused. The
// console goes back to reception, and the next cycle offers the visitor, still waiting, again.
WebView::DeliveryFailed TFZADEDU::tellIfAnswerUndelivered() {
    const quint64 conversation = m_conversation;
    return [this, conversation](const QString& reason) {
        QString text = undeliveredText(QStringLiteral("Atender Internauta"), reason);
        if (conversation == m_conversation && !m_closing) {
            m_state.sessionsToClose = ConsoleValues::CurrentSession;
            ReturnToReception(true);
            text += QStringLiteral(
                "\nO console voltou à recepção; se o internauta ainda "
                "estiver esperando, ele será anunciado de novo.");
        }
        tellAfterCycle([this, text] { m_services.boxes.error(this, text); });
    };
}

// A modal box inside a polling cycle would hold the polling until the operator answers it, so
// boxes asked for during a cycle open once it has ended.
void TFZADEDU::tellAfterCycle(std::function<void()> notice) {
    m_notices.push_back(std::move(notice));
    if (!m_cycleRunning)
        QTimer::singleShot(0, this, &TFZADEDU::showNotices);
}

void TFZADEDU::showNotices() {
    // A cycle that began since the notice was posted shows it when it ends.
    if (m_cycleRunning || ProgramEnd::begun())
        return;
    const std::vector<std::function<void()>> notices = std::exchange(m_notices, {});
    for (const std::function<void()>& notice : notices)
        notice();
}

void TFZADEDU::beginCycle() {
    m_cycleRunning = true;
}

void TFZADEDU::endCycle() {
    m_cycleRunning = false;
    if (!m_notices.empty())
        QTimer::singleShot(0, this, &TFZADEDU::showNotices);
}
