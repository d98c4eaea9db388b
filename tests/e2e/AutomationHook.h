#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QWidget;

// Lets an end-to-end test drive the test build of the client through its standard input, as an
// operator would: menu items are triggered, buttons clicked and keys typed into the very widgets
// of the program, so the program's own handlers run. Each command is one line; each answer is
// one line on standard output, "e2e> " followed by a JSON document.
//
//   state                     mode, guest fields, buttons, message box text and title, the
//                             name of the modal window on screen, windows (shown, minimised,
//                             frame geometry, native window ID)
//   trigger <action name>     triggers a menu item
//   click <button name>       clicks a button of any window
//   type <widget name> <text> types the text into the widget, one key press per character
//   key <widget name> <key>   presses one key ("Return", "Escape") in the widget
//   page <view name>          the plain text of a web view's page
//   answer <button text>      presses a button of the modal message box on screen
//
// Compiled into the test build only; the shipped client has no such input.
class AutomationHook : public QObject {
    Q_OBJECT

public:
    explicit AutomationHook(QObject* parent = nullptr);

private:
    void readCommands();
    void run(const QString& line);
    void reply(const QJsonObject& answer);
    void fail(const QString& why);

    QJsonObject state() const;
    void trigger(const QString& name);
    void click(const QString& name);
    void typeText(const QString& name, const QString& text);
    void pressKey(const QString& name, const QString& key);
    void pageText(const QString& name);
    void answerBox(const QString& buttonText);

    QSocketNotifier* m_input;
    QByteArray m_pending;
};
