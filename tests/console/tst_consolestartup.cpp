/*
 * Drives the console's start-up against a scripted TestHttpServer, a profile file in the fixture's
 * folder, a fake sound device, a logged message-box sink and a fake tray, all owned by
 * ConsoleFixture. init gives every test function and every data row its own fixture, and cleanup
 * drops it, so no server reply, profile or tray count carries over. Tests call start() when
 * nothing has to happen between building the window and its start-up. Otherwise they call build(),
 * seed state or change the timer, then call FormCreate() and createOtherWindows() themselves.
 * Results are read from ConsoleState, widget states, the requests the server recorded and the
 * fixture's logs.
 */
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

#include "ConsoleFixture.h"
#include "PageView.h"

namespace {

// Paths the tests script replies for or count requests to: the sign-in page, the XML sign-in
// record, and the two polling pages that must stay untouched until the other windows exist.
const QString SignInPath = QStringLiteral("/tellumo/v2/h_login.asp");
const QString SignInRecordPath = QStringLiteral("/tellumo/v2/h_loginxml.asp");
const QString VisitorListPath = QStringLiteral("/tellumo/v2/h_getguest.asp");
const QString WaitingVisitorPath = QStringLiteral("/tellumo/v2/h_getguestxml.asp");

// A well-formed record with all six visitor fields. signInRecord expects it shown with the name
// upper-cased, the e-mail lower-cased and the session upper-cased ("s-901" becomes "S-901").
const QByteArray GuestRecordXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<GUEST><REGISTRO><GuestSessao>Maria Souza</GuestSessao>"
    "<EmailGuestSessao>Maria@Exemplo.com</EmailGuestSessao>"
    "<IPGuestSessao>10.1.2.3</IPGuestSessao><IDSessao>s-901</IDSessao>"
    "<DTISessao>01/06/2006</DTISessao><HRISessao>10:30</HRISessao></REGISTRO></GUEST>";

// Plain reply with the given body and status; the content type stays at the Reply default.
TestHttpServer::Reply page(const QByteArray& body, int status = 200) {
    TestHttpServer::Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// Same as page but marked as XML, which the sign-in record rows use.
TestHttpServer::Reply xml(const QByteArray& body, int status = 200) {
    TestHttpServer::Reply reply = page(body, status);
    reply.contentType = "text/xml; charset=utf-8";
    return reply;
}

// A loopback address where nothing listens.
QString unreachableBase() {
    // Letting the system choose a free loopback port and closing the server at once leaves a port
    // with no listener, so the sign-in request cannot connect.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/tellumo/v2").arg(port);
}

// Reads the six visitor fields in the order of GuestRecord and of the expected lists in the data
// rows.
QStringList guestFields(const TFZADEDU& console) {
    return {console.EDIT_RECEPNOME->text(),  console.EDIT_RECEPEMAIL->text(),
            console.EDIT_RECEPIP->text(),    console.EDIT_RECEPSESSAO->text(),
            console.EDIT_DTI_SESSAO->text(), console.EDIT_HRI_SESSAO->text()};
}

// Visitor shown before start-up. Rows whose record is rejected expect exactly these values back,
// which proves a failed load leaves the fields alone.
const GuestRecord EarlierVisitor{QStringLiteral("JOSE"),       QStringLiteral("jose@x.com"),
                                 QStringLiteral("9.9.9.9"),    QStringLiteral("OLD-1"),
                                 QStringLiteral("31/05/2006"), QStringLiteral("09:00")};
// Matches EarlierVisitor after display: the values are already upper case and the e-mail is
// already lower case, so the field conversions change nothing.
const QStringList EarlierFields = {"JOSE", "jose@x.com", "9.9.9.9", "OLD-1", "31/05/2006", "09:00"};

}  // namespace

// Lets QTest data columns hold ProfileFile::Values, as profileValues_data needs.
Q_DECLARE_METATYPE(ProfileFile::Values)

class TestConsoleStartup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void signInVerdict_data();
    void signInVerdict();
    void signInUsesTheProfile();
    void signInRecord_data();
    void signInRecord();
    void profileValues_data();
    void profileValues();
    void emptyOperatorNameKeepsTypedName();
    void unreadableProfile();
    void ringFile_data();
    void ringFile();
    void soundDeviceNotice_data();
    void soundDeviceNotice();
    void controlStatesAtStartUp();
    void conectarWhileServing();
    void conectarAfterRefusalClearsTheConnection();
    void trayIcon();
    void trayClicksShowAndHide();
    void minimiseItemHides();
    void tickDuringFirstSignInDoesNothing();

private:
    std::unique_ptr<ConsoleFixture> m_fixture;
};

