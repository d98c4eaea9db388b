// The reference service under load and faults, run by hand:
//   build/bench/service_load [--operators 50] [--visitors 500] [--seconds 60] [--warm-up 10]
//                            [--no-keep-alive]
//                            [--topologies sqlite,postgres,two-behind-nginx]
// For each topology, on a fresh database: prints requests per second and latency percentiles by
// request kind, kills an instance while the traffic flows (one alone: at the end, then restarts
// it; one of two behind nginx: at half time, the traffic going on through the other) and counts
// every message sent in what a live instance holds. Then one line per topology. The floor
// (--topologies ...,floor) runs the same traffic against a bare server answering a fixed page;
// with it, each topology's latency is also given as a multiple of the floor's.
// Exit code 1 when a message was lost, duplicated or stored against a refusal, or a topology
// could not be run.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "LoadTrial.h"
#include "Topology.h"

namespace {

std::optional<std::vector<Topology>> topologiesNamed(const QString& names) {
    std::vector<Topology> topologies;
    for (const QString& name : names.split(',', Qt::SkipEmptyParts)) {
        const auto topology = Topology::named(name.trimmed().toStdString());
        if (!topology)
            return std::nullopt;
        topologies.push_back(*topology);
    }
    return topologies;
}

QString allNames() {
    QStringList names;
    for (const Topology& topology : Topology::all())
        names << QString::fromStdString(topology.name);
    return names.join(", ");
}

// Each topology's latency as a multiple of the floor's: what the service adds to a request.
void printAgainstTheFloor(const std::vector<LoadTrial::Outcome>& outcomes) {
    const auto floor = std::find_if(outcomes.begin(), outcomes.end(), [](const auto& outcome) {
        return !outcome.counted && outcome.failure.empty();
    });
    if (floor == outcomes.end())
        return;
    const LatencyBook::Summary base = floor->book.total();
    std::printf("\n%-24s %9s %9s\n", "against the floor", "p50", "p99");
    for (const LoadTrial::Outcome& outcome : outcomes) {
        if (!outcome.counted || !outcome.failure.empty())
            continue;
        const LatencyBook::Summary s = outcome.book.total();
        std::printf("%-24s %8.1fx %8.1fx\n", outcome.topology.c_str(),
                    s.p50Ms / std::max(base.p50Ms, 0.001), s.p99Ms / std::max(base.p99Ms, 0.001));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Load, SIGKILL and restart of tellumo-service");
    parser.addHelpOption();
    const QCommandLineOption operators("operators", "Operators polling once a second.", "n", "50");
    const QCommandLineOption visitors("visitors", "Visitors chatting.", "n", "500");
    const QCommandLineOption seconds("seconds", "Traffic of each topology.", "s", "60");
    const QCommandLineOption warmUp("warm-up", "Traffic left out of the figures at the start.", "s",
                                    "10");
    const QCommandLineOption closeEach("no-keep-alive", "One connection per request.");
    const QCommandLineOption keep("keep", "Keep the databases and logs in this folder.", "dir");
    const QCommandLineOption topologyList("topologies", "Comma-separated, of: " + allNames() + ".",
                                          "list", "sqlite,postgres,two-behind-nginx");
    parser.addOptions({operators, visitors, seconds, warmUp, closeEach, keep, topologyList});
    parser.process(app);

    const auto topologies = topologiesNamed(parser.value(topologyList));
    if (!topologies || topologies->empty()) {
        std::fprintf(stderr, "--topologies takes a list of: %s\n", qPrintable(allNames()));
        return 2;
    }
    LoadSettings settings;
    settings.operators = parser.value(operators).toInt();
    settings.visitors = parser.value(visitors).toInt();
    settings.duration = std::chrono::milliseconds(parser.value(seconds).toInt() * 1000);
    settings.warmUp = std::chrono::milliseconds(parser.value(warmUp).toInt() * 1000);
    settings.keepAlive = !parser.isSet(closeEach);

    QTemporaryDir temporary;
    const QString directory = parser.isSet(keep) ? parser.value(keep) : temporary.path();
    QDir().mkpath(directory);
    std::printf("%d operators, %d visitors, %lld s (the first %lld s not measured), %s\n",
                settings.operators, settings.visitors,
                static_cast<long long>(settings.duration.count() / 1000),
                static_cast<long long>(settings.warmUp.count() / 1000),
                settings.keepAlive ? "kept-alive connections" : "one connection per request");
    std::fflush(stdout);

    std::vector<LoadTrial::Outcome> outcomes;
    for (const Topology& topology : *topologies) {
        QString problem;
        const QString database = topology.freshDatabase(directory, &problem);
        if (database.isEmpty()) {
            LoadTrial::Outcome outcome;
            outcome.topology = topology.name;
            outcome.failure = problem.toStdString();
            outcomes.push_back(outcome);
        } else {
            outcomes.push_back(LoadTrial(settings, directory, topology, database).run());
        }
        std::fputs(outcomes.back().report().c_str(), stdout);
        std::fflush(stdout);
    }
    std::fputs(("\n" + LoadTrial::Outcome::tableHeader()).c_str(), stdout);
    bool sound = true;
    for (const LoadTrial::Outcome& outcome : outcomes) {
        std::fputs(outcome.tableLine().c_str(), stdout);
        sound = sound && outcome.failure.empty() && (!outcome.counted || outcome.verdict.sound());
    }
    printAgainstTheFloor(outcomes);
    return sound ? 0 : 1;
}
