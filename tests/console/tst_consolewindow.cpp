/*
 * Checks the console window as build() leaves it, before any start-up: object names, captions,
 * enabled states, read-only fields, the polling timer, geometry against fixed design numbers,
 * fonts and the menu tree. It also covers the case-converting line edits and the moves between
 * reception and serving made by GuestRecordDisplay, EnterServingState, ReturnToReception and
 * bringForward. init builds a fresh fixture and keeps a plain pointer to its console; the fixture
 * owns the window, so m_console is valid only until cleanup resets the fixture. Geometry tests
 * show the window and wait until it is exposed before reading positions. Beeps and message boxes
 * land in the fixture's boxes.log.
 */
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "ConsoleFixture.h"
#include "PageView.h"

// The console window as it is built, before any start-up: its controls, layout, menu, modes.
class TestConsoleWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowIsHiddenAndCaptioned();
    void controlsAtCreation_data();
    void controlsAtCreation();
    void guestFieldsAreReadOnly();
    void consoleStateStartValues();
    void pollingTimerRunsFromCreation();
    void layoutFollowsTheDesign_data();
    void layoutFollowsTheDesign();
    void panesSplitTheWidth();
    void webViewsSitInGreyFramedPanels();
    void fontsAreSmallSansWithBoldTitles();
    void mainMenu();
    void noMenuItemIsDisabled();
    void caseFields_data();
    void caseFields();
    void typedTextIsConverted();
    void guestRecordDisplay();
    void returnToReception_data();
    void returnToReception();
    void servingStateEntry();
    void bringForwardShowsAHiddenOrMinimisedWindow();
    void enterInTheMessageGoesToTheKeyHandler_data();
    void enterInTheMessageGoesToTheKeyHandler();

private:
    QRect placeInWindow(const QWidget* widget) const;

    std::unique_ptr<ConsoleFixture> m_fixture;
    // Borrowed from m_fixture; set by init and not owned here.
    TFZADEDU* m_console = nullptr;
};

void TestConsoleWindow::init() {
    m_fixture = std::make_unique<ConsoleFixture>();
    // build() only constructs the window; FormCreate is never called in this file.
    m_console = &m_fixture->build();
}

void TestConsoleWindow::cleanup() {
    m_fixture.reset();
}

// Maps the widget's origin into console coordinates, giving its rectangle in the window rather
// than in its parent.
QRect TestConsoleWindow::placeInWindow(const QWidget* widget) const {
    return QRect(widget->mapTo(m_console, QPoint(0, 0)), widget->size());
}

void TestConsoleWindow::windowIsHiddenAndCaptioned() {
    QCOMPARE(m_console->objectName(), QStringLiteral("FZADEDU"));
    QCOMPARE(m_console->windowTitle(), QStringLiteral("Brivanto Tellumo 1.0"));
    QVERIFY(!m_console->isVisible());
    QVERIFY(!m_console->windowsAttached());
    // The design's 600 x 400 frame around a 592 wide client area, centred on the desktop.
    QCOMPARE(m_console->width(), 592);
    const QRect desktop = m_console->screen()->availableGeometry();
    QCOMPARE(m_console->x(), desktop.x() + (desktop.width() - 600) / 2);
    QCOMPARE(m_console->y(), desktop.y() + (desktop.height() - 400) / 2);
}

