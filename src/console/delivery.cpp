#include <utility>

#include <QPlainTextEdit>
#include <QTimer>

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
// the operator. A chat message or hold text goes back into the message box unless the
// operator has started another; then the box shows it, to be copied.
WebView::DeliveryFailed TFZADEDU::tellIfUndelivered(const QString& action, const QString& typed) {
    return [this, action, typed](const QString& reason) {
        QString text = undeliveredText(action, reason);
        if (!typed.isEmpty()) {
            if (MENSAGEM->toPlainText().isEmpty()) {
                MENSAGEM->setPlainText(typed);
                MENSAGEM->moveCursor(QTextCursor::End);
                text += QStringLiteral("\nO texto voltou para a caixa de mensagem.");
            } else {
                text += QStringLiteral("\nO texto não entregue foi este:\n") + typed;
            }
        }
        tellAfterCycle([this, text] { m_services.boxes.error(this, text); });
    };
}

// A modal box inside a polling cycle would hold the polling until the operator answers it, so
// boxes asked for during a cycle open once it has ended.
void TFZADEDU::tellAfterCycle(std::function<void()> notice) {
    m_notices.push_back(std::move(notice));
    if (m_cycleDepth == 0)
        QTimer::singleShot(0, this, &TFZADEDU::showNotices);
}

void TFZADEDU::showNotices() {
    // A cycle that began since the notice was posted shows it when it ends.
    if (m_cycleDepth > 0 || ProgramEnd::begun())
        return;
    const std::vector<std::function<void()>> notices = std::exchange(m_notices, {});
    for (const std::function<void()>& notice : notices)
        notice();
}

void TFZADEDU::beginCycle() {
    ++m_cycleDepth;
}

void TFZADEDU::endCycle() {
    --m_cycleDepth;
    if (m_cycleDepth == 0 && !m_notices.empty())
        QTimer::singleShot(0, this, &TFZADEDU::showNotices);
}
