// The reference service under load and faults, run by hand:
//   build/bench/service_load [--operators 50] [--visitors 500] [--seconds 60] [--no-keep-alive]
// Prints requests per second and latency percentiles by request kind, then kills the service
// mid-traffic, restarts it on the same database and counts every message sent in what it holds.
// Exit code 1 when a message was lost, duplicated or stored against a refusal.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

#include "LoadTrial.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Load, SIGKILL and restart of tellumo-service");
    parser.addHelpOption();
    const QCommandLineOption operators("operators", "Operators polling once a second.", "n", "50");
    const QCommandLineOption visitors("visitors", "Visitors chatting.", "n", "500");
    const QCommandLineOption seconds("seconds", "Traffic before the kill.", "s", "60");
    const QCommandLineOption closeEach("no-keep-alive", "One connection per request.");
    const QCommandLineOption keep("keep", "Keep the database and logs in this folder.", "dir");
    parser.addOptions({operators, visitors, seconds, closeEach, keep});
    parser.process(app);

    LoadSettings settings;
    settings.operators = parser.value(operators).toInt();
    settings.visitors = parser.value(visitors).toInt();
    settings.duration = std::chrono::milliseconds(parser.value(seconds).toInt() * 1000);
    settings.keepAlive = !parser.isSet(closeEach);

    QTemporaryDir temporary;
    const QString directory = parser.isSet(keep) ? parser.value(keep) : temporary.path();
    std::printf("%d operators, %d visitors, %lld s, %s\n", settings.operators, settings.visitors,
                static_cast<long long>(settings.duration.count() / 1000),
                settings.keepAlive ? "kept-alive connections" : "one connection per request");
    std::fflush(stdout);
    const LoadTrial::Outcome outcome = LoadTrial(settings, directory).run();
    std::fputs(outcome.report().c_str(), stdout);
    return outcome.failure.empty() && outcome.verdict.sound() ? 0 : 1;
}
