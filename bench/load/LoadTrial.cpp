/*
 * Runs one trial for a topology and gathers its outcome. No instance is a fixed-page floor server;
 * one is a service killed at the end of the traffic and restarted on the same database; two are
 * services behind nginx, with the first killed at half time. Operators are added before any
 * instance starts, the traffic runs through LoadRun with a MessageLedger of every text sent, and
 * afterwards the conversations are read back from a live instance and checked against the ledger.
 * Outcome turns the books, durations and verdict into a report or a table line.
 */
#include "LoadTrial.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

#include "FloorServer.h"
#include "LoadClient.h"
#include "LoadRun.h"
#include "NginxFront.h"
#include "OperatorAgent.h"
#include "ServiceProcess.h"

namespace {

std::string machineLoad() {
    // When /proc/loadavg cannot be opened the figure reads "unknown"; otherwise it is the file's
    // line, trimmed.
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readAll().trimmed().toStdString();
}

// The run's operators, added before the first instance starts; empty, or what add-operator said.
std::string addOperators(ServiceProcess& service, int operators) {
    // Stops at the first failing add-operator, so later operators are not tried; each index gets
    // the id, password and name OperatorAgent derives from it.
    for (int i = 0; i < operators; ++i) {
        const ServiceOperator op = {QString::fromStdString(OperatorAgent::id(i)),
                                    QString::fromStdString(OperatorAgent::password(i)),
                                    QString::fromStdString(OperatorAgent::name(i))};
        QString output;
        if (service.addOperator(op, &output) != 0)
            return "add-operator failed: " + output.trimmed().toStdString();
    }
    return {};
}

}  // namespace

LoadTrial::LoadTrial(const LoadSettings& settings, const QString& directory,
                     const Topology& topology, const QString& database)
    : m_settings(settings), m_topology(topology), m_database(database) {
    // Each topology's logs and nginx's files in a folder of its own, kept apart in --keep.
    const QDir dir(directory);
    dir.mkpath(QString::fromStdString(topology.name));
    m_directory = dir.filePath(QString::fromStdString(topology.name));
}

LoadTrial::Outcome LoadTrial::run() {
    Outcome outcome;
    outcome.topology = m_topology.name;
    // The instance count picks the trial: 0 the floor, 1 a single service, and any larger count
    // the two-instance run.
    if (m_topology.instances == 0)
        runFloor(outcome);
    else if (m_topology.instances == 1)
        runOne(outcome);
    else
        runTwoBehindNginx(outcome);
    return outcome;
}

void LoadTrial::runFloor(Outcome& outcome) {
    // The floor stores nothing, so no ledger is verified and the outcome carries only throughput
    // and latency.
    outcome.counted = false;
    FloorServer floor;
    const int port = floor.start();
    if (port < 0) {
        outcome.failure = "the floor's server could not listen";
        return;
    }
    MessageLedger ledger;
    LoadRun traffic(m_settings, port, ledger);
    traffic.run({}, [&] { outcome.machineLoad = machineLoad(); });
    outcome.book = traffic.book();
    outcome.measured = traffic.measured();
}

void LoadTrial::runOne(Outcome& outcome) {
    const QDir dir(m_directory);
    MessageLedger ledger;
    {
        ServiceProcess service(m_database, dir.filePath("service.log"));
        outcome.failure = addOperators(service, m_settings.operators);
        if (!outcome.failure.empty())
            return;
        if (!service.start({})) {
            outcome.failure = "the service did not start: " + service.errorLog().toStdString();
            return;
        }
        LoadRun traffic(m_settings, service.port(), ledger);
        traffic.run({}, [&] {
            outcome.machineLoad = machineLoad();
            // The kill comes while the traffic still flows, so texts in flight get no reply, which
            // fateOf reads as Unknown; the phase is already Unmeasured, so those replies stay out
            // of the book.
            service.kill();
        });
        outcome.book = traffic.book();
        outcome.measured = traffic.measured();
    }

    ServiceProcess again(m_database, dir.filePath("service-again.log"));
    if (!again.start({})) {
        outcome.failure =
            "the service did not start again on its database: " + again.errorLog().toStdString();
        return;
    }
    const std::vector<std::string> sessions = ledger.sessions();
    outcome.sessions = sessions.size();
    // The restarted service can only hold what the killed one wrote to the database, so this
    // checks what survived the kill.
    outcome.verdict = ledger.verify(readConversations(again.port(), sessions));
    if (again.terminate() != 0)
        outcome.failure = "the restarted service did not stop cleanly";
}

// The first instance dies at half time; what was stored is read from the second, directly.
void LoadTrial::runTwoBehindNginx(Outcome& outcome) {
    const QDir dir(m_directory);
    ServiceProcess first(m_database, dir.filePath("first.log"));
    ServiceProcess second(m_database, dir.filePath("second.log"));
    // Operators are added through the first instance only, since both share the database.
    outcome.failure = addOperators(first, m_settings.operators);
    if (!outcome.failure.empty())
        return;
    // If the first start fails the second is not tried; the failure carries both error logs.
    if (!first.start({}, {"--behind-proxy"}) || !second.start({}, {"--behind-proxy"})) {
        outcome.failure = "the instances did not start: " + first.errorLog().toStdString() +
                          second.errorLog().toStdString();
        return;
    }
    NginxFront front(m_directory);
    const QString failure = front.start({first.port(), second.port()});
    if (!failure.isEmpty()) {
        outcome.failure = failure.toStdString();
        return;
    }
    MessageLedger ledger;
    LoadRun traffic(m_settings, front.port(), ledger);
    traffic.run(
        [&] {
            outcome.machineLoad = machineLoad();
            // Only the first instance is killed, and the traffic goes on through the other one;
            // atEnd has nothing left to do.
            first.kill();
        },
        [] {});
    outcome.book = traffic.book();
    outcome.measured = traffic.measured();
    outcome.afterFault = traffic.afterFaultBook();
    outcome.measuredAfterFault = traffic.measuredAfterFault();
    front.stop();

    const std::vector<std::string> sessions = ledger.sessions();
    outcome.sessions = sessions.size();
    // The read goes to the second instance's own port, not through nginx, which is already
    // stopped.
    outcome.verdict = ledger.verify(readConversations(second.port(), sessions));
    if (second.terminate() != 0)
        outcome.failure = "the surviving instance did not stop cleanly";
}

