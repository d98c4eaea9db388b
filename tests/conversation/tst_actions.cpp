/*
 * Clicks the real console's answer, send, hold and message-box keys and checks what reaches the
 * local server. Each test builds a new ConversationConsole with polling stopped, and most put it
 * into the serving state with serve(), whose answer is the first put-page request. Later checks
 * therefore read last() or skip the first request. Answer and hold travel through TALKBROWSER with
 * a DIRETIVA key, while send travels through GUESTBROWSER without one. The tests also compare the
 * four-digit button pattern, the message box text and focus, and the dialog log in boxes.
 */
#include <QAction>
#include <QTest>

#include "ConversationConsole.h"

// Answer, send, Enter in the message box and hold, clicked on the real console.
class TestActions : public QObject {
    Q_OBJECT

private slots:
    void answerWithoutSessionDoesNothing_data();
    void answerWithoutSessionDoesNothing();
    void answerEntersServingState_data();
    void answerEntersServingState();
    void answerFromMenuWhileServingAnswersAgain();
    void sendGoesThroughTheVisitorListView_data();
    void sendGoesThroughTheVisitorListView();
    void holdGoesThroughTheConversationView();
    void sendAndHoldWithoutSessionKeepTheText_data();
    void sendAndHoldWithoutSessionKeepTheText();
    void enterSendsOnceAndKeepsTyping_data();
    void enterSendsOnceAndKeepsTyping();
    void enterWithoutConversationSendsNothing();
    void enterWithShiftOrCtrlBreaksTheLine_data();
    void enterWithShiftOrCtrlBreaksTheLine();
    void keysOtherThanEnterReachTheBox_data();
    void keysOtherThanEnterReachTheBox();

private:
    static void activate(TFZADEDU& console);
};

// Mouse clicks, key events and hasFocus checks need the window shown and active, so the tests that
// use them call this first.
void TestActions::activate(TFZADEDU& console) {
    console.show();
    console.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&console));
}

void TestActions::answerWithoutSessionDoesNothing_data() {
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("button handler") << false;
    QTest::newRow("menu item") << true;
}

// With no visitor record offered, answering must leave the conversation view, the reception label,
// the buttons and the dialog log as they were.
void TestActions::answerWithoutSessionDoesNothing() {
    QFETCH(bool, byMenu);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    const QString shown = c.TALKBROWSER->LocationURL();
    const QString buttons = f.buttons();

    // The handler is called directly, so the button's enabled state cannot be what stops it.
    if (byMenu)
        c.AtenderInternauta1->trigger();
    else
        c.BTN_ATENDERClick();

    QCOMPARE(c.TALKBROWSER->LocationURL(), shown);
    QVERIFY(f.inReception());
    QCOMPARE(f.buttons(), buttons);
    QVERIFY(f.boxes.log.isEmpty());
}

void TestActions::answerEntersServingState_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("button") << "button";
    QTest::newRow("menu item") << "menu";
    QTest::newRow("alert's Atender") << "alert";
}

void TestActions::answerEntersServingState() {
    QFETCH(QString, way);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    f.offerVisitor(QStringLiteral("Maria"), QStringLiteral("s42"));
    // The waiting visitor must have shown the alert before answering, and the ring counter read at
    // the end must equal 2.
    f.runCycles(2);
    c.Timer1->stop();
    QVERIFY(f.alert->isVisible());
    // Captured before answering, so that answering is shown to leave the visitor's fields
    // untouched.
    const QStringList maria = f.guestFields();

    if (way == QLatin1String("button"))
        QTest::mouseClick(c.BTN_ATENDER, Qt::LeftButton);
    else if (way == QLatin1String("menu"))
        c.AtenderInternauta1->trigger();
    else
        f.alert->BitBtn1->click();

    QVERIFY(f.waitFor(f.PutPage));
    const TestHttpServer::Request answer = f.requestsTo(f.PutPage).first();
    // queryKeys is compared as a list, so the keys must also come in this order.
    QCOMPARE(answer.queryKeys(), QStringList({"ID_ZADEDU", "ID_SESSAO", "MSG_CHAT", "TALKER_CHAT",
                                              "ESTACAO_SESSAO", "DIRETIVA"}));
    QCOMPARE(answer.queryValue("ID_ZADEDU"), QStringLiteral("7"));
    // The session shown as "s42" is sent upper-cased, and the operator "ana" likewise becomes
    // "ANA".
    QCOMPARE(answer.queryValue("ID_SESSAO"), QStringLiteral("S42"));
    QCOMPARE(answer.queryValue("MSG_CHAT"), QStringLiteral("Olá, em que posso ajudar?"));
    QCOMPARE(answer.queryValue("TALKER_CHAT"), QStringLiteral("ANA"));
    QCOMPARE(answer.queryValue("ESTACAO_SESSAO"), QStringLiteral("03"));
    QCOMPARE(answer.queryValue("DIRETIVA"), QStringLiteral("ATENDER"));
    QVERIFY(c.TALKBROWSER->LocationURL().contains(QStringLiteral("DIRETIVA=ATENDER")));

    QVERIFY(f.serving());
    // Only the answer button is disabled; close, send and hold are enabled.
    QCOMPARE(f.buttons(), QStringLiteral("0111"));
    QVERIFY(!c.BTN_PROXIMO->isEnabled());
    QVERIFY(!f.alert->isVisible());
    QCOMPARE(f.guestFields(), maria);
    QCOMPARE(c.state().ringCounter, 2);
}