// Fresh fixture per test function and per data row.
void TestConsoleStartup::init() {
    m_fixture = std::make_unique<ConsoleFixture>();
}

void TestConsoleStartup::cleanup() {
    m_fixture.reset();
}

void TestConsoleStartup::signInVerdict_data() {
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("connection");

    // Expected state after an accepted sign-in; an empty QString in a row means no connection
    // state is set.
    const QString connected = QStringLiteral("CONECTADO");
    QTest::newRow("accepted") << true << 200
                              << QByteArray("<html><body>Bem-vindo, atendente</body></html>")
                              << connected;
    // The refusal marker counts wherever it appears in the body, even inside a script or an
    // attribute, as the next rows show.
    QTest::newRow("refused in text")
        << true << 200 << QByteArray("<html><body>Desculpe-nos, senha incorreta.</body></html>")
        << QString();
    QTest::newRow("refused in a script")
        << true << 200
        << QByteArray("<html><body><script>var m = 'Desculpe-nos';</script>Ok</body></html>")
        << QString();
    QTest::newRow("refused in an attribute")
        << true << 200 << QByteArray("<html><body><p title=\"Desculpe-nos\">Ok</p></body></html>")
        << QString();
    // The marker match is case-sensitive, so a lower-case "desculpe-nos" still connects.
    QTest::newRow("other letter case is no refusal")
        << true << 200 << QByteArray("<html><body>desculpe-nos</body></html>") << connected;
    QTest::newRow("HTTP error") << true << 500 << QByteArray("<html><body>Erro</body></html>")
                                << QString();
    QTest::newRow("service unreachable") << false << 200 << QByteArray() << QString();
}

void TestConsoleStartup::signInVerdict() {
    QFETCH(bool, reachable);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, connection);

    // Unreachable rows script no reply; they point the service base URL at the dead port instead.
    if (reachable) {
        m_fixture->server.setReply(SignInPath, page(body, status));
    } else {
        m_fixture->serviceBaseUrl = unreachableBase();
    }
    TFZADEDU& console = m_fixture->start();

    QCOMPARE(console.state().connectionState, connection);
    QVERIFY(!console.BTN_ENVIAR->isEnabled());
    QVERIFY(!console.BTN_ENCERRAR->isEnabled());
    // A load counts as failed only when the service is unreachable or the status is 400 or more.
    // Example: "refused in text" (200) expects false, "HTTP error" (500) expects true, even though
    // neither connects.
    QCOMPARE(console.TALKBROWSER->LastLoadFailed(), !reachable || status >= 400);
    // Whatever the verdict, the operator can reach the program.
    QVERIFY(console.isVisible());
    QVERIFY(m_fixture->tray.isShown());
    // No row, refusal or failure alike, pops up a message box.
    QCOMPARE(m_fixture->boxes.log, QStringList());
    // The request count is checked only when the fixture's server is the target; unreachable rows
    // send nothing it could record.
    if (reachable) {
        QCOMPARE(m_fixture->server.requestsTo(SignInPath).size(), 1);
    }
}

void TestConsoleStartup::signInUsesTheProfile() {
    // Values are operator id, password and workstation, then name and the two messages left empty.
    // The space in the password checks that it arrives as "s3cr et" once the query is decoded.
    m_fixture->writeProfile({QStringLiteral("7"), QStringLiteral("s3cr et"), QStringLiteral("02"),
                             QString(), QString(), QString()});
    m_fixture->start();

    const auto signIn = m_fixture->server.requestsTo(SignInPath);
    QCOMPARE(signIn.size(), 1);
    QCOMPARE(signIn.first().queryValue(QStringLiteral("id_zadedu")), QStringLiteral("7"));
    QCOMPARE(signIn.first().queryValue(QStringLiteral("pass_zadedu")), QStringLiteral("s3cr et"));
    // The sign-in record request follows the sign-in and carries the same operator id.
    const auto record = m_fixture->server.requestsTo(SignInRecordPath);
    QCOMPARE(record.size(), 1);
    QCOMPARE(record.first().queryValue(QStringLiteral("id_zadedu")), QStringLiteral("7"));
}

