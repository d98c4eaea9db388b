#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "MessageBoxes.h"

// Message boxes answered by the test. Every box and beep is logged in the order shown, e.g.
// "beep", "error: Voce está falando com: …"; confirmations take the next scripted answer
// (No when none is left).
class ScriptedMessageBoxes : public MessageBoxes {
public:
    void information(QWidget*, const QString& text) override { log << "information: " + text; }
    void error(QWidget*, const QString& text) override { log << "error: " + text; }
    bool confirm(QWidget*, const QString& text) override {
        log << "confirm: " + text;
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    void plain(QWidget*, const QString& text) override { log << "plain: " + text; }
    void applicationError(QWidget*, const QString& text) override {
        log << "application error: " + text;
    }
    void beep() override { log << QStringLiteral("beep"); }

    QStringList log;
    QList<bool> answers;  // true = Yes
};