void TestConsoleWindow::controlsAtCreation_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");

    // Edits and icon-only buttons have an empty caption. The operator name and the visitor's name
    // and e-mail start enabled; IP, session, date and time start disabled.
    QTest::newRow("HOST_NOME") << "HOST_NOME"
                               << "" << true;
    QTest::newRow("BTN_ENCERRAR") << "BTN_ENCERRAR"
                                  << "Encerrar Atendimento" << false;
    QTest::newRow("BTN_PLAY") << "BTN_PLAY"
                              << "" << false;
    QTest::newRow("BTN_PAUSE") << "BTN_PAUSE"
                               << "" << true;
    QTest::newRow("BTN_HISTORICO") << "BTN_HISTORICO"
                                   << "&Histórico" << true;
    QTest::newRow("BTN_ENVIAR") << "BTN_ENVIAR"
                                << "Enviar" << false;
    QTest::newRow("BTN_ESPERA") << "BTN_ESPERA"
                                << "Em Espera" << false;
    QTest::newRow("LABEL_RECEP") << "LABEL_RECEP"
                                 << "Recepcionar" << true;
    QTest::newRow("EDIT_RECEPNOME") << "EDIT_RECEPNOME"
                                    << "" << true;
    QTest::newRow("EDIT_RECEPEMAIL") << "EDIT_RECEPEMAIL"
                                     << "" << true;
    QTest::newRow("EDIT_RECEPIP") << "EDIT_RECEPIP"
                                  << "" << false;
    QTest::newRow("EDIT_RECEPSESSAO") << "EDIT_RECEPSESSAO"
                                      << "" << false;
    QTest::newRow("EDIT_DTI_SESSAO") << "EDIT_DTI_SESSAO"
                                     << "" << false;
    QTest::newRow("EDIT_HRI_SESSAO") << "EDIT_HRI_SESSAO"
                                     << "" << false;
    QTest::newRow("BTN_ATENDER") << "BTN_ATENDER"
                                 << "Atender" << false;
    QTest::newRow("BTN_PROXIMO") << "BTN_PROXIMO"
                                 << "Próximo" << false;
    QTest::newRow("Label1") << "Label1"
                            << "Atendente" << true;
    QTest::newRow("Label4") << "Label4"
                            << "Conversa" << true;
    QTest::newRow("Label2") << "Label2"
                            << "Mensagem para enviar" << true;
    QTest::newRow("Label3") << "Label3"
                            << "Selecione o visitante" << true;
    QTest::newRow("LABEL_EMAIL") << "LABEL_EMAIL"
                                 << "E-mail" << true;
    QTest::newRow("LABEL_IP") << "LABEL_IP"
                              << "IP do Internauta" << true;
    QTest::newRow("LABEL_SESSAO") << "LABEL_SESSAO"
                                  << "Protocolo/Sessão" << true;
    QTest::newRow("LABEL_DTI") << "LABEL_DTI"
                               << "Data Chamada" << true;
    QTest::newRow("LABEL_HRI") << "LABEL_HRI"
                               << "Hora Chamada" << true;
}

void TestConsoleWindow::controlsAtCreation() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);

    // Looked up by objectName, so each row's name must equal the control's object name.
    auto* control = m_console->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->isEnabled(), enabled);
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), caption);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        QCOMPARE(label->text(), caption);
    } else {
        // Every row that names neither a button nor a label names a line edit.
        QCOMPARE(qobject_cast<QLineEdit*>(control)->text(), caption);
    }
}

void TestConsoleWindow::guestFieldsAreReadOnly() {
    // The casts give the braced list one element type, which a range-for over it needs, since the
    // fields need not share a declared type.
    for (QLineEdit* field : {static_cast<QLineEdit*>(m_console->EDIT_RECEPNOME),
                             static_cast<QLineEdit*>(m_console->EDIT_RECEPEMAIL),
                             static_cast<QLineEdit*>(m_console->EDIT_RECEPIP),
                             static_cast<QLineEdit*>(m_console->EDIT_RECEPSESSAO),
                             static_cast<QLineEdit*>(m_console->EDIT_DTI_SESSAO),
                             static_cast<QLineEdit*>(m_console->EDIT_HRI_SESSAO)}) {
        QVERIFY2(field->isReadOnly(), qPrintable(field->objectName()));
    }
    // Only the operator name takes typing; the message box starts empty and enabled.
    QVERIFY(!m_console->HOST_NOME->isReadOnly());
    QVERIFY(m_console->MENSAGEM->toPlainText().isEmpty());
    QVERIFY(m_console->MENSAGEM->isEnabled());
    // Play and pause are icon-only buttons.
    QVERIFY(m_console->BTN_PLAY->text().isEmpty());
    QVERIFY(!m_console->BTN_PLAY->icon().isNull());
    QVERIFY(!m_console->BTN_PAUSE->icon().isNull());
}

