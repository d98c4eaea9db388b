/*
 * A hook built into the program for end-to-end tests. At application start it creates an
 * AutomationHook that reads commands, one per line, from standard input. Each command gets one
 * reply line on standard output: "e2e> " followed by compact JSON. Widgets, menu actions and web
 * views are named by object name, optionally prefixed with a window name and a slash. The state
 * command reports five windows, eight buttons, the field texts and any modal box. Each line runs
 * from the event loop, so a modal box opened by one command does not stop reading, and the answer
 * command can then click it.
 */
#include "AutomationHook.h"

#include <unistd.h>

#include <cstdio>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// Names that state reports on. A window or widget that is not found is reported as not visible,
// not enabled, an empty text or a zero ID, rather than as an error.
const char* const WindowNames[] = {"FZADEDU", "FZADEDU_REG", "FSOBRE", "FCHAMA", "FHISTORICO"};
const char* const ButtonNames[] = {"BTN_ATENDER", "BTN_ENCERRAR", "BTN_ENVIAR",  "BTN_ESPERA",
                                   "BTN_PAUSE",   "BTN_PLAY",     "BTN_PROXIMO", "BTN_HISTORICO"};
const char* const FieldNames[] = {"HOST_NOME",      "EDIT_RECEPNOME",   "EDIT_RECEPEMAIL",
                                  "EDIT_RECEPIP",   "EDIT_RECEPSESSAO", "EDIT_DTI_SESSAO",
                                  "EDIT_HRI_SESSAO"};

QWidget* windowNamed(const QString& name) {
    // Returns the first top-level widget with that object name, or null when there is none.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name) {
            return window;
        }
    }
    return nullptr;
}

// "WINDOW/child" names a child of that window; a bare name is looked up in the main window.
template <typename T>
T* find(const QString& path) {
    // For "FHISTORICO/x" the child x is searched under the window FHISTORICO; for "x" it is
    // searched under FZADEDU. A missing window or child gives null.
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    QWidget* window = windowNamed(slash < 0 ? QStringLiteral("FZADEDU") : path.left(slash));
    if (!window) {
        return nullptr;
    }
    return window->findChild<T*>(slash < 0 ? path : path.mid(slash + 1));
}

QString textOf(const QWidget* widget) {
    // Reads text only from line edits, labels and plain text edits. A null widget or any other
    // kind gives an empty string, because qobject_cast of null is null.
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return plain->toPlainText();
    }
    return {};
}

void sendKey(QWidget* target, int key, const QString& text) {
    // Press and release are delivered at once with sendEvent and no modifiers.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

void startHook() {
    // The hook is parented to the application object, so it lives as long as the application does.
    new AutomationHook(QCoreApplication::instance());
}

}  // namespace

// Registers startHook to run when the QCoreApplication is constructed, so the hook exists before
// the program's own code runs.
Q_COREAPP_STARTUP_FUNCTION(startHook)

AutomationHook::AutomationHook(QObject* parent)
    : QObject(parent), m_input(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this)) {
    connect(m_input, &QSocketNotifier::activated, this, &AutomationHook::readCommands);
}

void AutomationHook::readCommands() {
    char buffer[4096];
    // One read of up to 4096 bytes per activation. A line may arrive split over several reads, so
    // bytes are kept in m_pending until a newline comes.
    const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        // At end of input or on a read error the notifier is switched off, so a closed input does
        // not keep firing it.
        m_input->setEnabled(false);
        return;
    }
    m_pending.append(buffer, count);
    qsizetype end;
    // Each complete line is taken out together with its newline, and a partial tail is kept. For
    // example, "state\ncli" runs state and keeps "cli".
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
        // A command may open a modal box or wait for a page; it runs from the event loop, so
        // the commands after it are still read meanwhile.
        QTimer::singleShot(0, this, [this, line] { run(line); });
    }
}

void AutomationHook::run(const QString& line) {
    // Split on single spaces: the command, then the name, then everything from the third word on.
    // For example, "type EDIT_RECEPNOME Maria Silva" gives the rest "Maria Silva".
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString name = line.section(QLatin1Char(' '), 1, 1);
    const QString rest = line.section(QLatin1Char(' '), 2);
    if (command == QLatin1String("state")) {
        reply(state());
    } else if (command == QLatin1String("trigger")) {
        trigger(name);
    } else if (command == QLatin1String("click")) {
        click(name);
    } else if (command == QLatin1String("type")) {
        typeText(name, rest);
    } else if (command == QLatin1String("key")) {
        pressKey(name, rest);
    } else if (command == QLatin1String("page")) {
        pageText(name);
    } else if (command == QLatin1String("answer")) {
        // answer takes everything after the command word, so a button text containing spaces still
        // matches.
        answerBox(line.section(QLatin1Char(' '), 1));
    } else {
        fail(QStringLiteral("unknown command: ") + line);
    }
}

void AutomationHook::reply(const QJsonObject& answer) {
    // Compact JSON holds no line breaks, so each reply is exactly one line. The flush makes it
    // visible to the reader at once.
    const QByteArray text = "e2e> " + QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fflush(stdout);
}

void AutomationHook::fail(const QString& why) {
    // Errors are a JSON object with one error field, sent as a normal reply line.
    reply({{QStringLiteral("error"), why}});
}

