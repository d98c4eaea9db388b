/*
 * Drives a PageView against a local TestHttpServer, and in one test through a ServiceRelay, then
 * checks both what the view reports and what the server actually received. Each test builds its
 * own server and view, issues Navigate or Deliver calls, and then blocks in ReadyWait,
 * ReadyWaitAndRead or a QTRY macro. After that it reads ReadyState, LastLoadFailed, DocumentMarkup
 * or the server's recorded requests. Data-driven slots pair a _data function that fills named
 * columns with a body that fetches them by the same names. Failure callbacks handed to Deliver are
 * counted or collected, so a test can assert how many reports arrive and what they say.
 */
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "ActionLine.h"
#include "PageView.h"
#include "Replies.h"
#include "Requests.h"
#include "ServiceRelay.h"
#include "TestHttpServer.h"

namespace {

// The web engine wants the shared GL contexts before the application object exists.
const bool SharedContexts = [] {
    // Making the call inside the initialiser of a namespace-scope constant runs it during static
    // initialisation, before the main that QTEST_MAIN generates constructs the application; the
    // bool exists only to carry that side effect.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// Wraps the body in a minimal HTML document with a 200 status by default, e.g. page("oi") serves
// "<html><body>oi</body></html>".
TestHttpServer::Reply page(const QByteArray& body, int status = 200) {
    return TestHttpServer::Reply::html("<html><body>" + body + "</body></html>", status);
}

// Cacheable as far as the server is concerned: only the view's own settings can make every
// navigation reach it.
TestHttpServer::Reply cacheablePage(const QByteArray& body) {
    TestHttpServer::Reply reply = page(body);
    // An hour-long max-age plus both validators would let any caching client reuse the page, so a
    // request count that matches the navigation count shows the view went to the network each
    // time.
    reply.headers = {{"Cache-Control", "public, max-age=3600"},
                     {"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"},
                     {"ETag", "\"fixo\""}};
    return reply;
}

}  // namespace

// QtTest runs each private slot as one test, and a slot named X_data supplies the rows that X runs
// once per row.
class TestPageView : public QObject {
    Q_OBJECT

private slots:
    void profileHasNoHttpCache();
    void navigateLeavesTheViewLoading();
    void everyNavigationReachesTheServer();
    void readyWaitEnds_data();
    void readyWaitEnds();
    void refusedPortEndsTheWait();
    void silentServerEndsTheWaitAtTheBound();
    void readyWaitEndsAtOnceWhenLoaded();
    void backToBackNavigationsReachTheServerInOrder_data();
    void backToBackNavigationsReachTheServerInOrder();
    void readyWaitEndsWithItsOwnPage();
    void actionsKeepOneOrderAcrossViews_data();
    void actionsKeepOneOrderAcrossViews();
    void failedDeliveryIsReportedOnce_data();
    void failedDeliveryIsReportedOnce();
    void silentServiceFailsTheActionAndGivesUpTheOneBehind();
    void endOfAnEarlierLoadDoesNotEndTheNextNavigation();
    void documentMarkupIsTheWholePage();
    void valuesArriveAsTyped();
    void turnAwayMessageArrivesAsText();
};

void TestPageView::profileHasNoHttpCache() {
    // The view must take the process-wide profile; the pointer comparison below proves a fresh
    // view uses that very object, not a copy with the same settings.
    QWebEngineProfile* profile = PageView::sharedProfile();
    QCOMPARE(profile->httpCacheType(), QWebEngineProfile::NoCache);
    QVERIFY(profile->isOffTheRecord());
    PageView view;
    QCOMPARE(view.page()->profile(), profile);
}

void TestPageView::navigateLeavesTheViewLoading() {
    TestHttpServer server;
    server.setDefaultReply(page("oi"));
    PageView view;
    // A view that has not navigated yet reports Uninitialised.
    QCOMPARE(view.ReadyState(), int(WebView::Uninitialised));
    const QString url = server.baseUrl() + "/h_getmsg.asp?ID_ZADEDU=1&ID_SESSAO=";
    view.Navigate(url);
    // Navigate returns before the load finishes, so the state is still below Interactive right
    // after the call, while LocationURL already reports the requested URL.
    QVERIFY(view.ReadyState() < WebView::Interactive);
    QCOMPARE(view.LocationURL(), url);
    ReadyWait(view);
    QCOMPARE(view.ReadyState(), int(WebView::Complete));
    QVERIFY(!view.LastLoadFailed());
    // Navigating again to the URL already on display drops the state back below Interactive, so a
    // repeat is a new load and not a no-op.
    view.Navigate(url);
    QVERIFY(view.ReadyState() < WebView::Interactive);
    ReadyWait(view);
}

// Going back to a URL shown before, and repeating the one on display, both reach the server
// although its pages may be cached for an hour.
void TestPageView::everyNavigationReachesTheServer() {
    TestHttpServer server;
    server.setDefaultReply(cacheablePage("lista"));
    PageView view;
    const QString list = Requests::VisitorList(server.baseUrl(), "7", "s");
    const QString refresh = Requests::ConversationRefresh(server.baseUrl(), "7", "");
    // list is visited four times: first, then back to it after refresh, then twice as a repeat of
    // the page on display; hence the counts 4 and 1 below.
    const QStringList urls{list, refresh, list, list, list};
    for (const QString& url : urls) {
        view.Navigate(url);
        ReadyWait(view);
        QVERIFY(!view.LastLoadFailed());
    }
    // The checked path carries the /tellumo/v2 prefix that the Requests helpers build on top of
    // baseUrl.
    QCOMPARE(server.requestsTo("/tellumo/v2/h_getguest.asp").size(), 4);
    QCOMPARE(server.requestsTo("/tellumo/v2/h_getmsg.asp").size(), 1);
}

// A row fails when the status is an HTTP error, whether or not a body comes with it; a 200 with an
// empty body still counts as a success.
void TestPageView::readyWaitEnds_data() {
    QTest::addColumn<TestHttpServer::Reply>("reply");
    QTest::addColumn<bool>("failed");
    QTest::newRow("page") << page("Bem-vindo") << false;
    QTest::newRow("not found with a page") << page("nada aqui", 404) << true;
    QTest::newRow("not found without a page") << TestHttpServer::Reply::html("", 404) << true;
    QTest::newRow("server error") << page("erro", 500) << true;
    QTest::newRow("empty page") << TestHttpServer::Reply::html("") << false;
}

void TestPageView::readyWaitEnds() {
    QFETCH(TestHttpServer::Reply, reply);
    QFETCH(bool, failed);
    TestHttpServer server;
    server.setDefaultReply(reply);
    PageView view;
    view.Navigate(server.baseUrl() + "/h_login.asp?id_zadedu=1&pass_zadedu=2");
    ReadyWait(view);
    // For every row, error pages included, the wait ends with at least Interactive, and a single
    // request shows the view never retried.
    QVERIFY(view.ReadyState() >= WebView::Interactive);
    QCOMPARE(view.LastLoadFailed(), failed);
    QCOMPARE(server.requests().size(), 1);
}

void TestPageView::refusedPortEndsTheWait() {
    quint16 closedPort;
    {
        // Destroying this server when the inner scope ends leaves its port with no listener, so
        // the navigation below meets a refused connection.
        TestHttpServer gone;
        closedPort = gone.port();
    }
    PageView view;
    view.Navigate(QString("http://127.0.0.1:%1/tellumo/v2/h_login.asp").arg(closedPort));
    ReadyWait(view);
    QVERIFY(view.LastLoadFailed());
}

void TestPageView::silentServerEndsTheWaitAtTheBound() {
    TestHttpServer server;
    // silence() accepts the request but never answers, so ReadyWait can only end through the
    // view's own time bound.
    server.setDefaultReply(TestHttpServer::Reply::silence());
    PageView view;
    view.Navigate(server.baseUrl() + "/h_putmsg.asp?ID_ZADEDU=1");
    ReadyWait(view);
    QVERIFY(view.LastLoadFailed());
    // Exactly one request: the timed-out load was not sent again.
    QCOMPARE(server.requests().size(), 1);
}

void TestPageView::readyWaitEndsAtOnceWhenLoaded() {
    TestHttpServer server;
    PageView view;
    view.Navigate(server.baseUrl() + "/h_getmsg.asp");
    ReadyWait(view);
    bool timerRan = false;
    // The timer's context ends with this test, so the pending call never outlives `timerRan`.
    QObject context;
    // A zero-delay single shot runs at the first event processing, so it stays pending only if the
    // second ReadyWait returns without spinning the event loop, as it must on a view that is
    // already Complete.
    QTimer::singleShot(0, &context, [&] { timerRan = true; });
    ReadyWait(view);
    QVERIFY(!timerRan);  // no event was processed
}

// Navigations issued one right after the other, with no event processed between them: an
// action is never cancelled by what follows it; a poll may be dropped for a newer poll while it
// waits, and for an action at any time.
void TestPageView::backToBackNavigationsReachTheServerInOrder_data() {
    // Row reading, e.g. "a waiting poll gives way to a newer poll": action um is on its way, poll
    // dois waits behind it, poll tres replaces dois, so the server sees um then tres. In the last
    // row, tres replaces dois, and cinco replaces quatro, which was waiting behind tres.
    QTest::addColumn<QStringList>("issued");  // "action:um" delivers um.asp, "poll:um" polls it
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QStringList>("arrived");
    const QStringList actionThenPoll{"action:um", "poll:dois"};
    QTest::newRow("action, then poll") << actionThenPoll << 0 << QStringList{"um", "dois"};
    QTest::newRow("action, then poll, slow service")
        << actionThenPoll << 300 << QStringList{"um", "dois"};
    QTest::newRow("an action takes the place of a poll on its way")
        << QStringList{"poll:um", "action:dois"} << 300 << QStringList{"dois"};
    QTest::newRow("three actions") << QStringList{"action:um", "action:dois", "action:tres"} << 0
                                   << QStringList{"um", "dois", "tres"};
    QTest::newRow("the same action twice")
        << QStringList{"action:um", "action:um"} << 0 << QStringList{"um", "um"};
    QTest::newRow("poll, then poll")
        << QStringList{"poll:um", "poll:dois"} << 300 << QStringList{"um", "dois"};
    QTest::newRow("a waiting poll gives way to a newer poll")
        << QStringList{"action:um", "poll:dois", "poll:tres"} << 300 << QStringList{"um", "tres"};
    QTest::newRow("a waiting poll gives way to an action")
        << QStringList{"action:um", "poll:dois", "action:tres"} << 300 << QStringList{"um", "tres"};
    QTest::newRow("actions keep their order around polls")
        << QStringList{"action:um", "poll:dois", "action:tres", "poll:quatro", "action:cinco"}
        << 100 << QStringList{"um", "tres", "cinco"};
}

void TestPageView::backToBackNavigationsReachTheServerInOrder() {
    QFETCH(QStringList, issued);
    QFETCH(int, delayMs);
    QFETCH(QStringList, arrived);
    TestHttpServer server;
    TestHttpServer::Reply reply = page("ok");
    // A delay keeps each request in flight long enough for the later navigations to find it still
    // on its way.
    reply.delayMs = delayMs;
    server.setDefaultReply(reply);
    PageView view;
    int failures = 0;
    for (const QString& navigation : issued) {
        // section(':', 1) takes the page name, so "action:um" becomes baseUrl + "/um.asp".
        const QString url = server.baseUrl() + "/" + navigation.section(':', 1) + ".asp";
        if (navigation.startsWith("action"))
            view.Deliver(url, [&failures](const QString&) { ++failures; });
        else
            view.Navigate(url);
    }
    // The generous bound covers rows whose delays add up, such as three requests at 300 ms each.
    QTRY_COMPARE_WITH_TIMEOUT(view.ReadyState(), int(WebView::Complete), 10000);
    QStringList paths;
    for (const TestHttpServer::Request& request : server.requests())
        paths << request.path().section('/', -1).section('.', 0, 0);
    QCOMPARE(paths, arrived);
    QCOMPARE(failures, 0);
    // Whatever was dropped on the way, the last navigation issued must be the one the view reports
    // as arrived.
    QVERIFY(view.Arrived(view.LastNavigation()));
}

// The wait ends with the page of the navigation it waits for; one issued during the wait goes
// out after the caller has read that page.
void TestPageView::readyWaitEndsWithItsOwnPage() {
    TestHttpServer server;
    TestHttpServer::Reply signIn = page("Bem-vindo");
    // The 300 ms delay keeps um in flight when the timer issues dois at 100 ms.
    signIn.delayMs = 300;
    server.setReply("/tellumo/v2/um.asp", signIn);
    server.setReply("/tellumo/v2/dois.asp", page("lista"));
    PageView view;
    QObject context;
    view.Deliver(server.baseUrl() + "/um.asp");
    QTimer::singleShot(100, &context, [&] { view.Navigate(server.baseUrl() + "/dois.asp"); });
    // Only um has reached the server when the read returns: dois is held back until after the
    // caller has read the sign-in page, and only then reaches the server, as the QTRY below shows.
    const QString markup = ReadyWaitAndRead(view);
    QVERIFY(!view.LastLoadFailed());
    QVERIFY(markup.contains("Bem-vindo"));
    QCOMPARE(server.requests().size(), 1);
    QTRY_COMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests().last().path(), QString("/tellumo/v2/dois.asp"));
}

