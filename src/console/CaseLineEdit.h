#pragma once

#include <QLineEdit>

// An edit field that converts every text put into it, typed or set by the program, to upper
// or lower case, and so gives it back converted.
class CaseLineEdit : public QLineEdit {
    Q_OBJECT

public:
    enum class Case { Upper, Lower };

    explicit CaseLineEdit(Case letterCase, QWidget* parent = nullptr);

private:
    void convert(const QString& text);

    Case m_case;
};
