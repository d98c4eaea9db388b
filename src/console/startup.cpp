/*
 * Brings the console up and handles its window and tray events. FormCreate resets the shared
 * m_state, reads the profile file from the program folder, signs in with its values, puts up the
 * tray icon, warns when no sound device exists, fills the guest fields from the sign-in record and
 * shows the window. The sign-in wait and the modal boxes process events, so FormCreate checks
 * m_ended after them and stops early. A profile file that exists but cannot be read skips both the
 * sign-in and the record, yet the icon and window still come up.
 */
#include <exception>

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "ApplicationTitle.h"
#include "MessageBoxes.h"
#include "PageView.h"
#include "ProfileFile.h"
#include "Replies.h"
#include "Requests.h"
#include "Sound.h"
#include "TFZADEDU.h"
#include "Tray.h"

namespace {

const QString RingFileName = QStringLiteral("telefone.wav");
const QString NoSoundDevice =
    QStringLiteral("Placa de som não encontrada.\nA campanhia de chamada não poderá ser tocada!");

}  // namespace

void TFZADEDU::FormCreate() {
    resetConsoleState();
    // Probed first because prepareRingFile sets the ring file only when a device exists.
    m_state.soundDevice = m_services.sound.HasSoundDevice();
    prepareRingFile();
    BTN_ENCERRAR->setEnabled(false);
    BTN_ENVIAR->setEnabled(false);
    // True also when no file exists: the sign-in then goes out with the empty ID and password left
    // by the reset.
    const bool profileRead = readProfile();
    if (!m_state.operatorName.isEmpty()) {
        HOST_NOME->setText(m_state.operatorName);
        HOST_NOME->repaint();
    }
    // ApplyStartupReading already fills these defaults, but it does not run when the file is
    // missing or cannot be read.
    if (m_state.welcomeMessage.isEmpty()) {
        m_state.welcomeMessage = ProfileFile::DefaultWelcome;
    }
    if (m_state.closingMessage.isEmpty()) {
        m_state.closingMessage = ProfileFile::DefaultClosing;
    }
    // Whatever the sign-in does, the icon and the window come up: without them the program
    // could not be reached again.
    if (profileRead) {
        signIn();
    }
    // The sign-in wait and the notice below process events: the desktop session may have
    // ended the program meanwhile, and then nothing more is started.
    if (m_ended) {
        return;
    }
    // "Conectar" runs the start-up again: the icon it finds stays the one icon.
    if (!m_services.tray.isShown()) {
        m_services.tray.add(QIcon(QStringLiteral(":/images/tellumo.png")), ApplicationTitle);
    }
    // Probes the device again and overwrites the value taken above.
    checkSoundDevice();
    if (m_ended) {
        return;
    }
    if (profileRead) {
        showSignInRecord();
    }
    show();
    raise();
    activateWindow();
}

// Puts back every value a previous start-up or session left, so a repeated start-up begins from
// the same state; the ring-failure flag is cleared so a failure can be reported once again.
void TFZADEDU::resetConsoleState() {
    m_state.exitRequested = false;
    m_state.serviceBaseUrl = m_services.serviceBaseUrl;
    m_state.operatorId.clear();
    m_state.operatorPassword.clear();
    m_state.connectionState.clear();
    m_state.ringCounter = 0;
    m_state.operatorName.clear();
    m_state.welcomeMessage.clear();
    m_state.closingMessage.clear();
    m_state.refreshSkip = false;
    m_state.workstationCode = ConsoleValues::DefaultWorkstation;
    m_state.sessionsToClose = ConsoleValues::CurrentSession;
    m_state.forcedExit = false;
    m_state.ringFailureReported = false;
}

void TFZADEDU::prepareRingFile() {
    // The name is appended with no separator, so executableFolder is expected to end in one.
    const QString path = m_services.executableFolder + RingFileName;
    // Otherwise the sound keeps its earlier file name, empty on the first start, and
    // reportRingFailure then says that telefone.wav is missing.
    if (QFile::exists(path) && m_state.soundDevice) {
        m_services.sound.setFileName(path);
    }
}

