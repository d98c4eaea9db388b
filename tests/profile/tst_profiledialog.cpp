/*
 * Exercises the TFZADEDU_REG profile dialog against a temporary folder and scripted message boxes.
 * It covers layout, menu, tab order and the fixed station list, and checks that each opening
 * reloads the six profile fields from the file. It also checks how Confirmar, Enter, the cancel
 * paths and file errors decide what gets written and whether the dialog closes. init builds a
 * fresh folder and dialog for each test, sharing m_boxes, whose log records each message shown.
 * The helpers read and write the profile at ProfileFile::PathIn of that folder, and fill or
 * collect the six saved fields.
 */
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "ProfileFile.h"
#include "ScriptedMessageBoxes.h"
#include "TFZADEDU_REG.h"

namespace {

// Texts the welcome and closing fields hold before any file is read.
const QString InitialWelcome = QStringLiteral("Olá, em que posso ser útil?");
const QString InitialClosing =
    QStringLiteral("Obrigado pelo contato. Estaremos sempre à disposição.");

// Builds profile content as UTF-8 with CR LF after every line, including the last.
QByteArray profile(const QStringList& lines) {
    QByteArray content;
    for (const QString& line : lines)
        content += line.toUtf8() + "\r\n";
    return content;
}

// Six labelled lines with stray blanks around their values; openingShowsTheFile expects the ID and
// welcome trimmed while the password keeps both the blank after the label's own and its trailing
// one.
const QByteArray SixLines = profile({
    QStringLiteral("Zadedu: op42 "),
    QStringLiteral("Seguranca:  s3nh@ "),
    QStringLiteral("Estacao: 04"),
    QStringLiteral("Atendente: Concei\u00e7\u00e3o"),
    QStringLiteral("Boas vindas: Bom dia! "),
    QStringLiteral("Encerramento: At\u00e9 logo."),
});

}  // namespace

class ProfileDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowAndMenu();
    void controls_data();
    void controls();
    void tabOrder();
    void passwordShowsAsterisks();
    void firstOpeningWithoutFile();
    void openingShowsTheFile();
    void workstationRoundTrip();
    void unlistedWorkstation_data();
    void unlistedWorkstation();
    void workstationLineEmptyOrMissing();
    void nothingSelectedWritesEmptyWorkstation();
    void enterPressesTheFocusedButtonOrConfirms_data();
    void enterPressesTheFocusedButtonOrConfirms();
    void cancelClosesWithoutSaving_data();
    void cancelClosesWithoutSaving();
    void reopeningAfterCancel_data();
    void reopeningAfterCancel();
    void portFieldIsNeitherSavedNorLoaded();
    void cannotOpenKeepsFieldsAndStaysOpen();
    void cannotCreateStillClosesWithOk();

private:
    // Profile path inside this test's temporary folder.
    QString path() const { return ProfileFile::PathIn(m_dir->path()); }
    void writeFile(const QByteArray& content);
    QByteArray readFile() const;
    void open();
    void typeIntoEveryField();
    QStringList fields() const;

    // Recreated in init, so every test starts with no profile file.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Lives across tests; init clears its log so each test sees only its own messages.
    ScriptedMessageBoxes m_boxes;
    std::unique_ptr<TFZADEDU_REG> m_dialog;
};

void ProfileDialogTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_boxes.log.clear();
    m_dialog = std::make_unique<TFZADEDU_REG>(m_dir->path(), m_boxes);
}

void ProfileDialogTest::cleanup() {
    // The dialog goes first, then the temporary folder with any profile written in it.
    m_dialog.reset();
    m_dir.reset();
}

void ProfileDialogTest::writeFile(const QByteArray& content) {
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A short write fails the test here instead of in a later comparison.
    QCOMPARE(file.write(content), content.size());
}

QByteArray ProfileDialogTest::readFile() const {
    QFile file(path());
    // A missing or unopenable file reads as a null array, which reopeningAfterCancel compares
    // against its null no-file row.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void ProfileDialogTest::open() {
    m_dialog->show();
    // Showing the dialog is what loads the profile, so tests wait until it is exposed before
    // looking at fields.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void ProfileDialogTest::typeIntoEveryField() {
    m_dialog->EDIT_ID_ZADEDU->setText(QStringLiteral("typed id"));
    m_dialog->EDIT_SENHA_ZADEDU->setText(QStringLiteral("typed pw"));
    // Index 5 is the last station, 06, which reopeningAfterCancel expects back when no file
    // exists.
    m_dialog->CBX_ESTACAO->setCurrentIndex(5);
    m_dialog->EDIT_ATENDENTE_ZADEDU->setText(QStringLiteral("typed name"));
    m_dialog->EDIT_BOASVINDAS->setText(QStringLiteral("typed welcome"));
    m_dialog->EDIT_ENCERRAMENTO->setText(QStringLiteral("typed closing"));
}