// Two views on one line of actions, the way to the server slowing the request of um.asp: an
// action leaves only after the actions issued before it on the other view; a poll waits only
// for actions of its own view.
void TestPageView::actionsKeepOneOrderAcrossViews_data() {
    // The relay delays only the um.asp request, by 300 ms, so the arrived order shows which
    // navigations waited for it; e.g. in the last row, poll dois goes out at once, action tres
    // waits for b's earlier-issued um, and tres does not drop dois.
    QTest::addColumn<QStringList>("issued");  // "<view a or b>:<action or poll>:<page>"
    QTest::addColumn<QStringList>("arrived");
    QTest::newRow("an action waits for the other view's action")
        << QStringList{"a:action:um", "b:action:dois"} << QStringList{"um", "dois"};
    QTest::newRow("three actions, two views")
        << QStringList{"a:action:um", "b:action:dois", "a:action:tres"}
        << QStringList{"um", "dois", "tres"};
    QTest::newRow("a poll does not wait for the other view's action")
        << QStringList{"a:action:um", "b:poll:dois"} << QStringList{"dois", "um"};
    QTest::newRow("a poll waits for its view's action, which waits for the other view")
        << QStringList{"a:action:um", "b:action:dois", "b:poll:tres"}
        << QStringList{"um", "dois", "tres"};
    QTest::newRow("an action waiting its turn leaves the poll on its way alone")
        << QStringList{"a:action:um", "b:poll:dois", "b:action:tres"}
        << QStringList{"dois", "um", "tres"};
}