void TestActions::answerFromMenuWhileServingAnswersAgain() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    // The buttons are set against the serving pattern before the menu item runs, so the final 0111
    // shows that answering again restores them.
    c.BTN_ATENDER->setEnabled(true);
    c.BTN_ENVIAR->setEnabled(false);

    c.AtenderInternauta1->trigger();

    // Two requests: serve's answer plus this second answer.
    QVERIFY(f.waitFor(f.PutPage, 2));
    const auto answers = f.requestsTo(f.PutPage);
    QCOMPARE(answers.size(), 2);
    QCOMPARE(answers.last().queryValue("DIRETIVA"), QStringLiteral("ATENDER"));
    QCOMPARE(answers.last().queryValue("MSG_CHAT"), QStringLiteral("Olá, em que posso ajudar?"));
    QCOMPARE(f.buttons(), QStringLiteral("0111"));
    QVERIFY(f.serving());
}

void TestActions::sendGoesThroughTheVisitorListView_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("abc") << "abc" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("menu item") << "pelo menu" << true;
    QTest::newRow("pasted line breaks") << "linha 1\nlinha 2\n\nfim" << false;
    QTest::newRow("reserved characters and accents") << "50% & mais? #1 + 2=3 ção  " << false;
}

void TestActions::sendGoesThroughTheVisitorListView() {
    QFETCH(QString, text);
    QFETCH(bool, byMenu);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    activate(c);
    const QString conversationShown = c.TALKBROWSER->LocationURL();
    // insertPlainText bypasses the key handler, so pasted line breaks stay in the text instead of
    // sending it.
    c.MENSAGEM->insertPlainText(text);  // as a paste puts it

    if (byMenu)
        c.EnviarMensagem1->trigger();
    else
        QTest::mouseClick(c.BTN_ENVIAR, Qt::LeftButton);

    // The first put request is serve's answer; the send must be the second.
    QVERIFY(f.waitFor(f.PutPage, 2));
    const TestHttpServer::Request send = f.requestsTo(f.PutPage).last();
    // A send carries no DIRETIVA, unlike answer and hold.
    QCOMPARE(send.queryKeys(), QStringList({"ID_ZADEDU", "ID_SESSAO", "MSG_CHAT", "TALKER_CHAT"}));
    QCOMPARE(send.queryValue("ID_ZADEDU"), QStringLiteral("7"));
    QCOMPARE(send.queryValue("ID_SESSAO"), QStringLiteral("S42"));
    // The text must arrive unchanged, including the empty text, line breaks, reserved characters,
    // accents and trailing blanks.
    QCOMPARE(send.queryValue("MSG_CHAT"), text);
    QCOMPARE(send.queryValue("TALKER_CHAT"), QStringLiteral("ANA"));
    // The send goes through the visitor list view while the conversation view keeps its page.
    QVERIFY(c.GUESTBROWSER->LocationURL().contains(f.PutPage));
    QCOMPARE(c.TALKBROWSER->LocationURL(), conversationShown);

    // After a send the box is emptied and keeps focus, so the operator can type on.
    QCOMPARE(c.MENSAGEM->toPlainText(), QString());
    QVERIFY(c.MENSAGEM->hasFocus());
    QVERIFY(f.serving());
    QCOMPARE(f.buttons(), QStringLiteral("0111"));
    QVERIFY(f.boxes.log.isEmpty());
}