// The six saved fields, in the file's order.
QStringList ProfileDialogTest::fields() const {
    // The station is the combo box's current text, empty when nothing is selected.
    return {m_dialog->EDIT_ID_ZADEDU->text(),     m_dialog->EDIT_SENHA_ZADEDU->text(),
            m_dialog->CBX_ESTACAO->currentText(), m_dialog->EDIT_ATENDENTE_ZADEDU->text(),
            m_dialog->EDIT_BOASVINDAS->text(),    m_dialog->EDIT_ENCERRAMENTO->text()};
}

void ProfileDialogTest::windowAndMenu() {
    QCOMPARE(m_dialog->objectName(), QStringLiteral("FZADEDU_REG"));
    QCOMPARE(m_dialog->windowTitle(),
             QStringLiteral("Brivanto Tellumo 1.0 - Registro do Utilizador"));
    open();
    // The frame geometry includes title bar and borders, so this checks the outer window size.
    QCOMPARE(m_dialog->frameGeometry().size(), QSize(500, 320));

    // One top-level action in the menu bar, whose submenu is Registro1 holding the confirm and
    // cancel items in that order.
    const QList<QAction*> menus = m_dialog->MainMenu1->actions();
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus.first()->menu(), m_dialog->Registro1);
    QCOMPARE(m_dialog->Registro1->title(), QStringLiteral("Registro"));
    QCOMPARE(m_dialog->Registro1->actions(),
             (QList<QAction*>{m_dialog->ConfirmarInformaes1, m_dialog->CancelareSair1}));
    QCOMPARE(m_dialog->ConfirmarInformaes1->text(), QStringLiteral("Confirmar Informações"));
    QCOMPARE(m_dialog->CancelareSair1->text(), QStringLiteral("Cancelar e Sair"));
    // Each of these must also be findable by its object name.
    for (const char* name : {"MainMenu1", "Registro1", "ConfirmarInformaes1", "CancelareSair1"})
        QVERIFY2(m_dialog->findChild<QObject*>(QLatin1String(name)), name);

    // The controls sit in the client area below the menu bar.
    const QWidget* client = m_dialog->EDIT_ID_ZADEDU->parentWidget();
    // QRect::bottom is the last row inside the menu bar, so the client area starts one pixel below
    // it.
    QCOMPARE(client->mapTo(m_dialog.get(), QPoint(0, 0)).y(),
             m_dialog->MainMenu1->geometry().bottom() + 1);
}

void ProfileDialogTest::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");  // height 0: the control's own height
    QTest::addColumn<QString>("text");

    // Position and width are in the client area's coordinates; label rows carry an empty QRect and
    // skip the geometry check.
    QTest::newRow("ID") << "EDIT_ID_ZADEDU" << QRect(124, 28, 121, 0) << QString();
    QTest::newRow("name") << "EDIT_ATENDENTE_ZADEDU" << QRect(248, 28, 121, 0) << QString();
    QTest::newRow("password") << "EDIT_SENHA_ZADEDU" << QRect(188, 72, 121, 0) << QString();
    QTest::newRow("workstation") << "CBX_ESTACAO" << QRect(248, 100, 45, 0) << QString();
    QTest::newRow("port") << "Edit1" << QRect(332, 100, 77, 0) << QString();
    QTest::newRow("welcome") << "EDIT_BOASVINDAS" << QRect(28, 140, 435, 0) << InitialWelcome;
    QTest::newRow("closing") << "EDIT_ENCERRAMENTO" << QRect(28, 184, 435, 0) << InitialClosing;
    QTest::newRow("confirm") << "BitBtn1" << QRect(152, 240, 93, 25) << "Confirmar";
    QTest::newRow("cancel") << "BTN_CANCELAR" << QRect(248, 240, 93, 25) << "Cancelar";
    QTest::newRow("ID label") << "Label1" << QRect() << "ID do Utilizador/Host";
    QTest::newRow("password label") << "Label2" << QRect() << "Senha de Acesso";
    QTest::newRow("workstation label") << "Label3" << QRect() << "Número da Estação de Trabalho:";
    QTest::newRow("name label") << "Label5" << QRect() << "Nome do Atendente";
    QTest::newRow("welcome label") << "Label6" << QRect() << "Mensagem de Boas Vindas";
    QTest::newRow("closing label") << "Label7" << QRect() << "Mensagem de Encerramento";
    QTest::newRow("port label") << "Label8" << QRect() << "Porta:";
}

