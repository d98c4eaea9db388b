#pragma once

#include <memory>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FakeDesktop.h"
#include "FakeSound.h"
#include "FakeTray.h"
#include "ProfileFile.h"
#include "ScriptedMessageBoxes.h"
#include "TFCHAMA.h"
#include "TFHISTORICO.h"
#include "TFSOBRE.h"
#include "TFZADEDU.h"
#include "TFZADEDU_REG.h"
#include "TestHttpServer.h"

// The whole console as the program builds it, against a local test server, with the fakes of
// what cannot run here and a temporary folder in place of the executable's folder.
struct ConsoleFixture {
    ConsoleFixture() {
        // A sign-in page that accepts by default; tests replace it where they need.
        TestHttpServer::Reply page;
        page.body = "<html><body>Bem-vindo</body></html>";
        server.setDefaultReply(page);
    }

    QString folder() const { return m_folder.path() + QLatin1Char('/'); }

    void writeProfile(const ProfileFile::Values& values) {
        QVERIFY(!ProfileFile::Write(folder(), values).has_value());
    }

    void writeRingFile() {
        QFile ring(folder() + QStringLiteral("telefone.wav"));
        QVERIFY(ring.open(QIODevice::WriteOnly));
        ring.write("RIFF");
    }

    // Creates the windows in the program's order; creating the console runs its start-up.
    TFZADEDU& start() {
        build();
        console->FormCreate();
        createOtherWindows();
        return *console;
    }

    // The steps of start(), for tests that act between them: the console window alone, built
    // but not started...
    TFZADEDU& build() {
        const QString base = serviceBaseUrl.isEmpty() ? server.baseUrl() : serviceBaseUrl;
        ConsoleServices services{boxes, sound, tray, desktop, base, folder()};
        console = std::make_unique<TFZADEDU>(services);
        return *console;
    }

    // ...and the other four windows, attached to the console.
    void createOtherWindows() {
        registration = std::make_unique<TFZADEDU_REG>(folder(), boxes, console.get());
        about = std::make_unique<TFSOBRE>(desktop);
        alert =
            std::make_unique<TFCHAMA>(console.get(), console->EDIT_RECEPNOME, console->BTN_ATENDER);
        history = std::make_unique<TFHISTORICO>();
        console->attachWindows(registration.get(), about.get(), alert.get(), history.get());
    }

    // Destroys the windows as the program's end does, the console last: the alert window
    // refers to the console's controls.
    void destroyWindows() {
        history.reset();
        alert.reset();
        about.reset();
        registration.reset();
        console.reset();
    }

    TestHttpServer server;
    // The service the console talks to; empty means the test server.
    QString serviceBaseUrl;
    ScriptedMessageBoxes boxes;
    FakeSound sound;
    FakeTray tray;
    FakeDesktop desktop;
    std::unique_ptr<TFZADEDU> console;
    std::unique_ptr<TFZADEDU_REG> registration;
    std::unique_ptr<TFSOBRE> about;
    std::unique_ptr<TFCHAMA> alert;
    std::unique_ptr<TFHISTORICO> history;

private:
    QTemporaryDir m_folder;
};
