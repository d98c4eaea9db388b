#pragma once

#include <functional>
#include <utility>

#include <QList>
#include <QString>
#include <QStringList>

#include "MessageBoxes.h"

// Message boxes answered by the test. Every box and beep is logged in the order shown, e.g.
// "beep", "error: Voce está falando com: …"; confirmations take the next scripted answer
// (No when none is left). A real box is modal and lets events run until it is answered: a
// test plays that part with whileOpen, run inside the next box shown.
class ScriptedMessageBoxes : public MessageBoxes {
public:
    void information(QWidget*, const QString& text) override { show("information: " + text); }
    void error(QWidget*, const QString& text) override { show("error: " + text); }
    bool confirm(QWidget*, const QString& text) override {
        show("confirm: " + text);
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    void plain(QWidget*, const QString& text) override { show("plain: " + text); }
    void applicationError(QWidget*, const QString& text) override {
        show("application error: " + text);
    }
    void beep() override { log << QStringLiteral("beep"); }

    QStringList log;
    QList<bool> answers;  // true = Yes
    std::function<void()> whileOpen;

private:
    void show(const QString& entry) {
        log << entry;
        if (whileOpen)
            std::exchange(whileOpen, {})();
    }
};
