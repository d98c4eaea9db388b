/*
 * Shows the operator's modal boxes through QMessageBox. Each box is built on the stack, switched
 * to plain selectable text and run with exec(), so the call returns only after the operator closes
 * it; the one-button boxes share showBox and differ only in icon and caption.
 */
#include "MessageBoxes.h"

#include "ApplicationTitle.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Left to guess, QMessageBox renders a text that looks like markup and drops its line breaks;
// a visitor's name like "<b>x</b>" must show as typed. Selectable, so the operator can copy it.
void showAsPlainText(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    showAsPlainText(box);
    // Enter and Esc both close the box through its single OK button.
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

}  // namespace

void QtMessageBoxes::information(QWidget* parent, const QString& text) {
    // Information and Error carry fixed English captions; plain and applicationError take
    // ApplicationTitle.
    showBox(parent, QMessageBox::Information, QStringLiteral("Information"), text);
}

void QtMessageBoxes::error(QWidget* parent, const QString& text) {
    showBox(parent, QMessageBox::Critical, QStringLiteral("Error"), text);
}

bool QtMessageBoxes::confirm(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::NoButton,
                    parent);
    showAsPlainText(box);
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    // Any way of closing other than Yes, Esc among them, answers false.
    return box.clickedButton() == yes;
}

void QtMessageBoxes::plain(QWidget* parent, const QString& text) {
    showBox(parent, QMessageBox::NoIcon, ApplicationTitle, text);
}

void QtMessageBoxes::applicationError(QWidget* parent, const QString& text) {
    showBox(parent, QMessageBox::Critical, ApplicationTitle, text);
}

void QtMessageBoxes::beep() {
    QApplication::beep();
}
