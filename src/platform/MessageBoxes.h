#pragma once

#include <QString>

class QWidget;

// The modal boxes and the beep the windows use to talk to the operator. Production shows
// QMessageBox; tests answer the boxes and read their texts. Every box shows its text as plain
// text, exactly as given: it often holds what a visitor typed or a file path.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // "Information" box with one OK button.
    virtual void information(QWidget* parent, const QString& text) = 0;
    // "Error" box with one OK button.
    virtual void error(QWidget* parent, const QString& text) = 0;
    // "Confirm" box with "&Yes" (default) and "&No"; Esc answers No. True only for Yes.
    virtual bool confirm(QWidget* parent, const QString& text) = 0;
    // Plain box with one OK button, captioned with the application title.
    virtual void plain(QWidget* parent, const QString& text) = 0;
    // The application's own box for an error that no step handles: the error's text under the
    // application title, with the error icon and one OK button.
    virtual void applicationError(QWidget* parent, const QString& text) = 0;
    // The desktop's default beep.
    virtual void beep() = 0;
};

class QtMessageBoxes : public MessageBoxes {
public:
    void information(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    bool confirm(QWidget* parent, const QString& text) override;
    void plain(QWidget* parent, const QString& text) override;
    void applicationError(QWidget* parent, const QString& text) override;
    void beep() override;
};