void ProfileDialogTest::controls() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    const QWidget* widget = m_dialog->findChild<QWidget*>(name);
    QVERIFY(widget);
    // An empty QRect has width 0, so label rows compare only their text; height 0 skips just the
    // height check.
    if (geometry.width() > 0) {
        QCOMPARE(widget->pos(), geometry.topLeft());
        QCOMPARE(widget->width(), geometry.width());
        if (geometry.height() > 0)
            QCOMPARE(widget->height(), geometry.height());
    }
    // Only line edits, push buttons and labels compare text, so the station combo box row is
    // checked by geometry alone.
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        QCOMPARE(edit->text(), text);
    else if (const auto* button = qobject_cast<const QPushButton*>(widget))
        QCOMPARE(button->text(), text);
    else if (const auto* label = qobject_cast<const QLabel*>(widget))
        QCOMPARE(label->text(), text);
}

void ProfileDialogTest::tabOrder() {
    QStringList order;
    QWidget* widget = m_dialog->EDIT_ID_ZADEDU;
    // Walks once around the focus chain from the ID field and keeps only widgets that accept Tab
    // focus, so labels and containers drop out.
    do {
        if (widget->focusPolicy() & Qt::TabFocus)
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != m_dialog->EDIT_ID_ZADEDU);

    // Tab reaches the name before the password, even though the password sits on a lower row.
    QCOMPARE(order, (QStringList{"EDIT_ID_ZADEDU", "EDIT_ATENDENTE_ZADEDU", "EDIT_SENHA_ZADEDU",
                                 "CBX_ESTACAO", "Edit1", "EDIT_BOASVINDAS", "EDIT_ENCERRAMENTO",
                                 "BitBtn1", "BTN_CANCELAR"}));
}

void ProfileDialogTest::passwordShowsAsterisks() {
    open();
    m_dialog->EDIT_SENHA_ZADEDU->setText(QStringLiteral("s3nh@"));
    // Five typed characters show as five asterisks.
    QCOMPARE(m_dialog->EDIT_SENHA_ZADEDU->displayText(), QStringLiteral("*****"));
}

void ProfileDialogTest::firstOpeningWithoutFile() {
    open();
    // With no file, the text fields are empty, welcome and closing keep their initial texts, and
    // no station is selected.
    QCOMPARE(fields(), (QStringList{"", "", "", "", InitialWelcome, InitialClosing}));
    QCOMPARE(m_dialog->CBX_ESTACAO->currentIndex(), -1);
    QCOMPARE(m_dialog->Edit1->text(), QString());
    QVERIFY(!m_dialog->CBX_ESTACAO->isEditable());
    QStringList entries;
    for (int i = 0; i < m_dialog->CBX_ESTACAO->count(); ++i)
        entries << m_dialog->CBX_ESTACAO->itemText(i);
    // A fixed, non-editable list of six two-digit stations.
    QCOMPARE(entries, (QStringList{"01", "02", "03", "04", "05", "06"}));
    QVERIFY(m_dialog->BitBtn1->isDefault());
    QVERIFY(!m_dialog->BitBtn1->icon().isNull());
    QVERIFY(!m_dialog->BTN_CANCELAR->icon().isNull());
    // A missing file is not an error: no message is shown and opening creates no file.
    QCOMPARE(m_boxes.log, QStringList());
    QVERIFY(!QFileInfo::exists(path()));
}

void ProfileDialogTest::openingShowsTheFile() {
    writeFile(SixLines);
    open();
    // Values come back trimmed except the password, which keeps everything after the label's
    // blank.
    QCOMPARE(fields(), (QStringList{"op42", " s3nh@ ", "04", "Concei\u00e7\u00e3o", "Bom dia!",
                                    "At\u00e9 logo."}));

    // Every opening reads the file again.
    m_dialog->hide();
    writeFile(profile({"Zadedu: other"}));
    open();
    QCOMPARE(m_dialog->EDIT_ID_ZADEDU->text(), QStringLiteral("other"));
    QCOMPARE(m_boxes.log, QStringList());
}

void ProfileDialogTest::workstationRoundTrip() {
    const QByteArray stored = profile({"Zadedu: op42", "Seguranca:  s3nh@ ", "Estacao: 04",
                                       "Atendente: Ana", "Boas vindas: Oi", "Encerramento: Tchau"});
    writeFile(stored);
    open();
    // 04 is the fourth entry, index 3.
    QCOMPARE(m_dialog->CBX_ESTACAO->currentIndex(), 3);
    QCOMPARE(m_dialog->CBX_ESTACAO->currentText(), QStringLiteral("04"));

    // Clicking Confirmar accepts and hides the dialog, then writes back exactly the bytes it read,
    // so the password's blanks survive the round trip.
    QTest::mouseClick(m_dialog->BitBtn1, Qt::LeftButton);
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(readFile(), stored);
    QCOMPARE(m_boxes.log, QStringList());
}