void TestPageView::actionsKeepOneOrderAcrossViews() {
    QFETCH(QStringList, issued);
    QFETCH(QStringList, arrived);
    TestHttpServer server;
    server.setDefaultReply(page("ok"));
    // Views talk to the relay, which forwards to the server port, so the delay sits between view
    // and server while the server still records the arrival order.
    ServiceRelay relay(server.port());
    QVERIFY(relay.listen());
    relay.slowNext("/um.asp", ServiceRelay::Slowed::Request, 300);
    // The path prefix is written out here because the relay's address replaces baseUrl.
    const QString base = QStringLiteral("http://127.0.0.1:%1/tellumo/v2/").arg(relay.port());
    // Sharing one ActionLine is what ties the two views' actions into a single order.
    ActionLine line;
    PageView a(nullptr, &line);
    PageView b(nullptr, &line);
    int failures = 0;
    for (const QString& navigation : issued) {
        PageView& view = navigation.startsWith('a') ? a : b;
        const QString url = base + navigation.section(':', 2) + ".asp";
        // section(':', 1, 1) takes the kind and section(':', 2) the page, e.g. "b:poll:dois" polls
        // dois.asp on view b.
        if (navigation.section(':', 1, 1) == QLatin1String("action"))
            view.Deliver(url, [&failures](const QString&) { ++failures; });
        else
            view.Navigate(url);
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        a.ReadyState() == WebView::Complete && b.ReadyState() == WebView::Complete, 10000);
    QStringList paths;
    for (const TestHttpServer::Request& request : server.requests())
        paths << request.path().section('/', -1).section('.', 0, 0);
    QCOMPARE(paths, arrived);
    QCOMPARE(failures, 0);
}

