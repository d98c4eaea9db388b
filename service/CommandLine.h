/*
 * Declares the options the service reads from its command line and the parser that fills them. The
 * defaults in ServiceOptions stand for any option not given, and the parser reports its first
 * problem through error().
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

struct OperatorOption {
    std::string id;
    std::string password;
    // Kept optional so that a given name, even an empty one from "7:pw:", differs from no name at
    // all.
    std::optional<std::string> name;
};

struct ServiceOptions {
    int port = 8090;
    std::string address = "127.0.0.1";
    std::string database = "tellumo-service.db";
    // One entry per --operator, in command-line order.
    std::vector<OperatorOption> operators;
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
    void take(const std::string& option, const std::string& value);
    void takePort(const std::string& value);
    void takeOperator(const std::string& value);

    ServiceOptions m_options;
    std::string m_error;
};