void TestConsoleStartup::signInRecord_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("fields");

    // The record after the field conversions: name and session upper case, e-mail lower case.
    const QStringList filled = {"MARIA SOUZA", "maria@exemplo.com", "10.1.2.3",
                                "S-901",       "01/06/2006",        "10:30"};
    QTest::newRow("record") << 200 << GuestRecordXml << filled;
    // Text before the declaration is no XML document: the load itself fails.
    QTest::newRow("text before the declaration")
        << 200 << QByteArray("\r\n<!-- asp -->\r\n" + GuestRecordXml) << EarlierFields;
    // A record element that is present but empty still counts as a record, so all six fields are
    // cleared instead of keeping the earlier visitor.
    QTest::newRow("empty record")
        << 200
        << QByteArray("<?xml version=\"1.0\"?><GUEST><REGISTRO><GuestSessao/></REGISTRO></GUEST>")
        << QStringList(6, QString());
    QTest::newRow("missing") << 404 << QByteArray("Not Found") << EarlierFields;
    // Rows from here on are rejected as a whole: no declaration, truncated XML, markup inside a
    // field, or no record element. Each keeps EarlierFields.
    QTest::newRow("without declaration")
        << 200 << QByteArray("<GUEST><REGISTRO><GuestSessao>X</GuestSessao></REGISTRO></GUEST>")
        << EarlierFields;
    QTest::newRow("malformed") << 200 << QByteArray("<?xml version=\"1.0\"?><GUEST><REGISTRO>")
                               << EarlierFields;
    QTest::newRow("another shape")
        << 200
        << QByteArray(
               "<?xml version=\"1.0\"?><GUEST><REGISTRO><GuestSessao><b>X</b>"
               "</GuestSessao></REGISTRO></GUEST>")
        << EarlierFields;
    QTest::newRow("no record element")
        << 200 << QByteArray("<?xml version=\"1.0\"?><GUEST/>") << EarlierFields;
}

void TestConsoleStartup::signInRecord() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, fields);

    m_fixture->server.setReply(SignInRecordPath, xml(body, status));
    // build() rather than start() so the earlier visitor is on screen before FormCreate loads the
    // record.
    TFZADEDU& console = m_fixture->build();
    console.GuestRecordDisplay(EarlierVisitor);
    console.FormCreate();
    // The other windows come after FormCreate, in the same order as a full start-up.
    m_fixture->createOtherWindows();

    QCOMPARE(guestFields(console), fields);
    QVERIFY(console.isVisible());
    QVERIFY(m_fixture->tray.isShown());
    QCOMPARE(m_fixture->boxes.log, QStringList());
}

void TestConsoleStartup::profileValues_data() {
    QTest::addColumn<bool>("withProfile");
    QTest::addColumn<ProfileFile::Values>("profile");
    QTest::addColumn<QString>("workstation");
    QTest::addColumn<QString>("welcome");
    QTest::addColumn<QString>("closing");
    QTest::addColumn<QString>("hostName");

    const QString defaultWelcome = QStringLiteral("Atendeu seu chamado. Em que posso ser útil?");
    const QString defaultClosing =
        QStringLiteral("Obrigado pelo contato. Estamos sempre à disposição.");
    // Without a profile, the workstation defaults to "01" and both messages take their defaults.
    // The typed name stays, upper-cased to "TYPED".
    QTest::newRow("no profile") << false << ProfileFile::Values{} << "01" << defaultWelcome
                                << defaultClosing << "TYPED";
    // A full profile supplies every value; its operator name replaces the typed one and is
    // upper-cased to "ANA LÚCIA".
    QTest::newRow("full profile") << true << ProfileFile::Values{"7",         "pw",   "04",
                                                                 "Ana Lúcia", "Olá!", "Tchau."}
                                  << "04"
                                  << "Olá!"
                                  << "Tchau."
                                  << "ANA LÚCIA";
    // A whitespace-only welcome and an empty closing fall back to the defaults. An empty
    // workstation stays empty instead of becoming "01".
    QTest::newRow("blank messages and workstation")
        << true << ProfileFile::Values{"7", "pw", "", "ana", "  ", ""} << "" << defaultWelcome
        << defaultClosing << "ANA";
}

