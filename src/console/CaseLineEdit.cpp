#include "CaseLineEdit.h"

CaseLineEdit::CaseLineEdit(Case letterCase, QWidget* parent)
    : QLineEdit(parent), m_case(letterCase) {
    connect(this, &QLineEdit::textChanged, this, &CaseLineEdit::convert);
}

void CaseLineEdit::convert(const QString& text) {
    const QString converted = m_case == Case::Upper ? text.toUpper() : text.toLower();
    if (converted == text) {
        return;
    }
    // Re-entered once through textChanged, then equal; the cursor stays where it was.
    const int cursor = cursorPosition();
    setText(converted);
    setCursorPosition(qMin(cursor, converted.size()));
}
