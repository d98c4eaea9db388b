/*
 * Builds the operator profile dialog, opens it with the fields read from the profile file, and
 * writes them back on confirmation. All widgets sit at fixed pixel positions on one client widget,
 * and a menu bar is placed above it. On each opening that is not spontaneous, showEvent sizes the
 * window and then calls FormActivate, which fills only the fields whose lines the file gives.
 * Confirming passes six values to ProfileFile::Write and shows any error through MessageBoxes
 * before accepting. Cancelling, by button or by menu, ends in reject().
 */
#include "TFZADEDU_REG.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include "MessageBoxes.h"
#include "ProfileFile.h"

namespace {

constexpr int FieldHeight = 21;
// labelAbove puts a caption LabelHeight plus one pixel above its field, so the caption ends one
// pixel before the field's top.
constexpr int LabelHeight = 15;
// The number of fixed station entries. selectWorkstation removes every entry from this index on.
constexpr int WorkstationCount = 6;

// No layout manages these widgets: the geometry is final and counts from the client widget's
// top-left. The Qt parent owns and deletes each one.
template <typename W>
W* place(QWidget* parent, const char* name, const QRect& geometry) {
    auto* widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* result = place<QLabel>(parent, name, geometry);
    result->setText(text);
    result->setAlignment(alignment);
    return result;
}

// A field at (left, top) with its caption just above it.
QLabel* labelAbove(QWidget* parent, const char* name, const QString& text, int left, int top) {
    // For a field at top 28, the caption rect starts at 28 - 15 - 1 = 12 and is 15 high, so it
    // ends at 26, one pixel clear of the field.
    return label(parent, name, text, QRect(left, top - LabelHeight - 1, 240, LabelHeight));
}

QLineEdit* edit(QWidget* parent, const char* name, int left, int top, int width) {
    return place<QLineEdit>(parent, name, QRect(left, top, width, FieldHeight));
}

// An absent line leaves the field as it was, including a default text set in createFields.
void setIfPresent(QLineEdit* field, const std::optional<QString>& value) {
    if (value)
        field->setText(*value);
}

}  // namespace

// The size of the whole window, frame included. showEvent takes the frame off, so that the window
// with its frame comes to this size.
const QSize TFZADEDU_REG::OuterSize(500, 320);

