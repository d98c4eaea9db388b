#pragma once

#include <iosfwd>
#include <string>

#include "CommandLine.h"

// The add-operator command. The password comes from standard input: on the command line every
// user of the machine could read it (ps, /proc).
class AddOperator {
public:
    // The longest password a sign-in request can carry.
    static constexpr size_t MaxPassword = 256;

    // The first line of the input without its line end (LF or CR LF). Reads at most one byte
    // past the longest password, so a huge input is refused rather than held.
    static std::string readPassword(std::istream& in);
    // Empty when the password can be stored; otherwise why not.
    static std::string passwordProblem(const std::string& password);

    // Stores the operator with the password read and says what it did on `out`. Answers the
    // exit code: 0 done, 2 a bad password (said on `err`); a failing database throws.
    static int run(const ServiceOptions& options, const std::string& password, std::ostream& out,
                   std::ostream& err);
};