void TestConsoleWindow::consoleStateStartValues() {
    const ConsoleState& state = m_console->state();
    QVERIFY(state.operatorId.isEmpty());
    QVERIFY(state.operatorPassword.isEmpty());
    QVERIFY(state.connectionState.isEmpty());
    QCOMPARE(state.ringCounter, 0);
    // Workstation "01" and sessions "ATUAL" are the values before any profile is read; polling is
    // not paused.
    QCOMPARE(state.workstationCode, QStringLiteral("01"));
    QCOMPARE(state.sessionsToClose, QStringLiteral("ATUAL"));
    QVERIFY(!state.refreshSkip);
    QVERIFY(!state.exitRequested);
    QVERIFY(!state.forcedExit);
    QCOMPARE(m_console->ConsoleMode(), QStringLiteral("Recepcionar"));
    QVERIFY(!m_console->pollingPaused());
}

void TestConsoleWindow::pollingTimerRunsFromCreation() {
    QCOMPARE(m_console->Timer1->objectName(), QStringLiteral("Timer1"));
    // Polling every 6000 ms, already running from construction rather than from start-up.
    QCOMPARE(m_console->Timer1->interval(), 6000);
    QVERIFY(m_console->Timer1->isActive());
}

void TestConsoleWindow::layoutFollowsTheDesign_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");  // within its strip

    // Positions are relative to the control's parent strip. A width of -1 marks a label, whose
    // size follows its text, so only its position is checked.
    QTest::newRow("Label1") << "Label1" << QRect(4, 4, -1, -1);
    QTest::newRow("HOST_NOME") << "HOST_NOME" << QRect(4, 20, 129, 21);
    QTest::newRow("BTN_ENCERRAR") << "BTN_ENCERRAR" << QRect(136, 16, 117, 25);
    QTest::newRow("BTN_PLAY") << "BTN_PLAY" << QRect(256, 16, 25, 25);
    QTest::newRow("BTN_PAUSE") << "BTN_PAUSE" << QRect(284, 16, 25, 25);
    QTest::newRow("BTN_HISTORICO") << "BTN_HISTORICO" << QRect(312, 16, 73, 25);
    QTest::newRow("Label4") << "Label4" << QRect(4, 44, -1, -1);
    QTest::newRow("Label2") << "Label2" << QRect(4, 4, -1, -1);
    QTest::newRow("MENSAGEM") << "MENSAGEM" << QRect(4, 20, 385, 49);
    QTest::newRow("BTN_ENVIAR") << "BTN_ENVIAR" << QRect(132, 76, 75, 25);
    QTest::newRow("BTN_ESPERA") << "BTN_ESPERA" << QRect(284, 76, 75, 25);
    QTest::newRow("Label3") << "Label3" << QRect(5, 4, -1, -1);
    QTest::newRow("LABEL_RECEP") << "LABEL_RECEP" << QRect(4, 4, -1, -1);
    QTest::newRow("EDIT_RECEPNOME") << "EDIT_RECEPNOME" << QRect(4, 20, 193, 21);
    QTest::newRow("LABEL_EMAIL") << "LABEL_EMAIL" << QRect(4, 48, -1, -1);
    QTest::newRow("EDIT_RECEPEMAIL") << "EDIT_RECEPEMAIL" << QRect(4, 64, 193, 21);
    QTest::newRow("LABEL_IP") << "LABEL_IP" << QRect(4, 92, -1, -1);
    QTest::newRow("LABEL_SESSAO") << "LABEL_SESSAO" << QRect(112, 92, -1, -1);
    QTest::newRow("EDIT_RECEPIP") << "EDIT_RECEPIP" << QRect(4, 108, 101, 21);
    QTest::newRow("EDIT_RECEPSESSAO") << "EDIT_RECEPSESSAO" << QRect(112, 108, 85, 21);
    QTest::newRow("LABEL_DTI") << "LABEL_DTI" << QRect(4, 136, -1, -1);
    QTest::newRow("LABEL_HRI") << "LABEL_HRI" << QRect(112, 136, -1, -1);
    QTest::newRow("EDIT_DTI_SESSAO") << "EDIT_DTI_SESSAO" << QRect(4, 152, 85, 21);
    QTest::newRow("EDIT_HRI_SESSAO") << "EDIT_HRI_SESSAO" << QRect(112, 152, 85, 21);
    QTest::newRow("BTN_ATENDER") << "BTN_ATENDER" << QRect(4, 177, 121, 25);
    QTest::newRow("BTN_PROXIMO") << "BTN_PROXIMO" << QRect(128, 177, 69, 25);
}