bool TFZADEDU::readProfile() {
    const ProfileFile::ReadResult result = ProfileFile::Read(m_services.executableFolder);
    switch (result.status) {
        case ProfileFile::Status::NoFile:
            return true;
        case ProfileFile::Status::CannotOpen:
            m_services.boxes.applicationError(this, result.errorText);
            return false;
        case ProfileFile::Status::Read:
            break;
    }
    // The reset values are the defaults, so lines the file lacks keep them; ID and password keep
    // their blanks.
    const ProfileFile::Values values = ProfileFile::ApplyStartupReading(
        ProfileFile::StartupReading(result.lines),
        {m_state.operatorId, m_state.operatorPassword, m_state.workstationCode,
         m_state.operatorName, m_state.welcomeMessage, m_state.closingMessage});
    m_state.operatorId = values.operatorId;
    m_state.operatorPassword = values.password;
    m_state.workstationCode = values.workstation;
    m_state.operatorName = values.operatorName;
    m_state.welcomeMessage = values.welcome;
    m_state.closingMessage = values.closing;
    return true;
}

void TFZADEDU::signIn() {
    try {
        TALKBROWSER->Deliver(Requests::SignInPage(m_state.serviceBaseUrl, m_state.operatorId,
                                                  m_state.operatorPassword));
        const QString markup = ReadyWaitAndRead(*TALKBROWSER);
        // A page that never came from the service is no acceptance: its error page stays in
        // the view and the console stays signed out.
        if (!TALKBROWSER->CertificateRefused().isEmpty()) {
            m_services.boxes.error(
                this, QStringLiteral("Não foi possível conectar: o certificado do serviço não foi "
                                     "aceito (%1).")
                          .arg(TALKBROWSER->CertificateRefused()));
            return;
        }
        // connectionState stays empty, so the polling cycle skips the conversation refresh.
        if (TALKBROWSER->LastLoadFailed() || Replies::SignInRefused(markup)) {
            return;
        }
        BTN_ENVIAR->setEnabled(false);
        BTN_ENCERRAR->setEnabled(false);
        m_state.connectionState = ConsoleValues::Connected;
    } catch (const std::exception& error) {
        // connectionState is set only as the last step, so an exception anywhere leaves the
        // console signed out.
        m_services.boxes.applicationError(this, QString::fromUtf8(error.what()));
    }
}

void TFZADEDU::checkSoundDevice() {
    m_state.soundDevice = m_services.sound.HasSoundDevice();
    if (!m_state.soundDevice) {
        m_services.boxes.beep();
        m_services.boxes.plain(this, NoSoundDevice);
    }
}

void TFZADEDU::showSignInRecord() {
    try {
        const std::optional<GuestRecord> record = Replies::FetchGuestRecord(
            XMLDocument1, XMLDOC,
            Requests::SignInRecord(m_state.serviceBaseUrl, m_state.operatorId,
                                   m_state.operatorPassword));
        if (record) {
            GuestRecordDisplay(*record);
        }
    } catch (const std::exception&) {
        // A record that cannot be read counts as no record: the guest fields keep theirs.
    }
}

void TFZADEDU::FormActivate() {
    // Transparent drawing: the strips' pictures show behind the captions.
    for (QLabel* label :
         {Label1, Label4, Label2, Label3, LABEL_RECEP, LABEL_EMAIL, LABEL_IP, LABEL_SESSAO}) {
        label->setAutoFillBackground(false);
    }
}

void TFZADEDU::FormDestroy() {
    // SystemTray's destructor hides the icon too.
    m_services.tray.remove();
}

void TFZADEDU::TrayLeftButtonPressed() {
    bringForward();
}

void TFZADEDU::TrayRightButtonPressed() {
    hide();
}

void TFZADEDU::MinimizareTellumoContinuaConectado1Click() {
    hideToNotificationArea();
}