QJsonObject AutomationHook::state() const {
    QJsonObject windows;
    for (const char* name : WindowNames) {
        const QWidget* window = windowNamed(QLatin1String(name));
        QJsonObject shown;
        // A missing window gives false for both flags, a zero frame and an ID of 0.
        shown[QStringLiteral("visible")] = window && window->isVisible();
        shown[QStringLiteral("minimized")] = window && window->isMinimized();
        const QRect frame = window ? window->frameGeometry() : QRect();
        shown[QStringLiteral("frame")] =
            QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()};
        // The window system's own ID (an X window), so that a test can ask the window system
        // where the window is rather than the program.
        shown[QStringLiteral("id")] =
            window ? static_cast<qint64>(window->internalWinId()) : qint64(0);
        windows[QLatin1String(name)] = shown;
    }
    QJsonObject buttons;
    for (const char* name : ButtonNames) {
        // Bare names, so the buttons are looked up in the main window.
        const auto* button = find<QAbstractButton>(QLatin1String(name));
        buttons[QLatin1String(name)] = button && button->isEnabled();
    }
    QJsonObject fields;
    for (const char* name : FieldNames) {
        fields[QLatin1String(name)] = textOf(find<QWidget>(QLatin1String(name)));
    }
    QJsonObject answer;
    answer[QStringLiteral("windows")] = windows;
    answer[QStringLiteral("buttons")] = buttons;
    answer[QStringLiteral("fields")] = fields;
    answer[QStringLiteral("LABEL_RECEP")] = textOf(find<QWidget>(QStringLiteral("LABEL_RECEP")));
    answer[QStringLiteral("MENSAGEM")] = textOf(find<QWidget>(QStringLiteral("MENSAGEM")));
    // A modal widget of any kind gives its object name; text and title are added only for a
    // QMessageBox. Otherwise all three are null.
    const QWidget* modal = QApplication::activeModalWidget();
    const auto* box = qobject_cast<const QMessageBox*>(modal);
    answer[QStringLiteral("box")] = box ? QJsonValue(box->text()) : QJsonValue();
    answer[QStringLiteral("modal")] = modal ? QJsonValue(modal->objectName()) : QJsonValue();
    answer[QStringLiteral("boxTitle")] = box ? QJsonValue(box->windowTitle()) : QJsonValue();
    return answer;
}

void AutomationHook::trigger(const QString& name) {
    auto* action = find<QAction>(name);
    if (!action) {
        fail(QStringLiteral("no menu item ") + name);
        return;
    }
    // Answer first: the item may open a modal box that the next command answers.
    reply({{QStringLiteral("ok"), true}});
    action->trigger();
}

void AutomationHook::click(const QString& name) {
    auto* button = find<QAbstractButton>(name);
    if (!button) {
        fail(QStringLiteral("no button ") + name);
        return;
    }
    // The reply tells whether the button was enabled. QAbstractButton::click does nothing on a
    // disabled button.
    reply({{QStringLiteral("ok"), button->isEnabled()}});
    button->click();
}

void AutomationHook::typeText(const QString& name, const QString& text) {
    auto* widget = find<QWidget>(name);
    if (!widget) {
        fail(QStringLiteral("no widget ") + name);
        return;
    }
    for (const QChar c : text) {
        // Letters and digits are sent with the upper-case key code, which is how Qt names letter
        // keys, and other characters with key code 0 and only their text. The reply comes after
        // every key has been sent.
        sendKey(widget, c.isLetterOrNumber() ? QChar::toUpper(c.unicode()) : 0, QString(c));
    }
    reply({{QStringLiteral("ok"), true}});
}

void AutomationHook::pressKey(const QString& name, const QString& key) {
    auto* widget = find<QWidget>(name);
    // An empty sequence means the key name could not be parsed.
    const QKeySequence sequence(key);
    if (!widget || sequence.isEmpty()) {
        fail(QStringLiteral("no widget or key: ") + name + QLatin1Char(' ') + key);
        return;
    }
    // The reply goes out before the key, as in trigger, since the key may open a modal box.
    reply({{QStringLiteral("ok"), true}});
    // Only the first key of the sequence is sent, and its modifiers are dropped.
    const int code = sequence[0].key();
    // Return also carries a carriage return as its text, as a real key press would.
    sendKey(widget, code, code == Qt::Key_Return ? QStringLiteral("\r") : QString());
}

void AutomationHook::pageText(const QString& name) {
    auto* view = find<QWebEngineView>(name);
    if (!view) {
        fail(QStringLiteral("no web view ") + name);
        return;
    }
    // The page text is delivered asynchronously, so replies to later commands may come out before
    // this one.
    view->page()->toPlainText([this](const QString& text) {
        reply({{QStringLiteral("text"), text}});
    });
}

void AutomationHook::answerBox(const QString& buttonText) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
        fail(QStringLiteral("no message box"));
        return;
    }
    for (QAbstractButton* button : box->buttons()) {
        // Mnemonic ampersands are removed before comparing, so "Yes" matches a button labelled
        // "&Yes".
        if (button->text().remove(QLatin1Char('&')) == buttonText) {
            // The box text is sent before the click, since the click closes the box.
            reply({{QStringLiteral("box"), box->text()}});
            button->click();
            return;
        }
    }
    fail(QStringLiteral("no button ") + buttonText + QStringLiteral(" in: ") + box->text());
}