void ProfileDialogTest::unlistedWorkstation_data() {
    QTest::addColumn<QString>("code");
    // Each code is absent from the six listed entries.
    QTest::newRow("beyond the list") << "07";
    QTest::newRow("one digit") << "4";
    QTest::newRow("letters") << "A1";
}

void ProfileDialogTest::unlistedWorkstation() {
    QFETCH(QString, code);
    const QByteArray stored = profile({"Zadedu: op42", "Seguranca: x", "Estacao: " + code,
                                       "Atendente: Ana", "Boas vindas: Oi", "Encerramento: Tchau"});
    writeFile(stored);
    open();
    // An unlisted code still shows as the current text and is written back unchanged on confirm.
    QCOMPARE(m_dialog->CBX_ESTACAO->currentText(), code);

    m_dialog->BitBtn1Click();
    QCOMPARE(readFile(), stored);

    // A later listed code leaves no trace of the unlisted one.
    writeFile(profile({"Zadedu: op42", "Seguranca: x", "Estacao: 02"}));
    open();
    QCOMPARE(m_dialog->CBX_ESTACAO->currentText(), QStringLiteral("02"));
    // Still six entries, so the unlisted code was not kept as an item.
    QCOMPARE(m_dialog->CBX_ESTACAO->count(), 6);
}

void ProfileDialogTest::workstationLineEmptyOrMissing() {
    // Station 02 is picked by hand before reading.
    m_dialog->CBX_ESTACAO->setCurrentIndex(1);
    writeFile(profile({"Zadedu: a", "Seguranca: b"}));
    // FormActivate is called directly, without showing the dialog; a file with no station line
    // leaves 02 selected.
    m_dialog->FormActivate();
    QCOMPARE(m_dialog->CBX_ESTACAO->currentText(), QStringLiteral("02"));

    writeFile(profile({"Zadedu: a", "Seguranca: b", "Estacao:  "}));
    m_dialog->FormActivate();
    // A station line holding only blanks clears the selection to index -1.
    QCOMPARE(m_dialog->CBX_ESTACAO->currentIndex(), -1);
}

void ProfileDialogTest::nothingSelectedWritesEmptyWorkstation() {
    open();
    m_dialog->EDIT_ID_ZADEDU->setText(QStringLiteral("op42"));
    m_dialog->BitBtn1Click();
    // All six labels are written, each with its blank, empty values included; welcome and closing
    // keep their initial texts.
    QCOMPARE(readFile(),
             profile({"Zadedu: op42", "Seguranca: ", "Estacao: ", "Atendente: ",
                      "Boas vindas: " + InitialWelcome, "Encerramento: " + InitialClosing}));
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
}

void ProfileDialogTest::enterPressesTheFocusedButtonOrConfirms_data() {
    QTest::addColumn<QString>("focused");
    QTest::addColumn<bool>("saved");
    QTest::newRow("a field") << "EDIT_ATENDENTE_ZADEDU" << true;
    // Enter in a field or in the list saves, through the default Confirmar; Enter on Cancelar
    // presses Cancelar instead.
    QTest::newRow("the workstation list") << "CBX_ESTACAO" << true;
    QTest::newRow("Confirmar") << "BitBtn1" << true;
    QTest::newRow("Cancelar") << "BTN_CANCELAR" << false;
}

void ProfileDialogTest::enterPressesTheFocusedButtonOrConfirms() {
    QFETCH(QString, focused);
    QFETCH(bool, saved);
    writeFile(SixLines);
    open();
    m_dialog->EDIT_ATENDENTE_ZADEDU->setText(QStringLiteral("Ana"));
    auto* widget = m_dialog->findChild<QWidget*>(focused);
    QVERIFY(widget);
    m_dialog->activateWindow();
    widget->setFocus();
    // Waits until focus has really moved, since focus changes only take hold in the active window.
    QTRY_COMPARE(m_dialog->focusWidget(), widget);

    QTest::keyClick(widget, Qt::Key_Return);

    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(saved ? QDialog::Accepted : QDialog::Rejected));
    // The typed name reaches the file only when the dialog saved.
    QCOMPARE(readFile().contains("\r\nAtendente: Ana\r\n"), saved);
}