void TestConsoleWindow::layoutFollowsTheDesign() {
    QFETCH(QString, name);
    QFETCH(QRect, place);

    m_console->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_console));
    auto* control = m_console->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->pos(), place.topLeft());
    // QRect(x, y, -1, -1) has width -1, so for labels only the top-left corner is compared.
    if (place.width() > 0) {
        QCOMPARE(control->size(), place.size());
    }
}

void TestConsoleWindow::panesSplitTheWidth() {
    // The design client size and a larger one. The visitor pane keeps 201 px and the conversation
    // pane takes the rest: at a client width of 800 the conversation is 599 wide and the visitor
    // pane starts at x 599.
    const QSize sizes[] = {QSize(592, 373), QSize(800, 600)};
    for (const QSize& size : sizes) {
        m_console->resize(size);
        m_console->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_console));
        const int clientWidth = m_console->centralWidget()->width();
        const int clientHeight = m_console->centralWidget()->height();
        auto* conversation = m_console->findChild<QWidget*>(QStringLiteral("ConversationPane"));
        auto* visitor = m_console->findChild<QWidget*>(QStringLiteral("VisitorPane"));
        QVERIFY(conversation && visitor);
        QCOMPARE(visitor->width(), 201);
        QCOMPARE(conversation->width(), clientWidth - 201);
        QCOMPARE(visitor->x(), clientWidth - 201);
        QCOMPARE(conversation->height(), clientHeight);
        QCOMPARE(visitor->height(), clientHeight);

        // Strips of fixed height at the top and bottom of each pane.
        const std::pair<const char*, int> strips[] = {{"ConversationTop", 57},
                                                      {"ConversationBottom", 105},
                                                      {"VisitorTop", 17},
                                                      {"VisitorBottom", 206}};
        for (const auto& [name, height] : strips) {
            auto* strip = m_console->findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(strip, name);
            QCOMPARE(strip->height(), height);
            QCOMPARE(strip->width(), strip->parentWidget()->width());
        }
        // The bottom strips stay flush with the client area's lower edge at every size, so y +
        // height equals the client height.
        QCOMPARE(m_console->findChild<QWidget*>(QStringLiteral("ConversationBottom"))->y() + 105,
                 clientHeight);
        QCOMPARE(m_console->findChild<QWidget*>(QStringLiteral("VisitorBottom"))->y() + 206,
                 clientHeight);
    }
}

void TestConsoleWindow::webViewsSitInGreyFramedPanels() {
    m_console->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_console));
    for (PageView* view : {m_console->TALKBROWSER, m_console->GUESTBROWSER}) {
        QWidget* panel = view->parentWidget();
        // Each page view sits in a panel filled with grey 232,232,232 and inset 5 px on every
        // side. For a 300 x 200 panel the view's geometry is (5, 5, 290, 190).
        QCOMPARE(panel->palette().color(QPalette::Window), QColor(232, 232, 232));
        QVERIFY(panel->autoFillBackground());
        QCOMPARE(view->geometry(), panel->rect().adjusted(5, 5, -5, -5));
    }
    QCOMPARE(m_console->TALKBROWSER->objectName(), QStringLiteral("TALKBROWSER"));
    QCOMPARE(m_console->GUESTBROWSER->objectName(), QStringLiteral("GUESTBROWSER"));
}

void TestConsoleWindow::fontsAreSmallSansWithBoldTitles() {
    // The window font is 8 pt sans serif. The five title labels are bold at the same size; the
    // field labels are not bold.
    QCOMPARE(m_console->font().pointSize(), 8);
    QCOMPARE(m_console->font().styleHint(), QFont::SansSerif);
    for (QLabel* bold : {m_console->Label1, m_console->Label4, m_console->Label2, m_console->Label3,
                         m_console->LABEL_RECEP}) {
        QVERIFY2(bold->font().bold(), qPrintable(bold->objectName()));
        QCOMPARE(bold->font().pointSize(), 8);
    }
    for (QLabel* plain : {m_console->LABEL_EMAIL, m_console->LABEL_IP, m_console->LABEL_SESSAO,
                          m_console->LABEL_DTI, m_console->LABEL_HRI}) {
        QVERIFY2(!plain->font().bold(), qPrintable(plain->objectName()));
    }
}

