#include "LoadTrial.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "LoadClient.h"
#include "LoadRun.h"
#include "OperatorAgent.h"
#include "ServiceProcess.h"

namespace {

std::string machineLoad() {
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readAll().trimmed().toStdString();
}

QList<ServiceOperator> operatorsOfRun(int operators) {
    QList<ServiceOperator> list;
    for (int i = 0; i < operators; ++i) {
        list.append({QString::fromStdString(OperatorAgent::id(i)),
                     QString::fromStdString(OperatorAgent::password(i)),
                     QString::fromStdString(OperatorAgent::name(i))});
    }
    return list;
}

}  // namespace

LoadTrial::LoadTrial(const LoadSettings& settings, const QString& directory)
    : m_settings(settings), m_directory(directory) {}

LoadTrial::Outcome LoadTrial::run() {
    Outcome outcome;
    const QDir dir(m_directory);
    const QString database = dir.filePath("load.db");
    MessageLedger ledger;
    {
        ServiceProcess service(database, dir.filePath("service.log"));
        if (!service.start(operatorsOfRun(m_settings.operators))) {
            outcome.failure = "the service did not start: " + service.log().toStdString();
            return outcome;
        }
        LoadRun traffic(m_settings, service.port(), ledger);
        traffic.run([&] {
            outcome.machineLoad = machineLoad();
            service.kill();
        });
        outcome.book = traffic.book();
        outcome.measured = traffic.measured();
    }

    ServiceProcess again(database, dir.filePath("service-again.log"));
    if (!again.start({})) {
        outcome.failure =
            "the service did not start again on its database: " + again.log().toStdString();
        return outcome;
    }
    const std::vector<std::string> sessions = ledger.sessions();
    outcome.sessions = sessions.size();
    outcome.verdict = ledger.verify(readConversations(again.port(), sessions));
    if (again.terminate() != 0)
        outcome.failure = "the restarted service did not stop cleanly";
    return outcome;
}

std::map<std::string, std::vector<std::string>> LoadTrial::readConversations(
    int port, const std::vector<std::string>& sessions) {
    httplib::Client client("127.0.0.1", port);
    client.set_url_encode(false);
    client.set_keep_alive(true);
    client.set_read_timeout(30, 0);
    std::map<std::string, std::vector<std::string>> conversations;
    for (const std::string& session : sessions) {
        const auto result = client.Get("/tellumo/visitante/conversa?" +
                                       LoadClient::query({{"ID_SESSAO", session}}));
        if (!result || result->status != 200)
            continue;
        const QJsonObject reply =
            QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
        if (!reply.contains("mensagens"))
            continue;
        std::vector<std::string>& texts = conversations[session];
        for (const QJsonValue& message : reply.value("mensagens").toArray())
            texts.push_back(message.toObject().value("texto").toString().toStdString());
    }
    return conversations;
}

std::string LoadTrial::Outcome::report() const {
    std::string text = "traffic measured over " + std::to_string(measured.count()) + " s\n";
    text += book.report(measured);
    text += "sessions opened: " + std::to_string(sessions) + "\n";
    text += "messages: " + verdict.describe();
    text += "load average at the kill: " + machineLoad + "\n";
    if (!failure.empty())
        text += "FAILURE: " + failure + "\n";
    return text;
}
