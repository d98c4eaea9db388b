#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class Command {
    Serve,
    // Adds an operator or changes one; the password comes from standard input.
    AddOperator,
    // Operator administration, retention and backup (Administration).
    ListOperators,
    DisableOperator,
    EnableOperator,
    RemoveOperator,
    Purge,
    ForgetVisitor,
    Backup,
};

struct ServiceOptions {
    Command command = Command::Serve;
    int port = 8090;
    std::string address = "127.0.0.1";
    std::string database = "tellumo-service.db";
    bool behindProxy = false;
    // add-operator's arguments.
    std::string operatorId;
    std::optional<std::string> operatorName;
    // purge --older-than, forget-visitor's address, backup --to.
    int olderThanDays = -1;
    std::string email;
    std::string backupTarget;
    bool help = false;
};

// Reads the service's command line; error() is empty when it was understood.
class CommandLine {
public:
    explicit CommandLine(const std::vector<std::string>& arguments);

    const ServiceOptions& options() const { return m_options; }
    const std::string& error() const { return m_error; }

    static std::string usage();

private:
    bool takesValue(const std::string& option) const;
    void take(const std::string& option, const std::string& value);
    void takePort(const std::string& value);
    void takeDays(const std::string& value);
    // How many positional arguments the command takes at least and at most.
    std::pair<size_t, size_t> positionalRange() const;
    void takePositional(const std::vector<std::string>& values);
    // Empty when the text may be an operator's ID or name: one the requests can carry.
    static std::string textProblem(const std::string& what, const std::string& text);

    ServiceOptions m_options;
    std::string m_commandName;
    std::string m_error;
};
