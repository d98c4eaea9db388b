// The console's polling cycle in-process, against the reference service on loopback or against
// a local server that delays or withholds its replies. Prints one JSON document: the per-cycle
// handler durations and heartbeat latenesses, and the memory of this process and its web
// engine helpers after the cycles.
//
//   bench_cycle --scenario idle|floor|visitors|messages|delayed|silent [--count N]
//               [--cycles N] [--period MS] [--warmup N]
//
// idle: signed in, nobody waiting. floor: the same service, and in place of the console only
// the work its idle cycle must do: two page views navigated and one XML load, in one window.
// visitors: N visitors waiting. messages: one visitor answered, N messages in the conversation, and
// the visitor writes on while the cycles run. delayed: every reply 200 ms late. silent: after the
// sign-in the service never answers again.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QHBoxLayout>

#include "ConsoleFixture.h"
#include "CycleMeter.h"
#include "PageView.h"
#include "ProcessMemory.h"
#include "Replies.h"
#include "Requests.h"
#include "ServiceCalls.h"
#include "ServiceProcess.h"

namespace {

// Written into the profile below and used again by the bare cycle's requests, so both sides name
// the same operator.
const QString OperatorId = QStringLiteral("7");
const QString Password = QStringLiteral("segredo");
// The delay each canned reply carries in the delayed scenario; the silent scenario starts its
// canned replies with no delay.
constexpr int DelayMs = 200;

// The canned answer to both guest-record pages: one guest whose six fields are all empty.
const QByteArray EmptyGuestRecord =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Guests><Guest><GuestSessao></GuestSessao>"
    "<EmailGuestSessao></EmailGuestSessao><IPGuestSessao></IPGuestSessao><IDSessao></IDSessao>"
    "<DTISessao></DTISessao><HRISessao></HRISessao></Guest></Guests>";

// Every field is replaced by the parsed value, whose defaults in parseOptions match these.
struct Options {
    QString scenario;
    int count = 0;
    int cycles = 20;
    int periodMs = 500;
    int warmupCycles = 2;
};

Options parseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("scenario"), QStringLiteral("what the service holds"),
                        QStringLiteral("name")},
                       {QStringLiteral("count"), QStringLiteral("visitors or messages"),
                        QStringLiteral("n"), QStringLiteral("0")},
                       {QStringLiteral("cycles"), QStringLiteral("measured cycles"),
                        QStringLiteral("n"), QStringLiteral("20")},
                       {QStringLiteral("period"), QStringLiteral("ms between cycle starts"),
                        QStringLiteral("ms"), QStringLiteral("500")},
                       {QStringLiteral("warmup"), QStringLiteral("cycles left out first"),
                        QStringLiteral("n"), QStringLiteral("2")}});
    // process() ends the program on an unknown option; values are not checked, and a non-number
    // reads as 0 through toInt, so --cycles x measures no cycle.
    parser.process(arguments);
    Options options;
    options.scenario = parser.value(QStringLiteral("scenario"));
    options.count = parser.value(QStringLiteral("count")).toInt();
    options.cycles = parser.value(QStringLiteral("cycles")).toInt();
    options.periodMs = parser.value(QStringLiteral("period")).toInt();
    options.warmupCycles = parser.value(QStringLiteral("warmup")).toInt();
    return options;
}

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "bench_cycle: %s\n", why);
    std::exit(1);
}

