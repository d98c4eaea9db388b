#pragma once

#include <QDeadlineTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>

#include "CaseLineEdit.h"
#include "ConsoleFixture.h"
#include "PageView.h"

// The console signed in against the local test server, with its polling timer stopped so that
// each test runs the cycles itself. Pages are named without the service path
// ("h_putmsg.asp"); the record and session-state documents are the service's shapes.
struct ConversationConsole : ConsoleFixture {
    static inline const QString Base = QStringLiteral("/tellumo/v2/");
    static inline const QString GuestRecordPage = QStringLiteral("h_getguestxml.asp");
    static inline const QString SessionStatePage = QStringLiteral("h_getsessao.asp");
    static inline const QString VisitorListPage = QStringLiteral("h_getguest.asp");
    static inline const QString RefreshPage = QStringLiteral("h_getmsg.asp");
    static inline const QString PutPage = QStringLiteral("h_putmsg.asp");

    static ProfileFile::Values profile() {
        return {QStringLiteral("7"),
                QStringLiteral("segredo"),
                QStringLiteral("03"),
                QStringLiteral("ana"),
                QStringLiteral("Olá, em que posso ajudar?"),
                QStringLiteral("Até logo & obrigado")};
    }

    // Starts the console with a ring file beside it, stops its timer and forgets the start-up's
    // requests.
    TFZADEDU& startStopped() {
        writeProfile(profile());
        writeRingFile();
        TFZADEDU& c = start();
        c.Timer1->stop();
        server.clearRequests();
        return c;
    }

    static QByteArray guestDocument(const QString& name, const QString& session,
                                    const QString& email = QStringLiteral("Maria@Example.com")) {
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><record>"
                   "<GuestSessao>%1</GuestSessao><EmailGuestSessao>%3</EmailGuestSessao>"
                   "<IPGuestSessao>10.0.0.5</IPGuestSessao><IDSessao>%2</IDSessao>"
                   "<DTISessao>01/02/2024</DTISessao><HRISessao>10:20</HRISessao>"
                   "</record></root>")
            .arg(name, session, email)
            .toUtf8();
    }

    void replyOn(const QString& page, const QByteArray& body) {
        server.setReply(Base + page, TestHttpServer::Reply::xml(body));
    }

    // The waiting-visitor record names this visitor from now on.
    void offerVisitor(const QString& name, const QString& session) {
        replyOn(GuestRecordPage, guestDocument(name, session));
    }

    void reportSessionState(const QString& sitSessao) {
        replyOn(SessionStatePage,
                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><record>"
                               "<SitSessao>%1</SitSessao></record></root>")
                    .arg(sitSessao)
                    .toUtf8());
    }

    // Pages of the requests that reached the server, in their order of arrival.
    QStringList pages() const {
        QStringList names;
        for (const TestHttpServer::Request& r : server.requests())
            names << r.path().section(QLatin1Char('/'), -1);
        return names;
    }

    QList<TestHttpServer::Request> requestsTo(const QString& page) const {
        return server.requestsTo(Base + page);
    }

    // Waits until `count` requests to `page` have arrived.
    bool waitFor(const QString& page, int count = 1) const {
        return waitUntil([&] { return requestsTo(page).size() >= count; });
    }

    // Processes events until `done` holds. Unlike QTest::qWaitFor it does not pause between
    // rounds: the web engine does its work in many small posted tasks, and a pause after each
    // would stretch a page load to seconds.
    template <typename Done>
    static bool waitUntil(Done done, int timeoutMs = 10000) {
        const QDeadlineTimer deadline(timeoutMs);
        QTimer wakeUp;  // the server's thread posts nothing here: look again now and then
        wakeUp.start(10);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    // Runs `cycles` polling cycles, each followed by the page loads it started, as the six
    // seconds between two cycles would allow: a navigation that a view replaces before it
    // went out never reaches the service.
    void runCycles(int cycles) {
        for (int i = 0; i < cycles; ++i) {
            console->Timer1Timer();
            QVERIFY(pagesSettled());
        }
    }

    bool pagesSettled() const {
        return waitUntil([&] {
            return console->TALKBROWSER->ReadyState() >= WebView::Interactive &&
                   console->GUESTBROWSER->ReadyState() >= WebView::Interactive;
        });
    }

    // Puts the console into the serving state with this visitor, as the operator would, and
    // waits until the answer has reached the server.
    bool serve(const QString& name, const QString& session) {
        const qsizetype answersBefore = requestsTo(PutPage).size();
        offerVisitor(name, session);
        if (console->state().refreshSkip)
            console->Timer1Timer();  // the cycle after a close reads no record
        console->Timer1Timer();
        console->BTN_ATENDER->click();
        console->Timer1->stop();
        return serving() && waitFor(PutPage, answersBefore + 1);
    }

    bool inReception() const {
        return console->LABEL_RECEP->text() == QStringLiteral("Recepcionar");
    }
    bool serving() const { return console->LABEL_RECEP->text() == QStringLiteral("Recepcionando"); }

    QStringList guestFields() const {
        return {console->EDIT_RECEPNOME->text(),  console->EDIT_RECEPEMAIL->text(),
                console->EDIT_RECEPIP->text(),    console->EDIT_RECEPSESSAO->text(),
                console->EDIT_DTI_SESSAO->text(), console->EDIT_HRI_SESSAO->text()};
    }

    // Enabled states of BTN_ATENDER, BTN_ENCERRAR, BTN_ENVIAR, BTN_ESPERA, e.g. "1000".
    QString buttons() const {
        QString pattern;
        for (QPushButton* b : {console->BTN_ATENDER, console->BTN_ENCERRAR, console->BTN_ENVIAR,
                               console->BTN_ESPERA})
            pattern += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return pattern;
    }
};