void TestActions::holdGoesThroughTheConversationView() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    activate(c);
    // The TALKER is then "ANA PAULA", so the hold takes the operator name from this field,
    // upper-cased, not from the profile.
    c.HOST_NOME->setText(QStringLiteral("Ana Paula"));
    c.MENSAGEM->setFocus();
    QTest::keyClicks(c.MENSAGEM, QStringLiteral("um momento"));

    QTest::mouseClick(c.BTN_ESPERA, Qt::LeftButton);

    QVERIFY(f.waitFor(f.PutPage, 2));
    const TestHttpServer::Request hold = f.requestsTo(f.PutPage).last();
    QCOMPARE(hold.queryKeys(),
             QStringList({"ID_ZADEDU", "ID_SESSAO", "MSG_CHAT", "TALKER_CHAT", "DIRETIVA"}));
    QCOMPARE(hold.queryValue("ID_SESSAO"), QStringLiteral("S42"));
    QCOMPARE(hold.queryValue("MSG_CHAT"), QStringLiteral("um momento"));
    QCOMPARE(hold.queryValue("TALKER_CHAT"), QStringLiteral("ANA PAULA"));
    QCOMPARE(hold.queryValue("DIRETIVA"), QStringLiteral("ESPERA"));
    QVERIFY(c.TALKBROWSER->LocationURL().contains(QStringLiteral("DIRETIVA=ESPERA")));

    QCOMPARE(c.MENSAGEM->toPlainText(), QString());
    QVERIFY(c.MENSAGEM->hasFocus());
    QVERIFY(f.serving());
    QCOMPARE(f.buttons(), QStringLiteral("0111"));
}

void TestActions::sendAndHoldWithoutSessionKeepTheText_data() {
    QTest::addColumn<bool>("hold");
    QTest::addColumn<QString>("box");
    QTest::newRow("send") << false
                          << "information: A sessão foi encerrada. A mensagem não poderá ser "
                             "entregue.";
    QTest::newRow("hold") << true
                          << "information: Sessão encerrada. Mensagem não poderá ser entregue.";
}

// The visitor's session ended at the service: the console is back in reception with the
// hold button still enabled and no session shown.
void TestActions::sendAndHoldWithoutSessionKeepTheText() {
    // An ATENDIDO session state read in one cycle puts the console back in reception with pattern
    // 1001: answer and hold enabled, close and send disabled.
    QFETCH(bool, hold);
    QFETCH(QString, box);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    f.reportSessionState(QStringLiteral("ATENDIDO"));
    c.Timer1Timer();
    c.Timer1->stop();
    QCOMPARE(f.buttons(), QStringLiteral("1001"));
    const QString conversationShown = c.TALKBROWSER->LocationURL();
    const QString listShown = c.GUESTBROWSER->LocationURL();
    c.MENSAGEM->setPlainText(QStringLiteral("ainda está aí?"));

    if (hold)
        QTest::mouseClick(c.BTN_ESPERA, Qt::LeftButton);
    else
        c.EnviarMensagem1->trigger();

    // Send and hold each log exactly one information box with their own wording, keep the typed
    // text and leave both views on their pages.
    QCOMPARE(f.boxes.log, QStringList(box));
    QCOMPARE(c.MENSAGEM->toPlainText(), QStringLiteral("ainda está aí?"));
    QCOMPARE(c.TALKBROWSER->LocationURL(), conversationShown);
    QCOMPARE(c.GUESTBROWSER->LocationURL(), listShown);
}

void TestActions::enterSendsOnceAndKeepsTyping_data() {
    QTest::addColumn<Qt::Key>("enter");
    QTest::newRow("Return") << Qt::Key_Return;
    QTest::newRow("keypad Enter") << Qt::Key_Enter;
}