namespace {

// The menu as "caption [objectName]" lines, submenus indented, separators as "-".
QStringList describe(const QList<QAction*>& actions, const QString& indent = QString()) {
    // Recurses into submenus, adding two spaces of indent per level. A submenu line shows the
    // menu's title and object name rather than those of its action.
    QStringList lines;
    for (QAction* action : actions) {
        if (action->isSeparator()) {
            lines << indent + QStringLiteral("-");
        } else if (QMenu* menu = action->menu()) {
            lines << indent + menu->title() + QStringLiteral(" [") + menu->objectName() +
                         QStringLiteral("]");
            lines << describe(menu->actions(), indent + QStringLiteral("  "));
        } else {
            lines << indent + action->text() + QStringLiteral(" [") + action->objectName() +
                         QStringLiteral("]");
        }
    }
    return lines;
}

}  // namespace

void TestConsoleWindow::mainMenu() {
    // Object names are compared exactly as they stand, including those that differ from their
    // captions.
    const QStringList expected = {
        "Arquivo [Arquivo1]",
        "  Registro do Utilizador [RegistrodoUtilizador1]",
        "  Conectar [Conectar1]",
        "  -",
        "  Outras Opções [OutrasOpes1]",
        "    Fechar o Tellumo, mesmo em Atendimento "
        "[FecharoTellumoincondicionalmenteAbandonaroprograma1]",
        "    Iniciar Pausa do Tellumo [IniciarPausadoTellumo1]",
        "    Terminar Pausa do Tellumo [TerminarPausadoTellumo1]",
        "    Encerrar Incondicionalmente Todas as Sessões "
        "[EncerrarIncondicionalmenteTodasasSesses1]",
        "  -",
        "  Sair do Tellumo (Não Receber Chamados!) [FecharoTellumo1]",
        "  -",
        "  Minimizar o Tellumo (Continuar Conectado e Recebendo Chamados) "
        "[MinimizareTellumoContinuaConectado1]",
        "Operação [Operao1]",
        "  Exibir Histórico das Conversas do Internauta "
        "[ExibirHistricodasConversasdoInternauta1]",
        "  Encerrar o Atendimento [EncerraroAtendimento1]",
        "  Enviar Mensagem [EnviarMensagem1]",
        "  Atender Internauta [AtenderInternauta1]",
        "Ajuda [Ajuda1]",
        "  Documentação [Documentao1]",
        "  -",
        "  Sobre o Tellumo [SobreoQuindle1]",
    };
    QCOMPARE(describe(m_console->menuBar()->actions()), expected);
    // Documentation is the only item checked for a shortcut: F1.
    QCOMPARE(m_console->Documentao1->shortcut(), QKeySequence(Qt::Key_F1));
    // The SobreoQuindle1 member is the same object found under that object name.
    QCOMPARE(m_console->findChild<QAction*>(QStringLiteral("SobreoQuindle1")),
             m_console->SobreoQuindle1);
}

void TestConsoleWindow::noMenuItemIsDisabled() {
    // Even in the serving state and during a pause every item stays usable.
    m_console->EnterServingState();
    m_console->IniciarPausadoTellumo1Click();
    const auto actions = m_console->menuBar()->findChildren<QAction*>();
    // At least the fourteen command items of the tree in mainMenu. findChildren searches
    // recursively, so submenu actions are counted too.
    QVERIFY(actions.size() >= 14);
    for (QAction* action : actions) {
        QVERIFY2(action->isEnabled(), qPrintable(action->text()));
    }
}

