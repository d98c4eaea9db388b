/*
 * Parses the service's argument vector into ServiceOptions and a single error message. An optional
 * leading command name selects the Command, and every later check depends on it. takesValue
 * decides which options that command accepts, take and its takePort and takeDays helpers validate
 * the values, and takePositional checks the count and content of the remaining arguments once all
 * options are read. Parsing stops at the first error, so error() names only the first problem.
 * --help skips the positional checks, so it works whatever else is given.
 */
#include "CommandLine.h"

#include <charconv>
#include <map>

#include "RequestInput.h"
#include "Utf8.h"

namespace {

// Built once on first use. Serve has no entry because it is what remains when the first argument
// is not a command name.
const std::map<std::string, Command>& commandNames() {
    static const std::map<std::string, Command> names{
        {"add-operator", Command::AddOperator},
        {"list-operators", Command::ListOperators},
        {"disable-operator", Command::DisableOperator},
        {"enable-operator", Command::EnableOperator},
        {"remove-operator", Command::RemoveOperator},
        {"purge", Command::Purge},
        {"forget-visitor", Command::ForgetVisitor},
        {"backup", Command::Backup},
    };
    return names;
}

// A purge may reach back this far and no further: a hundred years.
constexpr int MaxDays = 36500;

}  // namespace

CommandLine::CommandLine(const std::vector<std::string>& arguments) {
    // Index of the first argument still to parse: 1 after a recognised command name, else 0. So
    // "tellumo-service foo" keeps Serve and reports foo as an unexpected argument.
    size_t first = 0;
    if (!arguments.empty()) {
        const auto named = commandNames().find(arguments[0]);
        if (named != commandNames().end()) {
            m_options.command = named->second;
            m_commandName = named->first;
            first = 1;
        }
    }
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = first; i < arguments.size() && m_error.empty(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument, one not starting with '-', and everything after "--" are positional.
        // A lone "-" is taken as an option and fails as unknown.
        if (optionsEnded || argument.empty() || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            m_options.help = true;
            continue;
        }
        // Only the server accepts --behind-proxy. For any other command it falls through to
        // takesValue and is reported as an unknown option.
        if (argument == "--behind-proxy" && m_options.command == Command::Serve) {
            m_options.behindProxy = true;
            continue;
        }
        // Both "--db=FILE" and "--db FILE" are accepted. With '=', the option name ends there and
        // the rest is the value, possibly empty. Without it, the next argument is consumed as the
        // value, even one starting with '-'.
        const size_t eq = argument.find('=');
        const std::string option = argument.substr(0, eq);
        if (!takesValue(option)) {
            m_error = "unknown option: " + argument;
        } else if (eq != std::string::npos) {
            take(option, argument.substr(eq + 1));
        } else if (i + 1 < arguments.size()) {
            take(option, arguments[++i]);
        } else {
            m_error = "missing value for " + option;
        }
    }
    if (m_error.empty() && !m_options.help)
        takePositional(positional);
}

// --db is accepted by every command; each other value option is accepted only by the command it
// configures. For example, --port on purge is reported as an unknown option.
bool CommandLine::takesValue(const std::string& option) const {
    if (option == "--db")
        return true;
    if (option == "--older-than")
        return m_options.command == Command::Purge;
    if (option == "--to")
        return m_options.command == Command::Backup;
    return m_options.command == Command::Serve && (option == "--port" || option == "--bind");
}

void CommandLine::take(const std::string& option, const std::string& value) {
    // --port and --older-than come first because their own parsers reject an empty value. Every
    // other value must be non-empty, and the final else is --db since takesValue admits no other
    // option.
    if (option == "--port")
        takePort(value);
    else if (option == "--older-than")
        takeDays(value);
    else if (value.empty())
        m_error = "empty value for " + option;
    else if (option == "--bind")
        m_options.address = value;
    else if (option == "--to")
        m_options.backupTarget = value;
    else
        m_options.database = value;
}

void CommandLine::takePort(const std::string& value) {
    int port = -1;
    // from_chars takes no leading '+' or whitespace and flags overflow. The end check rejects
    // trailing text such as "80x", and "-1" parses but fails the range test. Port 0 passes and
    // means a free port is picked.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (error != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535)
        m_error = "invalid port: " + value;
    else
        m_options.port = port;
}

void CommandLine::takeDays(const std::string& value) {
    // -1 stays the mark for "not given": a parsed value is never negative, so takePositional tests
    // olderThanDays < 0 to find a missing --older-than. 0 is accepted and gives a cutoff of now.
    int days = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), days);
    if (error != std::errc() || end != value.data() + value.size() || days < 0 || days > MaxDays)
        m_error = "invalid number of days: " + value + " (0 to " + std::to_string(MaxDays) + ")";
    else
        m_options.olderThanDays = days;
}