// Return and keypad Enter both send and empty the box without taking its focus.
void TestActions::enterSendsOnceAndKeepsTyping() {
    QFETCH(Qt::Key, enter);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    activate(c);
    c.MENSAGEM->setFocus();

    QTest::keyClicks(c.MENSAGEM, QStringLiteral("oi"));
    QTest::keyClick(c.MENSAGEM, enter);
    QCOMPARE(c.MENSAGEM->toPlainText(), QString());
    QVERIFY(c.MENSAGEM->hasFocus());
    // Waiting for the pages before the second send keeps it from replacing the first navigation
    // before that one goes out.
    QVERIFY(f.pagesSettled());
    QTest::keyClicks(c.MENSAGEM, QStringLiteral("tudo bem?"));
    QTest::keyClick(c.MENSAGEM, enter);
    QVERIFY(f.pagesSettled());

    // A doubled send would have sent the emptied box as well.
    QStringList sent;
    // mid(1) skips serve's answer; any extra send of the emptied box would show up here as an
    // empty text.
    for (const TestHttpServer::Request& r : f.requestsTo(f.PutPage).mid(1))
        sent << r.queryValue("MSG_CHAT");
    QCOMPARE(sent, QStringList({"oi", "tudo bem?"}));
    QCOMPARE(c.MENSAGEM->toPlainText(), QString());
    QVERIFY(c.MENSAGEM->hasFocus());
    QVERIFY(f.boxes.log.isEmpty());
}

// With no conversation, Enter only logs a beep: the text stays, no request is made and the list
// view keeps its page.
void TestActions::enterWithoutConversationSendsNothing() {
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    activate(c);
    const QString listShown = c.GUESTBROWSER->LocationURL();
    c.MENSAGEM->setFocus();

    QTest::keyClicks(c.MENSAGEM, QStringLiteral("oi"));
    QTest::keyClick(c.MENSAGEM, Qt::Key_Return);

    QCOMPARE(c.MENSAGEM->toPlainText(), QStringLiteral("oi"));
    QCOMPARE(f.boxes.log, QStringList(QStringLiteral("beep")));
    QCOMPARE(c.GUESTBROWSER->LocationURL(), listShown);
    QVERIFY(c.MENSAGEM->hasFocus());
}

void TestActions::enterWithShiftOrCtrlBreaksTheLine_data() {
    QTest::addColumn<Qt::Key>("enter");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Shift+Return") << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Return") << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Shift+keypad Enter")
        << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::KeypadModifier);
    QTest::newRow("Ctrl+Shift+Return")
        << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier);
}

// Shift or Ctrl with either Enter key inserts a line break and sends nothing; only the answer has
// reached the put page.
void TestActions::enterWithShiftOrCtrlBreaksTheLine() {
    QFETCH(Qt::Key, enter);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    activate(c);
    c.MENSAGEM->setFocus();

    QTest::keyClicks(c.MENSAGEM, QStringLiteral("linha 1"));
    QTest::keyClick(c.MENSAGEM, enter, modifiers);
    QTest::keyClicks(c.MENSAGEM, QStringLiteral("linha 2"));
    QCOMPARE(c.MENSAGEM->toPlainText(), QStringLiteral("linha 1\nlinha 2"));
    QCOMPARE(f.requestsTo(f.PutPage).size(), 1);  // the answer only

    // A plain Return then sends both lines joined by a line feed.
    QTest::keyClick(c.MENSAGEM, Qt::Key_Return);
    QVERIFY(f.waitFor(f.PutPage, 2));
    QCOMPARE(f.requestsTo(f.PutPage).last().queryValue("MSG_CHAT"),
             QStringLiteral("linha 1\nlinha 2"));
    QVERIFY(f.boxes.log.isEmpty());
}

void TestActions::keysOtherThanEnterReachTheBox_data() {
    QTest::addColumn<QChar>("key");
    QTest::newRow("letter") << QChar(u'a');
    QTest::newRow("line feed") << QChar(10);
    QTest::newRow("blank") << QChar(u' ');
}

// The key handler is called directly with a copy that is compared afterwards, so a handler that
// changed the character would fail the row. A line feed character is not taken as Enter: nothing
// beyond the answer is sent, and the list view stays on the visitor list page.
void TestActions::keysOtherThanEnterReachTheBox() {
    QFETCH(QChar, key);
    ConversationConsole f;
    TFZADEDU& c = f.startStopped();
    QVERIFY(f.serve(QStringLiteral("Maria"), QStringLiteral("s42")));
    QChar pressed = key;

    c.MENSAGEMKeyPress(pressed);

    QCOMPARE(pressed, key);
    QCOMPARE(f.requestsTo(f.PutPage).size(), 1);  // the answer only
    QVERIFY(c.GUESTBROWSER->LocationURL().contains(f.VisitorListPage));
}

QTEST_MAIN(TestActions)
#include "tst_actions.moc"