void TestConsoleWindow::caseFields_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("shown");

    // The e-mail field is lower-cased; every other field is upper-cased, accented letters
    // included, as in "maria da conceição" to "MARIA DA CONCEIÇÃO".
    QTest::newRow("operator name upper") << "HOST_NOME"
                                         << "Ana Lúcia"
                                         << "ANA LÚCIA";
    QTest::newRow("visitor name upper") << "EDIT_RECEPNOME"
                                        << "maria da conceição"
                                        << "MARIA DA CONCEIÇÃO";
    QTest::newRow("e-mail lower") << "EDIT_RECEPEMAIL"
                                  << "Maria.Silva@Exemplo.COM.br"
                                  << "maria.silva@exemplo.com.br";
    QTest::newRow("ip upper") << "EDIT_RECEPIP"
                              << "fe80::a1b"
                              << "FE80::A1B";
    QTest::newRow("session upper") << "EDIT_RECEPSESSAO"
                                   << "ab12cd"
                                   << "AB12CD";
    QTest::newRow("date upper") << "EDIT_DTI_SESSAO"
                                << "01/jun/2006"
                                << "01/JUN/2006";
    QTest::newRow("time upper") << "EDIT_HRI_SESSAO"
                                << "10h30m"
                                << "10H30M";
}

void TestConsoleWindow::caseFields() {
    QFETCH(QString, name);
    QFETCH(QString, given);
    QFETCH(QString, shown);

    auto* field = m_console->findChild<QLineEdit*>(name);
    QVERIFY(field);
    // Conversion applies to text set in code, not only to typed keys.
    field->setText(given);
    QCOMPARE(field->text(), shown);
}

void TestConsoleWindow::typedTextIsConverted() {
    m_console->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_console));
    CaseLineEdit* field = m_console->HOST_NOME;
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("jo"));
    // The accented letter is sent as a key event carrying its text; it still comes out upper case
    // as "Ã".
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_Atilde, QStringLiteral("ã"), Qt::NoModifier);
    QTest::keyClicks(field, QStringLiteral("o"));
    QCOMPARE(field->text(), QStringLiteral("JOÃO"));
    // Typing in the middle keeps the cursor where the operator types.
    field->setCursorPosition(2);
    QTest::keyClicks(field, QStringLiteral("x"));
    QCOMPARE(field->text(), QStringLiteral("JOXÃO"));
    QCOMPARE(field->cursorPosition(), 3);
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(field->text(), QStringLiteral("JOÃO"));
}

void TestConsoleWindow::guestRecordDisplay() {
    const GuestRecord record{QStringLiteral("Maria"),      QStringLiteral("Maria@Exemplo.com"),
                             QStringLiteral("10.0.0.7"),   QStringLiteral("s-42"),
                             QStringLiteral("01/06/2006"), QStringLiteral("10:30")};
    // Display uses the same conversions: name upper, e-mail lower, session "s-42" to "S-42". IP,
    // date and time show unchanged.
    m_console->GuestRecordDisplay(record);
    QCOMPARE(m_console->EDIT_RECEPNOME->text(), QStringLiteral("MARIA"));
    QCOMPARE(m_console->EDIT_RECEPEMAIL->text(), QStringLiteral("maria@exemplo.com"));
    QCOMPARE(m_console->EDIT_RECEPIP->text(), QStringLiteral("10.0.0.7"));
    QCOMPARE(m_console->EDIT_RECEPSESSAO->text(), QStringLiteral("S-42"));
    QCOMPARE(m_console->EDIT_DTI_SESSAO->text(), QStringLiteral("01/06/2006"));
    QCOMPARE(m_console->EDIT_HRI_SESSAO->text(), QStringLiteral("10:30"));
}

void TestConsoleWindow::returnToReception_data() {
    QTest::addColumn<bool>("disableHold");
    // The argument decides only whether the hold button is disabled on the way back to reception.
    QTest::newRow("after close current or turn-away") << true;
    QTest::newRow("after session ended") << false;
}