std::pair<size_t, size_t> CommandLine::positionalRange() const {
    switch (m_options.command) {
        case Command::AddOperator:
            // An ID and an optional name.
            return {1, 2};
        case Command::DisableOperator:
        case Command::EnableOperator:
        case Command::RemoveOperator:
        case Command::ForgetVisitor:
            return {1, 1};
        default:
            return {0, 0};
    }
}

void CommandLine::takePositional(const std::vector<std::string>& values) {
    const auto [least, most] = positionalRange();
    // Checks run in this order: surplus arguments, then missing required options, then missing
    // positionals, then their content. With "remove-operator 7 8", most is 1 and the message names
    // 8.
    if (values.size() > most) {
        m_error = "unexpected argument: " + values[most];
        return;
    }
    if (m_options.command == Command::Purge && m_options.olderThanDays < 0) {
        m_error = "purge needs --older-than DAYS";
        return;
    }
    if (m_options.command == Command::Backup && m_options.backupTarget.empty()) {
        m_error = "backup needs --to FILE";
        return;
    }
    if (values.size() < least) {
        m_error = m_commandName + (m_options.command == Command::ForgetVisitor
                                       ? " needs the visitor's e-mail address"
                                       : " needs the operator's ID");
        return;
    }
    if (m_options.command == Command::ForgetVisitor) {
        // The address gets the same checks as an operator ID. It is stored whether or not it
        // passes; error() tells whether it may be used.
        m_error = textProblem("e-mail address", values[0]);
        m_options.email = values[0];
        return;
    }
    // Commands that take no positional arguments end here.
    if (values.empty())
        return;
    m_error = textProblem("operator ID", values[0]);
    m_options.operatorId = values[0];
    // The name is checked only when the ID passed, so error() still reports a single problem.
    if (m_error.empty() && values.size() == 2) {
        m_error = textProblem("operator name", values[1]);
        m_options.operatorName = values[1];
    }
}

std::string CommandLine::textProblem(const std::string& what, const std::string& text) {
    if (text.empty())
        return "empty " + what;
    // The limit counts bytes, not characters, and is the same limit a request field has.
    if (text.size() > RequestInput::MaxField)
        return what + " longer than " + std::to_string(RequestInput::MaxField) + " bytes";
    if (!Utf8::isValid(text) || Utf8::firstForbidden(text))
        return what + " is not valid UTF-8 text without control characters";
    return {};
}

// The exit codes this text lists, 3 and 4, are the constants declared in Administration.h.
std::string CommandLine::usage() {
    return R"(Usage: tellumo-service [options]
       tellumo-service add-operator [--db PATH] ID [NAME]
       tellumo-service list-operators [--db PATH]
       tellumo-service disable-operator|enable-operator|remove-operator [--db PATH] ID
       tellumo-service purge [--db PATH] --older-than DAYS
       tellumo-service forget-visitor [--db PATH] EMAIL
       tellumo-service backup [--db PATH] --to FILE

The reference chat service: operators sign in with the Tellumo console under
/tellumo/v2, visitors chat on the web page at /, and the history of a visitor's
conversations is at /tellumo/adm/conversas_hist.asp.

Options:
  --port N                  TCP port to listen on (default 8090; 0 picks a free
                            port). The first line on standard output names the
                            address and port actually used.
  --bind ADDR               address to listen on (default 127.0.0.1)
  --db PATH|URI             SQLite database file, created when missing
                            (default ./tellumo-service.db), or a
                            postgresql:// URI of a PostgreSQL database shared
                            by several instances (keep its password out of
                            the URI: ~/.pgpass)
  --behind-proxy            take each client's address from the X-Real-IP
                            header the proxy in front sets (for the limits on
                            failed sign-ins and the visitor's recorded address);
                            without it the header is ignored
  --help                    show this text and exit

Every option also takes the form --option=VALUE. One line per request (method,
path, status) goes to standard output. SIGINT or SIGTERM stops the service
cleanly with exit code 0.

add-operator adds an operator, or changes the password (and the name, when
given) of an existing one, in the database given by --db (the same default).
The password is the first line of standard input, 1 to 256 bytes of UTF-8
text; on a terminal it is asked for without echo. For example:
  printf '%s\n' "$PASSWORD" | tellumo-service add-operator --db chat.db 7 Ana
Exit code 0: done; 2: a bad command line or password; 1: the database failed.

list-operators prints ID, name, enabled (yes/no) and last sign-in, one operator
a line, tab-separated. disable-operator ends the operator's sign-ins and makes
every password check refuse it; enable-operator undoes that. remove-operator
deletes an operator who never served a conversation. Exit code 3: no operator
with that ID; 4: removal refused (the operator served conversations: disable).

purge deletes the conversations that ended more than DAYS days ago, with their
messages and the visitor's name, e-mail and address; forget-visitor deletes
every conversation of the e-mail address (letter case ignored), open ones too.
Each runs in one transaction and prints what it removed.

backup writes a consistent copy of a SQLite database to FILE (which must not
exist) while the service runs; a PostgreSQL database is backed up with pg_dump.
Every command here runs while the service runs; none creates a missing SQLite
database (exit code 1).
)";
}