void ProfileDialogTest::cancelClosesWithoutSaving_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("button") << "button";
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("close box") << "close box";
    QTest::newRow("menu item") << "menu item";
}

void ProfileDialogTest::cancelClosesWithoutSaving() {
    QFETCH(QString, way);
    writeFile(SixLines);
    open();
    typeIntoEveryField();

    // Four ways to cancel; each must reject and hide the dialog and leave the file unchanged.
    if (way == "button")
        QTest::mouseClick(m_dialog->BTN_CANCELAR, Qt::LeftButton);
    else if (way == "Esc")
        QTest::keyClick(m_dialog->EDIT_ID_ZADEDU, Qt::Key_Escape);
    else if (way == "close box")
        QVERIFY(m_dialog->close());
    else
        m_dialog->CancelareSair1->trigger();

    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(readFile(), SixLines);
    // Cancelling does not reset the widgets; the typing stays in them.
    QCOMPARE(m_dialog->EDIT_ID_ZADEDU->text(), QStringLiteral("typed id"));
}

void ProfileDialogTest::reopeningAfterCancel_data() {
    QTest::addColumn<QByteArray>("content");  // null: no file
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("six lines replace everything")
        << SixLines << QStringList{"op42",     " s3nh@ ",       "04", "Concei\u00e7\u00e3o",
                                   "Bom dia!", "At\u00e9 logo."};
    // With no file, reopening keeps the typing cancelled earlier, station 06 included.
    QTest::newRow("no file keeps the typing")
        << QByteArray() << QStringList{"typed id",   "typed pw",      "06",
                                       "typed name", "typed welcome", "typed closing"};
    // Three lines replace only the first three fields; the rest keep the typing.
    QTest::newRow("three lines replace three fields")
        << profile({"Zadedu: op42", "Seguranca: x", "Estacao: 01"})
        << QStringList{"op42", "x", "01", "typed name", "typed welcome", "typed closing"};
}

void ProfileDialogTest::reopeningAfterCancel() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, shown);
    // A null array stands for no file, so nothing is written for that row.
    if (!content.isNull())
        writeFile(content);

    open();
    typeIntoEveryField();
    m_dialog->BTN_CANCELARClick();
    open();
    QCOMPARE(fields(), shown);
    // Cancel wrote nothing: the file is as before, or still absent and read as a null array.
    QCOMPARE(readFile(), content);
}

void ProfileDialogTest::portFieldIsNeitherSavedNorLoaded() {
    // A seventh, port line is in the file, yet Edit1 stays empty after opening.
    writeFile(SixLines + "Porta: 8080\r\n");
    open();
    QCOMPARE(m_dialog->Edit1->text(), QString());
    m_dialog->Edit1->setText(QStringLiteral("9090"));
    m_dialog->BitBtn1Click();
    // Neither the typed port nor the stored one is written.
    QVERIFY(!readFile().contains("9090"));
    QVERIFY(!readFile().contains("8080"));
    open();
    // Reading never touches the port field, so its typed value survives the next opening.
    QCOMPARE(m_dialog->Edit1->text(), QStringLiteral("9090"));
}

void ProfileDialogTest::cannotOpenKeepsFieldsAndStaysOpen() {
    // A folder where the file should be exists but cannot be read as a file.
    QVERIFY(QDir(m_dir->path()).mkdir(ProfileFile::FileName));
    // Typed before showing, so the failed read on opening must leave exactly these values.
    typeIntoEveryField();
    const QStringList typed = fields();

    open();
    // The failure is reported once, as an application error that names the full path.
    QCOMPARE(m_boxes.log, QStringList{"application error: Cannot open file " + path()});
    QCOMPARE(fields(), typed);
    // A failed read leaves the dialog open.
    QVERIFY(m_dialog->isVisible());
}

void ProfileDialogTest::cannotCreateStillClosesWithOk() {
    // A folder that does not exist, so the profile cannot be created inside it.
    const QString folder = m_dir->filePath(QStringLiteral("gone"));
    TFZADEDU_REG dialog(folder, m_boxes);
    dialog.show();
    dialog.EDIT_ID_ZADEDU->setText(QStringLiteral("op42"));
    // The save fails, yet the dialog still accepts and closes after reporting it.
    dialog.BitBtn1Click();

    const QString target = ProfileFile::PathIn(folder);
    QCOMPARE(m_boxes.log, QStringList{"application error: Cannot create file " + target});
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    // Nothing was created at the target.
    QVERIFY(!QFileInfo::exists(target));
}

QTEST_MAIN(ProfileDialogTest)
#include "tst_profiledialog.moc"