void TestPageView::failedDeliveryIsReportedOnce_data() {
    QTest::addColumn<TestHttpServer::Reply>("reply");
    QTest::addColumn<bool>("refused");
    // When filled, the column holds the expected start of the single report; e.g. a 500 reply must
    // produce a report starting with the HTTP 500 text.
    QTest::addColumn<QString>("reason");  // empty: delivered
    QTest::newRow("page") << page("ok") << false << QString();
    QTest::newRow("empty page") << TestHttpServer::Reply::html("") << false << QString();
    QTest::newRow("server error") << page("erro", 500) << false
                                  << "o serviço respondeu com o erro HTTP 500.";
    QTest::newRow("not found without a page") << TestHttpServer::Reply::html("", 404) << false
                                              << "o serviço respondeu com o erro HTTP 404.";
    QTest::newRow("refused connection")
        << page("ok") << true << "não foi possível falar com o serviço (conexão recusada).";
}

void TestPageView::failedDeliveryIsReportedOnce() {
    QFETCH(TestHttpServer::Reply, reply);
    QFETCH(bool, refused);
    QFETCH(QString, reason);
    TestHttpServer server;
    server.setDefaultReply(reply);
    QString base = server.baseUrl();
    // Pointing at a server that is destroyed when this block ends means the request never reaches
    // `server`, which is why the last check expects zero requests in this row.
    if (refused) {
        TestHttpServer gone;
        base = gone.baseUrl();
    }
    PageView view;
    QStringList reports;
    view.Deliver(base + "/h_putmsg.asp?MSG_CHAT=oi",
                 [&reports](const QString& why) { reports << why; });
    ReadyWait(view);
    QCOMPARE(view.LastLoadFailed(), !reason.isEmpty());
    // The report comes from the event loop, after the wait.
    QTRY_COMPARE(reports.size(), reason.isEmpty() ? 0 : 1);
    // After the first report has arrived, waiting another 200 ms and counting again shows no
    // second report follows.
    QTest::qWait(200);
    QCOMPARE(reports.size(), reason.isEmpty() ? 0 : 1);
    if (!reason.isEmpty())
        QVERIFY2(reports.first().startsWith(reason), qPrintable(reports.first()));
    QCOMPARE(server.requests().size(), refused ? 0 : 1);
}