void TestConsoleStartup::profileValues() {
    QFETCH(bool, withProfile);
    QFETCH(ProfileFile::Values, profile);
    QFETCH(QString, workstation);
    QFETCH(QString, welcome);
    QFETCH(QString, closing);
    QFETCH(QString, hostName);

    if (withProfile) {
        m_fixture->writeProfile(profile);
    }
    TFZADEDU& console = m_fixture->build();
    // Typed before FormCreate so each row shows whether the profile name overrides it.
    console.HOST_NOME->setText(QStringLiteral("typed"));
    console.FormCreate();

    const ConsoleState& state = console.state();
    // In the "no profile" row the expected id and password are the empty strings of a default
    // Values.
    QCOMPARE(state.operatorId, profile.operatorId);
    QCOMPARE(state.operatorPassword, profile.password);
    QCOMPARE(state.workstationCode, workstation);
    QCOMPARE(state.welcomeMessage, welcome);
    QCOMPARE(state.closingMessage, closing);
    QCOMPARE(console.HOST_NOME->text(), hostName);
    // Every row ends start-up with sessionsToClose at "ATUAL" and the fixture's server as the
    // service base.
    QCOMPARE(state.sessionsToClose, QStringLiteral("ATUAL"));
    QCOMPARE(state.serviceBaseUrl, m_fixture->server.baseUrl());
}

void TestConsoleStartup::emptyOperatorNameKeepsTypedName() {
    TFZADEDU& console = m_fixture->start();
    console.HOST_NOME->setText(QStringLiteral("Operadora"));
    // The profile is written after start-up, so Conectar1Click has to read it again. Its empty
    // operator name keeps the typed name, which is still upper-cased.
    m_fixture->writeProfile({"7", "pw", "01", "", "", ""});
    console.Conectar1Click();
    QCOMPARE(console.HOST_NOME->text(), QStringLiteral("OPERADORA"));
}

void TestConsoleStartup::unreadableProfile() {
    // A profile that is there but cannot be read: said so, no sign-in with made-up values,
    // and the program is still reachable.
    QVERIFY(QDir(m_fixture->folder()).mkdir(ProfileFile::FileName));
    TFZADEDU& console = m_fixture->start();

    // A directory in place of the profile cannot be opened as a file. Exactly one
    // application-error box names its absolute path, and start-up goes on without any sign-in
    // request.
    QCOMPARE(
        m_fixture->boxes.log,
        QStringList{"application error: Cannot open file " +
                    QFileInfo(m_fixture->folder() + ProfileFile::FileName).absoluteFilePath()});
    QVERIFY(m_fixture->server.requestsTo(SignInPath).isEmpty());
    QVERIFY(m_fixture->server.requestsTo(SignInRecordPath).isEmpty());
    QVERIFY(console.state().connectionState.isEmpty());
    QVERIFY(console.isVisible());
    QVERIFY(m_fixture->tray.isShown());
    // Without readable profile values the default welcome stays.
    QCOMPARE(console.state().welcomeMessage,
             QStringLiteral("Atendeu seu chamado. Em que posso ser útil?"));
}

void TestConsoleStartup::ringFile_data() {
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("given");

    // The ring file is handed over only when the file exists and a device is present; otherwise
    // the name set before start-up stays.
    QTest::newRow("file and device") << true << true << true;
    QTest::newRow("no file") << false << true << false;
    QTest::newRow("no device") << true << false << false;
}

void TestConsoleStartup::ringFile() {
    QFETCH(bool, fileThere);
    QFETCH(bool, device);
    QFETCH(bool, given);

    if (fileThere) {
        m_fixture->writeRingFile();
    }
    m_fixture->sound.hasDevice = device;
    // A prior name lets the test tell whether start-up replaced it.
    m_fixture->sound.setFileName(QStringLiteral("/earlier/ring.wav"));
    TFZADEDU& console = m_fixture->start();

    QCOMPARE(m_fixture->sound.fileName(), given
                                              ? m_fixture->folder() + QStringLiteral("telefone.wav")
                                              : QStringLiteral("/earlier/ring.wav"));
    // soundDevice mirrors what the fake device reported, whatever happens to the ring file.
    QCOMPARE(console.state().soundDevice, device);
}

