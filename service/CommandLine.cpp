/*
 * Turns the service's argument list into ServiceOptions, stopping at the first problem. The
 * constructor accepts "--opt=value" and "--opt value", and take routes each value to the port or
 * operator parser or stores the address or database. The first error is kept in m_error, and later
 * arguments are not read.
 */
#include "CommandLine.h"

#include <charconv>

#include "Utf8.h"

CommandLine::CommandLine(const std::vector<std::string>& arguments) {
    // The loop ends as soon as m_error is set, so only the first problem is reported.
    for (size_t i = 0; i < arguments.size() && m_error.empty(); ++i) {
        const std::string& argument = arguments[i];
        // Help does not stop parsing; a later bad argument still records an error.
        if (argument == "--help" || argument == "-h") {
            m_options.help = true;
            continue;
        }
        // Without '=', eq is npos and substr keeps the whole argument: "--port=80" gives "--port",
        // and "--port" stays "--port".
        const size_t eq = argument.find('=');
        const std::string option = argument.substr(0, eq);
        // Matching is exact, so "--portx", "--help=1" and any positional argument are refused as
        // unknown.
        if (option != "--port" && option != "--bind" && option != "--db" &&
            option != "--operator") {
            m_error = "unknown option: " + argument;
        } else if (eq != std::string::npos) {
            take(option, argument.substr(eq + 1));
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken even if it starts with "--": "--db --port" sets the
            // database to "--port".
            take(option, arguments[++i]);
        } else {
            m_error = "missing value for " + option;
        }
    }
}

// Port and operator values are checked by their own parsers; only --bind and --db refuse an empty
// value here. A repeated --port, --bind or --db overwrites the earlier value, while each
// --operator appends.
void CommandLine::take(const std::string& option, const std::string& value) {
    if (option == "--port")
        takePort(value);
    else if (option == "--operator")
        takeOperator(value);
    else if (value.empty())
        m_error = "empty value for " + option;
    else if (option == "--bind")
        m_options.address = value;
    else
        m_options.database = value;
}

void CommandLine::takePort(const std::string& value) {
    int port = -1;
    // from_chars accepts no leading '+' or space, and the end check refuses trailing text: "80x"
    // and "" fail, and "-1" parses but fails the range test.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (error != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535)
        m_error = "invalid port: " + value;
    else
        m_options.port = port;
}

void CommandLine::takeOperator(const std::string& value) {
    // For "7:pw:Ana", first is 1, giving id "7". The first and the last character must not be that
    // colon, so ":pw" and "7:" are refused.
    const size_t first = value.find(':');
    if (first == std::string::npos || first == 0 || first + 1 == value.size() ||
        !Utf8::isValid(value)) {
        m_error = "invalid operator (use ID:PASSWORD or ID:PASSWORD:NAME): " + value;
        return;
    }
    OperatorOption op;
    op.id = value.substr(0, first);
    // A third part is optional and runs to the end: "7:pw:A:B" gives name "A:B", and "7:pw" leaves
    // name absent. "7::Ana" gets past the first test but has an empty password.
    const size_t second = value.find(':', first + 1);
    // second - first - 1 is the length between the two colons: 4 - 1 - 1 = 2 for "pw".
    op.password = value.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos)
        op.name = value.substr(second + 1);
    if (op.password.empty()) {
        m_error = "operator without a password: " + value;
        return;
    }
    m_options.operators.push_back(op);
}

std::string CommandLine::usage() {
    return R"(Usage: tellumo-service [options]

The reference chat service: operators sign in with the Tellumo console under
/tellumo/v2, visitors chat on the web page at /, and the history of a visitor's
conversations is at /tellumo/adm/conversas_hist.asp.

Options:
  --port N                  TCP port to listen on (default 8090; 0 picks a free
                            port). The first line on standard output names the
                            address and port actually used.
  --bind ADDR               address to listen on (default 127.0.0.1)
  --db PATH                 SQLite database file, created when missing
                            (default ./tellumo-service.db)
  --operator ID:PASSWORD[:NAME]
                            add an operator, or change the password (and the
                            name, when given) of an existing one; repeatable.
                            The password cannot contain ':'.
  --help                    show this text and exit

Every option also takes the form --option=VALUE. One line per request (method,
path, status) goes to standard output. SIGINT or SIGTERM stops the service
cleanly with exit code 0.
)";
}