// A service that never answers: the action on its way fails at the bound, and the one waiting
// behind it, whose bound has passed too, is given up without being sent; neither is sent again.
void TestPageView::silentServiceFailsTheActionAndGivesUpTheOneBehind() {
    TestHttpServer server;
    server.setDefaultReply(TestHttpServer::Reply::silence());
    PageView view;
    QStringList reports;
    view.Deliver(server.baseUrl() + "/um.asp", [&](const QString& why) { reports << why; });
    // Issued back to back, dois waits behind um on the view's line of actions.
    view.Deliver(server.baseUrl() + "/dois.asp", [&](const QString& why) { reports << why; });
    ReadyWait(view);
    QVERIFY(view.LastLoadFailed());
    QTRY_COMPARE(reports.size(), 2);
    // Both reports arrive through the callbacks, in issue order: the timeout for um, then the
    // given-up notice for dois.
    QVERIFY2(reports.at(0).contains("não respondeu em 10 segundos"), qPrintable(reports.at(0)));
    QVERIFY2(reports.at(1).contains("não chegou a ser enviado"), qPrintable(reports.at(1)));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().path(), QString("/tellumo/v2/um.asp"));
}

// The engine reports the end of a load through a queued call; when the view navigates again
// before that call has run, the end arrives after Navigate and belongs to the earlier load.
void TestPageView::endOfAnEarlierLoadDoesNotEndTheNextNavigation() {
    TestHttpServer server;
    server.setReply("/tellumo/v2/um.asp", page("primeira"));
    TestHttpServer::Reply second = page("segunda");
    // The 500 ms delay keeps the second load in flight while the stale end is replayed below.
    second.delayMs = 500;
    server.setReply("/tellumo/v2/dois.asp", second);
    PageView view;
    QList<QWebEngineLoadingInfo> reports;
    connect(view.page(), &QWebEnginePage::loadingChanged, this,
            [&](const QWebEngineLoadingInfo& info) { reports << info; });
    view.Navigate(server.baseUrl() + "/um.asp");
    ReadyWait(view);
    QCOMPARE(reports.last().status(), QWebEngineLoadingInfo::LoadSucceededStatus);
    // Kept to be replayed after the next Navigate, standing for a queued end-of-load call that
    // runs late.
    const QWebEngineLoadingInfo endOfFirst = reports.last();

    view.Navigate(server.baseUrl() + "/dois.asp");
    // Emitting the first load's end after Navigate must not be taken as the end of dois: the state
    // stays below Interactive and the page later read is the second one.
    emit view.page()->loadingChanged(endOfFirst);
    QVERIFY(view.ReadyState() < WebView::Interactive);
    ReadyWait(view);
    QVERIFY(!view.LastLoadFailed());
    QVERIFY(view.DocumentMarkup().contains("segunda"));
}