void TestConsoleStartup::soundDeviceNotice_data() {
    QTest::addColumn<bool>("device");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("device") << true << QStringList();
    // Without a device, one beep is followed by one plain notice box.
    QTest::newRow("no device") << false
                               << QStringList{"beep",
                                              "plain: Placa de som não encontrada.\nA campanhia "
                                              "de chamada não poderá ser tocada!"};
}

void TestConsoleStartup::soundDeviceNotice() {
    QFETCH(bool, device);
    QFETCH(QStringList, log);

    m_fixture->sound.hasDevice = device;
    TFZADEDU& console = m_fixture->start();
    QCOMPARE(m_fixture->boxes.log, log);
    // Start-up checks the device twice. Conectar checks twice more, so the cumulative count goes
    // from 2 to 4 and the notice repeats.
    QCOMPARE(m_fixture->sound.deviceChecks, 2);

    // Every "Conectar" checks and tells again.
    m_fixture->boxes.log.clear();
    console.Conectar1Click();
    QCOMPARE(m_fixture->boxes.log, log);
    QCOMPARE(m_fixture->sound.deviceChecks, 4);
}

void TestConsoleStartup::controlStatesAtStartUp() {
    TFZADEDU& console = m_fixture->start();
    // Right after start-up the console is in reception: of these buttons only pause is enabled,
    // the ring counter is 0, polling runs and the other windows are attached.
    QCOMPARE(console.ConsoleMode(), QStringLiteral("Recepcionar"));
    QVERIFY(!console.BTN_ATENDER->isEnabled());
    QVERIFY(!console.BTN_ENCERRAR->isEnabled());
    QVERIFY(!console.BTN_ENVIAR->isEnabled());
    QVERIFY(!console.BTN_ESPERA->isEnabled());
    QVERIFY(!console.BTN_PROXIMO->isEnabled());
    QVERIFY(console.BTN_PAUSE->isEnabled());
    QVERIFY(!console.BTN_PLAY->isEnabled());
    QCOMPARE(console.state().ringCounter, 0);
    QVERIFY(console.Timer1->isActive());
    QVERIFY(console.windowsAttached());
}

void TestConsoleStartup::conectarWhileServing() {
    TFZADEDU& console = m_fixture->start();
    console.GuestRecordDisplay(EarlierVisitor);
    console.EnterServingState();
    ConsoleState& state = console.state();
    // Non-default values that Conectar1Click must put back: counter to 0, both flags off, sessions
    // to "ATUAL".
    state.ringCounter = 4;
    state.refreshSkip = true;
    state.exitRequested = true;
    state.sessionsToClose = QStringLiteral("TODAS");

    console.Conectar1Click();

    // The mode caption stays "Recepcionando" and hold stays enabled, while answer, send and close
    // are disabled after reconnecting.
    QCOMPARE(console.ConsoleMode(), QStringLiteral("Recepcionando"));
    QVERIFY(!console.BTN_ATENDER->isEnabled());
    QVERIFY(console.BTN_ESPERA->isEnabled());
    QVERIFY(!console.BTN_ENVIAR->isEnabled());
    QVERIFY(!console.BTN_ENCERRAR->isEnabled());
    QCOMPARE(state.ringCounter, 0);
    QVERIFY(!state.refreshSkip);
    QVERIFY(!state.exitRequested);
    QCOMPARE(state.sessionsToClose, QStringLiteral("ATUAL"));
    QCOMPARE(state.connectionState, QStringLiteral("CONECTADO"));
    // The sign-in record is empty, so the served visitor stays in the fields.
    QCOMPARE(guestFields(console), EarlierFields);
    // The icon of the first start-up stays, the one icon, never taken away in between.
    QCOMPARE(m_fixture->tray.iconCount(), 1);
    QCOMPARE(m_fixture->tray.removes, 0);
}