TFZADEDU_REG::TFZADEDU_REG(const QString& profileFolder, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), m_client(new QWidget(this)), m_profileFolder(profileFolder), m_boxes(boxes) {
    setObjectName(QStringLiteral("FZADEDU_REG"));
    setWindowTitle(QStringLiteral("Brivanto Tellumo 1.0 - Registro do Utilizador"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    // chainTabOrder uses the pointers that createFields and createButtons set, and setMenuBar
    // below needs MainMenu1, so these calls must come before the layout in this order.
    createFields();
    createButtons();
    createMenu();
    chainTabOrder();

    auto* layout = new QVBoxLayout(this);
    // With no margins or spacing, the client widget starts right under the menu bar, so the fixed
    // geometries land where they are meant to.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu1);
    layout->addWidget(m_client);
    // No frame is known yet, so this is only a first size; showEvent resizes again at each
    // opening.
    resize(OuterSize);
}

void TFZADEDU_REG::createFields() {
    Label1 = labelAbove(m_client, "Label1", QStringLiteral("ID do Utilizador/Host"), 124, 28);
    EDIT_ID_ZADEDU = edit(m_client, "EDIT_ID_ZADEDU", 124, 28, 121);
    Label5 = labelAbove(m_client, "Label5", QStringLiteral("Nome do Atendente"), 248, 28);
    EDIT_ATENDENTE_ZADEDU = edit(m_client, "EDIT_ATENDENTE_ZADEDU", 248, 28, 121);
    Label2 = labelAbove(m_client, "Label2", QStringLiteral("Senha de Acesso"), 188, 72);
    EDIT_SENHA_ZADEDU = edit(m_client, "EDIT_SENHA_ZADEDU", 188, 72, 121);
    EDIT_SENHA_ZADEDU->setEchoMode(QLineEdit::Password);
    // Styles differ in their mask character; the operator is used to asterisks.
    EDIT_SENHA_ZADEDU->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));

    Label3 = label(m_client, "Label3", QStringLiteral("Número da Estação de Trabalho:"),
                   QRect(40, 100, 204, FieldHeight), Qt::AlignRight | Qt::AlignVCenter);
    CBX_ESTACAO = place<QComboBox>(m_client, "CBX_ESTACAO", QRect(248, 100, 45, FieldHeight));
    for (int i = 1; i <= WorkstationCount; ++i)
        CBX_ESTACAO->addItem(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
    // Nothing is selected until the file names a station; until then currentText is empty and
    // saving writes an empty code.
    CBX_ESTACAO->setCurrentIndex(-1);
    Label8 = label(m_client, "Label8", QStringLiteral("Porta:"), QRect(296, 100, 33, FieldHeight),
                   Qt::AlignRight | Qt::AlignVCenter);
    Edit1 = edit(m_client, "Edit1", 332, 100, 77);

    Label6 = labelAbove(m_client, "Label6", QStringLiteral("Mensagem de Boas Vindas"), 28, 140);
    EDIT_BOASVINDAS = edit(m_client, "EDIT_BOASVINDAS", 28, 140, 435);
    // This greeting stays only if the file has no welcome line; the closing text below works the
    // same way.
    EDIT_BOASVINDAS->setText(QStringLiteral("Olá, em que posso ser útil?"));
    Label7 = labelAbove(m_client, "Label7", QStringLiteral("Mensagem de Encerramento"), 28, 184);
    EDIT_ENCERRAMENTO = edit(m_client, "EDIT_ENCERRAMENTO", 28, 184, 435);
    EDIT_ENCERRAMENTO->setText(
        QStringLiteral("Obrigado pelo contato. Estaremos sempre à disposição."));
}

void TFZADEDU_REG::createButtons() {
    BitBtn1 = place<QPushButton>(m_client, "BitBtn1", QRect(152, 240, 93, 25));
    BitBtn1->setText(QStringLiteral("Confirmar"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    // As the default button, this one is pressed by Enter whenever focus is not on another button.
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TFZADEDU_REG::BitBtn1Click);

    // Esc and the close box reach reject() through QDialog, as this button does. Both buttons
    // stay auto-default: Enter presses the focused one, and "Confirmar" anywhere else.
    BTN_CANCELAR = place<QPushButton>(m_client, "BTN_CANCELAR", QRect(248, 240, 93, 25));
    BTN_CANCELAR->setText(QStringLiteral("Cancelar"));
    BTN_CANCELAR->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(BTN_CANCELAR, &QPushButton::clicked, this, &TFZADEDU_REG::BTN_CANCELARClick);
}

void TFZADEDU_REG::createMenu() {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    Registro1 = MainMenu1->addMenu(QStringLiteral("Registro"));
    Registro1->setObjectName(QStringLiteral("Registro1"));
    ConfirmarInformaes1 = Registro1->addAction(QStringLiteral("Confirmar Informações"));
    ConfirmarInformaes1->setObjectName(QStringLiteral("ConfirmarInformaes1"));
    CancelareSair1 = Registro1->addAction(QStringLiteral("Cancelar e Sair"));
    CancelareSair1->setObjectName(QStringLiteral("CancelareSair1"));
    connect(CancelareSair1, &QAction::triggered, this, &TFZADEDU_REG::CancelareSair1Click);
}

void TFZADEDU_REG::chainTabOrder() {
    const QList<QWidget*> order = {
        EDIT_ID_ZADEDU,  EDIT_ATENDENTE_ZADEDU, EDIT_SENHA_ZADEDU, CBX_ESTACAO, Edit1,
        EDIT_BOASVINDAS, EDIT_ENCERRAMENTO,     BitBtn1,           BTN_CANCELAR};
    // Links each widget to the one after it: the nine widgets take eight calls, in reading order
    // from the ID field down to Cancelar.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

void TFZADEDU_REG::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show is the window system restoring the dialog, not a new opening: reading
    // the file then would throw away what the operator is typing.
    if (event->spontaneous())
        return;
    // Runs before FormActivate, so that an error box from reading the file appears over a window
    // that already has its final size.
    resize(OuterSize.shrunkBy(expectedFrame()));
    FormActivate();
}

QMargins TFZADEDU_REG::expectedFrame() const {
    const QMargins own = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (!own.isNull())
        return own;
    // Some window systems tell a window's frame only once it is on screen; the owner's frame,
    // drawn by the same window manager, is the best guide until then.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (owner && owner->windowHandle())
        return owner->windowHandle()->frameMargins();
    // With no frame known anywhere, nothing is taken off and the window gets all of OuterSize for
    // itself.
    return {};
}

void TFZADEDU_REG::FormActivate() {
    const ProfileFile::ReadResult result = ProfileFile::Read(m_profileFolder);
    // Only a file that cannot be opened stops here; any other status still fills the fields from
    // the lines that were read.
    if (result.status == ProfileFile::Status::CannotOpen) {
        m_boxes.applicationError(this, result.errorText);
        return;
    }
    const ProfileFile::Lines lines = ProfileFile::DialogReading(result.lines);
    setIfPresent(EDIT_ID_ZADEDU, lines[ProfileFile::OperatorIdLine]);
    setIfPresent(EDIT_SENHA_ZADEDU, lines[ProfileFile::PasswordLine]);
    // A line that is present but empty clears the selection in selectWorkstation, unlike the text
    // fields, which take the empty text.
    if (const auto& code = lines[ProfileFile::WorkstationLine])
        selectWorkstation(*code);
    setIfPresent(EDIT_ATENDENTE_ZADEDU, lines[ProfileFile::OperatorNameLine]);
    setIfPresent(EDIT_BOASVINDAS, lines[ProfileFile::WelcomeLine]);
    setIfPresent(EDIT_ENCERRAMENTO, lines[ProfileFile::ClosingLine]);
}

// A stored code outside the six entries is shown as an extra entry, so that saving writes it
// back instead of dropping it. Only the latest such code is kept in the list.
void TFZADEDU_REG::selectWorkstation(const QString& code) {
    // Removes any extra entry left by an earlier opening before a new code is looked up.
    while (CBX_ESTACAO->count() > WorkstationCount)
        CBX_ESTACAO->removeItem(WorkstationCount);
    if (code.isEmpty()) {
        CBX_ESTACAO->setCurrentIndex(-1);
        return;
    }
    // The match is exact and case-sensitive, so a stored "3" does not match "03"; it is added as
    // an extra entry and selected.
    int index = CBX_ESTACAO->findText(code, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        CBX_ESTACAO->addItem(code);
        index = CBX_ESTACAO->count() - 1;
    }
    CBX_ESTACAO->setCurrentIndex(index);
}

void TFZADEDU_REG::BitBtn1Click() {
    // Aggregate initialisation, so the order must follow the members of ProfileFile::Values: ID,
    // password, station text, attendant name, welcome, closing.
    const ProfileFile::Values values{EDIT_ID_ZADEDU->text(),     EDIT_SENHA_ZADEDU->text(),
                                     CBX_ESTACAO->currentText(), EDIT_ATENDENTE_ZADEDU->text(),
                                     EDIT_BOASVINDAS->text(),    EDIT_ENCERRAMENTO->text()};
    if (const std::optional<QString> failure = ProfileFile::Write(m_profileFolder, values))
        m_boxes.applicationError(this, *failure);
    accept();
}

void TFZADEDU_REG::BTN_CANCELARClick() {
    reject();
}

void TFZADEDU_REG::CancelareSair1Click() {
    // Clicking the button runs the same slot as a mouse press, so the menu entry ends in reject()
    // just as Cancelar does.
    BTN_CANCELAR->setFocus();
    BTN_CANCELAR->click();
}
