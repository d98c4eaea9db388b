/*
 * Reads the new operator's password from a stream, checks it, and stores it in the ChatStore
 * opened at the configured database path. It then writes one line saying whether the operator was
 * added or changed. run does no reading itself, so readPassword must be called first and its
 * result passed in.
 */
#include "AddOperator.h"

#include <istream>
#include <ostream>

#include "ChatStore.h"
#include "Utf8.h"

std::string AddOperator::readPassword(std::istream& in) {
    std::string line;
    char c = 0;
    // Stops at '\n', at the end of input, or once MaxPassword + 2 bytes are held. A 300-byte line
    // thus gives 258 bytes, which passwordProblem refuses as too long.
    while (line.size() <= MaxPassword + 1 && in.get(c) && c != '\n')
        line += c;
    // Dropping one trailing CR accepts CR LF line ends.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string AddOperator::passwordProblem(const std::string& password) {
    if (password.empty())
        return "empty password: give it as the first line of standard input";
    if (password.size() > MaxPassword)
        return "password longer than " + std::to_string(MaxPassword) + " bytes";
    // Such a password could never arrive: requests holding it are refused.
    if (!Utf8::isValid(password) || Utf8::firstForbidden(password))
        return "the password is not valid UTF-8 text without control characters";
    return {};
}

int AddOperator::run(const ServiceOptions& options, const std::string& password, std::ostream& out,
                     std::ostream& err) {
    const std::string problem = passwordProblem(password);
    if (!problem.empty()) {
        err << "tellumo-service: " << problem << "\n";
        // Exit code 2 means nothing was stored.
        return 2;
    }
    ChatStore store(options.database);
    // saveOperator's result and whether a name was given choose among the three messages.
    const bool added = store.saveOperator(options.operatorId, password, options.operatorName);
    out << "operator " << options.operatorId
        << (added                  ? " added"
            : options.operatorName ? ": password and name changed"
                                   : ": password changed")
        << "\n";
    return 0;
}