// After an accepted first sign-in, a refused second one clears the connection state.
void TestConsoleStartup::conectarAfterRefusalClearsTheConnection() {
    TFZADEDU& console = m_fixture->start();
    QCOMPARE(console.state().connectionState, QStringLiteral("CONECTADO"));

    m_fixture->server.setReply(SignInPath, page("<html><body>Desculpe-nos</body></html>"));
    console.Conectar1Click();
    QVERIFY(console.state().connectionState.isEmpty());
    // Two requests show that Conectar1Click signs in again instead of reusing the first verdict.
    QCOMPARE(m_fixture->server.requestsTo(SignInPath).size(), 2);
}

void TestConsoleStartup::trayIcon() {
    TFZADEDU& console = m_fixture->start();
    // One icon is added at start-up, with the same tooltip as the window title. destroyWindows
    // removes it, leaving none.
    QCOMPARE(m_fixture->tray.adds, 1);
    QCOMPARE(m_fixture->tray.tip, QStringLiteral("Brivanto Tellumo 1.0"));
    QCOMPARE(m_fixture->tray.iconCount(), 1);
    QVERIFY(console.isVisible());

    m_fixture->destroyWindows();
    QCOMPARE(m_fixture->tray.removes, 1);
    QCOMPARE(m_fixture->tray.iconCount(), 0);
}

void TestConsoleStartup::trayClicksShowAndHide() {
    TFZADEDU& console = m_fixture->start();
    // Waiting for exposure makes the hide and show act on a window that is really mapped.
    QVERIFY(QTest::qWaitForWindowExposed(&console));

    // Right button hides the console, left button shows it again.
    emit m_fixture->tray.rightButtonPressed();
    QVERIFY(!console.isVisible());
    emit m_fixture->tray.leftButtonPressed();
    QVERIFY(console.isVisible());
    // Hiding changes nothing else: polling goes on.
    QVERIFY(console.Timer1->isActive());
    QCOMPARE(m_fixture->tray.iconCount(), 1);
}

void TestConsoleStartup::minimiseItemHides() {
    TFZADEDU& console = m_fixture->start();
    // The minimise menu item hides the same way as the right button, keeps the icon, and is undone
    // by the left button.
    console.MinimizareTellumoContinuaConectado1->trigger();
    QVERIFY(!console.isVisible());
    QVERIFY(console.Timer1->isActive());
    QCOMPARE(m_fixture->tray.iconCount(), 1);
    emit m_fixture->tray.leftButtonPressed();
    QVERIFY(console.isVisible());
}

void TestConsoleStartup::tickDuringFirstSignInDoesNothing() {
    // The sign-in answers late; meanwhile the polling timer fires several times, before any
    // other window exists.
    TestHttpServer::Reply slow = page("<html><body>Bem-vindo</body></html>");
    // A 1200 ms delay against a 50 ms interval leaves room for at least three ticks. Since ticks
    // is read only after FormCreate returns, FormCreate has to keep the event loop running while
    // it waits for the sign-in reply.
    slow.delayMs = 1200;
    m_fixture->server.setReply(SignInPath, slow);
    TFZADEDU& console = m_fixture->build();
    console.Timer1->setInterval(50);
    int ticks = 0;
    // Counts timeouts without replacing the console's own handler.
    connect(console.Timer1, &QTimer::timeout, this, [&ticks] { ++ticks; });

    console.FormCreate();

    // The ticks fired, yet neither polling page was requested, because no other window existed
    // yet.
    QVERIFY(ticks >= 3);
    QVERIFY(m_fixture->server.requestsTo(VisitorListPath).isEmpty());
    QVERIFY(m_fixture->server.requestsTo(WaitingVisitorPath).isEmpty());
    QVERIFY(console.Timer1->isActive());
    QCOMPARE(console.state().connectionState, QStringLiteral("CONECTADO"));

    // Once the windows exist the same timer polls.
    m_fixture->createOtherWindows();
    // QTRY_VERIFY keeps the event loop running until a tick reaches the visitor list or the
    // default timeout passes.
    QTRY_VERIFY(!m_fixture->server.requestsTo(VisitorListPath).isEmpty());
    // Stopped so the counting lambda, which refers to a local, cannot run after the function
    // returns.
    console.Timer1->stop();
}

QTEST_MAIN(TestConsoleStartup)
#include "tst_consolestartup.moc"
