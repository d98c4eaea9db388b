#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "MessageBoxes.h"

namespace {

// Markup a visitor could type as a name, and a line break: both must show as they are.
const QString Text = QStringLiteral(
    "Voce está falando com: <b>x</b> <img src=\"y\">\nÉ a <a "
    "href=\"z\">segunda</a> linha.");

// What the test saw of the real box, read while it was open.
struct SeenBox {
    bool opened = false;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QString labelText;
    Qt::TextFormat labelFormat = Qt::AutoText;
    Qt::TextInteractionFlags labelFlags;
    QString answeredBy;
};

QString defaultButtonOf(const QMessageBox& box) {
    for (QAbstractButton* button : box.buttons()) {
        const auto* push = qobject_cast<QPushButton*>(button);
        if (push && push->isDefault())
            return push->text();
    }
    return {};
}

// Reads the next box that opens and answers it with `key`, from a timer: the box is modal.
void answerNextBox(SeenBox& seen, Qt::Key key) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &seen, key] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        seen.opened = true;
        seen.title = box->windowTitle();
        seen.icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            seen.buttons << button->text();
        seen.defaultButton = defaultButtonOf(*box);
        seen.text = box->text();
        seen.format = box->textFormat();
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            seen.labelText = label->text();
            seen.labelFormat = label->textFormat();
            seen.labelFlags = label->textInteractionFlags();
        }
        QTest::keyClick(box, key);
        if (box->clickedButton())
            seen.answeredBy = box->clickedButton()->text();
        // A box still open after the key would hang the test: close it, and let it show.
        if (box->isVisible())
            box->done(-1);
    });
    poll->start();
}

}  // namespace

// The production boxes, opened for real and answered from the keyboard.
class TestMessageBoxes : public QObject {
    Q_OBJECT

private slots:
    void boxes_data();
    void boxes();
};

void TestMessageBoxes::boxes_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("defaultButton");
    QTest::addColumn<QString>("answeredBy");

    const QString app = QStringLiteral("Brivanto Tellumo 1.0");
    const QStringList ok{QStringLiteral("OK")};
    const QStringList yesNo{QStringLiteral("&Yes"), QStringLiteral("&No")};
    struct Kind {
        const char* name;
        QString title;
        QMessageBox::Icon icon;
        QStringList buttons;
        QString escAnswer;
    };
    const Kind kinds[] = {
        {"information", QStringLiteral("Information"), QMessageBox::Information, ok, "OK"},
        {"error", QStringLiteral("Error"), QMessageBox::Critical, ok, "OK"},
        {"confirm", QStringLiteral("Confirm"), QMessageBox::Question, yesNo, "&No"},
        {"plain", app, QMessageBox::NoIcon, ok, "OK"},
        {"applicationError", app, QMessageBox::Critical, ok, "OK"},
    };
    for (const Kind& kind : kinds) {
        const QString byDefault = kind.buttons.first();
        QTest::addRow("%s, Enter", kind.name)
            << QString::fromLatin1(kind.name) << Qt::Key_Return << kind.title << kind.icon
            << kind.buttons << byDefault << byDefault;
        QTest::addRow("%s, Esc", kind.name)
            << QString::fromLatin1(kind.name) << Qt::Key_Escape << kind.title << kind.icon
            << kind.buttons << byDefault << kind.escAnswer;
    }
}

void TestMessageBoxes::boxes() {
    QFETCH(QString, kind);
    QFETCH(Qt::Key, key);
    QFETCH(QString, title);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QStringList, buttons);
    QFETCH(QString, defaultButton);
    QFETCH(QString, answeredBy);

    QtMessageBoxes boxes;
    SeenBox seen;
    answerNextBox(seen, key);
    bool consent = false;
    if (kind == "information")
        boxes.information(nullptr, Text);
    else if (kind == "error")
        boxes.error(nullptr, Text);
    else if (kind == "confirm")
        consent = boxes.confirm(nullptr, Text);
    else if (kind == "plain")
        boxes.plain(nullptr, Text);
    else
        boxes.applicationError(nullptr, Text);

    QVERIFY(seen.opened);
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.icon, icon);
    QCOMPARE(seen.buttons, buttons);
    QCOMPARE(seen.defaultButton, defaultButton);
    QCOMPARE(seen.answeredBy, answeredBy);
    QCOMPARE(consent, answeredBy == QStringLiteral("&Yes"));
    // The text exactly as given, shown as plain text: no markup obeyed, the line break kept,
    // and selectable so that the operator can copy it.
    QCOMPARE(seen.text, Text);
    QCOMPARE(seen.format, Qt::PlainText);
    QCOMPARE(seen.labelText, Text);
    QCOMPARE(seen.labelFormat, Qt::PlainText);
    QCOMPARE(seen.labelFlags, Qt::TextInteractionFlags(Qt::TextSelectableByMouse));
}

QTEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