// The visitor keeps writing while the cycles run, from a thread of its own so that none of its
// HTTP calls is charged to the console's thread.
class VisitorTraffic {
public:
    // The thread starts while the member is built; m_stop is declared before m_thread, so it is
    // already false when the lambda first reads it. Each pass sends one message, then sleeps in 50
    // ms steps up to periodMs, so a stop waits at most about one step plus one call: with periodMs
    // 500, ten sleeps lie between messages.
    VisitorTraffic(int port, const QString& session, int periodMs)
        : m_thread([this, port, session, periodMs] {
              ServiceCalls calls(port);
              for (int n = 1; !m_stop; ++n) {
                  calls.say(session, QStringLiteral("Mais uma pergunta, a de número %1.").arg(n));
                  for (int waited = 0; waited < periodMs && !m_stop; waited += 50)
                      std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          }) {}
    // Joins before the members go away; the thread's ServiceCalls lives in the lambda and ends
    // with it.
    ~VisitorTraffic() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Runs cycles by hand, outside the measurement, until the console shows a waiting visitor.
void cycleUntilVisitorShown(TFZADEDU& console) {
    QElapsedTimer waited;
    waited.start();
    while (console.EDIT_RECEPNOME->text().isEmpty()) {
        if (waited.elapsed() > 30000)
            fail("the console never showed the waiting visitor");
        // One console cycle by hand, then Timer1 is stopped so the console adds no cycles of its
        // own; qWait keeps the event loop running for 300 ms so the replies can arrive before the
        // next check, and after 30 s of waiting the run fails.
        console.Timer1Timer();
        console.Timer1->stop();
        QTest::qWait(300);
    }
}

void serveCanned(TestHttpServer& server, int delayMs) {
    // Takes the reply by value and sets its delay, so every page below and the default reply carry
    // the same delay.
    const auto delayed = [delayMs](TestHttpServer::Reply reply) {
        reply.delayMs = delayMs;
        return reply;
    };
    const QString base = QStringLiteral("/tellumo/v2");
    server.setReply(base + "/h_login.asp",
                    delayed(TestHttpServer::Reply::html("<html><body>Bem-vindo</body></html>")));
    server.setReply(base + "/h_loginxml.asp",
                    delayed(TestHttpServer::Reply::xml(EmptyGuestRecord)));
    server.setReply(base + "/h_getguestxml.asp",
                    delayed(TestHttpServer::Reply::xml(EmptyGuestRecord)));
    server.setReply(base + "/h_getguest.asp",
                    delayed(TestHttpServer::Reply::html(
                        "<html><body><p>Nenhum visitante aguardando.</p></body></html>")));
    // The paths not named above get an empty page with the same delay.
    server.setDefaultReply(delayed(TestHttpServer::Reply::html("<html><body></body></html>")));
}

// Replaces the four named pages and the default reply with silence; main calls it only after the
// console has started, so only the sign-in was answered.
void silenceEverything(TestHttpServer& server) {
    const QString base = QStringLiteral("/tellumo/v2");
    for (const char* page :
         {"/h_login.asp", "/h_loginxml.asp", "/h_getguestxml.asp", "/h_getguest.asp"})
        server.setReply(base + QLatin1String(page), TestHttpServer::Reply::silence());
    server.setDefaultReply(TestHttpServer::Reply::silence());
}

// The requests of an idle cycle, with nothing of the console around them.
class BareCycle {
public:
    // addWidget parents both page views to m_window, which deletes them when it goes; the window
    // is shown so that the views navigate in a visible window, 1000 by 700.
    explicit BareCycle(const QString& base) : m_base(base) {
        auto* layout = new QHBoxLayout(&m_window);
        layout->addWidget(m_conversation);
        layout->addWidget(m_visitors);
        m_window.resize(1000, 700);
        m_window.show();
    }

    // Nothing waits for these three requests: each returns at once, and the work of the replies
    // runs later in the event loop, inside the heartbeat window of this cycle. The conversation
    // refresh names no session, as nobody is being served.
    void run() {
        m_conversation->Navigate(Requests::ConversationRefresh(m_base, OperatorId, QString()));
        m_visitors->Navigate(Requests::VisitorList(m_base, OperatorId, Password));
        Replies::FetchGuestRecord(m_loader, m_record,
                                  Requests::WaitingVisitorRecord(m_base, OperatorId, Password));
    }

private:
    QString m_base;
    QWidget m_window;
    PageView* m_conversation = new PageView;
    PageView* m_visitors = new PageView;
    XmlDocument m_loader;
    XmlDocument m_record;
};

QJsonArray toJson(const QList<double>& values) {
    QJsonArray array;
    for (const double value : values)
        array.append(value);
    return array;
}

// Prints one compact JSON line and flushes it, so a driver reading the pipe gets the whole line at
// once; mode is empty for the floor scenario, which has no console.
void printResult(const QString& scenario, const Options& options, const QString& mode,
                 const CycleMeter& meter, qint64 pssKib, qsizetype serviceRequests) {
    QJsonObject result;
    result[QStringLiteral("scenario")] = scenario;
    result[QStringLiteral("count")] = options.count;
    result[QStringLiteral("periodMs")] = options.periodMs;
    result[QStringLiteral("mode")] = mode;
    result[QStringLiteral("handlerMs")] = toJson(meter.handlerMs());
    result[QStringLiteral("heartbeatLatenessMs")] = toJson(meter.heartbeatLatenessMs());
    result[QStringLiteral("pssKib")] = pssKib;
    result[QStringLiteral("serviceRequests")] = serviceRequests;
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Set before the QApplication is built, as Qt requires for this attribute.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const Options options = parseOptions(QCoreApplication::arguments());
    const QString scenario = options.scenario;
    // floor runs against the reference service too; only delayed and silent use the fixture's
    // local server.
    const bool bare = scenario == QLatin1String("floor");
    const bool referenceService = bare || scenario == QLatin1String("idle") ||
                                  scenario == QLatin1String("visitors") ||
                                  scenario == QLatin1String("messages");
    if (!referenceService && scenario != QLatin1String("delayed") &&
        scenario != QLatin1String("silent"))
        fail("unknown --scenario");

    // The temporary folder holds the service's database and log and is removed when main returns.
    ConsoleFixture fixture;
    QTemporaryDir data;
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<ServiceCalls> visitor;
    if (referenceService) {
        service = std::make_unique<ServiceProcess>(data.filePath(QStringLiteral("chat.db")),
                                                   data.filePath(QStringLiteral("service.log")));
        if (!service->start())
            fail("the reference service did not start");
        // The console and the bare cycle both read this base, so they reach the spawned service on
        // loopback.
        fixture.serviceBaseUrl =
            QStringLiteral("http://127.0.0.1:%1/tellumo/v2").arg(service->port());
        visitor = std::make_unique<ServiceCalls>(service->port());
    } else {
        // delayed gets 200 ms on every reply; silent starts answering at once and is silenced
        // after the sign-in.
        serveCanned(fixture.server, scenario == QLatin1String("delayed") ? DelayMs : 0);
    }
    if (ProfileFile::Write(fixture.folder(),
                           {OperatorId, Password, QStringLiteral("01"), QStringLiteral("Ana"),
                            QStringLiteral("Olá"), QStringLiteral("Até logo")}))
        fail("cannot write the profile");

    QString session;
    // visitors: count visitors enter; messages: one; otherwise none, so visitor, which exists only
    // against the reference service, is never used when it is null. session keeps the last
    // visitor's id: with --count 3 that is the id of Visitante 2.
    const int visitors = scenario == QLatin1String("visitors")   ? options.count
                         : scenario == QLatin1String("messages") ? 1
                                                                 : 0;
    for (int n = 0; n < visitors; ++n) {
        session = visitor->enter(QStringLiteral("Visitante %1").arg(n),
                                 QStringLiteral("visitante%1@exemplo.com").arg(n));
        if (session.isEmpty())
            fail("the service refused a visitor");
    }

    // The console is never started here: the meter drives BareCycle, and the request count is the
    // number of lines in the service log.
    if (bare) {
        BareCycle cycle(fixture.serviceBaseUrl);
        CycleMeter meter([&cycle] { cycle.run(); }, options.cycles, options.periodMs,
                         options.warmupCycles);
        QObject::connect(&meter, &CycleMeter::finished, &app, [] { QCoreApplication::exit(0); });
        meter.start();
        app.exec();
        printResult(scenario, options, QString(), meter,
                    ProcessMemory::TreePssKib(getpid(), {QStringLiteral("tellumo-service")}),
                    service->log().count(QLatin1Char('\n')));
        return 0;
    }

    TFZADEDU& console = fixture.start();
    std::unique_ptr<VisitorTraffic> traffic;
    if (scenario == QLatin1String("messages")) {
        // The visitor has to be shown before the console can answer it; then count messages are
        // posted before the measurement, and the traffic thread writes one more each period during
        // it.
        cycleUntilVisitorShown(console);
        console.BTN_ATENDERClick();
        for (int n = 0; n < options.count; ++n)
            visitor->say(session, QStringLiteral("Mensagem %1 do visitante, com algum texto para "
                                                 "que a página cresça como cresceria.")
                                      .arg(n));
        traffic = std::make_unique<VisitorTraffic>(service->port(), session, options.periodMs);
    }
    // Set only after start() has returned, so the sign-in was answered and every cycle meets
    // silence.
    if (scenario == QLatin1String("silent"))
        silenceEverything(fixture.server);

    // This schedule alone runs the cycles: the console's own timer would add cycles of its own.
    CycleMeter meter(
        [&console] {
            console.Timer1Timer();
            console.Timer1->stop();
        },
        options.cycles, options.periodMs, options.warmupCycles);
    // Not quit(): that asks the windows first, and the console's window refuses to close.
    QObject::connect(&meter, &CycleMeter::finished, &app, [] { QCoreApplication::exit(0); });
    meter.start();
    app.exec();
    // Stops and joins the visitor thread before memory and the request count are read.
    traffic.reset();

    printResult(scenario, options, console.ConsoleMode(), meter,
                ProcessMemory::TreePssKib(getpid(), {QStringLiteral("tellumo-service")}),
                referenceService ? service->log().count(QLatin1Char('\n'))
                                 : fixture.server.requests().size());
    fixture.destroyWindows();
    return 0;
}