// A read answers a page of messages: the conversation is read on with DESDE from the last one
// until a page comes back empty.
std::optional<std::vector<std::string>> LoadTrial::readConversation(httplib::Client& client,
                                                                    const std::string& session) {
    std::vector<std::string> texts;
    std::string after = "0";
    // Each page resumes after the last id read. Example: pages with ids 1 to 3, then 4 and 5, then
    // none send DESDE 0, 3 and 5 and return five texts.
    for (;;) {
        const auto result =
            client.Get("/tellumo/visitante/conversa?" +
                       LoadClient::query({{"ID_SESSAO", session}, {"DESDE", after}}));
        // A failed request, a status other than 200, or a reply without "mensagens" makes the
        // whole session unreadable, even after pages were read.
        if (!result || result->status != 200)
            return std::nullopt;
        const QJsonObject reply =
            QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
        if (!reply.contains("mensagens"))
            return std::nullopt;
        const QJsonArray page = reply.value("mensagens").toArray();
        if (page.isEmpty())
            return texts;
        for (const QJsonValue& message : page)
            texts.push_back(message.toObject().value("texto").toString().toStdString());
        after = std::to_string(page.last().toObject().value("id").toInteger());
    }
}

std::map<std::string, std::vector<std::string>> LoadTrial::readConversations(
    int port, const std::vector<std::string>& sessions) {
    // One keep-alive client reads every session in turn; url encoding is off because query has
    // already encoded the values.
    httplib::Client client("127.0.0.1", port);
    client.set_url_encode(false);
    client.set_keep_alive(true);
    client.set_read_timeout(30, 0);
    std::map<std::string, std::vector<std::string>> conversations;
    for (const std::string& session : sessions) {
        const auto texts = readConversation(client, session);
        // A session that cannot be read gets no entry, which verify reports as unreadable.
        if (texts)
            conversations[session] = *texts;
    }
    return conversations;
}

double LoadTrial::Outcome::operatorsAnsweredAfterFault() const {
    const LatencyBook::Summary s = afterFault.summary(
        std::vector<RequestKind>(OperatorRequestKinds.begin(), OperatorRequestKinds.end()));
    // Refused replies count among the answered. Example: 90 answered, 5 of them refused, and 10
    // unanswered give 85 / 100 = 0.85.
    const size_t asked = s.answered + s.unanswered;
    return asked == 0 ? 1.0 : static_cast<double>(s.answered - s.refused) / asked;
}

std::string LoadTrial::Outcome::report() const {
    std::string text = "== " + topology + "\n";
    // No measured time means the traffic never ran, so only the failure is reported.
    if (measured.count() == 0)
        return text + "FAILURE before any traffic: " + failure + "\n";
    text += "traffic measured over " + std::to_string(measured.count()) + " s\n";
    text += book.report(measured);
    if (measuredAfterFault.count() > 0) {
        text += "after the kill of one instance, over " +
                std::to_string(measuredAfterFault.count()) + " s\n";
        text += afterFault.report(measuredAfterFault);
        text += "operators' requests answered 200 after the kill: " +
                std::to_string(100 * operatorsAnsweredAfterFault()) + " %\n";
    }
    // The floor stops here: it has no sessions, no verdict and no kill.
    if (!counted)
        return text + "a fixed page: nothing stored, nothing counted\n";
    text += "sessions opened: " + std::to_string(sessions) + "\n";
    text += "messages: " + verdict.describe();
    text += "load average at the kill: " + machineLoad + "\n";
    if (!failure.empty())
        text += "FAILURE: " + failure + "\n";
    return text;
}

std::string LoadTrial::Outcome::tableHeader() {
    char text[200];
    std::snprintf(text, sizeof text, "%-24s %9s %9s %9s %9s %14s %s\n", "topology", "req/s",
                  "p50 ms", "p99 ms", "not-200", "ops 200 after", "messages");
    return text;
}

std::string LoadTrial::Outcome::tableLine() const {
    const LatencyBook::Summary s = book.total();
    // The clamp keeps a trial with no measured time from dividing by zero.
    const double seconds = std::max(measured.count(), 1e-9);
    // The share after the kill is cut to a whole percent, and shows "-" when there was no second
    // phase.
    const std::string after =
        measuredAfterFault.count() > 0
            ? std::to_string(static_cast<int>(100 * operatorsAnsweredAfterFault())) + " %"
            : "-";
    // A failure wins over everything, then the floor's "-", then the ledger's verdict.
    const char* messages = !failure.empty()  ? "FAILED"
                           : !counted        ? "-"
                           : verdict.sound() ? "sound"
                                             : "UNSOUND";
    char text[200];
    std::snprintf(text, sizeof text, "%-24s %9.1f %9.1f %9.1f %9zu %14s %s\n", topology.c_str(),
                  static_cast<double>(s.answered) / seconds, s.p50Ms, s.p99Ms,
                  s.refused + s.unanswered, after.c_str(), messages);
    return text;
}