void TestConsoleWindow::returnToReception() {
    QFETCH(bool, disableHold);

    m_console->GuestRecordDisplay({QStringLiteral("Maria"), QStringLiteral("m@x.com"),
                                   QStringLiteral("1.2.3.4"), QStringLiteral("77"),
                                   QStringLiteral("01/06/2006"), QStringLiteral("10:30")});
    m_console->EnterServingState();
    // A non-zero counter that ReturnToReception must reset to 0.
    m_console->state().ringCounter = 4;

    m_console->ReturnToReception(disableHold);

    QCOMPARE(m_console->ConsoleMode(), QStringLiteral("Recepcionar"));
    QVERIFY(!m_console->BTN_ENCERRAR->isEnabled());
    QVERIFY(!m_console->BTN_ENVIAR->isEnabled());
    QVERIFY(m_console->BTN_ATENDER->isEnabled());
    QCOMPARE(m_console->BTN_ESPERA->isEnabled(), !disableHold);
    QVERIFY(!m_console->BTN_PROXIMO->isEnabled());
    for (const char* name : {"EDIT_RECEPNOME", "EDIT_RECEPEMAIL", "EDIT_RECEPIP",
                             "EDIT_RECEPSESSAO", "EDIT_DTI_SESSAO", "EDIT_HRI_SESSAO"}) {
        // All six visitor fields are cleared.
        QVERIFY2(m_console->findChild<QLineEdit*>(QLatin1String(name))->text().isEmpty(), name);
    }
    QCOMPARE(m_console->state().ringCounter, 0);
}

void TestConsoleWindow::servingStateEntry() {
    const GuestRecord record{QStringLiteral("MARIA"),      QStringLiteral("m@x.com"),
                             QStringLiteral("1.2.3.4"),    QStringLiteral("77"),
                             QStringLiteral("01/06/2006"), QStringLiteral("10:30")};
    m_console->GuestRecordDisplay(record);
    // Answer is enabled first so the test sees EnterServingState disable it.
    m_console->BTN_ATENDER->setEnabled(true);
    // Unlike ReturnToReception and Conectar1Click, entering the serving state keeps the ring
    // counter, so 3 stays 3.
    m_console->state().ringCounter = 3;

    m_console->EnterServingState();

    QCOMPARE(m_console->ConsoleMode(), QStringLiteral("Recepcionando"));
    // The longer caption is shown whole.
    QVERIFY(m_console->LABEL_RECEP->sizeHint().width() <= m_console->LABEL_RECEP->width());
    QVERIFY(!m_console->BTN_ATENDER->isEnabled());
    QVERIFY(m_console->BTN_ENCERRAR->isEnabled());
    QVERIFY(m_console->BTN_ENVIAR->isEnabled());
    QVERIFY(m_console->BTN_ESPERA->isEnabled());
    QVERIFY(!m_console->BTN_PROXIMO->isEnabled());
    QCOMPARE(m_console->EDIT_RECEPNOME->text(), QStringLiteral("MARIA"));
    QCOMPARE(m_console->EDIT_RECEPSESSAO->text(), QStringLiteral("77"));
    QCOMPARE(m_console->state().ringCounter, 3);
}

void TestConsoleWindow::bringForwardShowsAHiddenOrMinimisedWindow() {
    QVERIFY(!m_console->isVisible());
    // Shows a hidden window; called again on a minimised window it restores it.
    m_console->bringForward();
    QVERIFY(m_console->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(m_console));

    m_console->showMinimized();
    // QTRY_VERIFY because the minimised state changes only once the window system has processed
    // the request.
    QTRY_VERIFY(m_console->isMinimized());
    m_console->bringForward();
    QTRY_VERIFY(!m_console->isMinimized());
    QVERIFY(m_console->isVisible());
}

void TestConsoleWindow::enterInTheMessageGoesToTheKeyHandler_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
}

void TestConsoleWindow::enterInTheMessageGoesToTheKeyHandler() {
    QFETCH(int, key);

    m_console->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_console));
    QPlainTextEdit* message = m_console->MENSAGEM;
    message->setFocus();
    QTest::keyClicks(message, QStringLiteral("oi"));
    QCOMPARE(message->toPlainText(), QStringLiteral("oi"));

    // In reception there is nothing to send to: the key handler beeps and swallows the key,
    // so no line break reaches the message.
    QTest::keyClick(message, Qt::Key(key));
    QCOMPARE(message->toPlainText(), QStringLiteral("oi"));
    QCOMPARE(m_fixture->boxes.log, QStringList{QStringLiteral("beep")});
}

QTEST_MAIN(TestConsoleWindow)
#include "tst_consolewindow.moc"