void TestPageView::documentMarkupIsTheWholePage() {
    TestHttpServer server;
    // The reply holds a head and title, so matching them shows DocumentMarkup returns the whole
    // document, not just the body; the UTF-8 bytes in the body must come back as the accented text
    // checked below.
    server.setDefaultReply(TestHttpServer::Reply::html(
        "<html><head><title>Login</title></head><body><p class=\"aviso\">Desculpe-nos, "
        "operador inv\xc3\xa1lido</p></body></html>"));
    PageView view;
    view.Navigate(Requests::SignInPage(server.baseUrl(), "1", "2"));
    ReadyWait(view);
    const QString markup = view.DocumentMarkup();
    QVERIFY2(markup.contains("<title>Login</title>"), qPrintable(markup));
    QVERIFY(markup.contains("<p class=\"aviso\">Desculpe-nos, operador inválido</p>"));
    QVERIFY(Replies::SignInRefused(markup));
}

void TestPageView::valuesArriveAsTyped() {
    TestHttpServer server;
    PageView view;
    // The message mixes characters that mean something in a query string (#, &, %, +, ?, =, CR LF,
    // and a literal %41) with accented letters, so it arrives unchanged only if
    // Requests::ChatMessage encodes each one.
    const QString message = QStringLiteral("Pedido #12 & 50% + frete?\r\nOlá, é í ç =%41");
    view.Navigate(Requests::ChatMessage(server.baseUrl(), "7", "S1", message, "JOSÉ"));
    ReadyWait(view);
    QCOMPARE(server.requests().size(), 1);
    const TestHttpServer::Request request = server.requests().first();
    // The comparison fixes the order of the keys as well as their names.
    QCOMPARE(request.queryKeys(),
             QStringList({"ID_ZADEDU", "ID_SESSAO", "MSG_CHAT", "TALKER_CHAT"}));
    QCOMPARE(request.queryValue("MSG_CHAT"), message);
    QCOMPARE(request.queryValue("TALKER_CHAT"), QString("JOSÉ"));
}

void TestPageView::turnAwayMessageArrivesAsText() {
    TestHttpServer server;
    PageView view;
    // The message text is not passed in: TurnAway supplies it, and the server must decode it to
    // the fixed sentence below, among seven keys in a set order.
    view.Navigate(Requests::TurnAway(server.baseUrl(), "7", "S1", "01", "ANA"));
    ReadyWait(view);
    QCOMPARE(server.requests().size(), 1);
    const TestHttpServer::Request request = server.requests().first();
    QCOMPARE(request.queryValue("MSG_CHAT"),
             QString("Nenhum atendente disponível. Por favor, tente mais tarde."));
    QCOMPARE(request.queryKeys(),
             QStringList({"ID_ZADEDU", "ID_SESSAO", "ESTACAO_SESSAO", "MSG_CHAT", "TALKER_CHAT",
                          "DIRETIVA", "SIT_SESSAO"}));
}

// QTEST_MAIN creates a QApplication here because QApplication is included, and the web engine
// needs a GUI application.
QTEST_MAIN(TestPageView)
#include "tst_pageview.moc"
